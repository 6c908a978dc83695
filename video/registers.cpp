// The video chip's register file: the VRAM port, the mode register, the line counter, the raster
// timer with its reload value, the interrupt acknowledge and the vertical blank.
#include "video/video.h"
#include "video/video_state.h"
#include "cpu/cpu.h"
#include <cstring>

uint16_t vram[vram_words];
uint16_t vram_address;
uint16_t vram_modulo = 1;
uint8_t anim_speed;
uint8_t raster_control;
uint8_t anim_disabled;
uint8_t anim_timer;
uint8_t anim_counter;
uint32_t raster_reload;
int64_t raster_deadline = no_deadline;
uint32_t sprite_control_generation;

static constexpr uint32_t raster_stopped = 0xFFFFFFFFu;

// The timer counts at half the 68000 clock: reload r expires (r + 1) x 2 cycles after the base.
// The stopped value cancels whatever expiry was due.
static void raster_load(int64_t base) {
    if (raster_reload == raster_stopped) {
        raster_deadline = no_deadline;
        return;
    }
    raster_deadline = base + (static_cast<int64_t>(raster_reload) + 1) * 2;
    cpu_end_slice(raster_deadline);
}

// Line code of the line the 68000 is in: 0x100-0x1FF for the first 256 lines of the frame, then
// 0xF8 upwards. Division truncates toward zero, so the whole of line 247 (run after frame_start has
// moved on) already reads as the next frame's first line.
static uint16_t line_counter() {
    int64_t b = (cpu_cycles - frame_start) / cycles_per_line;
    int64_t code = b + 0x100 <= 0x1FF ? b + 0x100 : b - 8;
    return static_cast<uint16_t>((static_cast<uint64_t>(code) << 7) | (anim_counter & 7u));
}

uint16_t video_reg_read(uint32_t address) {
    switch (address & 6) {
    case 0:
    case 2:
        return vram[vram_effective(vram_address)];
    case 4:
        return vram_modulo;
    default:
        return line_counter();
    }
}

static void interrupt_acknowledge(uint16_t value) {
    if (value & 0x01) pending_irq &= static_cast<uint8_t>(~0x04);
    if (value & 0x02) pending_irq &= static_cast<uint8_t>(~0x02);
    if (value & 0x04) pending_irq &= static_cast<uint8_t>(~0x01);
    // Also with nothing cleared: the interpreter, if it holds the CPU, re-reads the level.
    cpu_irq_changed();
}

void video_reg_write(uint32_t address, uint16_t value) {
    switch (address & 0xE) {
    case 0x0:
        vram_address = value;
        break;
    case 0x2: {
        uint32_t index = vram_effective(vram_address);
        // Games rewrite their sprites' words every frame, mostly with the values they hold.
        if (index >= sprite_control_first && index < sprite_control_end && vram[index] != value)
            sprite_control_changed();
        vram[index] = value;
        // The address advances within its own half; bit 15 never changes here.
        vram_address = static_cast<uint16_t>((vram_address & 0x8000) | ((vram_address + vram_modulo) & 0x7FFF));
        break;
    }
    case 0x4:
        vram_modulo = value;
        break;
    case 0x6:
        anim_speed = static_cast<uint8_t>(value >> 8);
        raster_control = static_cast<uint8_t>(value & 0xF0);
        anim_disabled = (value >> 3) & 1;
        break;
    case 0x8:
        raster_reload = (raster_reload & 0x0000FFFFu) | (static_cast<uint32_t>(value) << 16);
        break;
    case 0xA:
        raster_reload = (raster_reload & 0xFFFF0000u) | value;
        if (raster_control & raster_load_on_write) raster_load(cpu_cycles);
        break;
    case 0xC:
        interrupt_acknowledge(value);
        break;
    default:  // 0xE: nothing behind it
        break;
    }
}

int64_t video_timer_deadline() { return raster_deadline; }

void video_timer_fire() {
    int64_t due = raster_deadline;
    raster_deadline = no_deadline;
    if (raster_control & raster_irq_enable) pending_irq |= 0x02;
    // Counting on from the scheduled expiry, not from the (possibly later) current cycle, keeps
    // repeated periods from drifting. Without a scheduled expiry there is nothing to count from.
    if ((raster_control & raster_auto_repeat) && due != no_deadline) raster_load(due);
}

void video_vblank() {
    pending_irq |= 0x01;
    if (!anim_disabled) {
        if (anim_timer != 0) {
            anim_timer--;
        } else {
            anim_counter++;
            anim_timer = anim_speed;
        }
    }
    if (raster_control & raster_load_at_vblank) raster_load(cpu_cycles);
}

void video_reset() {
    memset(vram, 0, sizeof vram);
    sprite_control_changed();
    vram_address = 0;
    vram_modulo = 1;
    anim_speed = 0;
    anim_timer = 0;
    anim_disabled = 0;
    anim_counter = 0;
    raster_control = 0;
    raster_reload = 0;  // zero, not the stopped value
    raster_deadline = no_deadline;
}
