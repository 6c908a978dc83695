// A run that has been asked to stop (SIGINT, SIGTERM, SIGHUP: driver/stop_signals.cpp) must not
// wait without end on something outside it: an output nobody opens or reads, another run's lock.
// Each such wait goes on while no stop is asked for, and gives up half a second after it has seen
// one, so that a reader or a run that is only slow still gets its turn. What is read goes on: the
// waits here are only for outputs and locks.
//
// Also the temporary file that is being written in place of an output: a signal that ends the run
// at once removes it first, so that nothing half-written is left beside the file.
#pragma once
#include <cstddef>
#include <cstdint>

// Called from the signal handler: the first signal asked for stays the one recorded.
void stop_request(int sig);
// The signal that asked the run to stop, or 0.
int stop_requested();
// Its usual name ("SIGINT"), for report lines.
const char *stop_signal_name(int sig);

// One wait that a stop ends. Start each wait with a fresh one.
struct stop_wait {
    int64_t give_up_at = -1;  // monotonic milliseconds; -1 until the wait has seen a stop
};
// 0 while the wait may go on; the stop's signal once it must give up.
int stop_wait_over(stop_wait &w);
// Sleeps until fd is ready for `events` (poll's POLLIN or POLLOUT) or for at most 100 ms, whichever
// is first; a signal also ends the sleep. fd < 0 only sleeps, 20 ms. Answers stop_wait_over's
// verdict.
int stop_wait_step(stop_wait &w, int fd, short events);

// open() that waits for an output without a reader (a FIFO) until a stop gives up: the open
// descriptor, or -1 with errno set; ECANCELED when a stop ended the wait. `flags` must allow
// writing; the descriptor is left non-blocking unless it is a regular file.
int stop_open_output(const char *path, int flags, unsigned mode);
// Writes all n bytes to fd, waiting for a non-blocking descriptor's reader until a stop gives up:
// the bytes written; fewer with errno set when a write failed (ECANCELED when a stop ended it).
size_t stop_write_all(int fd, const void *bytes, size_t n);
// The line for an output given up because of a stop:
// "[quorvix] SIGTERM: gave up FILE: nothing was reading it".
void stop_report_cut(const char *path);

// The temporary file being written, removed by stop_temp_remove. Paths longer than 4,095 bytes are
// not kept.
void stop_temp_set(const char *path);
void stop_temp_clear();
// From a signal handler: removes the registered temporary file, if any.
void stop_temp_remove();
