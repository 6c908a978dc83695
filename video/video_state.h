// State shared by the video module's own files (registers, palette, decoding, renderer) and by
// its tests. Everything here lives from start-up to exit; nothing outside video/ needs it.
#pragma once
#include "base/types.h"

// Registers, VRAM and the raster timer (registers.cpp)
constexpr int vram_words = 65536;
extern uint16_t vram[vram_words];
extern uint16_t vram_address;
extern uint16_t vram_modulo;
extern uint8_t anim_speed;
extern uint8_t raster_control;
extern uint8_t anim_disabled;
extern uint8_t anim_timer;
extern uint8_t anim_counter;
extern uint32_t raster_reload;
extern int64_t raster_deadline;

// Counts the writes that changed a sprite's control words (VRAM 0x8000-0x85FF): the renderer
// looks at those words again only when it moves. The VRAM port and the reset count themselves;
// whoever writes those words in vram[] directly calls sprite_control_changed().
constexpr uint32_t sprite_control_first = 0x8000, sprite_control_end = 0x8600;
extern uint32_t sprite_control_generation;
inline void sprite_control_changed() { sprite_control_generation++; }

enum : uint8_t {
    raster_irq_enable = 0x10,
    raster_load_on_write = 0x20,
    raster_load_at_vblank = 0x40,
    raster_auto_repeat = 0x80,
};

// Word index in VRAM of a 16-bit port address: the upper half folds onto 0x8000-0x87FF.
inline uint32_t vram_effective(uint16_t address) {
    return (address & 0x8000) ? 0x8000u | (address & 0x07FFu) : address;
}

// Palette RAM (palette.cpp)
constexpr int palette_entries = 4096;
constexpr int backdrop_index = 4095;
extern uint16_t palette_ram[2][palette_entries];
extern uint32_t palette_argb[2][palette_entries];
extern int palette_bank;
uint32_t palette_convert(uint16_t raw);

// Tile caches and fix-layer selection (gfx_decode.cpp)
constexpr int sprite_tile_bytes = 256;
constexpr int fix_tile_bytes = 64;
constexpr int system_fix_tile_count = 4096;
constexpr int zoom_table_bytes = 65536;
extern uint8_t *sprite_tiles;
extern uint32_t sprite_tile_mask;
extern uint8_t *game_fix_tiles;
extern uint64_t game_fix_tile_count;
extern uint8_t *system_fix_tiles;
extern uint8_t zoom_table[zoom_table_bytes];
extern int fix_mode;
extern int fix_banking;
extern int fix_source;
