// Hand-written routines that keep the recompiled-routine contract: an entry switch over exact
// PCs, counters added before each instruction's accesses, exits that store the next PC, and the
// slice-end check at every backward branch inside the routine.
#pragma once
#include "base/types.h"

// 001000 MOVEQ #0,D0 / 001002 ADDQ.W #1,D0 / 001004 BRA.S 001002   (entries 001000, 001002)
void routine_001000();
// 000500 BRA.S 000500                                                (entry 000500)
void routine_000500();
// 001100 BSR.S 001000 / 001102 RTS                                   (entries 001100, 001102)
void routine_001100();
// C00400 MOVE.W D0,(A0) / C00402 RTS                                 (entry C00400)
void routine_C00400();
// 210000 and 220000: NOP then JMP to 003000                           (entries 210000, 220000)
void routine_210000();

extern const entry_record test_entries[];
extern const uint64_t test_entry_count;
