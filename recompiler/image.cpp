#include <cstdio>
#include <cstdlib>

#include "base/game.h"
#include "driver/rom_loader.h"
#include "recompiler/recomp.h"

namespace {
constexpr uint32_t system_rom_size = 0x20000;

// Host offset of a 68000 address in the program ROM or the system ROM, as the memory map
// places them with the bank register at 0; -1 outside the code regions.
int64_t locate(const recomp_image &image, uint32_t a, const std::vector<uint8_t> **buffer) {
    const uint64_t size = image.program.size();
    if (a <= 0x0FFFFF) {
        const uint64_t m = size < 0x100000 ? size : 0x100000;
        *buffer = &image.program;
        return m ? int64_t(a % m) : -1;
    }
    if (a >= 0x200000 && a <= 0x2FFFFF) {
        *buffer = &image.program;
        const uint64_t off = a - 0x200000;
        if (size > 0x100000) return int64_t(0x100000 + off % (size - 0x100000));
        return size ? int64_t(off % size) : -1;
    }
    if (a >= 0xC00000 && a < 0xC00000 + system_rom_size) {
        *buffer = &image.system;
        return a - 0xC00000;
    }
    return -1;
}
}  // namespace

bool image_in_code_region(uint32_t a) {
    return a <= 0x0FFFFF || (a >= 0x200000 && a <= 0x2FFFFF) || (a >= 0xC00000 && a < 0xC00000 + system_rom_size);
}

bool image_read16(const recomp_image &image, uint32_t a, uint16_t *word) {
    if (a & 1) return false;
    const std::vector<uint8_t> *buffer = nullptr;
    int64_t off = locate(image, a, &buffer);
    if (off < 0 || uint64_t(off) + 1 >= buffer->size()) return false;
    *word = uint16_t((*buffer)[off] << 8 | (*buffer)[off + 1]);
    return true;
}

bool image_read32(const recomp_image &image, uint32_t a, uint32_t *value) {
    uint16_t hi, lo;
    if (!image_read16(image, a, &hi) || !image_read16(image, a + 2, &lo)) return false;
    *value = uint32_t(hi) << 16 | lo;
    return true;
}

bool image_load(const char *rom_path, const char *bios_path, const char *bios, recomp_image &image) {
    uint8_t *program = load_program_rom(rom_path, ashvale_descriptor);
    uint64_t bios_size = 0;
    uint8_t *system = read_rom_file(bios_path, bios, &bios_size);
    if (!program || !system || bios_size < system_rom_size) {
        free(program);
        free(system);
        return false;
    }
    byteswap16(system, system_rom_size);
    image.program.assign(program, program + ashvale_descriptor.program_rom_size);
    image.system.assign(system, system + system_rom_size);
    free(program);
    free(system);
    return true;
}
