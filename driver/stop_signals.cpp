#include "driver/stop_signals.h"

#include <csignal>

#include "base/stop_request.h"

namespace {
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Every stop signal after the first: the temporary file being written goes, then the signal kills
// as its default action would. It stays blocked while this runs, so it is taken on the way out.
void on_final_signal(int sig) {
    stop_temp_remove();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

void on_stop_signal(int sig) {
    stop_request(sig);
    // From now on every stop signal ends the run, not only another of the same kind: after a
    // Ctrl-C, a SIGTERM from timeout or systemd must still end a stuck run. Those ignored from the
    // start were never given this handler and stay ignored.
    for (int other : stop_signals) {
        struct sigaction now;
        if (sigaction(other, nullptr, &now) != 0 || now.sa_handler != on_stop_signal) continue;
        now.sa_handler = on_final_signal;
        sigaction(other, &now, nullptr);
    }
}
}  // namespace

void stop_signals_install() {
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    // A second stop signal that comes while the handler runs waits until it has put the final
    // handlers in place, and then ends the run.
    sigemptyset(&action.sa_mask);
    for (int sig : stop_signals) sigaddset(&action.sa_mask, sig);
    // Interrupted reads go on where they were (a script read from a FIFO is read whole); the waits
    // for outputs and locks poll, which no handler restarts, and give up by themselves.
    action.sa_flags = SA_RESTART;
    for (int sig : stop_signals) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}
