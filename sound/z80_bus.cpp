// The Z80's 64 KB: 32 KB fixed ROM (system or game), four banked windows into the game sound ROM,
// 2 KB of RAM at 0xF800.
#include "sound/sound_state.h"

const uint8_t *game_sound_rom;
uint64_t game_sound_rom_size;
const uint8_t *system_sound_rom;
uint64_t system_sound_rom_size = 0x20000;
int32_t sound_rom_select = 1;
uint8_t z80_ram[2048];
uint32_t z80_bank[4];
const uint8_t *z80_read_pages[32];

namespace {

// size - 1 when the game sound ROM's size is a power of two (the usual case), so that a fetch
// wraps with a mask instead of a division; 0 otherwise.
uint64_t game_rom_wrap_mask;

inline const uint8_t *game_rom_byte(uint64_t offset)
{
    if (game_rom_wrap_mask) return game_sound_rom + (offset & game_rom_wrap_mask);
    return game_sound_rom + offset % game_sound_rom_size;
}

// Per window: size (also the bank multiplier) and the offset that maps it onto its own address.
constexpr uint32_t window_size[4] = {0x800, 0x1000, 0x2000, 0x4000};
constexpr uint32_t window_reset[4] = {0xF000, 0xE000, 0xC000, 0x8000};

inline int window_of(uint16_t address)
{
    if (address >= 0xF000) return 0;
    if (address >= 0xE000) return 1;
    if (address >= 0xC000) return 2;
    return 3;
}

// Where the byte at a Z80 address lives, or null where the read gives 0xFF (no ROM there).
const uint8_t *byte_at(uint16_t address)
{
    if (address < 0x8000) {
        if (sound_rom_select) {
            if (!system_sound_rom || address >= system_sound_rom_size) return nullptr;
            return system_sound_rom + address;
        }
        if (!game_sound_rom || game_sound_rom_size == 0) return nullptr;
        return game_rom_byte(address);
    }
    if (address >= 0xF800) return z80_ram + (address - 0xF800);
    if (!game_sound_rom || game_sound_rom_size == 0) return nullptr;
    int w = window_of(address);
    uint64_t mask = (game_sound_rom_size - 1) & 0x3FFFF;
    uint64_t offset = (z80_bank[w] & mask) + (address & (window_size[w] - 1));
    return game_rom_byte(offset);
}

// The CPU reads through a table of 2 KB pages: each shows 2 KB of a ROM or of the RAM, or is null
// where the page is not one piece of host memory (a short ROM's end, a wrap inside the page, no
// ROM) and byte_at answers. Every change of the map (ROM select, bank registers, ROMs) remakes
// the pages it touches.
constexpr int page_bits = 11;
constexpr uint16_t page_size = 1u << page_bits;
static_assert(sizeof z80_read_pages / sizeof z80_read_pages[0] == 0x10000 >> page_bits);

void map_pages(uint32_t first, uint32_t end)
{
    for (uint32_t a = first; a < end; a += page_size) {
        const uint8_t *start = byte_at(static_cast<uint16_t>(a));
        const uint8_t *last = byte_at(static_cast<uint16_t>(a + page_size - 1));
        z80_read_pages[a >> page_bits] = start && last == start + (page_size - 1) ? start : nullptr;
    }
}

}  // namespace

void z80_map_update() { map_pages(0, 0x10000); }

void z80_map_update_fixed() { map_pages(0, 0x8000); }

void z80_bus_set_roms(const uint8_t *game_rom, uint64_t game_size, const uint8_t *system_rom)
{
    game_sound_rom = game_rom;
    game_sound_rom_size = game_size;
    system_sound_rom = system_rom;
    bool pow2 = game_size > 1 && (game_size & (game_size - 1)) == 0;
    game_rom_wrap_mask = pow2 ? game_size - 1 : 0;
    z80_map_update();
}

void z80_banks_reset()
{
    for (int i = 0; i < 4; i++) z80_bank[i] = window_reset[i];
    z80_map_update();
}

uint8_t z80_read_mem(void *, uint16_t address)
{
    const uint8_t *p = byte_at(address);
    return p ? *p : 0xFF;
}

void z80_write_mem(void *, uint16_t address, uint8_t value)
{
    if (address >= 0xF800) z80_ram[address - 0xF800] = value;
}

void z80_bank_select(const z80_cpu *cpu, uint8_t port)
{
    // The bank number is the upper half of the port address: IN A,(n) drives A there, the forms
    // through C drive B. The opcode two bytes back tells them apart.
    uint8_t opcode = z80_read_mem(nullptr, static_cast<uint16_t>(cpu->pc - 2));
    uint32_t v = opcode == 0xDB ? cpu->a : cpu->b;
    int w = port & 3;
    z80_bank[w] = v * window_size[w];
    map_pages(window_reset[w], window_reset[w] + window_size[w]);
}
