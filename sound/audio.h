// The sound side: Z80, latches, YM2610 and the sample ring. Nothing else reads its state.
#pragma once
#include "base/types.h"

int audio_init(const uint8_t *game_rom, uint64_t game_size, const uint8_t *system_rom,
               const uint8_t *const *sample_roms, const uint64_t *sample_sizes, int count);
void audio_reset();
void audio_select_rom(int select);
uint64_t audio_pull(stereo_frame *out, uint64_t max);
void audio_shutdown();
void audio_catch_up();
void audio_write_command(uint8_t value);
uint8_t audio_read_reply();
// Optional, at any time: how many bytes the system sound ROM buffer holds, so that a short file
// reads 0xFF beyond its end instead of past the buffer. Without it the buffer is taken as a whole
// 128 KB ROM, of which the Z80 reads the first 32 KB.
void audio_set_system_rom_size(uint64_t size);
