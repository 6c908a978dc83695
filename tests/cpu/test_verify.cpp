// Verification of native blocks, with a scripted interpreter that replays the hand-written
// routines instruction by instruction through the memory callbacks.
#include <gtest/gtest.h>
#include <string>
#include "cpu/core.h"
#include "m68k/interp.h"
#include "tests/cpu/fake_board.h"
#include "tests/cpu/fake_interp.h"
#include "tests/cpu/routines.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// What the replaying interpreter gets wrong, if anything.
struct replay_faults {
    int extra_move_cycles = 0;      // the MOVE.W costs more
    uint32_t move_value_xor = 0;    // the MOVE.W writes another value
    bool short_pop = false;         // RTS reads only the high word
    uint32_t d1_after = 0;          // a register the native code left 0
    bool set_t = false;             // T differs (not compared on its own)
    uint32_t pc_high_bits = 0;      // bits above 23 of the returned PC
    int stop_after = -1;            // STOP after this many instructions
    uint32_t sr_xor = 0;            // status-register bits the RTS leaves different
    uint32_t other_sp_after = 0;    // non-zero: the inactive stack pointer the interpreter leaves
} faults;

void set_flag(uint32_t bit, bool on) {
    uint32_t &sr = fake_interp.reg[interp_reg_sr];
    sr = on ? sr | bit : sr & ~bit;
}

int steps;

// One instruction of the routines in routines.h, as the interpreter would run it.
int32_t replay_step(int32_t) {
    uint32_t *r = fake_interp.reg;
    uint32_t &pc = r[interp_reg_pc];
    if (faults.set_t) set_flag(0x8000, true);
    int32_t cycles = 0;
    switch (pc) {
    case 0x001000:
        r[0] = 0;
        set_flag(8, false), set_flag(4, true), set_flag(2, false), set_flag(1, false);
        pc = 0x001002, cycles = 4;
        break;
    case 0x001002: {
        uint32_t w = (r[0] + 1) & 0xFFFF;
        r[0] = (r[0] & 0xFFFF0000) | w;
        set_flag(0x11, w == 0), set_flag(8, w & 0x8000), set_flag(4, w == 0), set_flag(2, w == 0x8000);
        pc = 0x001004, cycles = 4;
        break;
    }
    case 0x001004: pc = 0x001002, cycles = 10; break;
    case 0xC00400: {
        uint32_t w = (r[0] ^ faults.move_value_xor) & 0xFFFF;
        interp_write16(r[8], w);
        set_flag(8, w & 0x8000), set_flag(4, w == 0), set_flag(2, false), set_flag(1, false);
        pc = 0xC00402, cycles = 8 + faults.extra_move_cycles;
        break;
    }
    case 0xC00402: {
        uint32_t v = faults.short_pop ? interp_read16(r[15]) << 16 : interp_read32(r[15]);
        r[15] += 4;
        pc = v | faults.pc_high_bits, cycles = 16;
        r[interp_reg_sr] ^= faults.sr_xor;
        break;
    }
    default: ADD_FAILURE() << "no instruction at " << std::hex << pc;
    }
    r[1] = faults.d1_after;
    if (faults.other_sp_after) interp_set_reg(interp_reg_usp, faults.other_sp_after);
    if (++steps == faults.stop_after) fake_interp.stopped = 1;
    return cycles;
}

class Verify : public ::testing::Test {
protected:
    void SetUp() override {
        fake_core_clear();
        fake_interp_clear();
        dispatch_install(test_entries, test_entry_count, 0);
        fake_core_clear();
        fake_map_ram(0x100000);
        verify_enable(1);
        faults = replay_faults{};
        steps = 0;
        fake_interp_step = replay_step;
    }
    // Runs routine_C00400 once: MOVE.W D0,(A0) to a device register, then RTS to 000500.
    std::string run_store_block() {
        cpu_state = cpu_state_record{};
        cpu_state.s = 1;
        cpu_state.a[7] = 0x10F000;
        cpu_state.a[0] = 0x3C0002;  // a video register: the write must reach the device once
        cpu_state.d[0] = 0x1234;
        cpu_state.pc = 0xC00400;
        fake_poke32(0x10F000, 0x000500);
        cpu_cycles = 1000;
        steps = 0;
        CaptureStderr();
        cpu_execute(1010);
        return GetCapturedStderr();
    }
};

