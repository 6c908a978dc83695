// The host layer: which outputs each frame and each piece of audio reach.
#include "host/host.h"
#include "host/host_internal.h"

namespace {
int host_headless = 0;
int host_muted = 0;
}  // namespace

void host_preinit() {}

int host_open(const char *title, int scale, int fullscreen, int headless, const char *record_path) {
    host_headless = headless;
    if (record_path && recording_start(record_path) != 0) return -1;
    if (headless) return 0;
    return sdl_open(title, scale, fullscreen);
}

int host_present(const frame_buffer *frame, input_state *input) {
    // The pipe sees the frame before the window is polled, so a quit still records it.
    if (frame && recording_active()) recording_write(frame, sizeof(frame_buffer));
    if (host_headless) return 1;
    return sdl_frame(frame, input);
}

void host_set_mute() { host_muted = 1; }

void host_audio(const stereo_frame *frames, uint64_t count) {
    wav_append(frames, count);
    if (!host_headless && !host_muted) sdl_queue_audio(frames, count);
}

int host_close() {
    int failed = recording_stop() != 0;
    if (wav_complete() != 0) failed = 1;
    if (!host_headless) sdl_close();
    host_on_display_lost(nullptr, nullptr);
    return failed ? -1 : 0;
}
