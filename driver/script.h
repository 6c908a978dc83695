// Scripted input: which buttons are held in which frames.
#pragma once
#include "base/types.h"

struct script_entry {
    int64_t first;
    int64_t last;
    input_state inputs;
};

// Past this many bytes an input is taken for one that never ends (a device, an endless pipe): a
// script of one line per frame for a day's run is far smaller, and the entries stay within memory.
constexpr uint64_t script_size_limit = uint64_t{16} << 20;

extern script_entry *script_entries;
extern int32_t script_count;

// Reads the file into script_entries; 0 on success, 1 (after printing why) on failure.
int script_read(const char *path);
void script_merge(int64_t frame, input_state &inputs);
void script_clear();
