// Flag results and costs of real instructions at their edges: decimal arithmetic, division,
// shifts and rotates by unusual counts, multiply timing, branch timing, and the word orders
// of long accesses.
#include "cpu_fixture.h"

namespace {

enum : uint32_t { X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01 };

// One register-to-register instruction: D1 = source (or count), D0 = destination.
struct reg_case {
    const char *what;
    uint16_t op;
    uint32_t src, dst, ccr_in;
    uint32_t want_dst, want_ccr;
    int cycles;
};

void run_reg_cases(M68k &, const reg_case *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const reg_case &c = cases[i];
        SCOPED_TRACE(c.what);
        test_poke16(prog, c.op);
        interp_set_reg(interp_reg_pc, prog);
        interp_set_reg(interp_reg_sr, 0x2700 | c.ccr_in);
        interp_set_reg(0, c.dst);
        interp_set_reg(1, c.src);
        int used = interp_execute(1);
        EXPECT_EQ(interp_get_reg(0), c.want_dst);
        EXPECT_EQ(interp_get_reg(interp_reg_sr) & 0x1F, c.want_ccr);
        if (c.cycles) {
            EXPECT_EQ(used, c.cycles);
        }
    }
}

}  // namespace

using M68kAlu = M68k;

TEST_F(M68kAlu, DecimalArithmetic) {
    const uint16_t abcd = 0xC101, sbcd = 0x8101;  // abcd d1,d0 / sbcd d1,d0
    const reg_case cases[] = {
        {"abcd 01+09", abcd, 0x01, 0x09, 0, 0x10, 0, 6},
        {"abcd 50+50 keeps Z set", abcd, 0x50, 0x50, Z, 0x00, X | Z | C, 6},
        {"abcd 50+50 keeps Z clear", abcd, 0x50, 0x50, 0, 0x00, X | C, 6},
        {"abcd 0F+00 adjusts the digit", abcd, 0x00, 0x0F, 0, 0x15, 0, 6},
        {"abcd A0+00 carries", abcd, 0xA0, 0x00, 0, 0x00, X | C, 6},
        {"abcd 45+54 with X: V follows N", abcd, 0x45, 0x54, X, 0x00, X | C, 6},
        {"abcd upper bytes kept", abcd, 0x05, 0xFFFFFF04, 0, 0xFFFFFF09, 0, 6},
        {"sbcd 00-01 borrows", sbcd, 0x01, 0x00, 0, 0x99, X | N | C, 6},
        {"sbcd 10-01", sbcd, 0x01, 0x10, 0, 0x09, 0, 6},
        {"sbcd 01-00-X keeps Z", sbcd, 0x00, 0x01, X | Z, 0x00, Z, 6},
        {"sbcd 0F-00 adjusts", sbcd, 0x00, 0x0F, 0, 0x09, 0, 6},
        {"sbcd A0-00 borrows", sbcd, 0x00, 0xA0, 0, 0x40, X | C, 6},
        {"sbcd 99-00: V = N", sbcd, 0x00, 0x99, 0, 0x99, N | V, 6},
    };
    run_reg_cases(*this, cases, std::size(cases));
}

TEST_F(M68kAlu, NbcdNegatesDecimally) {
    const reg_case cases[] = {
        {"nbcd 01", 0x4800, 0, 0x01, Z, 0x99, X | N | C, 6},
        {"nbcd 00 keeps Z", 0x4800, 0, 0x00, Z, 0x00, Z, 6},
        {"nbcd 00 with X", 0x4800, 0, 0x00, X, 0x99, X | N | C, 6},
    };
    run_reg_cases(*this, cases, std::size(cases));
}

