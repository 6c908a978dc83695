// The scanline renderer, checked by whole rows against small hand-built scenes: VRAM, palette and
// tile caches are set up in memory and the expected row is assembled pixel by pixel.
#include "video/video.h"
#include "video/video_state.h"
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Row = std::array<uint32_t, frame_width>;

// Every palette entry gets a colour that names its bank and index, so a wrong lookup shows.
constexpr uint32_t colour(int bank, int index) { return 0xFF000000u | uint32_t(bank) << 20 | uint32_t(index); }

// Sprite tile pixels: opaque everywhere and different for neighbouring codes, rows and columns.
uint8_t sprite_pixel(uint32_t code, int r, int c) { return uint8_t(1 + (c + 3 * r + code) % 15); }
uint8_t fix_pixel(uint32_t code, int y, int i) { return uint8_t(1 + (i + 2 * y + code) % 15); }

constexpr uint32_t sprite_cache_tiles = 0x2000;

std::vector<int> all_columns() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }
std::vector<int> reversed_columns() { return {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}; }

class Render : public ::testing::Test {
  protected:
    void SetUp() override {
        video_reset();
        decode(64, 0);
        palette_set_bank(0);
        fix_set_source(1);  // the system fix tiles are blank: no fix layer unless a test wants one
    }
    void TearDown() override {
        gfx_free();
        palette_set_bank(0);
        fix_set_source(1);
    }

    // Decodes blank ROMs, then fills the caches, the zoom table (identity rows) and the palette.
    void decode(uint64_t game_fix_tiles_wanted, int bank_mode) {
        std::vector<uint8_t> sprites(sprite_cache_tiles * 128, 0), game(game_fix_tiles_wanted * 32, 0),
            sys(131072, 0), zoom(65536, 0);
        gfx_decode(sprites.data(), sprites.size(), game.data(), game.size(), sys.data(), zoom.data(), bank_mode);
        for (uint32_t code = 0; code < sprite_cache_tiles; code++)
            for (int r = 0; r < 16; r++)
                for (int c = 0; c < 16; c++) sprite_tiles[code * 256 + r * 16 + c] = sprite_pixel(code, r, c);
        for (uint64_t code = 0; code < game_fix_tile_count; code++)
            for (int y = 0; y < 8; y++)
                for (int i = 0; i < 8; i++) game_fix_tiles[code * 64 + y * 8 + i] = fix_pixel(uint32_t(code), y, i);
        for (int v = 0; v < 256; v++)
            for (int s = 0; s < 256; s++) zoom_table[v * 256 + s] = uint8_t(s);
        for (int b = 0; b < 2; b++)
            for (int i = 0; i < 4096; i++) palette_argb[b][i] = colour(b, i);
    }

    // Control words of sprite j: position, height in tiles, horizontal and vertical shrink.
    static void sprite(int j, unsigned x, unsigned y, unsigned height, unsigned h, unsigned v = 0, bool chain = false) {
        vram[0x8000 + j] = uint16_t(h << 8 | v);
        vram[0x8200 + j] = uint16_t(y << 7 | (chain ? 0x40 : 0) | height);
        vram[0x8400 + j] = uint16_t(x << 7);
        sprite_control_changed();
    }
    // The sprite whose first line is visible line `line`.
    static unsigned y_for_top_on(int line) { return (0x200 - unsigned(line + 16)) & 0x1FF; }
    static void tile(int j, int n, uint32_t code, int palette, unsigned attr_bits = 0) {
        vram[j * 64 + 2 * n] = uint16_t(code);
        vram[j * 64 + 2 * n + 1] = uint16_t(palette << 8 | ((code >> 16) & 0xF) << 4 | attr_bits);
    }
    static void all_tiles(int j, uint32_t code, int palette, unsigned attr_bits = 0) {
        for (int n = 0; n < 32; n++) tile(j, n, code, palette, attr_bits);
    }

