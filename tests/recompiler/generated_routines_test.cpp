// The corpus's generated routines called directly, as the execution core calls them, for the
// paths a run of the whole corpus cannot pin down: the slice-end check of a branch to itself with
// a known budget, an entry PC that the routine does not hold, the state a STOP leaves, and the
// cycle count that a device behind a slow path sees (the slow paths are wrapped at link time).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bus/bus.h"
#include "cpu/cpu.h"
#include "driver/runtime.h"

namespace {

constexpr uint32_t spin_pc = 0xC00204;   // corpus.s: spin, a BRA.S to itself at a fixed address
constexpr uint32_t stop_pc = 0xC00210;   // corpus.s: wait_vblank, STOP #$2000 at a fixed address
constexpr uint32_t writes_pc = 0xC00220; // corpus.s: slow_writes, at a fixed address

// One write that reached a slow path, with the counters at that moment.
struct seen_write {
    uint32_t address;
    uint32_t value;
    int size;
    int64_t cycles;
    uint64_t instructions;
};
std::vector<seen_write> seen_writes;

routine_fn routine_for(uint32_t pc) {
    for (uint64_t i = 0; i < entry_count; i++)
        if (entry_table[i].pc == pc) return entry_table[i].routine;
    return nullptr;
}

}  // namespace

// The slow paths of the generated code, by their linker names; each write is noted and then made.
extern "C" void __real__Z15bus_write8_slowjh(uint32_t address, uint8_t value);
extern "C" void __real__Z16bus_write16_slowjt(uint32_t address, uint16_t value);
extern "C" void __wrap__Z15bus_write8_slowjh(uint32_t address, uint8_t value) {
    seen_writes.push_back({address, value, 1, cpu_cycles, cpu_instructions});
    __real__Z15bus_write8_slowjh(address, value);
}
extern "C" void __wrap__Z16bus_write16_slowjt(uint32_t address, uint16_t value) {
    seen_writes.push_back({address, value, 2, cpu_cycles, cpu_instructions});
    __real__Z16bus_write16_slowjt(address, value);
}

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

// STOP #$2000 from supervisor mode with interrupts masked: the routine leaves the stopped byte set,
// the new status register loaded (mask 0, the flags cleared) and the PC on the next instruction,
// so that the executor idles there until an interrupt, with STOP's 4 cycles and one instruction.
TEST(GeneratedRoutine, StopLeavesTheCpuStoppedAtTheNextInstruction) {
    routine_fn wait = routine_for(stop_pc);
    ASSERT_NE(wait, nullptr);
    cpu_state = cpu_state_record{};
    for (int r = 0; r < 8; r++) cpu_state.d[r] = cpu_state.a[r] = 0x2000u * r + 3;
    cpu_state.s = 1;
    cpu_state.mask = 7;
    cpu_state.x = cpu_state.n = cpu_state.z = cpu_state.v = cpu_state.c = 1;
    cpu_state.other_sp = 0x10E000;
    const cpu_state_record before = cpu_state;
    cpu_state.pc = stop_pc;
    cpu_cycles = 1000;
    cpu_instructions = 7;
    cpu_slice_end = 5000;
    wait();
    EXPECT_EQ(cpu_state.stopped, 1);
    EXPECT_EQ(cpu_state.pc, stop_pc + 4);
    EXPECT_EQ(cpu_state.s, 1);
    EXPECT_EQ(cpu_state.t, 0);
    EXPECT_EQ(cpu_state.mask, 0);
    EXPECT_EQ(cpu_state.x + cpu_state.n + cpu_state.z + cpu_state.v + cpu_state.c, 0);
    EXPECT_EQ(cpu_cycles, 1004);
    EXPECT_EQ(cpu_instructions, 8u);
    EXPECT_EQ(memcmp(cpu_state.d, before.d, sizeof before.d), 0);
    EXPECT_EQ(memcmp(cpu_state.a, before.a, sizeof before.a), 0);
    EXPECT_EQ(cpu_state.other_sp, before.other_sp);
}

// MOVE.B D0,(WATCHDOG).l (16 cycles), MOVE.L D1 to work RAM (20, the fast path), MOVE.W #$8000 to
// the palette (20) and MOVE.L D1 to the palette (20, two word writes, high word first), then RTS:
// each device write sees the cycles and the count of every instruction up to its own, included.
TEST(GeneratedRoutine, SlowPathWritesSeeTheCountersOfTheirInstruction) {
    routine_fn writes = routine_for(writes_pc);
    ASSERT_NE(writes, nullptr);
    static std::vector<uint8_t> program(0x200000), system(0x20000);
    bus_init(cart_record{program.data(), program.size(), system.data(), 1});
    cpu_state = cpu_state_record{};
    cpu_state.s = 1;
    cpu_state.mask = 7;
    cpu_state.d[0] = 0x5A;
    cpu_state.d[1] = 0x12345678;
    cpu_state.a[7] = 0x10F000;
    uint8_t *ram = bus_work_ram();
    const uint8_t return_pc[4] = {0x00, 0xC0, 0x04, 0x40};
    memcpy(ram + 0xF000, return_pc, 4);
    cpu_state.pc = writes_pc;
    cpu_cycles = 1000;
    cpu_instructions = 7;
    cpu_slice_end = 5000;
    seen_writes.clear();
    writes();

    const seen_write want[] = {
        {0x300001, 0x5A, 1, 1016, 8},
        {0x401FFE, 0x8000, 2, 1056, 10},
        {0x401FF8, 0x1234, 2, 1076, 11},
        {0x401FFA, 0x5678, 2, 1076, 11},
    };
    ASSERT_EQ(seen_writes.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen_writes[i].address, want[i].address);
        EXPECT_EQ(seen_writes[i].value, want[i].value);
        EXPECT_EQ(seen_writes[i].size, want[i].size);
        EXPECT_EQ(seen_writes[i].cycles, want[i].cycles);
        EXPECT_EQ(seen_writes[i].instructions, want[i].instructions);
    }
    EXPECT_EQ(memcmp(ram + 0x8300, "\x12\x34\x56\x78", 4), 0) << "the fast-path write landed";
    EXPECT_EQ(cpu_state.pc, 0xC00440u);
    EXPECT_EQ(cpu_state.a[7], 0x10F004u);
    EXPECT_EQ(cpu_cycles, 1092);
    EXPECT_EQ(cpu_instructions, 12u);
}
