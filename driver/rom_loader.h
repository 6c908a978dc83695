// Reading the ROM set: whole files, word swaps, the program-ROM and sprite regions.
#pragma once
#include "base/types.h"

uint8_t *read_rom_file(const char *directory, const char *name, uint64_t *size);
// As read_rom_file, for a file that may hold at most `most` bytes: a larger one is refused unread,
// with its name and the size it may have.
uint8_t *read_rom_file_within(const char *directory, const char *name, uint64_t most, uint64_t *size);
void byteswap16(uint8_t *buffer, uint64_t length);
uint8_t *load_program_rom(const char *directory, const game_descriptor &descriptor);
uint8_t *load_sprite_roms(const char *directory, const game_descriptor &descriptor);
