#include "driver/native_check.h"

#include <cstdio>
#include <cstdlib>

namespace {

int compare_routines(const void *a, const void *b) {
    const auto x = reinterpret_cast<uintptr_t>(*static_cast<const routine_fn *>(a));
    const auto y = reinterpret_cast<uintptr_t>(*static_cast<const routine_fn *>(b));
    return x < y ? -1 : x > y ? 1 : 0;
}

enum { region_program, region_window, region_system, regions };

int region_of(uint32_t pc) { return pc <= 0x0FFFFF ? region_program : pc <= 0x2FFFFF ? region_window : region_system; }

}  // namespace

const entry_record *native_check(const rom_view &rom, const routine_source *sources, uint64_t source_count,
                                 const entry_record *table, uint64_t count, uint64_t *installed_count) {
    *installed_count = count;
    routine_fn *stale = nullptr;  // allocated at the first routine turned off
    bool no_memory = false;
    uint64_t stale_count = 0;
    uint64_t per_region[regions] = {};
    for (uint64_t i = 0; i < source_count; i++) {
        const routine_source &s = sources[i];
        uint64_t digest = 0;
        // Bytes that are not there at all (a span outside the regions) differ too.
        if (rom_digest(rom, s.pc, s.length, &digest) == 0 && digest == s.digest) continue;
        if (!stale && !no_memory) {
            stale = static_cast<routine_fn *>(malloc(source_count * sizeof *stale));
            no_memory = !stale;
        }
        if (stale) stale[stale_count] = s.routine;
        stale_count++;
        per_region[region_of(s.pc)]++;
    }
    if (stale_count == 0) return table;

    fprintf(stderr,
            "warning: %llu of %llu recompiled routines turned off, their bytes in the loaded ROMs differ from the "
            "translated ones (program ROM %llu, bank window %llu, system ROM %llu); they run in the interpreter\n",
            static_cast<unsigned long long>(stale_count), static_cast<unsigned long long>(source_count),
            static_cast<unsigned long long>(per_region[region_program]),
            static_cast<unsigned long long>(per_region[region_window]),
            static_cast<unsigned long long>(per_region[region_system]));

    entry_record *kept = stale ? static_cast<entry_record *>(malloc((count ? count : 1) * sizeof *kept)) : nullptr;
    if (!kept) {
        // Without room to tell the routines apart, none can be trusted: everything is interpreted.
        fprintf(stderr, "warning: no memory to leave them out of the entry table; every routine runs in the "
                        "interpreter\n");
        free(stale);
        *installed_count = 0;
        return table;
    }
    qsort(stale, stale_count, sizeof *stale, compare_routines);
    uint64_t n = 0;
    for (uint64_t i = 0; i < count; i++)
        if (!bsearch(&table[i].routine, stale, stale_count, sizeof *stale, compare_routines)) kept[n++] = table[i];
    free(stale);
    *installed_count = n;
    return kept;
}
