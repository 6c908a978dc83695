// The --record pipe: raw BGRA frames into an ffmpeg child process that encodes H.264.
//
// ffmpeg is started with posix_spawnp and an argument vector: no shell sees the output path,
// so spaces, quotes or dollar signs in it reach ffmpeg untouched. The path goes out as
// "file:" + path so that ffmpeg takes it literally too: a name that begins with "-" is not an
// option or standard output, and "x:y.mp4" or "http://..." is not a protocol.
// ffmpeg runs in a process group of its own: Ctrl-C at the terminal reaches only us, and our
// shutdown closes the pipe, after which ffmpeg finishes the file with every frame in it.
// SIGPIPE is ignored while recording, so an ffmpeg that dies early turns our writes into EPIPE
// instead of killing the run; the first failed write is reported once, as a failed output, and
// the recording stops. An ffmpeg that stops reading holds the run only until a stop signal gives
// the recording up (base/stop_request.h): then the pipe is closed and ffmpeg is left to finish
// on its own if it does not end within the same grace.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/stop_request.h"
#include "host/host_internal.h"

extern char **environ;

namespace {
int recording_fd = -1;  // write end of the pipe; -1 when not recording or writes have stopped
pid_t recording_pid = -1;
int recording_failed = 0;
int recording_cut = 0;  // given up by a stop while ffmpeg took nothing: no failed output
std::string recording_path;  // as given, for messages

void recording_fail(const char *why) {
    if (!recording_failed)
        fprintf(stderr, "error: cannot write %s: ffmpeg stopped reading (%s)\n", recording_path.c_str(), why);
    recording_failed = 1;
    close(recording_fd);
    recording_fd = -1;
}
}  // namespace

int recording_start(const char *path) {
    std::string output = std::string("file:") + path;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // ffmpeg gets the default SIGPIPE disposition even though we ignore it ourselves.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const char *argv[] = {"ffmpeg", "-loglevel", "error", "-y",
                          "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "320x224",
                          "-r", "59.185606", "-i", "-",
                          "-vf", "scale=640:448:flags=neighbor",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18",
                          output.c_str(), nullptr};
    signal(SIGPIPE, SIG_IGN);
    pid_t pid;
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    // Non-blocking, so that a write into a full pipe waits where a stop can end it.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    recording_fd = fds[1];
    recording_pid = pid;
    recording_failed = 0;
    recording_cut = 0;
    recording_path = path;
    return 0;
}

int recording_active() { return recording_fd >= 0; }

void recording_write(const void *bytes, size_t size) {
    if (recording_fd < 0 || stop_write_all(recording_fd, bytes, size) == size) return;
    if (errno != ECANCELED) {
        recording_fail(strerror(errno));
        return;
    }
    stop_report_cut(recording_path.c_str());
    recording_cut = 1;
    close(recording_fd);
    recording_fd = -1;
}

int recording_stop() {
    if (recording_fd >= 0) close(recording_fd);
    recording_fd = -1;
    if (recording_pid < 0) return 0;
    // Closing the pipe is ffmpeg's end of input; wait for it to finish the file.
    int status = 0;
    pid_t r;
    stop_wait w;
    for (;;) {
        // An ffmpeg that stopped reading may not end either: after a cut it gets the same grace.
        r = waitpid(recording_pid, &status, recording_cut ? WNOHANG : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0 || stop_wait_step(w, -1, 0)) break;
    }
    recording_pid = -1;
    if (recording_cut) return 0;
    if (r > 0 && !recording_failed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        if (WIFEXITED(status))
            fprintf(stderr, "error: cannot write %s: ffmpeg exited with status %d\n", recording_path.c_str(),
                    WEXITSTATUS(status));
        else
            fprintf(stderr, "error: cannot write %s: ffmpeg ended by signal %d\n", recording_path.c_str(),
                    WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        recording_failed = 1;
    }
    return recording_failed ? -1 : 0;
}
