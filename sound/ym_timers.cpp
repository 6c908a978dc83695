// The YM2610's two timers, its register file as the Z80 wrote it, the Z80's view of ports 4-7 and
// the lazy catch-up that runs the Z80 up to the 68000's time. The chip emulation's own timers and
// interrupt output are not connected; the timer interrupt comes from here.
#include <algorithm>

#include "base/frame_probe.h"
#include "cpu/cpu.h"
#include "sound/audio.h"
#include "sound/sound_state.h"

ym_state ym_block;
int64_t z80_clock;
z80_cpu sound_cpu;

int64_t ym_timer_a_period()
{
    const uint8_t *r = ym_block.register_mirror[0];
    int64_t na = r[0x24] * 4 + (r[0x25] & 3);
    return (1024 - na) * 72;
}

int64_t ym_timer_b_period() { return (256 - int64_t{ym_block.register_mirror[0][0x26]}) * 1152; }

uint8_t ym_int_level()
{
    uint8_t f = ym_block.timer_flags, c = ym_block.timer_control;
    return ((f & 1) && (c & 4)) || ((f & 2) && (c & 8));
}

void ym_timers_update()
{
    // Every expiry that has passed fires, and the next deadline stays on the timer's own grid.
    // A stopped timer holds no_deadline, which no clock reaches.
    while (z80_clock >= ym_block.timer_a_deadline) {
        ym_block.timer_a_deadline += ym_timer_a_period();
        ym_block.timer_flags |= 1;
    }
    while (z80_clock >= ym_block.timer_b_deadline) {
        ym_block.timer_b_deadline += ym_timer_b_period();
        ym_block.timer_flags |= 2;
    }
}

namespace {

void timer_control_write(uint8_t v)
{
    uint8_t old = ym_block.timer_control;
    if (!(v & 1))
        ym_block.timer_a_deadline = no_deadline;
    else if (!(old & 1))
        ym_block.timer_a_deadline = z80_clock + ym_timer_a_period();
    if (!(v & 2))
        ym_block.timer_b_deadline = no_deadline;
    else if (!(old & 2))
        ym_block.timer_b_deadline = z80_clock + ym_timer_b_period();
    if (v & 0x10) ym_block.timer_flags &= ~1;
    if (v & 0x20) ym_block.timer_flags &= ~2;
    ym_block.timer_control = v;
}

// While the catch-up runs a batch of Z80 steps, z80_clock stands at the batch's start; a YM2610
// port access brings it to the start of the step that makes it, where a catch-up of one step at a
// time would have it.
bool batch_running;
int64_t batch_clock;
uint32_t batch_tstates;

void clock_to_this_step()
{
    if (batch_running)
        z80_clock = batch_clock + static_cast<uint32_t>(static_cast<uint32_t>(sound_cpu.step_tstates) - batch_tstates);
}

}  // namespace

void ym_port_write(uint8_t port, uint8_t value)
{
    clock_to_this_step();
    ym_timers_update();
    int part = port >= 6;
    if (port == 4 || port == 6) {
        ym_block.address_latch[part] = value;
    } else {
        uint8_t reg = ym_block.address_latch[part];
        ym_block.register_mirror[part][reg] = value;
        if (part == 0 && reg == 0x27) timer_control_write(value);
    }
    sample_ring_fill();  // frames up to now are made before the write takes effect
    ym_write(port & 3, value);
}

uint8_t ym_port_read(uint8_t port)
{
    clock_to_this_step();
    ym_timers_update();
    switch (port) {
    case 4:
        return ym_block.timer_flags & 3;  // no busy bit
    case 5:
        return ym_block.register_mirror[0][ym_block.address_latch[0]];
    default:
        sample_ring_fill();
        return ym_read(port == 6 ? 2 : 3);
    }
}

void audio_catch_up()
{
    FRAME_PROBE(probe_sound);
    int64_t target = cpu_cycles / 3;
    if (target <= z80_clock || !sound_cpu.core) return;  // no Z80 before audio_init
    do {
        // The INT level changes only when a timer expires or through a port access, so up to the
        // next expiry (or the target) and up to the next port access the Z80 runs as one batch,
        // exactly as it would one instruction at a time: the batch raises the line again before
        // each of its steps, also after an entry has dropped it.
        sound_cpu.int_line = ym_int_level();
        int64_t until = std::min({target, ym_block.timer_a_deadline, ym_block.timer_b_deadline});
        uint64_t span = until > z80_clock ? static_cast<uint64_t>(until - z80_clock) : 1;
        batch_clock = z80_clock;
        batch_tstates = static_cast<uint32_t>(sound_cpu.tstates);
        batch_running = true;
        z80_cpu_run(&sound_cpu, sound_cpu.tstates + span);
        batch_running = false;
        z80_clock = batch_clock + static_cast<uint32_t>(static_cast<uint32_t>(sound_cpu.tstates) - batch_tstates);
        ym_timers_update();
    } while (z80_clock < target);
}
