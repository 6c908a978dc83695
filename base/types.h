// Records shared by every part of the runtime.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int frame_width = 320;
constexpr int frame_height = 224;
constexpr int64_t cycles_per_line = 768;
constexpr int64_t lines_per_frame = 264;
constexpr int64_t cycles_per_frame = cycles_per_line * lines_per_frame;  // 202,752
constexpr int64_t no_deadline = INT64_MAX;
constexpr int audio_buffer_frames = 4096;

// One 64 KB page per entry, indexed by address bits 16-23; null sends the access to a slow path.
using page_table = uint8_t *[256];

struct bus_access {
    uint8_t is_write;  // 0 or 1
    uint8_t size;      // 1 or 2 bytes
    uint32_t address;
    uint32_t value;
};

struct input_state {
    uint8_t p1;  // up 0x01, down 0x02, left 0x04, right 0x08, A 0x10, B 0x20, C 0x40, D 0x80
    uint8_t p2;
    uint8_t start1, start2, select1, select2, coin1, coin2, service, test;
};
static_assert(sizeof(input_state) == 10);

enum : uint8_t { btn_up = 0x01, btn_down = 0x02, btn_left = 0x04, btn_right = 0x08,
                 btn_a = 0x10, btn_b = 0x20, btn_c = 0x40, btn_d = 0x80 };

struct stereo_frame {
    int16_t left;
    int16_t right;
};

// 224 rows of 320 pixels, 0xAARRGGBB.
using frame_buffer = uint32_t[frame_height][frame_width];

struct rom_layout_entry {
    const char *file;  // null ends the list
    uint32_t file_offset;
    uint32_t region_offset;
    uint32_t length;
    uint32_t swap;
};

struct sprite_rom_pair {
    const char *even_file;  // null ends the list
    const char *odd_file;
};

struct game_descriptor {
    const char *short_name;
    const char *title;
    uint32_t program_rom_size;
    rom_layout_entry program_layout[8];
    uint32_t sprite_rom_size;
    sprite_rom_pair sprite_pairs[8];
    const char *fix_rom;
    const char *sound_rom;
    const char *sample_roms[8];
    uint32_t fix_bank_mode;
};

struct cart_record {
    uint8_t *program_rom;
    uint64_t program_rom_size;
    uint8_t *system_rom;  // 131,072 bytes in 68000 byte order
    uint32_t backup_ram_present;
};

using routine_fn = void (*)();

struct entry_record {
    uint64_t pc;
    routine_fn routine;
};
