// Drives the host layer the way the program body does, without the emulated machine:
// host_preinit, host_open, host_set_mute, wav_open, then per frame host_present and
// host_audio and the due screenshots, then one more host_present and host_close.
// Frames are a test pattern that changes every frame; audio is a square wave. As the program
// body does, it ignores SIGPIPE and exits with 1 when an output failed.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

static frame_buffer frame;
static stereo_frame audio[audio_buffer_frames];

static void draw(int64_t n) {
    for (int y = 0; y < frame_height; y++)
        for (int x = 0; x < frame_width; x++)
            frame[y][x] = 0xFF000000u | (static_cast<uint32_t>(x) << 16 & 0xFF0000u) |
                          (static_cast<uint32_t>(y) << 8) | static_cast<uint32_t>(n & 0xFF);
}

int main(int argc, char **argv) {
    host_preinit();
    signal(SIGPIPE, SIG_IGN);
    int failed = 0;
    const char *record = nullptr, *wav = nullptr, *shot_path = nullptr;
    int headless = 0, mute = 0, fullscreen = 0, scale = 1;
    int64_t frames = -1, shot_frame = -1, exit_at = -1;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!strcmp(a, "--headless")) headless = 1;
        else if (!strcmp(a, "--mute")) mute = 1;
        else if (!strcmp(a, "--fullscreen")) fullscreen = 1;
        else if (v && !strcmp(a, "--record")) record = argv[++i];
        else if (v && !strcmp(a, "--wav")) wav = argv[++i];
        else if (v && !strcmp(a, "--frames")) frames = strtol(argv[++i], nullptr, 10);
        // Ends the process with exit(1) after that frame, as Xlib does when the display is lost.
        else if (v && !strcmp(a, "--exit-at")) exit_at = strtol(argv[++i], nullptr, 10);
        else if (v && !strcmp(a, "--scale")) scale = static_cast<int>(strtol(argv[++i], nullptr, 10));
        else if (v && !strcmp(a, "--screenshot")) {
            shot_frame = strtol(v, nullptr, 10);
            shot_path = strchr(v, ':') ? strchr(v, ':') + 1 : "";
            i++;
        } else {
            fprintf(stderr, "host_harness: bad argument %s\n", a);
            return 2;
        }
    }
    if (host_open("quorvix host test", scale, fullscreen, headless, record) != 0) return 1;
    if (mute) host_set_mute();
    if (wav && wav_open(wav) != 0) return 1;

    input_state input;
    for (int64_t n = 0; n != frames; n++) {
        memset(&input, 0, sizeof input);
        if (!host_present(n ? &frame : nullptr, &input)) break;
        draw(n);
        uint64_t count = 939 + static_cast<uint64_t>(n % 2);
        for (uint64_t i = 0; i < count; i++) {
            int16_t s = (i / 50) % 2 ? 3000 : -3000;
            audio[i] = {s, static_cast<int16_t>(-s)};
        }
        host_audio(audio, count);
        if (n == exit_at) exit(1);
        if (n == shot_frame) {
            if (png_write(shot_path, &frame[0][0], frame_width, frame_height) != 0) {
                fprintf(stderr, "error: cannot write %s: %s\n", shot_path, strerror(errno));
                failed = 1;
            } else
                fprintf(stderr, "[quorvix] frame %ld -> %s\n", static_cast<long>(n), shot_path);
        }
    }
    memset(&input, 0, sizeof input);
    host_present(&frame, &input);
    if (host_close() != 0) failed = 1;
    return failed;
}