TEST_F(Verify, AgreeingBlockCountsAndPrintsNothing) {
    std::string out = run_store_block();
    EXPECT_EQ(out, "");
    EXPECT_EQ(blocks_checked, 1u);
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_EQ(cycle_differences, 0u);
    EXPECT_EQ(native_blocks, 1u);
    EXPECT_EQ(native_instructions, 2u);
    EXPECT_EQ(interpreted_instructions, 0u);
    EXPECT_EQ(cpu_cycles, 1024);
    EXPECT_EQ(cpu_state.pc, 0x000500u);
    EXPECT_EQ(cpu_state.a[7], 0x10F004u);
    // The device saw the native write and nothing of the replay; pages are live again.
    int device_writes = 0;
    for (const fake_access &a : fake_slow_log) device_writes += a.is_write && a.address == 0x3C0002;
    EXPECT_EQ(device_writes, 1);
    EXPECT_NE(read_pages[0x10], nullptr);
    EXPECT_EQ(fake_interp.irq, 0);  // interrupts held off during the replay
    EXPECT_EQ(interp_holds_state, 0);
}

TEST_F(Verify, CycleDeltaIsReportedFiveTimesAndIsNoMismatch) {
    faults.extra_move_cycles = 2;
    std::string first = run_store_block();
    EXPECT_EQ(first, "[verify] cycle delta in block at $C00400: native 24 interp 26\n");
    for (int i = 0; i < 5; i++) run_store_block();
    std::string sixth = run_store_block();
    EXPECT_EQ(sixth, "");
    EXPECT_EQ(cycle_differences, 7u);
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_EQ(cpu_cycles, 1024);  // the native count stands
}

std::string row(const char *native, const char *interp) {
    char line[128];
    snprintf(line, sizeof line, "    native %-24s interp %s\n", native, interp);
    return line;
}

TEST_F(Verify, BusValueMismatchReportsBothLogs) {
    faults.move_value_xor = 1;
    std::string out = run_store_block();
    // After the first disagreement the native position stays put, so the pop reads 0.
    std::string want = "[verify] MISMATCH in block entered at $C00400 (2 instructions)\n"
                       "  bus: interpreter write16 $3C0002=1235 where native did write16 $3C0002=1234\n" +
                       row("W16 $3C0002=1234", "W16 $3C0002=1235") + row("R16 $10F000=0", "R16 $10F000=0") +
                       row("R16 $10F002=500", "R16 $10F002=0") +
                       "  PC native 000500 interp 000000\n"
                       "    C00400  opC00400\n"
                       "    C00402  opC00402\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(mismatch_count, 1u);
    EXPECT_EQ(blocks_checked, 1u);
    EXPECT_EQ(cpu_state.pc, 0x000500u);  // the native result stands
    EXPECT_EQ(cpu_cycles, 1024);
}

