// Frames per second of a headless run with scripted input, the share of the frame loop's time in
// each subsystem, allocations in the frame loop, and the start-up time. The program body runs as
// quorvix runs it; the timers are compiled into this benchmark's build of the runtime only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/frame_probe.h"
#include "base/game.h"
#include "driver/runtime.h"

extern int frame_probe_counts_allocations;

namespace {

struct bench_options {
    const char *rom_path = BENCH_FRAME_ROMS;
    const char *input = BENCH_FRAME_INPUT;
    const char *wav = nullptr;
    long frames = 3000;
};

int parse(int argc, char **argv, bench_options &o) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (i + 1 >= argc) return 1;
        if (!strcmp(a, "--frames")) {
            char *end = nullptr;
            o.frames = strtol(argv[++i], &end, 10);
            if (*end || o.frames <= 0) return 1;
        } else if (!strcmp(a, "--rom-path")) {
            o.rom_path = argv[++i];
        } else if (!strcmp(a, "--input")) {
            o.input = argv[++i];
            if (!strcmp(o.input, "none")) o.input = nullptr;
        } else if (!strcmp(a, "--wav")) {
            o.wav = argv[++i];
        } else {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    bench_options o;
    if (parse(argc, argv, o) != 0) {
        fprintf(stderr, "usage: %s [--frames N] [--rom-path DIR] [--input FILE|none] [--wav FILE]\n", argv[0]);
        return 2;
    }
    std::string frames = std::to_string(o.frames);
    const char *args[16] = {"bench_frame", "--rom-path", o.rom_path, "--headless", "--frames", frames.c_str()};
    int n = 6;
    if (o.input) {
        args[n++] = "--input";
        args[n++] = o.input;
    }
    if (o.wav) {
        args[n++] = "--wav";
        args[n++] = o.wav;
    }

    auto wall0 = std::chrono::steady_clock::now();
    frame_probe.last = frame_probe_now();
    uint64_t tick0 = frame_probe.last;
    int rc = runtime_main(n, const_cast<char **>(args), &ashvale_descriptor, entry_table, entry_count);
    uint64_t tick1 = frame_probe_now();
    auto wall1 = std::chrono::steady_clock::now();
    if (rc != 0) return rc;
    frame_probe.ticks[frame_probe.current] += tick1 - frame_probe.last;

    // Ticks to seconds from the whole run (the time stamp counter runs at a fixed rate).
    double seconds = std::chrono::duration<double>(wall1 - wall0).count();
    double per_tick = seconds / static_cast<double>(tick1 - tick0);
    const uint64_t *t = frame_probe.ticks;
    auto ms = [&](uint64_t ticks) { return static_cast<double>(ticks) * per_tick * 1e3; };

    double startup_ms = ms(t[probe_startup] + t[probe_load] + t[probe_decode]);
    double loop_s = ms(frame_probe.frame_ticks[1] - frame_probe.frame_ticks[0]) / 1e3;
    printf("bench_frame: %ld frames of %s, input %s\n", o.frames, o.rom_path, o.input ? o.input : "none");
    printf("start-up %.1f ms: ROM loading %.1f ms, graphics decoding %.1f ms, the rest %.1f ms\n", startup_ms,
           ms(t[probe_load]), ms(t[probe_decode]), ms(t[probe_startup]));
    printf("frames %.3f s: %.0f frames per second, %.1f us per frame\n", loop_s, o.frames / loop_s,
           loop_s * 1e6 / o.frames);

    struct row {
        const char *name;
        int id;
    };
    const row rows[] = {{"68000 (run_until)", probe_m68k},
                        {"video (render_line)", probe_video},
                        {"Z80 side (catch-up, timers, ring)", probe_sound},
                        {"sound chip (ymchip_generate)", probe_ym},
                        {"frame loop, host, audio pull", probe_frames}};
    uint64_t in_loop = 0;
    for (const row &r : rows) in_loop += t[r.id];
    for (const row &r : rows)
        printf("  %-36s %5.1f%%  %7.1f us/frame  %9llu calls\n", r.name, 100.0 * t[r.id] / in_loop,
               ms(t[r.id]) * 1e3 / o.frames, static_cast<unsigned long long>(frame_probe.calls[r.id]));
    if (frame_probe_counts_allocations) {
        uint64_t a = frame_probe.allocations_at_frames[1] - frame_probe.allocations_at_frames[0];
        printf("allocations in the frame loop: %llu (%.3f per frame)\n", static_cast<unsigned long long>(a),
               static_cast<double>(a) / o.frames);
    } else {
        printf("allocations in the frame loop: not counted in a sanitizer build\n");
    }
    printf("shutdown %.1f ms\n", ms(t[probe_shutdown]));
    return 0;
}
