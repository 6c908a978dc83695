// Start-up cost of checking the recompiled routines against the loaded ROMs: the build's own
// routines over a ROM set, and a game-sized set (10,885 routines and 16,019 entries over the whole
// 2 MB program ROM and the 128 KB system ROM) with every routine matching and with every one
// changed. Prints milliseconds per check.
//
// usage: native_check_bench [ROM_DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/game.h"
#include "driver/native_check.h"
#include "driver/rom_loader.h"
#include "driver/runtime.h"

namespace {

double milliseconds_per_check(const rom_view &rom, const routine_source *sources, uint64_t source_count,
                              const entry_record *table, uint64_t count, uint64_t *installed) {
    const int rounds = 20;
    // The check's one line per round would bury the figures.
    fflush(stderr);
    const int saved = dup(2), null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        const entry_record *t = native_check(rom, sources, source_count, table, count, installed);
        if (t != table) free(const_cast<entry_record *>(t));
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (saved >= 0) dup2(saved, 2);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
    return spent.count() / rounds;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) {
        uint64_t system_size = 0;
        uint8_t *program = load_program_rom(argv[1], ashvale_descriptor);
        uint8_t *system = read_rom_file(argv[1], "vt-sys2.bin", &system_size);
        if (!program || !system || system_size < 0x20000) return 1;
        byteswap16(system, 0x20000);
        const rom_view rom{program, ashvale_descriptor.program_rom_size, system};
        uint64_t installed = 0;
        const double ms = milliseconds_per_check(rom, routine_sources, routine_source_count, entry_table,
                                                 entry_count, &installed);
        printf("this build's routines: %llu routines, %llu entries: %.3f ms a check (%llu entries kept)\n",
               static_cast<unsigned long long>(routine_source_count), static_cast<unsigned long long>(entry_count),
               ms, static_cast<unsigned long long>(installed));
        free(program);
        free(system);
    }

    // A game-sized set: routines laid end to end over every byte of the code regions.
    std::vector<uint8_t> program(0x200000), system(0x20000);
    for (size_t i = 0; i < program.size(); i++) program[i] = uint8_t(i * 131 + (i >> 11));
    for (size_t i = 0; i < system.size(); i++) system[i] = uint8_t(i * 29 + 3);
    const rom_view rom{program.data(), program.size(), system.data()};
    const uint32_t regions[3][2] = {{0x000000, 0x100000}, {0x200000, 0x100000}, {0xC00000, 0x20000}};
    const uint64_t routines = 10885, entries = 16019;
    uint64_t total = 0;
    for (const auto &r : regions) total += r[1];
    std::vector<routine_source> sources;
    std::vector<entry_record> table;
    for (const auto &r : regions) {
        const uint64_t here = &r == &regions[2] ? routines - sources.size() : routines * r[1] / total;
        const uint32_t span = uint32_t(r[1] / here) & ~1u;
        for (uint64_t i = 0; i < here; i++) {
            // The check only compares routine addresses; these are never called.
            const routine_fn fn = reinterpret_cast<routine_fn>(uintptr_t(0x10000 + 16 * sources.size()));
            const uint32_t pc = r[0] + uint32_t(i) * span;
            routine_source s{fn, pc, span, 0};
            rom_digest(rom, pc, span, &s.digest);
            sources.push_back(s);
            table.push_back({pc, fn});
            if (table.size() * routines < entries * sources.size()) table.push_back({pc + span / 2, fn});
        }
    }
    uint64_t covered = 0;
    for (const routine_source &s : sources) covered += s.length;
    uint64_t installed = 0;
    const double matching =
        milliseconds_per_check(rom, sources.data(), sources.size(), table.data(), table.size(), &installed);
    printf("game-sized, all matching: %zu routines, %zu entries, %llu bytes: %.3f ms a check (%llu entries kept)\n",
           sources.size(), table.size(), static_cast<unsigned long long>(covered), matching,
           static_cast<unsigned long long>(installed));
    for (routine_source &s : sources) s.digest ^= 1;
    const double changed =
        milliseconds_per_check(rom, sources.data(), sources.size(), table.data(), table.size(), &installed);
    printf("game-sized, all changed: %.3f ms a check (%llu entries kept)\n", changed,
           static_cast<unsigned long long>(installed));
    return 0;
}