TEST_F(M68kAlu, Division) {
    const uint16_t divu = 0x80C1, divs = 0x81C1;  // divu d1,d0 / divs d1,d0
    const reg_case cases[] = {
        {"divu overflow keeps register, N, Z and C", divu, 2, 0x00020000, N | C, 0x00020000, N | V | C, 140},
        {"divu 10/3", divu, 3, 10, N | Z | V | C, 0x00010003, 0, 140},
        {"divu 2/3 is zero", divu, 3, 2, 0, 0x00020000, Z, 140},
        {"divu 8000/1 negative", divu, 1, 0x8000, 0, 0x8000, N, 140},
        {"divu keeps X", divu, 3, 10, X, 0x00010003, X, 140},
        {"divs -7/2", divs, 2, (uint32_t)-7, 0, 0xFFFFFFFD, N, 158},
        {"divs 7/-2", divs, 0xFFFE, 7, 0, 0x0001FFFD, N, 158},
        {"divs overflow", divs, 1, 0x00010000, Z | C, 0x00010000, Z | V, 158},
        {"divs min/-1 overflows", divs, 0xFFFF, 0x80000000, 0, 0x80000000, V, 158},
    };
    run_reg_cases(*this, cases, std::size(cases));
}

TEST_F(M68kAlu, DivideByZeroTrapsAndChangesNothing) {
    load({0x80C1});
    set(0, 0x12345678);
    set(1, 0xFFFF0000);  // only the low word counts: zero
    set(interp_reg_sr, 0x2700 | N | V);
    EXPECT_EQ(step(), 140 + 38);
    EXPECT_EQ(reg(0), 0x12345678u);
    EXPECT_EQ(pc(), handler_of(5));
    EXPECT_EQ(test_peek16(reg(15)), 0x2700 | N | V);
    EXPECT_EQ(test_peek32(reg(15) + 2), prog + 2);
}

TEST_F(M68kAlu, ShiftsAndRotatesByUnusualCounts) {
    const uint16_t lsl_w = 0xE368, lsr_w = 0xE268, ror_w = 0xE278, ror_l = 0xE2B8;
    const uint16_t roxr_l = 0xE2B0, roxl_b = 0xE330, asr_b = 0xE220, asl_b = 0xE320;
    const reg_case cases[] = {
        {"lsl.w 1", lsl_w, 1, 0x8001, 0, 0x0002, X | C, 8},
        {"lsl.w 0 keeps X, clears C", lsl_w, 0, 0x8001, X | C, 0x8001, X | N, 6},
        {"lsl.w 64 is 0", lsl_w, 64, 0x8001, C, 0x8001, N, 6},
        {"lsl.w 16", lsl_w, 16, 1, 0, 0, X | Z | C, 38},
        {"lsl.w 17", lsl_w, 17, 0xFFFF, X, 0, Z, 40},
        {"lsl.w 63", lsl_w, 63, 0xFFFF, 0, 0, Z, 132},
        {"lsl.w keeps the upper word", lsl_w, 4, 0xABCD0001, 0, 0xABCD0010, 0, 14},
        {"lsr.w 16", lsr_w, 16, 0x8000, 0, 0, X | Z | C, 38},
        {"ror.w 1", ror_w, 1, 1, 0, 0x8000, N | C, 8},
        {"ror.w 16 keeps the value", ror_w, 16, 0x8000, 0, 0x8000, N | C, 38},
        {"ror.w 0", ror_w, 0, 0x8000, X | C, 0x8000, X | N, 6},
        {"ror.w 64", ror_w, 64, 0x8000, C, 0x8000, N, 6},
        {"ror.l 33", ror_l, 33, 1, 0, 0x80000000, N | C, 74},
        {"roxr.l 33 is a full turn", roxr_l, 33, 0x12345678, X, 0x12345678, X | C, 74},
        {"roxr.l 1 through X", roxr_l, 1, 1, 0, 0, X | Z | C, 10},
        {"roxr.l 32 brings X in", roxr_l, 32, 0, X, 1, 0, 72},
        {"roxr.l 3", roxr_l, 3, 8, 0, 1, 0, 14},
        {"roxr.l 0: C = X", roxr_l, 0, 5, X, 5, X | C, 8},
        {"roxl.b 1 with X clear", roxl_b, 1, 0x80, 0, 0x00, X | Z | C, 8},
        {"roxl.b 1 with X set", roxl_b, 1, 0x80, X, 0x01, X | C, 8},
        {"roxl.b 9 is a full turn", roxl_b, 9, 0x80, X, 0x80, X | N | C, 24},
        {"asr.b 8 fills with the sign", asr_b, 8, 0x80, 0, 0xFF, X | N | C, 22},
        {"asl.b 1 overflow", asl_b, 1, 0x40, 0, 0x80, N | V, 8},
        {"asl.b 9 shifts everything out", asl_b, 9, 0x01, 0, 0x00, Z | V, 24},
        {"asl.b 2 no overflow", asl_b, 2, 0xE0, 0, 0x80, X | N | C, 10},
    };
    run_reg_cases(*this, cases, std::size(cases));
}

