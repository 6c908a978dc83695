// Graphics ROM decoding: sprite and fix tiles from bit planes into caches of one byte per pixel,
// done once at start-up so that the renderer does no plane arithmetic.
#include "video/video.h"
#include "video/video_state.h"
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

uint8_t *sprite_tiles;
uint32_t sprite_tile_mask;
uint8_t *game_fix_tiles;
uint64_t game_fix_tile_count;
uint8_t *system_fix_tiles;
uint8_t zoom_table[zoom_table_bytes];
int fix_mode;
int fix_banking;
int fix_source = 1;

static constexpr uint64_t sprite_rom_tile_bytes = 128;
static constexpr uint64_t fix_rom_tile_bytes = 32;
static constexpr uint64_t system_fix_rom_bytes = 131072;

static_assert(std::endian::native == std::endian::little, "pixel rows are assembled little-endian");

// spread[b] has byte k = bit k of b: eight pixels of one plane, leftmost (bit 0) first.
struct plane_spread {
    uint64_t v[256];
    constexpr plane_spread() : v{} {
        for (int b = 0; b < 256; b++)
            for (int k = 0; k < 8; k++)
                if (b & (1 << k)) v[b] |= uint64_t{1} << (8 * k);
    }
};
static constexpr plane_spread spread;

// One half row of a sprite tile from its four plane bytes. The second byte carries the value-4
// plane and the third the value-2 plane.
static void decode_sprite_half(const uint8_t *group, uint8_t *out) {
    uint64_t px = spread.v[group[0]] | spread.v[group[2]] << 1 | spread.v[group[1]] << 2 | spread.v[group[3]] << 3;
    memcpy(out, &px, 8);
}

// Bytes 64-127 of a ROM tile hold the left half (pixels 0-7), bytes 0-63 the right half.
static void decode_sprite_tile(const uint8_t *src, uint8_t *out) {
    for (int r = 0; r < 16; r++) {
        decode_sprite_half(src + 64 + 4 * r, out + 16 * r);
        decode_sprite_half(src + 4 * r, out + 16 * r + 8);
    }
}

// Row y of a fix tile comes from bytes 16+y, 24+y, y and 8+y, two pixels each, low nibble first.
static void decode_fix_tile(const uint8_t *d, uint8_t *out) {
    static constexpr int source_offset[4] = {16, 24, 0, 8};
    for (int y = 0; y < 8; y++)
        for (int p = 0; p < 4; p++) {
            uint8_t byte = d[source_offset[p] + y];
            out[8 * y + 2 * p] = byte & 0xF;
            out[8 * y + 2 * p + 1] = byte >> 4;
        }
}

// The caches are the program's largest allocations and there is no way to run without them.
[[noreturn]] static void cache_alloc_failed(uint64_t bytes) {
    fprintf(stderr, "error: cannot allocate %llu bytes for the tile caches\n", static_cast<unsigned long long>(bytes));
    exit(1);
}

static void *cache_alloc(uint64_t count, uint64_t bytes, int zeroed) {
    void *p = zeroed ? calloc(count, bytes) : malloc(count * bytes);
    if (!p) cache_alloc_failed(count * bytes);
    return p;
}

// The sprite cache (32 MB for this game) is mapped on its own, zero-filled by the system, on 2 MB
// pages where the system has them: decoding writes some 20 MB of it at start-up, and with 4 KB
// pages the page faults would cost more than the decoding.
static constexpr uint64_t huge_page = uint64_t{1} << 21;
static void *sprite_mapping;
static uint64_t sprite_mapping_bytes;

static uint8_t *sprite_cache_alloc(uint64_t bytes) {
    uint64_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
    uint64_t length = rounded + huge_page;
    void *m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) cache_alloc_failed(bytes);
    sprite_mapping = m;
    sprite_mapping_bytes = length;
    auto start = (reinterpret_cast<uintptr_t>(m) + huge_page - 1) & ~(huge_page - 1);
    madvise(reinterpret_cast<void *>(start), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t *>(start);
}

static void sprite_cache_free() {
    if (sprite_mapping) munmap(sprite_mapping, sprite_mapping_bytes);
    sprite_mapping = nullptr;
    sprite_mapping_bytes = 0;
}

static void decode_fix_rom(const uint8_t *rom, uint64_t tiles, uint8_t *out) {
    for (uint64_t n = 0; n < tiles; n++) decode_fix_tile(rom + n * fix_rom_tile_bytes, out + n * fix_tile_bytes);
}

// The system fix ROM is taken as 131,072 bytes and the zoom ROM as 65,536: the loader guarantees
// both. A null ROM pointer decodes as all zero.
int gfx_decode(const uint8_t *sprites, uint64_t sprite_size, const uint8_t *game_fix, uint64_t game_fix_size,
               const uint8_t *system_fix, const uint8_t *zoom, int fix_bank_mode) {
    gfx_free();

    uint64_t tiles = sprites ? sprite_size / sprite_rom_tile_bytes : 0;
    uint64_t cache_tiles = tiles <= 1 ? 1 : std::bit_ceil(tiles);
    sprite_tiles = sprite_cache_alloc(cache_tiles * sprite_tile_bytes);
    sprite_tile_mask = static_cast<uint32_t>(cache_tiles - 1);
    for (uint64_t n = 0; n < tiles; n++)
        decode_sprite_tile(sprites + n * sprite_rom_tile_bytes, sprite_tiles + n * sprite_tile_bytes);

    game_fix_tile_count = game_fix ? game_fix_size / fix_rom_tile_bytes : 0;
    if (game_fix_tile_count) {
        game_fix_tiles = static_cast<uint8_t *>(cache_alloc(game_fix_tile_count, fix_tile_bytes, 0));
        decode_fix_rom(game_fix, game_fix_tile_count, game_fix_tiles);
    }

    system_fix_tiles = static_cast<uint8_t *>(cache_alloc(system_fix_tile_count, fix_tile_bytes, 1));
    if (system_fix) decode_fix_rom(system_fix, system_fix_rom_bytes / fix_rom_tile_bytes, system_fix_tiles);

    fix_mode = fix_bank_mode;
    fix_banking = game_fix_size > system_fix_rom_bytes && fix_mode != 0;

    if (zoom) memcpy(zoom_table, zoom, zoom_table_bytes);
    else memset(zoom_table, 0, zoom_table_bytes);

    // Palette RAM holds 0x0000 at start; its converted form must agree before the first write.
    uint32_t zero_colour = palette_convert(0x0000);
    for (auto &bank : palette_argb)
        for (uint32_t &c : bank) c = zero_colour;
    return 0;
}

void gfx_free() {
    sprite_cache_free();
    free(game_fix_tiles);
    free(system_fix_tiles);
    sprite_tiles = nullptr;
    game_fix_tiles = nullptr;
    system_fix_tiles = nullptr;
    sprite_tile_mask = 0;
    game_fix_tile_count = 0;
}

void fix_set_source(int source) { fix_source = source; }
