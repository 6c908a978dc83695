// The video chip: registers and raster timer, palette RAM, graphics decoding, scanline renderer.
#pragma once
#include "base/types.h"

void video_reset();
int64_t video_timer_deadline();
void video_timer_fire();
void video_vblank();
uint16_t video_reg_read(uint32_t address);
void video_reg_write(uint32_t address, uint16_t value);

uint16_t palette_read(uint32_t address);
void palette_write(uint32_t address, uint16_t value);
void palette_set_bank(int value);

int gfx_decode(const uint8_t *sprites, uint64_t sprite_size, const uint8_t *game_fix, uint64_t game_fix_size,
               const uint8_t *system_fix, const uint8_t *zoom, int fix_bank_mode);
void gfx_free();
void fix_set_source(int source);

void render_line(int line, uint32_t *row);