// Register counts of the operand width and beyond (the count is taken modulo 64). Shifts: every
// position past the width shifts out a copy of what is shifted in (0, or the sign for ASR), so the
// last bit out is 0 for LSL, LSR and ASL and the sign for ASR. Rotates: ROL and ROR turn by the
// count modulo the width, ROXL and ROXR by the count modulo width + 1.
TEST_F(M68kAlu, ShiftsAndRotatesPastTheWidth) {
    const reg_case cases[] = {
        {"asr.b 9 negative: all sign bits, C = X = sign", 0xE220, 9, 0x80, 0, 0xFF, X | N | C, 24},
        {"asr.b 63 negative", 0xE220, 63, 0x81, 0, 0xFF, X | N | C, 132},
        {"asr.b 9 positive clears X and C", 0xE220, 9, 0x7F, X | C, 0x00, Z, 24},
        {"asr.w 17 negative keeps the upper word", 0xE260, 17, 0xABCD8000, 0, 0xABCDFFFF, X | N | C, 40},
        {"asr.w 63 negative", 0xE260, 63, 0x8001, 0, 0xFFFF, X | N | C, 132},
        {"asr.l 33 negative", 0xE2A0, 33, 0x80000000, 0, 0xFFFFFFFF, X | N | C, 74},
        {"asr.l 63 negative", 0xE2A0, 63, 0xC0000001, 0, 0xFFFFFFFF, X | N | C, 134},
        {"asr.l 32 positive", 0xE2A0, 32, 0x40000000, X, 0, Z, 72},
        {"asr.l 64 is a count of 0", 0xE2A0, 64, 0x80000000, X | C, 0x80000000, X | N, 8},
        {"asl.l 32: last bit out is bit 0", 0xE3A0, 32, 1, 0, 0, X | Z | V | C, 72},
        {"asl.l 40", 0xE3A0, 40, 0x80000000, X | C, 0, Z | V, 88},
        {"asl.w 17 of 0 has no overflow", 0xE360, 17, 0, X, 0, Z, 40},
        {"asl.b 63", 0xE320, 63, 0xFF, X, 0, Z | V, 132},
        {"lsl.l 32: last bit out is bit 0", 0xE3A8, 32, 1, 0, 0, X | Z | C, 72},
        {"lsl.l 33", 0xE3A8, 33, 0xFFFFFFFF, X | C, 0, Z, 74},
        {"lsl.b 9", 0xE328, 9, 0xFF, X, 0, Z, 24},
        {"lsr.b 8: last bit out is bit 7", 0xE228, 8, 0x80, 0, 0, X | Z | C, 22},
        {"lsr.b 9", 0xE228, 9, 0xFF, X | C, 0, Z, 24},
        {"lsr.l 63", 0xE2A8, 63, 0xFFFFFFFF, X, 0, Z, 134},
        {"rol.b 8 keeps the value, C = bit 0", 0xE338, 8, 0x01, X, 0x01, X | C, 22},
        {"rol.b 9 turns by 1", 0xE338, 9, 0x81, 0, 0x03, C, 24},
        {"rol.l 32", 0xE3B8, 32, 0x80000001, 0, 0x80000001, N | C, 72},
        {"rol.w 63 turns by 15", 0xE378, 63, 0x8000, X | C, 0x4000, X, 132},
        {"ror.w 17 turns by 1", 0xE278, 17, 0x0001, 0, 0x8000, N | C, 40},
        {"ror.b 63 turns by 7", 0xE238, 63, 0x01, 0, 0x02, 0, 132},
        {"roxl.b 10 turns by 1", 0xE330, 10, 0x80, 0, 0x00, X | Z | C, 26},
        {"roxl.l 63 turns by 30", 0xE3B0, 63, 0x40000000, 0, 0x08000000, 0, 134},
        {"roxr.w 17 is a full turn", 0xE270, 17, 0x1234, X, 0x1234, X | C, 40},
        {"roxr.w 18 turns by 1", 0xE270, 18, 1, 0, 0, X | Z | C, 42},
        {"roxr.b 63 is a full turn", 0xE230, 63, 0x55, X, 0x55, X | C, 132},
        {"roxr.l 34 turns by 1", 0xE2B0, 34, 0x80000000, X, 0xC0000000, N, 76},
    };
    run_reg_cases(*this, cases, std::size(cases));
}

