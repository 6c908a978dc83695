// --wav: an exact copy of the audio as 16-bit stereo PCM at 55,555 Hz.
//
// A regular file gets a header whose sizes are kept true as it grows: rewritten in place once per
// second of audio and at the end (also an end through exit()), so a run that is killed leaves a
// file that readers take whole up to the last second. An output that cannot seek (a pipe, a terminal, a
// device) gets one header whose sizes say "unknown length", as streaming tools write it, and
// nothing is ever written after the audio. A write that fails (a full disk, a reader that quit)
// is reported once, naming the file and the reason, and ends the copy: the file keeps the whole
// frames written before it, and the header says so. A FIFO without a reader, or whose reader has
// stopped reading, is waited for until a stop signal gives it up; that is said in one line and is
// no failed output: the run was asked to end.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/stop_request.h"
#include "host/host.h"
#include "host/host_internal.h"

namespace {
constexpr uint32_t wav_rate = 55555;
constexpr uint32_t wav_header_size = 44;
// The RIFF size is 36 + data bytes in 32 bits; the largest whole number of frames that keeps
// it from wrapping.
constexpr uint32_t wav_max_data = (UINT32_MAX - 36) / 4 * 4;
constexpr uint32_t wav_unknown_size = 0xFFFFFFFFu;

struct wav_state {
    int fd = -1;
    std::string path;          // as given, for messages
    int seekable = 0;          // a regular file: its header can be rewritten
    int failed = 0;            // a write failed; nothing more is written
    int cut = 0;               // ... because a stop gave up waiting for the reader
    uint32_t data_bytes = 0;   // sample bytes written
    uint32_t header_bytes = 0; // sample bytes the header on disk claims
    int full_reported = 0;
};
wav_state wav;
int wav_exit_hook = 0;  // wav_at_exit is registered
uint8_t wav_chunk[4096 * 4];

void put_u16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t *p, uint32_t v) {
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

void wav_header(uint8_t *h, uint32_t riff_size, uint32_t data_size) {
    const char tags[] = "RIFF....WAVEfmt ";
    for (int i = 0; i < 16; i++) h[i] = static_cast<uint8_t>(tags[i]);
    put_u32(h + 4, riff_size);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);  // PCM
    put_u16(h + 22, 2);
    put_u32(h + 24, wav_rate);
    put_u32(h + 28, wav_rate * 4);
    put_u16(h + 32, 4);
    put_u16(h + 34, 16);
    h[36] = 'd'; h[37] = 'a'; h[38] = 't'; h[39] = 'a';
    put_u32(h + 40, data_size);
}

// The header of a regular file made to claim exactly the data written.
int wav_header_update() {
    uint8_t h[wav_header_size];
    wav_header(h, 36 + wav.data_bytes, wav.data_bytes);
    for (;;) {
        ssize_t w = pwrite(wav.fd, h, sizeof h, 0);
        if (w == static_cast<ssize_t>(sizeof h)) break;
        if (w < 0 && errno == EINTR) continue;
        if (w >= 0) errno = EIO;  // a short write in place: the device is failing
        return -1;
    }
    wav.header_bytes = wav.data_bytes;
    return 0;
}

// One line for the first failure; the file is then left as a whole file of what was written.
void wav_fail(int reason) {
    wav.cut = reason == ECANCELED;
    if (wav.cut)
        stop_report_cut(wav.path.c_str());
    else
        fprintf(stderr, "error: cannot write %s: %s\n", wav.path.c_str(), strerror(reason));
    wav.failed = 1;
    if (!wav.seekable) return;
    // A failed write may have left part of a frame: cut it off, and let the header say the rest.
    if (ftruncate(wav.fd, wav_header_size + static_cast<off_t>(wav.data_bytes)) == 0) wav_header_update();
}

// A library that ends the process with exit() from its fatal-error path still leaves a header that
// claims exactly the audio written.
void wav_at_exit() {
    if (wav.fd >= 0 && wav.seekable && !wav.failed && wav.header_bytes != wav.data_bytes) wav_header_update();
}
}  // namespace

uint64_t wav_frames_that_fit(uint32_t data_bytes, uint64_t count) {
    uint64_t room = data_bytes >= wav_max_data ? 0 : (wav_max_data - data_bytes) / 4;
    return count < room ? count : room;
}

int wav_open(const char *path) {
    wav = wav_state{};
    int fd = stop_open_output(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ECANCELED) {
        // Nobody opened the FIFO before the run was asked to stop: the run ends without it.
        stop_report_cut(path);
        return 0;
    }
    if (fd < 0) {
        fprintf(stderr, "error: cannot write %s: %s\n", path, strerror(errno));
        return -1;
    }
    if (!wav_exit_hook) wav_exit_hook = atexit(wav_at_exit) == 0;
    struct stat st;
    wav.fd = fd;
    wav.path = path;
    wav.seekable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    uint8_t h[wav_header_size];
    if (wav.seekable)
        wav_header(h, 36, 0);
    else
        wav_header(h, wav_unknown_size, wav_unknown_size);
    if (stop_write_all(fd, h, sizeof h) != sizeof h) {
        // A cut header is no WAV file at all: rather an empty file. (A pipe or a device has
        // nothing to cut, and ftruncate then fails harmlessly.)
        int reason = errno;
        if (ftruncate(fd, 0) != 0) {}
        wav.seekable = 0;
        wav_fail(reason);
    }
    return 0;
}

void wav_append(const stereo_frame *frames, uint64_t count) {
    if (wav.fd < 0 || wav.failed) return;
    uint64_t n = wav_frames_that_fit(wav.data_bytes, count);
    if (n < count && !wav.full_reported) {
        fprintf(stderr, "warning: WAV file reached its 4 GB size limit; later audio is not written\n");
        wav.full_reported = 1;
    }
    uint64_t done = 0;
    while (done < n) {
        uint64_t piece = n - done < 4096 ? n - done : 4096;
        for (uint64_t i = 0; i < piece; i++) {
            put_u16(wav_chunk + 4 * i, static_cast<uint16_t>(frames[done + i].left));
            put_u16(wav_chunk + 4 * i + 2, static_cast<uint16_t>(frames[done + i].right));
        }
        size_t bytes = static_cast<size_t>(4 * piece);
        size_t written = stop_write_all(wav.fd, wav_chunk, bytes);
        wav.data_bytes += static_cast<uint32_t>(written / 4 * 4);
        if (written != bytes) {
            wav_fail(errno);
            return;
        }
        done += piece;
    }
    if (wav.seekable && wav.data_bytes - wav.header_bytes >= wav_header_interval && wav_header_update() != 0)
        wav_fail(errno);
}

int wav_complete() {
    if (wav.fd < 0) return 0;
    if (wav.seekable && !wav.failed && wav.header_bytes != wav.data_bytes && wav_header_update() != 0)
        wav_fail(errno);
    // A file system that reports its write errors only at close (NFS) is still heard.
    if (close(wav.fd) != 0 && !wav.failed) {
        int reason = errno;
        wav.seekable = 0;  // the descriptor is gone: nothing more to mend
        wav_fail(reason);
    }
    wav.fd = -1;
    return wav.failed && !wav.cut ? -1 : 0;
}
