#include "driver/stop_signals.h"

#include <csignal>

namespace {
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) {
    if (!stop_signal) stop_signal = sig;
    // From now on every stop signal kills, not only the one caught (SA_RESETHAND resets just
    // that one): after a Ctrl-C, a SIGTERM from timeout or systemd must still end a stuck run.
    // Those ignored from the start were never given this handler and stay ignored.
    for (int other : stop_signals) {
        struct sigaction now;
        if (sigaction(other, nullptr, &now) != 0 || now.sa_handler != on_stop_signal) continue;
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(other, &fallback, nullptr);
    }
}
}  // namespace

void stop_signals_install() {
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    // A second stop signal that comes while the handler runs waits until it has put back the
    // default actions, and then kills.
    sigemptyset(&action.sa_mask);
    for (int sig : stop_signals) sigaddset(&action.sa_mask, sig);
    // Interrupted reads and writes go on where they were: only the frame loop acts on the flag.
    // SA_RESETHAND leaves the next signal of the same kind to the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : stop_signals) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

int stop_signal_caught() { return stop_signal; }

const char *stop_signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}
