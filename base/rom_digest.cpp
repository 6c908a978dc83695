#include "base/rom_digest.h"

namespace {

constexpr uint64_t system_rom_size = 0x20000;
constexpr uint64_t first_mb = 0x100000;

// Little-endian whatever the host, so that a digest made on one machine holds on another.
uint64_t load_le(const uint8_t *p, uint64_t n) {
    uint64_t w = 0;
    for (uint64_t i = 0; i < n; i++) w |= uint64_t(p[i]) << (8 * i);
    return w;
}

uint64_t rotate(uint64_t x, int k) { return x << k | x >> (64 - k); }

// For a fixed word each step is a bijection of the state, and for a fixed state a bijection of
// the word: two inputs of one length that first differ in some word never meet again.
uint64_t step(uint64_t h, uint64_t word) { return (rotate(h, 23) ^ word) * 0x9E3779B97F4A7C15u; }

uint64_t finish(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
}

}  // namespace

int64_t rom_locate(const rom_view &rom, uint32_t a, const uint8_t **buffer, uint64_t *run) {
    const uint64_t size = rom.program_size;
    if (a <= 0x0FFFFF && rom.program && size) {
        const uint64_t m = size < first_mb ? size : first_mb;
        const uint64_t off = a % m;
        *buffer = rom.program;
        *run = m - off;
        return int64_t(off);
    }
    if (a >= 0x200000 && a <= 0x2FFFFF && rom.program && size) {
        const uint64_t in_window = a - 0x200000;
        // Above the first MB when the ROM goes on past it; else the whole ROM, mirrored.
        const uint64_t off = size > first_mb ? first_mb + in_window % (size - first_mb) : in_window % size;
        *buffer = rom.program;
        *run = size - off;
        return int64_t(off);
    }
    if (a >= 0xC00000 && a < 0xC00000 + system_rom_size && rom.system) {
        *buffer = rom.system;
        *run = 0xC00000 + system_rom_size - a;
        return a - 0xC00000;
    }
    return -1;
}

int rom_digest(const rom_view &rom, uint32_t address, uint32_t length, uint64_t *digest) {
    uint64_t h = step(0x51ED270B27D1E5A3u, length);
    uint64_t a = address;
    uint64_t left = length;
    while (left) {
        // A span is read in pieces that are contiguous in one buffer; each region ends where the
        // next 68000 address would wrap or leave it.
        const uint64_t region_end = a <= 0x0FFFFF ? 0x100000 : a <= 0x2FFFFF ? 0x300000 : 0xC00000 + system_rom_size;
        const uint8_t *buffer = nullptr;
        uint64_t run = 0;
        const int64_t off = a > 0xFFFFFF ? -1 : rom_locate(rom, uint32_t(a), &buffer, &run);
        if (off < 0) return -1;
        uint64_t n = left < run ? left : run;
        if (n > region_end - a) n = region_end - a;
        const uint8_t *p = buffer + off;
        uint64_t i = 0;
        for (; i + 8 <= n; i += 8) h = step(h, load_le(p + i, 8));
        if (i < n) h = step(h, load_le(p + i, n - i) | uint64_t(n - i) << 56);
        a += n;
        left -= n;
    }
    *digest = finish(h);
    return 0;
}
