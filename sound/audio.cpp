// The sound side's entry points for the program body and the machine reset, the sample ring
// between the YM2610 and the frame loop, and the audio trace.
#include "sound/audio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frame_probe.h"
#include "cpu/cpu.h"
#include "sound/sound_state.h"

stereo_frame sample_ring[ring_frames];
uint64_t ring_read;
uint64_t ring_count;
int64_t frames_generated;
uint8_t audio_trace;
int32_t command_trace_count;
int64_t last_traced_frame = -1;

int64_t audio_trace_frame() { return cpu_cycles / cycles_per_frame; }

int audio_init(const uint8_t *game_rom, uint64_t game_size, const uint8_t *system_rom,
               const uint8_t *const *sample_roms, const uint64_t *sample_sizes, int count)
{
    audio_trace = std::getenv("VT_AUDIO_TRACE") != nullptr;
    ym_init(sample_roms, sample_sizes, count);
    z80_bus_set_roms(game_rom, game_size, system_rom);
    sound_command = 0;
    sound_reply = 0;
    audio_reset();
    return 0;
}

void audio_set_system_rom_size(uint64_t size)
{
    system_sound_rom_size = size;
    z80_map_update_fixed();
}

void audio_reset()
{
    z80_cpu_init(&sound_cpu);
    nmi_enabled = 0;
    command_pending = 0;
    std::memset(z80_ram, 0, sizeof z80_ram);
    ym_block = ym_state{};
    sound_cpu.read_mem = z80_read_mem;
    sound_cpu.read_pages = z80_read_pages;
    sound_cpu.write_mem = z80_write_mem;
    sound_cpu.port_in = z80_port_in;
    sound_cpu.port_out = z80_port_out;
    nmi_asserted = 0;
    sound_cpu.tstates = 0;
    z80_banks_reset();
    ym_block.timer_a_deadline = no_deadline;
    ym_block.timer_b_deadline = no_deadline;
    z80_clock = cpu_cycles / 3;
    ym_reset();
    ring_read = 0;
    ring_count = 0;
    frames_generated = z80_clock / sound_clocks_per_frame;
}

void audio_select_rom(int select)
{
    if (select == sound_rom_select) return;
    audio_catch_up();  // the Z80 runs up to now with the old ROM
    if (audio_trace)
        std::fprintf(stderr, "[audio] select %s frame %lld\n", select == 1 ? "BIOS" : "cart",
                     static_cast<long long>(audio_trace_frame()));
    sound_rom_select = select;
    z80_map_update_fixed();
}

void sample_ring_fill()
{
    FRAME_PROBE(probe_sound);
    int64_t due = z80_clock / sound_clocks_per_frame;
    while (frames_generated < due) {
        uint64_t w = (ring_read + ring_count) % ring_frames;
        uint64_t chunk = std::min<uint64_t>(static_cast<uint64_t>(due - frames_generated),
                                            ring_frames - w);
        ym_generate(sample_ring + w, chunk);
        frames_generated += static_cast<int64_t>(chunk);
        ring_count += chunk;
        if (ring_count > ring_frames) {  // the oldest frames were overwritten
            ring_read = (ring_read + ring_count) % ring_frames;
            ring_count = ring_frames;
        }
    }
}

uint64_t audio_pull(stereo_frame *out, uint64_t max)
{
    audio_catch_up();
    sample_ring_fill();
    int64_t frame = audio_trace_frame();
    if (audio_trace && frame != last_traced_frame && frame % 60 == 0) {
        std::fprintf(stderr,
                     "[audio] f=%lld pc=%04X bios=%d banks=%05X/%05X/%05X/%05X cmd=%02X rpy=%02X "
                     "ring=%zu n=%lld\n",
                     static_cast<long long>(frame), sound_cpu.pc, sound_rom_select, z80_bank[0],
                     z80_bank[1], z80_bank[2], z80_bank[3], sound_command, sound_reply,
                     static_cast<size_t>(ring_count), static_cast<long long>(frames_generated));
        last_traced_frame = frame;
    }
    uint64_t n = std::min(max, ring_count);
    uint64_t first = std::min(n, ring_frames - ring_read);
    if (first > 0) std::memcpy(out, sample_ring + ring_read, first * sizeof(stereo_frame));
    if (n > first) std::memcpy(out + first, sample_ring, (n - first) * sizeof(stereo_frame));
    ring_read = (ring_read + n) % ring_frames;
    ring_count -= n;
    return n;
}

void audio_shutdown() {}
