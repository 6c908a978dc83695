// quorvix-recomp: translates the 68000 code of a ROM set into routines and their entry table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recompiler/recomp.h"

namespace {

void usage(const char *program) {
    fprintf(stderr,
            "usage: %s --out DIR [--rom-path DIR] [--bios-path DIR] [--bios FILE] [--misses FILE] [--units N]\n"
            "       [--max-insns N]\n"
            "Without a usable ROM set it writes an empty entry table.\n",
            program);
}

// Miss file lines: a hexadecimal address each; other lines are skipped.
std::vector<uint32_t> read_misses(const char *path) {
    std::vector<uint32_t> seeds;
    FILE *f = fopen(path, "r");
    if (!f) return seeds;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char *end = nullptr;
        unsigned long v = strtoul(line, &end, 16);
        if (end != line) seeds.push_back(uint32_t(v));
    }
    fclose(f);
    return seeds;
}

}  // namespace

int main(int argc, char **argv) {
    const char *rom_path = "roms", *bios_path = nullptr, *bios = "vt-sys2.bin", *misses = nullptr, *out = nullptr;
    unsigned units = 16, max_insns = 400;
    for (int i = 1; i < argc; i++) {
        const bool value = i + 1 < argc;
        if (value && !strcmp(argv[i], "--rom-path")) rom_path = argv[++i];
        else if (value && !strcmp(argv[i], "--bios-path")) bios_path = argv[++i];
        else if (value && !strcmp(argv[i], "--bios")) bios = argv[++i];
        else if (value && !strcmp(argv[i], "--misses")) misses = argv[++i];
        else if (value && !strcmp(argv[i], "--out")) out = argv[++i];
        else if (value && !strcmp(argv[i], "--units")) units = unsigned(strtoul(argv[++i], nullptr, 10));
        else if (value && !strcmp(argv[i], "--max-insns")) max_insns = unsigned(strtoul(argv[++i], nullptr, 10));
        else {
            usage(argv[0]);
            return 2;
        }
    }
    if (!out || units == 0 || max_insns == 0) {
        usage(argv[0]);
        return 2;
    }
    if (!bios_path) bios_path = rom_path;

    recomp_image image;
    std::vector<recomp_routine> routines;
    recomp_program program;
    if (image_load(rom_path, bios_path, bios, image)) {
        discover(image, misses ? read_misses(misses) : std::vector<uint32_t>{}, program);
        routines = form_routines(program, max_insns);
        digest_routines(image, routines);
    } else {
        fprintf(stderr, "[recomp] no usable ROM set in %s: the entry table is empty\n", rom_path);
    }
    size_t entries = 0;
    for (const recomp_routine &r : routines) entries += r.entries.size();
    fprintf(stderr, "[recomp] %zu instructions, %zu routines, %zu entry points, %u units\n", program.insns.size(),
            routines.size(), entries, units);
    return write_units(routines, out, units) == 0 ? 0 : 1;
}