TEST_F(M68kAlu, MultiplyCostsCountSourceBits) {
    struct row { uint16_t op; uint32_t src; int cycles; };
    const row rows[] = {
        {0xC0C1, 0, 38}, {0xC0C1, 0xFFFF, 70}, {0xC0C1, 0x0101, 42},                      // mulu
        {0xC1C1, 0, 38}, {0xC1C1, 1, 40}, {0xC1C1, 3, 40}, {0xC1C1, 5, 44},               // muls
        {0xC1C1, 0x5555, 68}, {0xC1C1, 0xFFFF, 40}, {0xC1C1, 0x8000, 40}, {0xC1C1, 0xAAAA, 68},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.op << " " << r.src);
        load({r.op});
        set(interp_reg_pc, prog);
        set(0, 0x10003);
        set(1, r.src);
        EXPECT_EQ(step(), r.cycles);
    }
    // results and flags: a signed product and an unsigned one
    load({0xC1C1});
    set(interp_reg_pc, prog);
    set(0, 0xFFFE);  // -2
    set(1, 3);
    step();
    EXPECT_EQ(reg(0), 0xFFFFFFFAu);
    EXPECT_EQ(sr() & 0x1F, N);
    load({0xC0C1});
    set(interp_reg_pc, prog);
    set(0, 0xFFFF);
    set(1, 0xFFFF);
    step();
    EXPECT_EQ(reg(0), 0xFFFE0001u);
}

TEST_F(M68kAlu, ChkFlags) {
    // chk d1,d0: Z, V and C from the rule, N only when it traps
    const reg_case cases[] = {
        {"in bounds", 0x4181, 10, 5, N | V | C, 5, N, 10},
        {"zero in bounds", 0x4181, 10, 0, 0, 0, Z, 10},
        {"negative traps", 0x4181, 10, 0xFFFF, Z | C, 0xFFFF, N, 50},
        {"above traps", 0x4181, 10, 11, N, 11, 0, 50},
    };
    run_reg_cases(*this, cases, std::size(cases));
}

// Costs with run-time terms and the table's deviations, one instruction each.
TEST_F(M68kAlu, InstructionCosts) {
    struct row {
        const char *what;
        std::initializer_list<uint16_t> code;
        uint32_t ccr;
        uint32_t d0;
        int cycles;
    };
    const row rows[] = {
        {"beq.s not taken", {0x6702}, 0, 0, 8},
        {"beq.w not taken", {0x6700, 0x0010}, 0, 0, 12},
        {"beq.s taken", {0x6702}, Z, 0, 10},
        {"beq.w taken", {0x6700, 0x0010}, Z, 0, 10},
        {"bsr.w", {0x6100, 0x0010}, 0, 0, 18},
        {"dbra runs out", {0x51C8, 0xFFFE}, 0, 0, 14},
        {"dbra loops", {0x51C8, 0xFFFE}, 0, 5, 10},
        {"dbne with Z clear (true)", {0x56C8, 0xFFFE}, 0, 0, 12},
        {"seq d0 true", {0x57C0}, Z, 0, 6},
        {"seq d0 false", {0x57C0}, 0, 0, 4},
        {"st d0", {0x50C0}, 0, 0, 6},
        {"seq (a0) true", {0x57D0}, Z, 0, 12},
        {"lsl.w #5", {0xEB48}, 0, 0, 16},
        {"roxr.l #8", {0xE090}, 0, 0, 24},
        {"adda.l a6,a0", {0xD1CE}, 0, 0, 6},
        {"adda.w #8,a1", {0xD2FC, 0x0008}, 0, 0, 14},
        {"addq.w #1,a0", {0x5248}, 0, 0, 4},
        {"subq.w #1,a0", {0x5348}, 0, 0, 8},
        {"movem.l abs.l to 15 registers", {0x4CF9, 0x7FFF, 0x0000, 0x2000}, 0, 0, 20 + 15 * 8},
        {"movem.w (a0)+ to 3 registers", {0x4C98, 0x0007}, 0, 0, 12 + 3 * 4},
        {"chk d16(a0) in bounds", {0x41A8, 0x0000}, 0, 0, 18},
        {"divs d8(a0,d1) overflow", {0x81F0, 0x1000}, 0, 0x7FFFFFFF, 168},
        {"bchg d0,d1", {0x0141}, 0, 3, 8},
        {"jsr (a0)", {0x4E90}, 0, 0, 16},
        {"jmp (pc,d0)", {0x4EFB, 0x0000}, 0, 0, 14},
        {"rte", {0x4E73}, 0, 0, 20},
        {"move #imm,sr", {0x46FC, 0x2700}, 0, 0, 16},
        {"andi #imm,ccr", {0x023C, 0x00FF}, 0, 0, 20},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        load(r.code);
        test_poke16(0x2000, 0x0001);  // chk bound, divisor
        set(8, 0x2000);
        set(0, r.d0);
        set(interp_reg_sr, 0x2700 | r.ccr);
        EXPECT_EQ(step(), r.cycles);
    }
}

