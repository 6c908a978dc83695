// The scanline renderer: backdrop, then the 381 sprites in index order, then the fix layer.
// Each call draws one visible line from the state as it stands when the line begins.
#include "base/frame_probe.h"
#include "video/video.h"
#include "video/video_state.h"
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int sprite_count = 381;
constexpr int sprites_per_line = 96;
constexpr int fix_columns = 40;

// Row h says which of a tile row's 16 columns are drawn at horizontal shrink h (h + 1 of them).
constexpr uint8_t hshrink_table[16][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0},
    {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// The same table as lists of the tile columns to read, left to right on screen, for both
// horizontal orientations: drawing walks a list instead of testing 16 flags.
struct shrink_columns {
    uint8_t col[2][16][16];  // [flip][h][k]
    constexpr shrink_columns() : col{} {
        for (int h = 0; h < 16; h++) {
            int k = 0;
            for (int c = 0; c < 16; c++)
                if (hshrink_table[h][c]) {
                    col[0][h][k] = static_cast<uint8_t>(c);
                    col[1][h][k] = static_cast<uint8_t>(15 - c);
                    k++;
                }
        }
    }
};
constexpr shrink_columns shrink_cols;

// A pixel of value q over what the row holds: a select rather than a branch, since tile data is
// too irregular for the branch predictor. Entry 0 is read but never shows.
inline void blend(uint32_t &dst, uint8_t q, const uint32_t *pal) {
    uint32_t colour = pal[q];
    uint32_t under = dst;
    dst = q ? colour : under;
}

// One tile row of a sprite, h + 1 pixels wide from position x (9 bits). Transparent and off-screen
// columns still advance the position; positions wrap at 512.
inline void draw_sprite_row(uint32_t *row, unsigned x, const uint8_t *src, unsigned h, unsigned flip,
                            const uint32_t *pal) {
    const int width = static_cast<int>(h) + 1;
    if (x + width <= static_cast<unsigned>(frame_width)) {
        uint32_t *dst = row + x;
        if (h == 15) {  // full width, the common case: the columns in order or reversed
            if (flip)
                for (int k = 0; k < 16; k++) blend(dst[k], src[15 - k], pal);
            else
                for (int k = 0; k < 16; k++) blend(dst[k], src[k], pal);
            return;
        }
        const uint8_t *cols = shrink_cols.col[flip][h];
        for (int k = 0; k < width; k++) blend(dst[k], src[cols[k]], pal);
        return;
    }
    const uint8_t *cols = shrink_cols.col[flip][h];
    for (int k = 0; k < width; k++) {
        uint8_t q = src[cols[k]];
        if (q && x < static_cast<unsigned>(frame_width)) row[x] = pal[q];
        x = (x + 1) & 0x1FF;
    }
}

// The sprites as their control words (shrink, vertical and horizontal words) place them: only the
// sprites that can show at all (height above 0, the chain's height for chained ones), in index
// order, with chains resolved. Most of a frame's lines see the same control words, so the layout
// is kept with a copy of the words it came from and made again only when VRAM differs from that
// copy, which is compared only after a write may have changed it (sprite_control_generation); a
// line then tests only the sprites that exist. All zero, as it starts, is the layout of all-zero
// control words: no sprite shows.
constexpr int layout_capacity = 384;  // 381 rounded up to whole groups of the line test
struct sprite_layout {
    uint16_t control[3][sprite_count];
    uint32_t generation;  // sprite_control_generation when control was last compared with VRAM
    int count;
    // Per live sprite: first sprite line, lines covered (0 past count), position, height in
    // tiles, horizontal and vertical shrink, index.
    int16_t top[layout_capacity];
    int16_t rows[layout_capacity];
    uint16_t x[layout_capacity];
    uint8_t height[layout_capacity];
    uint8_t h[layout_capacity];
    uint8_t v[layout_capacity];
    uint16_t index[layout_capacity];
};
sprite_layout layout;

constexpr uint32_t shrink_words = 0x8000, vertical_words = 0x8200, horizontal_words = 0x8400;
constexpr size_t control_bytes = sprite_count * sizeof(uint16_t);

void layout_make() {
    memcpy(layout.control[0], vram + shrink_words, control_bytes);
    memcpy(layout.control[1], vram + vertical_words, control_bytes);
    memcpy(layout.control[2], vram + horizontal_words, control_bytes);
    unsigned x = 0, top = 0, height = 0, rows = 0, v = 0, prev_h = 0;
    int n = 0;
    for (int j = 0; j < sprite_count; j++) {
        unsigned shrink = layout.control[0][j];
        unsigned vert = layout.control[1][j];
        unsigned h = (shrink >> 8) & 0xF;
        if (vert & 0x40) {
            // Chained: directly right of the previous sprite, which was prev_h + 1 pixels wide;
            // top, height and vertical shrink carry on from the chain's head.
            x = (x + prev_h + 1) & 0x1FF;
        } else {
            top = (0x200 - (vert >> 7)) & 0x1FF;
            height = vert & 0x3F;
            rows = (height < 32 ? height : 32) * 16;  // 0 for height 0; 32 tiles or more cover all 512 lines
            x = layout.control[2][j] >> 7;
            v = shrink & 0xFF;
        }
        prev_h = h;
        if (rows == 0) continue;  // height 0 never shows and is not counted
        layout.top[n] = static_cast<int16_t>(top);
        layout.rows[n] = static_cast<int16_t>(rows);
        layout.x[n] = static_cast<uint16_t>(x);
        layout.height[n] = static_cast<uint8_t>(height);
        layout.h[n] = static_cast<uint8_t>(h);
        layout.v[n] = static_cast<uint8_t>(v);
        layout.index[n] = static_cast<uint16_t>(j);
        n++;
    }
    for (int k = n; k < layout_capacity; k++) layout.rows[k] = 0;
    layout.count = n;
}

bool layout_differs() {
    return memcmp(layout.control[0], vram + shrink_words, control_bytes) != 0 ||
           memcmp(layout.control[1], vram + vertical_words, control_bytes) != 0 ||
           memcmp(layout.control[2], vram + horizontal_words, control_bytes) != 0;
}

void layout_update() {
    if (layout.generation == sprite_control_generation) {
#if defined(__SANITIZE_ADDRESS__)
        // The checked build (the one the tests run in CI) holds every writer to its word.
        if (layout_differs()) {
            fprintf(stderr, "render: sprite control words written without sprite_control_changed()\n");
            abort();
        }
#endif
        return;
    }
    layout.generation = sprite_control_generation;
    if (layout_differs()) layout_make();
}

// Bit k of the result: live sprite group * 16 + k covers sprite line t. A sprite covers lines top
// to top + rows - 1, wrapping past line 511.
inline uint32_t line_hits(int group, unsigned t) {
    const int16_t *top = layout.top + group * 16;
    const int16_t *rows = layout.rows + group * 16;
#if defined(__SSE2__)
    const __m128i tt = _mm_set1_epi16(static_cast<int16_t>(t));
    const __m128i wrap = _mm_set1_epi16(0x1FF);
    __m128i d0 = _mm_and_si128(_mm_sub_epi16(tt, _mm_loadu_si128(reinterpret_cast<const __m128i *>(top))), wrap);
    __m128i d1 = _mm_and_si128(_mm_sub_epi16(tt, _mm_loadu_si128(reinterpret_cast<const __m128i *>(top + 8))), wrap);
    // Both sides lie in 0-512, so the signed comparison is the unsigned one.
    __m128i h0 = _mm_cmplt_epi16(d0, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows)));
    __m128i h1 = _mm_cmplt_epi16(d1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows + 8)));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(h0, h1)));
