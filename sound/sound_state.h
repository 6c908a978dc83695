// File-scope state of the sound side, shared by its own source files (and its tests) only.
#pragma once
#include <cstdint>

#include "base/types.h"
#include "sound/z80_cpu.h"

// Z80 memory map and bank windows
extern const uint8_t *game_sound_rom;
extern uint64_t game_sound_rom_size;
extern const uint8_t *system_sound_rom;
extern uint64_t system_sound_rom_size;  // 0x20000 unless the loader says otherwise
extern int32_t sound_rom_select;        // 1 = system ROM at 0x0000-0x7FFF
extern uint8_t z80_ram[2048];
extern uint32_t z80_bank[4];            // windows 0xF000, 0xE000, 0xC000, 0x8000
uint8_t z80_read_mem(void *userdata, uint16_t address);
// The CPU's page table (z80_cpu's read_pages): 2 KB pages that show one piece of host memory, null
// elsewhere. It must be remade (z80_map_update, or z80_map_update_fixed after a change of
// sound_rom_select) whenever the map changes other than through the functions here.
extern const uint8_t *z80_read_pages[32];
void z80_map_update();
void z80_map_update_fixed();
void z80_write_mem(void *userdata, uint16_t address, uint8_t value);
void z80_bank_select(const z80_cpu *cpu, uint8_t port);
void z80_banks_reset();
void z80_bus_set_roms(const uint8_t *game_rom, uint64_t game_size, const uint8_t *system_rom);

// Latches, ports and NMI
extern uint8_t sound_command;
extern uint8_t sound_reply;
extern uint8_t command_pending;
extern uint8_t nmi_asserted;
extern uint8_t nmi_enabled;
uint8_t z80_port_in(z80_cpu *cpu, uint8_t port);
void z80_port_out(z80_cpu *cpu, uint8_t port, uint8_t value);

// YM2610 timers, register mirror and catch-up
struct ym_state {
    uint8_t address_latch[2];          // part A (ports 4/5), part B (ports 6/7)
    uint8_t register_mirror[2][256];   // last value written to each register
    uint8_t timer_control;             // last write to part-A register 0x27
    uint8_t timer_flags;               // bit 0 timer A expired, bit 1 timer B
    int64_t timer_a_deadline;          // z80_clock of the next expiry; no_deadline = stopped
    int64_t timer_b_deadline;
};
extern ym_state ym_block;
extern int64_t z80_clock;
extern z80_cpu sound_cpu;
void ym_timers_update();
void ym_port_write(uint8_t port, uint8_t value);
uint8_t ym_port_read(uint8_t port);
int64_t ym_timer_a_period();
int64_t ym_timer_b_period();
uint8_t ym_int_level();

// YM2610 adapter
void ym_init(const uint8_t *const *regions, const uint64_t *sizes, int count);
void ym_reset();
void ym_write(uint8_t offset, uint8_t value);
uint8_t ym_read(uint8_t offset);
void ym_generate(stereo_frame *frames, uint64_t n);
stereo_frame ym_mix(int32_t fm_left, int32_t fm_right, int32_t ssg);
uint8_t ym_sample_byte(uint32_t access_class, uint32_t address);  // the chip's sample-ROM read

// Lifecycle, sample ring and trace
constexpr uint64_t ring_frames = 16384;
constexpr int64_t sound_clocks_per_frame = 72;
extern stereo_frame sample_ring[ring_frames];
extern uint64_t ring_read;
extern uint64_t ring_count;
extern int64_t frames_generated;
extern uint8_t audio_trace;
extern int32_t command_trace_count;
extern int64_t last_traced_frame;
void sample_ring_fill();
int64_t audio_trace_frame();
