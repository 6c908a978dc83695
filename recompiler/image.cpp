#include <cstdio>
#include <cstdlib>

#include "base/game.h"
#include "base/rom_digest.h"
#include "driver/rom_loader.h"
#include "recompiler/recomp.h"

namespace {
constexpr uint32_t system_rom_size = 0x20000;

// The runtime digests the loaded ROMs through the same placement, so both read the same bytes.
rom_view view_of(const recomp_image &image) {
    const uint8_t *system = image.system.size() >= system_rom_size ? image.system.data() : nullptr;
    return rom_view{image.program.data(), image.program.size(), system};
}
}  // namespace

bool image_in_code_region(uint32_t a) {
    return a <= 0x0FFFFF || (a >= 0x200000 && a <= 0x2FFFFF) || (a >= 0xC00000 && a < 0xC00000 + system_rom_size);
}

bool image_read16(const recomp_image &image, uint32_t a, uint16_t *word) {
    if (a & 1) return false;
    const uint8_t *buffer = nullptr;
    uint64_t run = 0;
    const int64_t off = rom_locate(view_of(image), a, &buffer, &run);
    if (off < 0 || run < 2) return false;
    *word = uint16_t(buffer[off] << 8 | buffer[off + 1]);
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

void digest_routines(const recomp_image &image, std::vector<recomp_routine> &routines) {
    for (recomp_routine &r : routines) {
        const recomp_insn *last = r.body.back();
        r.source_pc = r.body.front()->pc;
        r.source_length = last->pc + last->length - r.source_pc;
        // Every instruction was decoded from these bytes, so the span lies in one region.
        if (rom_digest(view_of(image), r.source_pc, r.source_length, &r.source_digest) != 0) r.source_digest = 0;
    }
}
