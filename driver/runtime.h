// The program body.
#pragma once
#include "base/types.h"

extern const entry_record entry_table[];
extern const uint64_t entry_count;

int runtime_main(int argc, char **argv, const game_descriptor *descriptor, const entry_record *table,
                 uint64_t count);