#else
    uint32_t bits = 0;
    for (int k = 0; k < 16; k++)
        if (((t - static_cast<unsigned>(top[k])) & 0x1FF) < static_cast<unsigned>(rows[k])) bits |= 1u << k;
    return bits;
#endif
}

// Draws live sprite k on sprite line t.
inline void draw_sprite(int k, unsigned t, uint32_t *row, const uint32_t *colours) {
    const unsigned x = layout.x[k], height = layout.height[k], v = layout.v[k], h = layout.h[k];
    const unsigned j = layout.index[k];

    // Vertical selection through the zoom table. The lower 256 lines read the row backwards
    // and mirror tile and line; taller sprites repeat the zoomed shape with period 2v + 2.
    unsigned d = (t - static_cast<unsigned>(layout.top[k])) & 0x1FF;
    bool lower = d >= 256;
    unsigned s = lower ? 511 - d : d;
    unsigned i;
    bool mirrored;
    if (height <= 32) {
        i = s;
        mirrored = lower;
    } else {
        unsigned m = s % (2 * v + 2);
        if (m <= v) {
            i = m;
            mirrored = lower;
        } else {
            i = 2 * v + 1 - m;
            mirrored = !lower;
        }
    }
    unsigned z = zoom_table[v * 256 + i];
    unsigned n = z >> 4, r = z & 0xF;
    if (mirrored) {
        n = 31 - n;
        r = 15 - r;
    }

    unsigned code_word = vram[j * 64 + 2 * n];
    unsigned attr = vram[j * 64 + 2 * n + 1];
    uint32_t code = code_word | ((attr >> 4) & 0xF) << 16;
    if (attr & 0x8) code = (code & ~7u) | (anim_counter & 7u);
    else if (attr & 0x4) code = (code & ~3u) | (anim_counter & 3u);
    code &= sprite_tile_mask;
    if (attr & 0x2) r = 15 - r;

    const uint8_t *src = sprite_tiles + static_cast<size_t>(code) * sprite_tile_bytes + r * 16;
    draw_sprite_row(row, x, src, h, attr & 1, colours + (attr >> 8) * 16);
}

