// The start-up check of the recompiled routines against the loaded ROMs.
#pragma once
#include "base/rom_digest.h"

// Leaves out of the entry table every routine whose source bytes, digested in the loaded ROMs,
// differ from the digest recorded when it was generated, so that its addresses run in the
// interpreter; routines without a source record are kept. Says on one line how many were turned
// off and where, and nothing when none were. Returns the table to install and its length in
// *installed_count: the given table when every routine matches, else a copy without the records
// of the routines turned off, which lives until the process ends.
const entry_record *native_check(const rom_view &rom, const routine_source *sources, uint64_t source_count,
                                 const entry_record *table, uint64_t count, uint64_t *installed_count);
