// The files a run names, checked before any of them is opened: two names for one file would lose
// one of them (an output written over another, or over an input before it is read).
#pragma once
#include "base/types.h"
#include "driver/options.h"

// 0 when no output of the run (--wav, each --screenshot, --dump-misses, --record) is the same
// file as another output or as an input: --input, and every ROM file the run loads, the game's in
// rom_path, and in bios_path options.bios and the system_count names of system_files. Else prints
// one line naming both options and the file, and returns 1. Files are told apart by identity: a
// link counts as the file it names; one that does not exist yet (a dangling link too) by the
// identity of the folder the write would make it in, and its name there. A file that is not a
// regular one (a device, a pipe, a terminal) may be named any number of times.
int run_files_check(const run_options &options, const game_descriptor &game, const char *const *system_files,
                    int system_count);
