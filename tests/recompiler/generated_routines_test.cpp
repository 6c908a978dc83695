// The corpus's generated routines called directly, as the execution core calls them, for the two
// paths a run of the whole corpus cannot pin down: the slice-end check of a branch to itself with
// a known budget, and an entry PC that the routine does not hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "cpu/cpu.h"
#include "driver/runtime.h"

namespace {

constexpr uint32_t spin_pc = 0xC00204;  // corpus.s: spin, a BRA.S to itself at a fixed address

routine_fn routine_for(uint32_t pc) {
    for (uint64_t i = 0; i < entry_count; i++)
        if (entry_table[i].pc == pc) return entry_table[i].routine;
    return nullptr;
}

}  // namespace

// Each turn adds 10 cycles and 1 instruction and then compares with the slice end, so the routine
// leaves at its own address on the first turn that reaches the end: at least one turn, and less
// than 10 cycles late.
TEST(GeneratedRoutine, BranchToItselfEndsTheSliceInAKnownNumberOfTurns) {
    routine_fn spin = routine_for(spin_pc);
    ASSERT_NE(spin, nullptr);
    const struct {
        int64_t budget;
        uint64_t turns;
    } cases[] = {{95, 10}, {100, 10}, {101, 11}, {1, 1}, {0, 1}, {-40, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.budget);
        for (int r = 0; r < 8; r++) cpu_state.d[r] = cpu_state.a[r] = 0x1000u * r + 7;
        cpu_state.x = cpu_state.z = cpu_state.c = 1;
        cpu_state.n = cpu_state.v = 0;
        const cpu_state_record before = cpu_state;
        cpu_state.pc = spin_pc;
        cpu_cycles = 1000;
        cpu_instructions = 7;
        cpu_slice_end = 1000 + c.budget;
        spin();
        EXPECT_EQ(cpu_state.pc, spin_pc);
        EXPECT_EQ(cpu_instructions, 7 + c.turns);
        EXPECT_EQ(cpu_cycles, 1000 + 10 * int64_t(c.turns));
        EXPECT_EQ(memcmp(cpu_state.d, before.d, sizeof before.d), 0);
        EXPECT_EQ(memcmp(cpu_state.a, before.a, sizeof before.a), 0);
        EXPECT_EQ(cpu_state.x + cpu_state.z + cpu_state.c, 3);
        EXPECT_EQ(cpu_state.n + cpu_state.v, 0);
    }
}

// An odd PC, one with bits 24-31 set, the system ROM's mirror and another routine's entry: the
// entry switch names the PC as read and aborts.
TEST(GeneratedRoutineDeathTest, AnEntryItDoesNotHoldIsFatal) {
    routine_fn spin = routine_for(spin_pc);
    ASSERT_NE(spin, nullptr);
    routine_fn start = routine_for(0xC00400);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start, spin);
    for (uint32_t pc : {spin_pc + 1, spin_pc | 0x01000000u, spin_pc + 0x20000u, 0xC00400u}) {
        char want[96];
        snprintf(want, sizeof want, "fatal: recompiled routine entered at \\$%06X, which it does not contain", pc);
        cpu_state.pc = pc;
        cpu_cycles = 0;
        cpu_slice_end = 1000;
        EXPECT_DEATH(spin(), want);
    }
}
