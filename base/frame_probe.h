// Subsystem timers for the frame benchmark (bench/frame). Only the benchmark's own build of the
// runtime defines QUORVIX_FRAME_PROBES; everywhere else FRAME_PROBE is nothing at all.
//
// FRAME_PROBE(id) charges the time until the end of the enclosing block to subsystem id. Nested
// probes take their time out of the enclosing one (a Z80 catch-up started by the 68000's command
// write counts as Z80 time, not 68000 time), so the shares add up to the whole.
#pragma once

#ifdef QUORVIX_FRAME_PROBES
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <ctime>
#endif

enum frame_probe_id : int {
    probe_outside,  // before the program body starts and after it ends
    probe_startup,  // start-up not counted below: options, devices, reset
    probe_load,     // reading the ROM files
    probe_decode,   // graphics decoding
    probe_frames,   // the frame loop itself: input, host, audio pull, screenshots
    probe_m68k,     // run_until: the 68000, its bus and devices
    probe_video,    // render_line
    probe_sound,    // the Z80 side: catch-up, timers, sample ring, mixing
    probe_ym,       // ymchip_generate
    probe_shutdown,  // after the last frame
    probe_ids
};

struct frame_probe_state {
    uint64_t ticks[probe_ids];
    uint64_t calls[probe_ids];
    uint64_t last;
    int current;
    int depth;
    int stack[32];
    // Allocations seen by the benchmark's malloc wrappers, and their count when the frame loop
    // began and ended.
    uint64_t allocations;
    uint64_t allocations_at_frames[2];
    uint64_t frame_ticks[2];  // when the frame loop began and ended
};
extern frame_probe_state frame_probe;

inline uint64_t frame_probe_now() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
#endif
}

inline void frame_probe_enter(int id) {
    uint64_t now = frame_probe_now();
    frame_probe_state &p = frame_probe;
    p.ticks[p.current] += now - p.last;
    p.calls[id]++;
    p.stack[p.depth++ & 31] = p.current;
    p.current = id;
    p.last = now;
    if (id == probe_frames) {
        p.allocations_at_frames[0] = p.allocations;
        p.frame_ticks[0] = now;
    }
}

inline void frame_probe_leave() {
    uint64_t now = frame_probe_now();
    frame_probe_state &p = frame_probe;
    p.ticks[p.current] += now - p.last;
    if (p.current == probe_frames) {
        p.allocations_at_frames[1] = p.allocations;
        p.frame_ticks[1] = now;
    }
    p.current = p.stack[--p.depth & 31];
    p.last = now;
}

struct frame_probe_scope {
    explicit frame_probe_scope(int id) { frame_probe_enter(id); }
    ~frame_probe_scope() { frame_probe_leave(); }
    frame_probe_scope(const frame_probe_scope &) = delete;
    frame_probe_scope &operator=(const frame_probe_scope &) = delete;
};

#define FRAME_PROBE(id) frame_probe_scope frame_probe_scope_##id(id)
#define FRAME_PROBE_ENTER(id) frame_probe_enter(id)
#define FRAME_PROBE_LEAVE() frame_probe_leave()
#else
#define FRAME_PROBE(id) static_cast<void>(0)
#define FRAME_PROBE_ENTER(id) static_cast<void>(0)
#define FRAME_PROBE_LEAVE() static_cast<void>(0)
#endif
