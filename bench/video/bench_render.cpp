// Nanoseconds per rendered line for three scenes: an empty line, a line with 96 full-width sprites
// (the most the chip draws), and a busy frame of the kind a game shows.
#include "video/video.h"
#include "video/video_state.h"
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

uint32_t rng_state = 0x12345678;
uint32_t rng() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

constexpr uint32_t sprite_rom_tiles = 8192;

// Random tiles about a quarter transparent, a fix ROM whose tile 0x20 is blank, and zoom rows
// that stretch the first v + 1 lines over the whole height.
void load_graphics() {
    std::vector<uint8_t> sprites(sprite_rom_tiles * 128), fix(131072), zoom(65536);
    for (auto &b : sprites) b = uint8_t(rng() | rng());
    for (auto &b : fix) b = uint8_t(rng());
    for (int i = 0; i < 32; i++) fix[0x20 * 32 + i] = 0;
    for (int v = 0; v < 256; v++)
        for (int s = 0; s < 256; s++) zoom[v * 256 + s] = uint8_t(s * 256 / (v + 1) > 255 ? 255 : s * 256 / (v + 1));
    gfx_decode(sprites.data(), sprites.size(), fix.data(), fix.size(), fix.data(), zoom.data(), 0);
    for (uint32_t i = 0; i < 4096; i++) palette_write(0x400000 + 2 * i, uint16_t(rng()));
    fix_set_source(0);
}

void fix_map_blank() {
    for (int c = 0; c < 40; c++)
        for (int r = 0; r < 32; r++) vram[0x7000 + c * 32 + r] = 0x20;
}

void fill_tiles(int j, int palette) {
    for (int n = 0; n < 32; n++) {
        vram[j * 64 + 2 * n] = uint16_t(rng() % sprite_rom_tiles);
        vram[j * 64 + 2 * n + 1] = uint16_t(palette << 8 | (rng() & 3));
    }
}

void set_sprite(int j, unsigned x, unsigned y, unsigned height, unsigned h, unsigned v, bool chain) {
    vram[0x8000 + j] = uint16_t(h << 8 | v);
    vram[0x8200 + j] = uint16_t(y << 7 | (chain ? 0x40 : 0) | height);
    vram[0x8400 + j] = uint16_t(x << 7);
    sprite_control_changed();
}

void scene_empty() {
    video_reset();
    fix_map_blank();
}

// Every one of the 381 sprites covers the line at full width; the pass stops at the 97th.
void scene_96_sprites() {
    video_reset();
    fix_map_blank();
    for (int j = 0; j < 381; j++) {
        set_sprite(j, unsigned(j * 3) % 304, 0x1F0, 32, 15, 0xFF, false);
        fill_tiles(j, j & 0xFF);
    }
}

// Two full-screen scrolling layers of chained columns, 60 characters of 2-4 tiles with some
// shrink, and a fix layer with a few lines of text.
void scene_busy() {
    video_reset();
    fix_map_blank();
    int j = 0;
    for (int layer = 0; layer < 2; layer++)
        for (int col = 0; col < 21; col++, j++) {
            set_sprite(j, unsigned(layer * 7 + col * 16) & 0x1FF, 0x1F0, 32, 15, 0xFF, col != 0);
            fill_tiles(j, 16 + layer);
        }
    for (int k = 0; k < 60; k++, j++) {
        set_sprite(j, rng() % 320, rng() % 512, 2 + rng() % 3, 8 + rng() % 8, 0xC0 + rng() % 64, false);
        fill_tiles(j, 32 + k);
    }
    for (int r = 3; r < 28; r += 4)
        for (int c = 2; c < 38; c++) vram[0x7000 + c * 32 + r] = uint16_t((r & 15) << 12 | (0x41 + (c % 26)));
}

uint32_t frame[frame_height][frame_width];

// Best of several rounds of whole frames (224 lines), in nanoseconds per line.
double ns_per_line(int only_line) {
    double best = 1e30;
    for (int round = 0; round < 7; round++) {
        auto start = std::chrono::steady_clock::now();
        constexpr int frames = 200;
        for (int f = 0; f < frames; f++)
            for (int line = 0; line < frame_height; line++) render_line(only_line >= 0 ? only_line : line, frame[line]);
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        double per_line = took.count() / (frames * frame_height);
        if (per_line < best) best = per_line;
    }
    return best;
}

}  // namespace

int main() {
    load_graphics();
    scene_empty();
    printf("render_line, empty line:            %8.1f ns/line\n", ns_per_line(100));
    scene_96_sprites();
    printf("render_line, 96 full-width sprites: %8.1f ns/line\n", ns_per_line(100));
    scene_busy();
    double busy = ns_per_line(-1);
    printf("render_line, busy frame:            %8.1f ns/line (%.1f us/frame)\n", busy, busy * frame_height / 1000);
    uint32_t sum = 0;
    for (auto &row : frame)
        for (uint32_t px : row) sum += px;
    printf("(frame checksum %08X)\n", sum);
    gfx_free();
    return 0;
}
