// The program body.
#pragma once
#include "base/rom_digest.h"

extern const entry_record entry_table[];
extern const uint64_t entry_count;
// Generated with the entry table: the ROM bytes each routine was translated from.
extern const routine_source routine_sources[];
extern const uint64_t routine_source_count;

int runtime_main(int argc, char **argv, const game_descriptor *descriptor, const entry_record *table,
                 uint64_t count);