TEST_F(M68kAlu, DbraLeavesTheUpperWordAlone) {
    load({0x51C8, 0xFFFE});
    set(0, 0x12340000);
    EXPECT_EQ(step(), 14);
    EXPECT_EQ(reg(0), 0x1234FFFFu);
    EXPECT_EQ(pc(), prog + 4);
}

// The word halves of long writes reach the bus in the orders the recompiled code uses too.
TEST_F(M68kAlu, LongAccessWordOrders) {
    struct access { bool write; uint32_t addr; uint32_t value; };
    struct row {
        const char *what;
        std::initializer_list<uint16_t> code;
        std::vector<access> want;
    };
    const uint32_t a = 0x3000;  // A1
    const row rows[] = {
        {"move.l d0,-(a1): low word first", {0x2300}, {{true, a - 2, 0x5678}, {true, a - 4, 0x1234}}},
        {"ori.l #,-(a1): high first", {0x00A1, 0x0000, 0x0001},
         {{false, a - 4, 0}, {false, a - 2, 0}, {true, a - 4, 0}, {true, a - 2, 1}}},
        {"clr.l -(a1): high first, no read", {0x42A1}, {{true, a - 4, 0}, {true, a - 2, 0}}},
        {"move.l d0,(a1)", {0x2280}, {{true, a, 0x1234}, {true, a + 2, 0x5678}}},
        {"movem.l d0/a1,-(a1)", {0x48E1, 0x8040},
         {{true, a - 2, a & 0xFFFF}, {true, a - 4, a >> 16}, {true, a - 6, 0x5678}, {true, a - 8, 0x1234}}},
        {"pea (a1): high first", {0x4851}, {{true, 0x7FFC, a >> 16}, {true, 0x7FFE, a & 0xFFFF}}},
        {"move.w d0,(a1) at an odd address", {0x3280}, {{true, a, 0x5678}}},
        {"move.b d0,-(a7) moves A7 by 2", {0x1F00}, {{true, 0x7FFE, 0x78}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        load(r.code);
        set(0, 0x12345678);
        set(9, std::string(r.what).find("odd") != std::string::npos ? a + 1 : a);
        test_log.clear();
        test_logging = true;
        step();
        test_logging = false;
        ASSERT_EQ(test_log.size(), r.want.size());
        for (size_t i = 0; i < r.want.size(); i++) {
            EXPECT_EQ(test_log[i].write, r.want[i].write) << i;
            EXPECT_EQ(test_log[i].addr, r.want[i].addr) << i;
            if (r.want[i].write) {
                EXPECT_EQ(test_log[i].value, r.want[i].value) << i;
            }
        }
    }
    // the byte push left A7 two lower
    EXPECT_EQ(reg(15), stack_top - 2);
}
