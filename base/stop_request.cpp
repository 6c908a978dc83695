#include "base/stop_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t stop_signal = 0;
// The temporary file; stop_temp_kept says whether the path is whole, for a handler that comes
// while it is being changed.
char stop_temp_path[4096];
volatile sig_atomic_t stop_temp_kept = 0;
constexpr int64_t stop_grace_ms = 500;

int64_t monotonic_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
}  // namespace

void stop_request(int sig) {
    if (!stop_signal) stop_signal = sig;
}

int stop_requested() { return stop_signal; }

const char *stop_signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

int stop_wait_over(stop_wait &w) {
    const int sig = stop_requested();
    if (!sig) return 0;
    const int64_t now = monotonic_ms();
    if (w.give_up_at < 0) w.give_up_at = now + stop_grace_ms;
    return now >= w.give_up_at ? sig : 0;
}

int stop_wait_step(stop_wait &w, int fd, short events) {
    if (int sig = stop_wait_over(w)) return sig;
    struct pollfd p = {fd, events, 0};
    // poll is never restarted after a handler, so a stop signal ends the sleep at once.
    if (fd >= 0)
        poll(&p, 1, 100);
    else
        poll(nullptr, 0, 20);
    return stop_wait_over(w);
}

int stop_open_output(const char *path, int flags, unsigned mode) {
    stop_wait w;
    for (;;) {
        // Non-blocking, so that a FIFO without a reader answers at once instead of holding us.
        int fd = open(path, flags | O_NONBLOCK, mode);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno == EINTR) continue;
        if (errno != ENXIO) return -1;
        // Only a FIFO answers ENXIO for a missing reader (a socket or an absent device, always).
        struct stat st;
        if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            errno = ENXIO;
            return -1;
        }
        if (stop_wait_step(w, -1, 0)) {
            errno = ECANCELED;
            return -1;
        }
    }
}

size_t stop_write_all(int fd, const void *bytes, size_t n) {
    const char *p = static_cast<const char *>(bytes);
    size_t done = 0;
    stop_wait w;
    while (done < n) {
        ssize_t written = write(fd, p + done, n - done);
        if (written > 0) {
            done += size_t(written);
            continue;
        }
        if (written == 0) {
            errno = EIO;
            return done;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return done;
        if (stop_wait_step(w, fd, POLLOUT)) {
            errno = ECANCELED;
            return done;
        }
    }
    return done;
}

void stop_report_cut(const char *path) {
    fprintf(stderr, "[quorvix] %s: gave up %s: nothing was reading it\n", stop_signal_name(stop_requested()), path);
}

void stop_temp_set(const char *path) {
    stop_temp_kept = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const size_t n = strlen(path);
    if (n >= sizeof stop_temp_path) return;
    memcpy(stop_temp_path, path, n + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stop_temp_kept = 1;
}

void stop_temp_clear() { stop_temp_kept = 0; }

void stop_temp_remove() {
    if (stop_temp_kept) unlink(stop_temp_path);
}
