#include "driver/frame_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/frame_probe.h"
#include "base/stop_request.h"
#include "bus/io.h"
#include "cpu/cpu.h"
#include "driver/script.h"
#include "host/host.h"
#include "sound/audio.h"
#include "video/video.h"

frame_buffer screen;
static stereo_frame audio_buffer[audio_buffer_frames];

namespace {
constexpr int first_line = -16;
constexpr int last_line = 247;
constexpr int vblank_line = 224;
constexpr int64_t vblank_offset = 184894;  // 574 cycles into line 224
}  // namespace

int frame_loop_run(const run_options &options) {
    FRAME_PROBE(probe_frames);
    input_state inputs;
    int failed = 0;
    for (int64_t n = 0;; ) {
        // A stop signal ends the run as a quit does, before the frame: every frame run so far
        // is whole, and the shutdown presents the last one.
        if (int sig = stop_requested()) {
            fprintf(stderr, "[quorvix] %s: stopping after %ld frames\n", stop_signal_name(sig), static_cast<long>(n));
            break;
        }
        const int64_t s = frame_start;
        inputs = input_state{};
        if (!host_present(n == 0 ? nullptr : &screen, &inputs)) break;
        script_merge(n, inputs);
        io_set_inputs(inputs);

        for (int k = first_line; k <= last_line; k++) {
            const int64_t line_start = s + (k + 16) * cycles_per_line;
            run_until(line_start);
            if (k == last_line) {
                // The line counter during line 247 already counts from the next frame.
                frame_start = s + cycles_per_frame;
                break;
            }
            if (k >= 0 && k < frame_height) render_line(k, screen[k]);
            if (k == vblank_line) {
                run_until(s + vblank_offset);
                video_vblank();
            }
        }
        run_until(s + cycles_per_frame);

        audio_catch_up();
        uint64_t count = audio_pull(audio_buffer, audio_buffer_frames);
        host_audio(audio_buffer, count);

        for (int i = 0; i < options.screenshot_count; i++) {
            const screenshot_request &r = options.screenshots[i];
            if (r.frame != n) continue;
            if (png_write(r.path, &screen[0][0], frame_width, frame_height) == 0)
                fprintf(stderr, "[quorvix] frame %ld -> %s\n", static_cast<long>(n), r.path);
            else if (errno == ECANCELED)
                stop_report_cut(r.path);  // a FIFO nobody read, given up for the stop: no failure
            else {
                fprintf(stderr, "error: cannot write %s: %s\n", r.path, strerror(errno));
                failed = 1;
            }
        }

        n++;
        if (n == options.frames) break;
    }
    return failed ? -1 : 0;
}