    static Row rendered(int line) {
        Row row;
        row.fill(0xDEADBEEF);
        render_line(line, row.data());
        return row;
    }
    static Row backdrop(int bank = 0) {
        Row row;
        row.fill(colour(bank, 4095));
        return row;
    }
    // What one tile row of a sprite puts on the line: the listed tile columns from position x on.
    static void put(Row &row, unsigned x, uint32_t code, int r, const std::vector<int> &cols, int palette, int bank = 0) {
        for (int c : cols) {
            uint8_t q = sprite_tiles[code * 256 + r * 16 + c];
            if (q && x < unsigned(frame_width)) row[x] = colour(bank, palette * 16 + q);
            x = (x + 1) & 0x1FF;
        }
    }
    static void put_fix(Row &row, const uint8_t *tiles, int column, uint32_t code, int y, int palette, int bank = 0) {
        for (int i = 0; i < 8; i++) {
            uint8_t q = tiles[code * 64 + y * 8 + i];
            if (q) row[column * 8 + i] = colour(bank, palette * 16 + q);
        }
    }
};

::testing::AssertionResult same_row(const Row &got, const Row &want) {
    for (int x = 0; x < frame_width; x++)
        if (got[x] != want[x])
            return ::testing::AssertionFailure() << "first difference at x = " << x << ": got " << std::hex << got[x]
                                                 << ", want " << want[x];
    return ::testing::AssertionSuccess();
}

TEST_F(Render, ZeroVramShowsBackdropAndFixTileZero) {
    fix_set_source(0);
    for (int line : {0, 13, 223}) {
        SCOPED_TRACE(line);
        Row want = backdrop();
        int y = (line + 16) & 7;
        for (int c = 0; c < 40; c++) put_fix(want, game_fix_tiles, c, 0, y, 0);
        EXPECT_TRUE(same_row(rendered(line), want));
    }
    // Straight after start-up the backdrop is the converted zero colour.
    gfx_decode(nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
    Row grey;
    grey.fill(0xFF040404);
    EXPECT_TRUE(same_row(rendered(100), grey));
}

TEST_F(Render, VerticalPlacementAndWrapPastLine511) {
    // Y, height, visible line, and the tile and row expected there (n = -1: not on the line)
    struct { unsigned y, height; int line, n, r; } cases[] = {
        {496, 1, 0, 0, 0},    {496, 1, 15, 0, 15}, {496, 1, 16, -1, 0}, {0, 1, 0, -1, 0},
        {12, 2, 0, 1, 12},    {12, 2, 3, 1, 15},   {12, 2, 4, -1, 0},   // top 500 wraps to line 19
        {0, 32, 223, 14, 15}, {300, 32, 0, 19, 12},                   // 32 tiles cover every line
        {496, 0, 0, -1, 0},                                             // height 0 never shows
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "Y " << c.y << " height " << c.height << " line " << c.line);
        video_reset();
        sprite(0, 40, c.y, c.height, 15);
        for (int n = 0; n < 32; n++) tile(0, n, 0x100 + n, n);
        Row want = backdrop();
        if (c.n >= 0) put(want, 40, 0x100 + c.n, c.r, all_columns(), c.n);
        EXPECT_TRUE(same_row(rendered(c.line), want));
    }
}

TEST_F(Render, ZoomTableSelectsTileAndRowIncludingMirroredAndRepeatingForms) {
    for (int i = 0; i < 16; i++) zoom_table[3 * 256 + i] = uint8_t(i << 4 | i);
    zoom_table[0x40 * 256 + 5] = 0x1A;
    // height, vertical shrink, line within the sprite, expected tile and row
    struct { unsigned height, v, d; int n, r; } cases[] = {
        {32, 0, 256, 16, 0},  {32, 0, 511, 31, 15},                    // identity row read mirrored
        {17, 0, 256, 16, 0},  {17, 0, 261, 16, 5}, {17, 0, 271, 16, 15}, // lower half uses tiles 16-31
        {17, 0, 255, 15, 15}, {2, 0x40, 5, 1, 10},                      // a shrunk row
        {33, 3, 0, 0, 0},     {33, 3, 3, 3, 3},    {33, 3, 4, 28, 12},   // repeating form, period 8
        {33, 3, 7, 31, 15},   {33, 3, 8, 0, 0},    {33, 3, 511, 31, 15}, {33, 3, 507, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " v " << c.v << " d " << c.d);
        video_reset();
        unsigned top = (16 - c.d) & 0x1FF;  // puts line d of the sprite on visible line 0
        sprite(0, 40, (0x200 - top) & 0x1FF, c.height, 15, c.v);
        for (int n = 0; n < 32; n++) tile(0, n, 0x100 + n, n);
        Row want = backdrop();
        put(want, 40, 0x100 + c.n, c.r, all_columns(), c.n);
        EXPECT_TRUE(same_row(rendered(0), want));
    }
}

