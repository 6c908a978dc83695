// Scripted input: which buttons are held in which frames.
#pragma once
#include "base/types.h"

struct script_entry {
    int64_t first;
    int64_t last;
    input_state inputs;
};

// Past this many bytes an input is taken for one that never ends (a device, an endless pipe), so
// that the entries stay within memory. It holds one line per frame for some 5 to 8 hours of play,
// and far longer runs written as ranges; one line per frame for a whole day (5.1 million frames)
// takes 51-81 MB and does not fit.
constexpr uint64_t script_size_limit = uint64_t{16} << 20;

extern script_entry *script_entries;
extern int32_t script_count;

// Reads the file into script_entries; 0 on success, 1 (after printing why) on failure.
int script_read(const char *path);
// ORs the entries that cover the frame into inputs. Fastest when frames come in order, as the frame
// loop asks for them; any order gives the same result.
void script_merge(int64_t frame, input_state &inputs);
// The same merge by a scan of every entry, in file order: what script_merge falls back on without
// memory for its index, and the measure it is tested against.
void script_merge_scan(int64_t frame, input_state &inputs);
void script_clear();
