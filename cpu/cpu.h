// The 68000 execution core: shared state, scheduler, dispatch, hand-over, services and reports.
#pragma once
#include "base/types.h"

struct cpu_state_record {
    uint32_t d[8];
    uint32_t a[8];      // a[7] is the active stack pointer
    uint32_t other_sp;  // the inactive stack pointer
    uint32_t pc;
    uint8_t x, n, z, v, c, s, t, mask;
    uint8_t stopped;
};

extern cpu_state_record cpu_state;
extern uint64_t cpu_instructions;
extern int64_t cpu_slice_end;
extern int64_t cpu_cycles;
extern uint8_t pending_irq;  // bit 0 vblank (1), bit 1 raster timer (2), bit 2 reset (3)
extern int64_t frame_start;

int irq_level();

// Flags and counters of the execution core (read by the exit report and by tests).
extern int interp_holds_state;   // 1 while the interpreter's registers are the live state
extern int verify_enabled;
extern int64_t watchdog_deadline;
extern uint64_t native_blocks;
extern uint64_t native_instructions;
extern uint64_t interpreted_instructions;

// Scheduler and watchdog
void run_until(int64_t target);
void watchdog_kick();
void machine_reset();

// Executor and dispatch
void dispatch_install(const entry_record *table, uint64_t count, int interpreter_only);
// 1 when the installed dispatch runs everything in the interpreter: asked for, or forced because
// the dispatch tables could not be allocated.
int dispatch_interpreter_only();
void cpu_execute(int64_t target);
[[noreturn]] void bad_entry_fatal(uint32_t pc);

// Interpreter hand-over
void cpu_to_interp();
void cpu_from_interp();
void cpu_irq_changed();
void cpu_end_slice(int64_t cycle);

// Services for recompiled routines
void cpu_reset();
void cpu_set_sr(uint16_t value);
uint32_t cpu_exception(uint32_t vector, uint32_t return_pc);

// Verification, profile, miss file and exit report
void verify_enable(int flag);
void note_uncovered_entry(uint32_t pc);
void print_run_stats();
int update_miss_file(const char *path);
int compare_u32(const void *a, const void *b);