TEST_F(Render, NinetySeventhSpriteOnALineEndsThePass) {
    enum { plain, sprite5_offscreen, sprite5_height0, sprite5_off_line, sprite5_chained };
    for (int variant : {plain, sprite5_offscreen, sprite5_height0, sprite5_off_line, sprite5_chained}) {
        SCOPED_TRACE(variant);
        video_reset();
        for (int j = 0; j < 100; j++) {
            sprite(j, 3 * j, 496, 1, 0);  // h = 0: one pixel wide, tile column 8
            all_tiles(j, 0x200 + j, 1);
        }
        if (variant == sprite5_offscreen) sprite(5, 400, 496, 1, 0);
        if (variant == sprite5_height0) sprite(5, 15, 496, 0, 0);
        if (variant == sprite5_off_line) sprite(5, 15, 0, 1, 0);
        if (variant == sprite5_chained) sprite(5, 0, 0, 0, 0, 0, true);  // x 12 + 0 + 1 = 13
        // Sprites that are not on the line do not count, so sprite 96 then still shows.
        int last = variant == sprite5_height0 || variant == sprite5_off_line ? 96 : 95;
        Row want = backdrop();
        for (int j = 0; j <= last; j++) {
            bool drawn5 = variant == plain || variant == sprite5_chained;
            if (j == 5 && !drawn5) continue;
            unsigned x = variant == sprite5_chained && j == 5 ? 13 : 3 * j;
            put(want, x, 0x200 + j, 0, {8}, 1);
        }
        EXPECT_TRUE(same_row(rendered(0), want));
    }
}