void sprite_pass(int t, uint32_t *row, const uint32_t *colours) {
    layout_update();
    const unsigned tt = static_cast<unsigned>(t);
    const int groups = (layout.count + 15) / 16;
    int count = 0;
    for (int g = 0; g < groups; g++) {
        for (uint32_t hits = line_hits(g, tt); hits; hits &= hits - 1) {
            const int k = g * 16 + std::countr_zero(hits);
            // Every sprite that covers the line counts, also chained ones and ones skipped below.
            if (++count > sprites_per_line) return;
            // 320-496: none of its 16 possible columns reaches the screen, even through the wrap.
            const unsigned x = layout.x[k];
            if (x >= 320 && x <= 496) continue;
            draw_sprite(k, tt, row, colours);
        }
    }
}

// Mode 1 banks: a list of 32 bank numbers, one per tile row, from the word pairs at 0x7500/0x7580.
// A marker pair sets a new bank for two rows; any other pair repeats the current bank for one.
void fix_bank_list(uint8_t list[34]) {
    unsigned bank = 0;
    int j = 0;
    for (int s = 0; j <= 31; s++) {
        unsigned a = vram[0x7500 + 2 * s];
        unsigned b = vram[0x7580 + 2 * s];
        if (a == 0x0200 && (b & 0xFF00) == 0xFF00) {
            bank = b & 3;
            list[j] = list[j + 1] = static_cast<uint8_t>(bank);
            j += 2;
        } else {
            list[j++] = static_cast<uint8_t>(bank);
        }
    }
}

void fix_pass(int t, uint32_t *row, const uint32_t *colours) {
    const uint8_t *tiles;
    uint64_t tile_count;
    int banked;
    if (fix_source) {
        tiles = system_fix_tiles;
        tile_count = system_fix_tile_count;
        banked = 0;
    } else {
        tiles = game_fix_tiles;
        tile_count = game_fix_tile_count;
        banked = fix_banking;
    }
    if (!tiles) return;

    unsigned R = static_cast<unsigned>(t) >> 3, y = static_cast<unsigned>(t) & 7;
    uint8_t list[34];
    unsigned mode1_bank = 0;
    if (banked && fix_mode == 1) {
        fix_bank_list(list);
        mode1_bank = list[(R - 2) & 31] ^ 3u;
    }

    for (int c = 0; c < fix_columns; c++) {
        unsigned w = vram[0x7000 + c * 32 + R];
        uint64_t code = w & 0xFFF;
        if (banked) {
            if (fix_mode == 1) {
                code += mode1_bank * 4096u;
            } else if (fix_mode == 2) {
                unsigned word = vram[0x7500 + (c / 6) * 32 + ((R - 1) & 31)];
                code += (((word >> (10 - 2 * (c % 6))) & 3) ^ 3u) * 4096u;
            }
        }
        if (code >= tile_count) continue;  // past the ROM: what lies beneath shows through
        const uint8_t *src = tiles + code * fix_tile_bytes + y * 8;
        uint64_t eight;
        memcpy(&eight, src, 8);
        if (eight == 0) continue;  // blank row: most of a text layer
        const uint32_t *pal = colours + (w >> 12) * 16;
        uint32_t *dst = row + c * 8;
        for (int i = 0; i < 8; i++) blend(dst[i], src[i], pal);
    }
}

}  // namespace

void render_line(int line, uint32_t *row) {
    FRAME_PROBE(probe_video);
    // The bank as it stands at the start of the line serves the whole line.
    const uint32_t *colours = palette_argb[palette_bank];
    uint32_t backdrop = colours[backdrop_index];
    for (int px = 0; px < frame_width; px++) row[px] = backdrop;

    int t = (line + 16) & 0x1FF;  // visible line L is sprite line L + 16
    if (sprite_tiles) sprite_pass(t, row, colours);
    fix_pass(t, row, colours);
}