TEST_F(Verify, FewerAccessesThanNative) {
    faults.short_pop = true;
    std::string out = run_store_block();
    EXPECT_NE(out.find("  bus: interpreter made 2 accesses, native 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find(row("R16 $10F002=500", "")), std::string::npos) << out;
    EXPECT_EQ(mismatch_count, 1u);
}

TEST_F(Verify, RegisterMismatchShowsRegistersAndSrWithT) {
    faults.d1_after = 5;
    faults.set_t = true;
    std::string out = run_store_block();
    EXPECT_EQ(out, "[verify] MISMATCH in block entered at $C00400 (2 instructions)\n"
                   "  D1 native 00000000 interp 00000005\n"
                   "  SR native 2000 interp A000 (XNZVC)\n"
                   "    C00400  opC00400\n"
                   "    C00402  opC00402\n");
}

TEST_F(Verify, EachJudgedFieldDifferingAloneIsAMismatch) {
    // The store block runs in supervisor mode with mask 0 and USP 0: 2000 in the SR line.
    struct row {
        replay_faults fault;
        const char *lines;
    };
    replay_faults other_sp, s_bit, mask, x_bit;
    other_sp.other_sp_after = 0x00ABCDE0;
    s_bit.sr_xor = 0x2000;
    mask.sr_xor = 0x0500;
    x_bit.sr_xor = 0x0010;
    const row rows[] = {
        {other_sp, "  other SP native 00000000 interp 00ABCDE0\n"},
        {s_bit, "  SR native 2000 interp 0000 (XNZVC)\n"},
        {mask, "  SR native 2000 interp 2500 (XNZVC)\n"},
        {x_bit, "  SR native 2000 interp 2010 (XNZVC)\n"},
    };
    uint64_t mismatches = 0;
    for (const row &r : rows) {
        faults = r.fault;
        EXPECT_EQ(run_store_block(), std::string("[verify] MISMATCH in block entered at $C00400 (2 instructions)\n") +
                                         r.lines + "    C00400  opC00400\n    C00402  opC00402\n")
            << r.lines;
        EXPECT_EQ(mismatch_count, ++mismatches);
        EXPECT_EQ(cpu_state.s, 1);  // the native result stands
        EXPECT_EQ(cpu_state.mask, 0);
        EXPECT_EQ(cpu_state.other_sp, 0u);
    }
}

TEST_F(Verify, TraceBitAndPcBitsAbove23AloneAgree) {
    faults.set_t = true;
    EXPECT_EQ(run_store_block(), "");
    faults = replay_faults{};
    faults.pc_high_bits = 0x01000000;
    EXPECT_EQ(run_store_block(), "");
    EXPECT_EQ(mismatch_count, 0u);
    EXPECT_EQ(blocks_checked, 2u);
}

TEST_F(Verify, ReplayStopsAtStop) {
    // The loop runs 5 instructions natively; the replay stops after 2.
    faults.stop_after = 2;
    cpu_state.s = 1;
    cpu_state.pc = 0x001000;
    CaptureStderr();
    cpu_execute(20);
    std::string out = GetCapturedStderr();
    EXPECT_EQ(out, "[verify] cycle delta in block at $001000: native 32 interp 8\n"
                   "[verify] MISMATCH in block entered at $001000 (5 instructions)\n"
                   "  D0 native 00000002 interp 00000001\n"
                   "  PC native 001002 interp 001004\n"
                   "    001000  op001000\n"
                   "    001002  op001002\n");
    EXPECT_EQ(cpu_state.stopped, 0);  // the native side did not stop
    EXPECT_EQ(cpu_state.d[0], 2u);
    EXPECT_EQ(native_instructions, 5u);
}

TEST_F(Verify, OnlyTwentyMismatchReportsAndTheTotalsLine) {
    faults.d1_after = 1;
    for (int i = 0; i < 20; i++) run_store_block();
    EXPECT_EQ(run_store_block(), "");
    EXPECT_EQ(mismatch_count, 21u);
    faults = replay_faults{};
    faults.extra_move_cycles = 4;
    run_store_block();
    CaptureStderr();
    print_verify_totals();
    EXPECT_EQ(GetCapturedStderr(), "[verify] 22 blocks checked, 21 mismatches, 1 cycle-count differences\n");
    cycle_differences = 0;
    CaptureStderr();
    print_verify_totals();
    EXPECT_EQ(GetCapturedStderr(), "[verify] 22 blocks checked, 21 mismatches\n");
}

}  // namespace