TEST_F(Render, HorizontalPositionsWrapAt512AndSkip320To496) {
    struct { unsigned x, h; unsigned first; std::vector<int> cols; } cases[] = {
        {500, 15, 0, {12, 13, 14, 15}},  // the part past 511 reaches the left edge
        {497, 15, 0, {15}},
        {496, 15, 0, {}},
        {320, 15, 0, {}},
        {310, 15, 310, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // clipped on the right, no wrap
        {304, 15, 304, all_columns()},                    // ends exactly on the last pixel
        {305, 15, 305, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {505, 7, 0, {14}},                                // 7 of 8 columns fall on 505-511
        {0, 15, 0, all_columns()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        video_reset();
        sprite(0, c.x, 496, 1, c.h);
        all_tiles(0, 0x77, 4);
        Row want = backdrop();
        put(want, c.first, 0x77, 0, c.cols, 4);
        EXPECT_TRUE(same_row(rendered(0), want));
    }
}

TEST_F(Render, ChainedSpritesFollowTheirHeadAndItsShrink) {
    sprite(10, 100, 496, 1, 15, 0);
    sprite(11, 7, 3, 9, 7, 0x55, true);   // its own position, height and v are ignored
    sprite(12, 0, 0, 0, 15, 0, true);
    sprite(13, 200, 496, 1, 0);
    sprite(14, 0, 0, 0, 3, 0, true);      // one pixel right of an h = 0 sprite
    sprite(20, 250, 0, 1, 15);            // head not on the line: the chain is not drawn either
    sprite(21, 0, 496, 1, 15, 0, true);
    for (int j : {10, 11, 12, 13, 14, 20, 21}) all_tiles(j, 0x300 + j, j);
    zoom_table[0x55 * 256] = 0x2F;  // would pick row 15 if sprite 11 used its own v
    Row want = backdrop();
    put(want, 100, 0x30A, 0, all_columns(), 10);
    put(want, 116, 0x30B, 0, {0, 2, 4, 6, 8, 10, 12, 14}, 11);
    put(want, 124, 0x30C, 0, all_columns(), 12);
    put(want, 200, 0x30D, 0, {8}, 13);
    put(want, 201, 0x30E, 0, {2, 4, 8, 12}, 14);
    EXPECT_TRUE(same_row(rendered(0), want));
}

TEST_F(Render, FlipsPickColumnsAndRowsWithinTheShrinkPattern) {
    // h, attribute flip bits, expected tile row and tile columns at line d = 2 of the sprite
    struct { unsigned h, flips; int r; std::vector<int> cols; } cases[] = {
        {15, 0, 2, all_columns()},      {15, 1, 2, reversed_columns()},
        {3, 0, 2, {2, 4, 8, 12}},       {3, 1, 2, {13, 11, 7, 3}},
        {15, 2, 13, all_columns()},     {3, 3, 13, {13, 11, 7, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "h " << c.h << " flips " << c.flips);
        video_reset();
        sprite(0, 50, y_for_top_on(-2), 1, c.h);
        all_tiles(0, 0x123, 6, c.flips);
        Row want = backdrop();
        put(want, 50, 0x123, c.r, c.cols, 6);
        EXPECT_TRUE(same_row(rendered(0), want));
    }
}

TEST_F(Render, LaterSpritesInFrontAndTransparentPixelsAdvance) {
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 4; c++) sprite_tiles[0x50 * 256 + r * 16 + c] = 0;
    sprite(0, 100, 496, 1, 15);
    all_tiles(0, 0x40, 2);
    sprite(1, 100, 496, 1, 15);
    all_tiles(1, 0x50, 3);  // columns 0-3 transparent
    Row want = backdrop();
    put(want, 100, 0x40, 0, all_columns(), 2);
    put(want, 100, 0x50, 0, all_columns(), 3);
    EXPECT_EQ(want[100], colour(0, 2 * 16 + sprite_pixel(0x40, 0, 0)));
    EXPECT_TRUE(same_row(rendered(0), want));
}

TEST_F(Render, AnimationBitsReplaceLowCodeBitsThenTheMaskApplies) {
    struct { uint32_t code; unsigned attr; uint8_t counter; uint32_t drawn; } cases[] = {
        {0x1230, 0x8, 13, 0x1235}, {0x1230, 0x4, 13, 0x1231}, {0x1237, 0xC, 13, 0x1235},
        {0x1230, 0x0, 13, 0x1230}, {0x12345, 0x0, 0, 0x0345},  // bits 19-16 come from the attribute
        {0x1FFE, 0x4, 7, 0x1FFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        video_reset();
        anim_counter = c.counter;
        sprite(0, 60, 496, 1, 15);
        all_tiles(0, c.code, 9, c.attr);
        Row want = backdrop();
        put(want, 60, c.drawn, 0, all_columns(), 9);
        EXPECT_TRUE(same_row(rendered(0), want));
    }
}

TEST_F(Render, FixLayerCoversSpritesExceptPastTheTileCount) {
    fix_set_source(0);  // game fix ROM: 64 tiles
    sprite(0, 0, 496, 2, 15);
    for (int j = 1; j < 20; j++) sprite(j, 0, 0, 0, 15, 0, true);  // a 320-pixel wide strip
    for (int j = 0; j < 20; j++) all_tiles(j, 0x10 + j, 1);
    for (int c = 0; c < 40; c++) vram[0x7000 + c * 32 + 3] = uint16_t((c % 16) << 12 | 64);  // past the end
    vram[0x7000 + 0 * 32 + 3] = 0x3001;
    vram[0x7000 + 5 * 32 + 3] = 0xF03F;  // last tile
    vram[0x7000 + 39 * 32 + 3] = 0x2FFF;
    int line = 13;  // sprite line 29: fix row 3, pixel row 5
    Row want = backdrop();
    for (int j = 0; j < 20; j++) put(want, 16 * j, 0x10 + j, 13, all_columns(), 1);
    put_fix(want, game_fix_tiles, 0, 1, 5, 3);
    put_fix(want, game_fix_tiles, 5, 63, 5, 15);
    EXPECT_TRUE(same_row(rendered(line), want));

    // The system tiles number 4,096, so 0xFFF is drawn from them.
    fix_set_source(1);
    for (int i = 0; i < 64; i++) system_fix_tiles[0xFFF * 64 + i] = uint8_t(i % 3);
    put_fix(want, system_fix_tiles, 39, 0xFFF, 5, 2);
    for (int c = 0; c < 39; c++)
        for (int i = 0; i < 8; i++) want[c * 8 + i] = colour(0, 1 * 16 + sprite_pixel(0x10 + c / 2, 13, (c % 2) * 8 + i));
    EXPECT_TRUE(same_row(rendered(line), want));
}

TEST_F(Render, FixBankModesAddBanksOf4096Tiles) {
    decode(16384, 1);
    ASSERT_EQ(fix_banking, 1);
    fix_set_source(0);
    // Mode 1: marker pairs (0x0200, 0xFFxx) set the bank of two tile rows, other pairs repeat it.
    vram[0x7500] = 0x0200, vram[0x7580] = 0xFF01;  // rows 0, 1: bank 1
    vram[0x7504] = 0x0200, vram[0x7584] = 0xFF02;  // row 2 repeats bank 1; rows 3, 4: bank 2
    vram[0x7506] = 0x0200, vram[0x7586] = 0xFE03;  // not a marker: row 5 repeats bank 2
    vram[0x7508] = 0x0200, vram[0x7588] = 0xFF04;  // rows 6, 7: bank 0 (two bits only)
    for (int c = 0; c < 40; c++)
        for (int R = 0; R < 32; R++) vram[0x7000 + c * 32 + R] = uint16_t(c % 16 << 12 | (c + R));
    struct { int line, bank; } mode1[] = {{0, 1}, {8, 1}, {16, 1}, {24, 2}, {39, 2}, {40, 2}, {48, 0}, {63, 0}, {64, 0}};
    for (const auto &c : mode1) {
        SCOPED_TRACE(c.line);
        int R = (c.line + 16) >> 3, y = (c.line + 16) & 7;
        Row want = backdrop();
        for (int col = 0; col < 40; col++) put_fix(want, game_fix_tiles, col, (c.bank ^ 3) * 4096 + col + R, y, col % 16);
        EXPECT_TRUE(same_row(rendered(c.line), want));
    }

    // A marker found at list position 31 writes its pair into the list's spare entry.
    for (int s = 0; s < 32; s++) vram[0x7500 + 2 * s] = 0, vram[0x7580 + 2 * s] = 0;
    vram[0x7500 + 62] = 0x0200, vram[0x7580 + 62] = 0xFF02;
    Row want = backdrop();
    for (int col = 0; col < 40; col++) put_fix(want, game_fix_tiles, col, 3 * 4096 + col + 2, 0, col % 16);
    EXPECT_TRUE(same_row(rendered(0), want));

    // Mode 2: two bits per column, six columns per word, from the words at 0x7500 + column group.
    decode(16384, 2);
    video_reset();
    fix_set_source(0);
    for (int c = 0; c < 40; c++) vram[0x7000 + c * 32 + 2] = uint16_t(c % 16 << 12 | 5);
    vram[0x7501] = 0 << 10 | 1 << 8 | 2 << 6 | 3 << 4 | 0 << 2 | 1;  // columns 0-5, tile row 2
    vram[0x75C1] = 0x0C00;                                            // columns 36-39
    vram[0x7502] = 0x0FFF;                                            // tile row 3: not read on row 2
    int bits[40] = {0, 1, 2, 3, 0, 1};
    bits[36] = 3;
    want = backdrop();
    for (int col = 0; col < 40; col++) put_fix(want, game_fix_tiles, col, (bits[col] ^ 3) * 4096 + 5, 0, col % 16);
    EXPECT_TRUE(same_row(rendered(0), want));
    // The system tiles are never banked.
    fix_set_source(1);
    for (int i = 0; i < 64; i++) system_fix_tiles[5 * 64 + i] = 9;
    want = backdrop();
    for (int col = 0; col < 40; col++) put_fix(want, system_fix_tiles, col, 5, 0, col % 16);
    EXPECT_TRUE(same_row(rendered(0), want));

    // Other modes add nothing.
    decode(16384, 7);
    fix_set_source(0);
    for (int c = 0; c < 40; c++) vram[0x7000 + c * 32 + 2] = uint16_t(c % 16 << 12 | 5);
    want = backdrop();
    for (int col = 0; col < 40; col++) put_fix(want, game_fix_tiles, col, 5, 0, col % 16);
    EXPECT_TRUE(same_row(rendered(0), want));
}

TEST_F(Render, PaletteBankOneColoursTheWholeLine) {
    fix_set_source(0);
    sprite(0, 30, 496, 1, 15);
    all_tiles(0, 0x42, 200);
    for (int c = 0; c < 40; c++) vram[0x7000 + c * 32 + 2] = 64;  // past the 64 tiles: not drawn
    vram[0x7000 + 10 * 32 + 2] = 0x7003;
    palette_set_bank(1);
    Row want = backdrop(1);
    put(want, 30, 0x42, 0, all_columns(), 200, 1);
    put_fix(want, game_fix_tiles, 10, 3, 0, 7, 1);
    EXPECT_TRUE(same_row(rendered(0), want));
    palette_set_bank(0);
    want = backdrop(0);
    put(want, 30, 0x42, 0, all_columns(), 200, 0);
    put_fix(want, game_fix_tiles, 10, 3, 0, 7, 0);
    EXPECT_TRUE(same_row(rendered(0), want));
}

}  // namespace

namespace {

// The sprite pass exactly as the line-by-line definition gives it: every one of the 381 sprites
// examined on every line straight from VRAM, with hshrink as a table of flags.
constexpr uint8_t reference_hshrink[16][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
    {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0},
    {0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0},
    {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1},
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

Row reference_sprites_line(int line) {
    const uint32_t *colours = palette_argb[palette_bank];
    Row row;
    row.fill(colours[4095]);
    const unsigned t = unsigned(line + 16);
    unsigned x = 0, top = 0, height = 0, v = 0, prev_h = 0;
    int count = 0;
    for (int j = 0; j < 381; j++) {
        unsigned S = vram[0x8000 + j], V = vram[0x8200 + j], h = (S >> 8) & 0xF;
        if (V & 0x40) {
            x = (x + prev_h + 1) & 0x1FF;
        } else {
            top = (0x200 - (V >> 7)) & 0x1FF;
            height = V & 0x3F;
            x = vram[0x8400 + j] >> 7;
            v = S & 0xFF;
        }
        prev_h = h;
        if (height == 0) continue;
        unsigned rows = (height < 32 ? height : 32) * 16, bottom = (top + rows - 1) & 0x1FF;
        bool on = top <= bottom ? (top <= t && t <= bottom) : (t >= top || t <= bottom);
        if (!on) continue;
        if (++count == 97) break;
        if (x >= 320 && x <= 496) continue;
        unsigned d = (t - top) & 0x1FF, s = d < 256 ? d : 511 - d, i;
        bool lower = d >= 256, mirrored;
        if (height <= 32) {
            i = s, mirrored = lower;
        } else {
            unsigned m = s % (2 * v + 2);
            if (m <= v) i = m, mirrored = lower;
            else i = 2 * v + 1 - m, mirrored = !lower;
        }
        unsigned z = zoom_table[v * 256 + i], n = z >> 4, r = z & 0xF;
        if (mirrored) n = 31 - n, r = 15 - r;
        unsigned C = vram[j * 64 + 2 * n], A = vram[j * 64 + 2 * n + 1];
        uint32_t code = C | ((A >> 4) & 0xF) << 16;
        if (A & 8) code = (code & ~7u) | (anim_counter & 7u);
        else if (A & 4) code = (code & ~3u) | (anim_counter & 3u);
        code &= sprite_tile_mask;
        if (A & 2) r = 15 - r;
        unsigned p = x;
        for (int k = 0; k < 16; k++) {
            if (!reference_hshrink[h][k]) continue;
            uint8_t q = sprite_tiles[code * 256 + r * 16 + ((A & 1) ? 15 - k : k)];
            if (q && p <= 319) row[p] = colours[(A >> 8) * 16 + q];
            p = (p + 1) & 0x1FF;
        }
    }
    return row;
}

}  // namespace

// Random scenes (chains, tall and wrapping sprites, crowded lines, every shrink, flips and
// animation, transparent pixels), with sprites moved, re-chained and hidden between lines: every
// line matches the definition.
TEST_F(Render, RandomScenesMatchTheLineByLineDefinition) {
    uint32_t seed = 0x2545F491;
    auto rnd = [&seed](uint32_t n) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return seed % n;
    };
    for (uint32_t i = 0; i < sprite_cache_tiles * 256; i++)
        if (rnd(4) == 0) sprite_tiles[i] = 0;
    bool crowded = false;
    auto random_sprite = [&](int j) {
        unsigned height = rnd(4) == 0 ? 0 : rnd(crowded ? 3 : 8) == 0 ? 32 + rnd(32) : 1 + rnd(crowded ? 16 : 8);
        sprite(j, rnd(512), rnd(512), height, rnd(16), rnd(256), rnd(3) == 0);
        for (int n = 0; n < 32; n++) tile(j, n, rnd(sprite_cache_tiles), int(rnd(256)), rnd(16));
    };
    int lines_with_limit = 0, lines_drawn = 0;
    for (int scene = 0; scene < 12; scene++) {
        SCOPED_TRACE(scene);
        video_reset();
        anim_counter = uint8_t(rnd(256));
        palette_set_bank(int(rnd(2)));
        crowded = scene < 4;
        int used = crowded ? 381 : int(20 + rnd(120));
        for (int j = 0; j < used; j++) random_sprite(j);
        for (int line = 0; line < 224; line++) {
            if (rnd(8) == 0) random_sprite(int(rnd(unsigned(used))));  // a change between lines
            if (rnd(32) == 0) vram[0x8200 + rnd(unsigned(used))] ^= 0x40;
            if (rnd(16) == 0) vram[0x8400 + rnd(unsigned(used))] = uint16_t(rnd(512) << 7);
            if (rnd(16) == 0) vram[0x8000 + rnd(unsigned(used))] = uint16_t(rnd(0x10000));
            sprite_control_changed();
            Row want = reference_sprites_line(line);
            ASSERT_TRUE(same_row(rendered(line), want)) << "line " << line;
            lines_drawn += want != backdrop(palette_bank);
            int covering = 0;
            unsigned height = 0, top = 0;
            for (int j = 0; j < 381; j++) {
                unsigned V = vram[0x8200 + j];
                if (!(V & 0x40)) height = V & 0x3F, top = (0x200 - (V >> 7)) & 0x1FF;
                covering += height && ((line + 16 - top) & 0x1FF) < (height < 32 ? height : 32) * 16u;
            }
            lines_with_limit += covering > 96;
        }
    }
    EXPECT_GT(lines_drawn, 2000);     // the scenes show sprites on most lines
    EXPECT_GT(lines_with_limit, 100);  // and the 96-sprite limit is reached often
}

// The 68000 moves sprites through the VRAM port between lines: the next line shows the move, and
// after a reset no sprite is left.
TEST_F(Render, SpriteWordsWrittenThroughThePortShowOnTheNextLine) {
    sprite(0, 100, y_for_top_on(0), 2, 15);
    all_tiles(0, 0x10, 1);
    Row want = backdrop();
    put(want, 100, 0x10, 0, all_columns(), 1);
    ASSERT_TRUE(same_row(rendered(0), want));

    video_reg_write(0x3C0000, 0x8400);  // horizontal word of sprite 0
    video_reg_write(0x3C0002, uint16_t(40 << 7));
    want = backdrop();
    put(want, 40, 0x10, 1, all_columns(), 1);
    EXPECT_TRUE(same_row(rendered(1), want));

    video_reg_write(0x3C0000, 0x8200);  // vertical word: height 0, the sprite is gone
    video_reg_write(0x3C0002, 0);
    EXPECT_TRUE(same_row(rendered(2), backdrop()));

    sprite(0, 100, y_for_top_on(0), 2, 15);
    ASSERT_TRUE(same_row(rendered(3), [&] { Row r = backdrop(); put(r, 100, 0x10, 3, all_columns(), 1); return r; }()));
    video_reset();
    EXPECT_TRUE(same_row(rendered(3), [&] { Row r = backdrop(); put_fix(r, system_fix_tiles, 0, 0, 3, 0); return r; }()));
}

// The port's writes to the first and the last control word the renderer reads (sprite 0's shrink
// word, sprite 380's horizontal word) show on the next line like any other.
TEST_F(Render, FirstAndLastControlWordsWrittenThroughThePortAreDrawn) {
    sprite(0, 100, y_for_top_on(0), 2, 15);
    all_tiles(0, 0x10, 1);
    sprite(380, 200, y_for_top_on(0), 2, 15);
    all_tiles(380, 0x20, 2);
    Row want = backdrop();
    put(want, 100, 0x10, 0, all_columns(), 1);
    put(want, 200, 0x20, 0, all_columns(), 2);
    ASSERT_TRUE(same_row(rendered(0), want));

    // One write at a time: a later write must not be what makes an earlier one show.
    video_reg_write(0x3C0000, 0x8000);  // shrink word of sprite 0: h 3
    video_reg_write(0x3C0002, 0x0300);
    want = backdrop();
    put(want, 100, 0x10, 1, {2, 4, 8, 12}, 1);
    put(want, 200, 0x20, 1, all_columns(), 2);
    EXPECT_TRUE(same_row(rendered(1), want));

    video_reg_write(0x3C0000, 0x8400 + 380);  // horizontal word of sprite 380
    video_reg_write(0x3C0002, uint16_t(40 << 7));
    want = backdrop();
    put(want, 100, 0x10, 2, {2, 4, 8, 12}, 1);
    put(want, 40, 0x20, 2, all_columns(), 2);
    EXPECT_TRUE(same_row(rendered(2), want));
}
