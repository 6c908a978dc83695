// Scheduler, watchdog and whole-machine reset: time is sliced at the raster timer and the
// watchdog deadline, whichever comes first.
#include "base/frame_probe.h"
#include "cpu/core.h"
#include "sound/audio.h"
#include "video/video.h"

// Eight frames minus one cycle.
constexpr int64_t watchdog_period = 1622015;

int64_t watchdog_deadline;

void run_until(int64_t target) {
    FRAME_PROBE(probe_m68k);
    while (cpu_cycles < target) {
        int64_t limit = target;
        if (watchdog_deadline < limit) limit = watchdog_deadline;
        int64_t timer = video_timer_deadline();
        if (timer < limit) limit = timer;
        if (cpu_cycles < limit) cpu_execute(limit);
        // One timer event per pass; one still due is fired on the next pass before anything runs.
        if (video_timer_deadline() <= cpu_cycles) video_timer_fire();
        if (cpu_cycles >= watchdog_deadline) machine_reset();
    }
}

void watchdog_kick() { watchdog_deadline = cpu_cycles + watchdog_period; }

void machine_reset() {
    pending_irq = 4;  // the reset request alone
    bus_reset();
    video_reset();
    palette_set_bank(0);
    fix_set_source(1);
    audio_select_rom(1);
    audio_reset();
    cpu_reset();
    watchdog_deadline = cpu_cycles + watchdog_period;
}
