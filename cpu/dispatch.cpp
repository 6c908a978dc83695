// Executor and dispatch: each turn offers a pending interrupt, then runs the routine for the PC,
// or the interpreter where there is none, until the slice ends.
#include <cstdio>
#include <cstdlib>
#include "cpu/core.h"
#include "m68k/interp.h"

constexpr uint32_t low_slots = 0x80000;     // 0x000000-0x0FFFFF
constexpr uint32_t window_slots = 0x80000;  // 0x200000-0x2FFFFF
constexpr uint32_t system_slots = 0x10000;  // the 128 KB system ROM, mirrored over 0xC00000-0xCFFFFF
constexpr uint32_t miss_bits = low_slots + window_slots + system_slots;
constexpr int32_t interp_budget = 100000;

routine_fn *slots_low;
routine_fn *slots_window;
routine_fn *slots_system;
uint8_t *miss_bitmap;

void dispatch_install(const entry_record *table, uint64_t count, int interpreter_only) {
    // Installed once per run; a second install (tests) replaces the tables.
    free(slots_low);
    free(slots_window);
    free(slots_system);
    free(miss_bitmap);
    slots_low = static_cast<routine_fn *>(calloc(low_slots, sizeof(routine_fn)));
    slots_window = static_cast<routine_fn *>(calloc(window_slots, sizeof(routine_fn)));
    slots_system = static_cast<routine_fn *>(calloc(system_slots, sizeof(routine_fn)));
    miss_bitmap = static_cast<uint8_t *>(calloc(miss_bits / 8, 1));
    interp_only = interpreter_only;
    if (!slots_low || !slots_window || !slots_system || !miss_bitmap) {
        // Without the tables nothing can be dispatched natively; the interpreter still can.
        fprintf(stderr, "warning: no memory for the dispatch tables; running interpreter-only\n");
        free(miss_bitmap);
        miss_bitmap = nullptr;
        interp_only = 1;
    } else {
        for (uint64_t i = 0; i < count; i++) {
            uint32_t p = uint32_t(table[i].pc) & 0xFFFFFE;
            if (p <= 0x0FFFFF)
                slots_low[p >> 1] = table[i].routine;
            else if (p >= 0x200000 && p <= 0x2FFFFF)
                slots_window[(p - 0x200000) >> 1] = table[i].routine;
            else if (p >= 0xC00000 && p <= 0xCFFFFF)
                slots_system[(p >> 1) & 0xFFFF] = table[i].routine;
        }
    }
    interp_init();
    interp_set_cpu_type(1);
}

int dispatch_interpreter_only() { return interp_only; }

static void interrupt_entry(int level) {
    cpu_state.stopped = 0;
    uint16_t old_sr = core_compose_sr(cpu_state);
    cpu_set_sr(uint16_t(((old_sr | 0x2000) & 0x78FF) | level << 8));
    uint32_t pc = cpu_state.pc;
    cpu_state.a[7] -= 4;
    core_write16(cpu_state.a[7], uint16_t(pc >> 16));
    core_write16(cpu_state.a[7] + 2, uint16_t(pc));
    cpu_state.a[7] -= 2;
    core_write16(cpu_state.a[7], old_sr);
    cpu_state.pc = core_read32(0x60 + 4 * uint32_t(level));
    cpu_cycles += 44;
}

static void native_turn(routine_fn routine) {
    uint64_t before = cpu_instructions;
    if (verify_enabled)
        verify_block(routine, cpu_state.pc);
    else
        routine();
    native_blocks += 1;
    native_instructions += cpu_instructions - before;
}

static void interp_only_turn() {
    cpu_to_interp();
    while (cpu_cycles < cpu_slice_end && !interp_cpu_stopped()) {
        int64_t left = cpu_slice_end - cpu_cycles;
        cpu_cycles += interp_execute(int32_t(left < interp_budget ? left : interp_budget));
    }
    cpu_from_interp();
}

static void miss_turn() {
    cpu_to_interp();
    uint32_t entry = cpu_state.pc;
    uint32_t previous = entry;
    note_uncovered_entry(entry);
    uint64_t noted = interpreted_instructions;
    while (cpu_cycles < cpu_slice_end) {
        if (interp_cpu_stopped()) break;
        cpu_cycles += interp_execute(1);
        interpreted_instructions += 1;
        uint32_t pc = interp_get_reg(interp_reg_pc);
        if (core_lookup(pc)) break;
        // Straight-line code moves 2 to 10 bytes on; anything else is a jump worth listing.
        if (pc < previous || pc - previous > 10) note_uncovered_entry(pc);
        if (cpu_cycles >= cpu_slice_end) break;
        previous = pc;
    }
    profile_add(entry, interpreted_instructions - noted);
    cpu_from_interp();
}

void cpu_execute(int64_t target) {
    cpu_slice_end = target;
    if (target <= cpu_cycles) return;
    for (;;) {
        int level = core_irq_level();
        if (level > cpu_state.mask) {
            interrupt_entry(level);
        } else if (cpu_state.stopped) {
            cpu_cycles = cpu_slice_end;
            return;
        }
        if (interp_only) {
            interp_only_turn();
        } else if (routine_fn routine = core_lookup(cpu_state.pc)) {
            native_turn(routine);
        } else {
            miss_turn();
        }
        if (cpu_cycles >= cpu_slice_end) return;
    }
}

void bad_entry_fatal(uint32_t pc) {
    fprintf(stderr, "fatal: recompiled routine entered at $%06X, which it does not contain\n", pc);
    abort();
}
