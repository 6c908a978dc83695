// The decoder's base costs and instruction classes agree with the cost model's per-opcode table.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "bus_fixture.h"
#include "m68k/decode.h"
#include "m68k/interp.h"

TEST(M68kDecode, BaseCostAndClassOfEveryOpcodeMatchTheCostTable) {
    FILE *f = std::fopen(QUORVIX_CYCLES_TXT, "r");
    ASSERT_NE(f, nullptr) << "cannot read " QUORVIX_CYCLES_TXT ": " << std::strerror(errno);
    const m68k_opinfo *t = m68k_decode_table();
    char line[128];
    int seen = 0, bad = 0;
    std::string first_bad;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#') continue;
        unsigned op, cycles;
        char tag[16] = "";
        if (std::sscanf(line, "%x %u %15s", &op, &cycles, tag) < 2) continue;
        const m68k_opinfo &o = t[op];
        const char *cls = (o.kind == m68k_k_illegal || o.kind == m68k_k_illegal_insn) ? "illegal"
                        : o.kind == m68k_k_linea ? "lineA"
                        : o.kind == m68k_k_linef ? "lineF" : "";
        seen++;
        if (o.cycles != cycles || std::strcmp(cls, tag) != 0) {
            if (!bad++) first_bad = line;
        }
    }
    std::fclose(f);
    EXPECT_EQ(seen, 65536);
    EXPECT_EQ(bad, 0) << "first disagreement: " << first_bad;
}

// Extension-word counts and operand fields of representative encodings.
TEST(M68kDecode, OperandsAndExtensionWords) {
    struct row { uint16_t op; uint8_t kind, size, src_mode, dst_mode, ext; };
    const row rows[] = {
        {0x203C, m68k_k_move, 4, m68k_m_imm, m68k_m_dn, 2},          // move.l #imm,d0
        {0x33F9, m68k_k_move, 2, m68k_m_absl, m68k_m_absl, 4},       // move.w abs.l,abs.l
        {0x4CFB, m68k_k_movem_to_reg, 4, m68k_m_pcindex, m68k_m_imm, 2},  // movem.l d8(pc,xn),list
        {0x0839, m68k_k_btst, 1, m68k_m_imm, m68k_m_absl, 3},        // btst #n,abs.l
        {0x6000, m68k_k_bra, 2, m68k_m_pcdisp, m68k_m_none, 1},      // bra.w
        {0x60FE, m68k_k_bra, 1, m68k_m_pcdisp, m68k_m_none, 0},      // bra.s *
        {0x51C8, m68k_k_dbcc, 2, m68k_m_dn, m68k_m_pcdisp, 1},       // dbf d0
        {0xE548, m68k_k_lsl, 2, m68k_m_quick, m68k_m_dn, 0},         // lsl.w #2,d0
        {0xD1FC, m68k_k_adda, 4, m68k_m_imm, m68k_m_an, 2},          // adda.l #imm,a0
        {0x4E56, m68k_k_link, 2, m68k_m_an, m68k_m_imm, 1},          // link a6,#d
        {0x027C, m68k_k_andi_sr, 2, m68k_m_imm, m68k_m_sr, 1},       // andi #imm,sr
        {0x4AFC, m68k_k_illegal_insn, 0, m68k_m_none, m68k_m_none, 0},
        {0x4E7A, m68k_k_illegal, 0, m68k_m_none, m68k_m_none, 0},    // movec: not a 68000 opcode
        {0x42C0, m68k_k_illegal, 0, m68k_m_none, m68k_m_none, 0},    // move ccr,d0: 68010 only
    };
    for (const row &r : rows) {
        m68k_opinfo o = m68k_decode_op(r.op);
        SCOPED_TRACE(testing::Message() << std::hex << r.op);
        EXPECT_EQ(o.kind, r.kind);
        EXPECT_EQ(o.size, r.size);
        EXPECT_EQ(o.src_mode, r.src_mode);
        EXPECT_EQ(o.dst_mode, r.dst_mode);
        EXPECT_EQ(o.ext_words, r.ext);
    }
}

// The decoder's extension-word count is what the interpreter and the disassembler really consume,
// for every opcode that neither branches nor traps.
TEST(M68kDecode, InterpreterAndDisassemblerConsumeTheDecodedExtensionWords) {
    const m68k_opinfo *t = m68k_decode_table();
    interp_init();
    const uint32_t start = 0x1000;
    int checked = 0;
    for (unsigned op = 0; op < 65536; op++) {
        const m68k_opinfo &o = t[op];
        switch (o.kind) {
        case m68k_k_illegal: case m68k_k_linea: case m68k_k_linef: case m68k_k_illegal_insn:
        case m68k_k_bra: case m68k_k_bsr: case m68k_k_bcc: case m68k_k_dbcc: case m68k_k_jmp: case m68k_k_jsr:
        case m68k_k_rts: case m68k_k_rte: case m68k_k_rtr: case m68k_k_trap: case m68k_k_stop:
            continue;
        default: break;
        }
        // operands: registers 1 and 0x10000, memory bytes 1, so that no division or CHK traps
        for (uint32_t a = 0x10000 - 0x100; a < 0x10000 + 0x200; a++) test_ram[a] = 0x01;
        for (uint32_t a = 0; a < 0x100; a++) test_ram[a] = 0x01;
        test_poke16(start, (uint16_t)op);
        for (unsigned i = 0; i < 5; i++) test_poke16(start + 2 + 2 * i, 0x0001);
        char text[interp_dasm_buffer_size];
        unsigned len = interp_disassemble(text, start, 1);
        EXPECT_EQ(len, 2u + 2u * o.ext_words) << std::hex << op << " " << text;
        interp_set_reg(interp_reg_sr, 0x2700);
        for (int r = 0; r < 8; r++) interp_set_reg(r, 1);
        for (int r = 8; r < 16; r++) interp_set_reg(r, 0x10000);
        interp_set_reg(interp_reg_usp, 0x10000);
        interp_set_reg(interp_reg_pc, start);
        interp_execute(1);
        EXPECT_EQ(interp_get_reg(interp_reg_pc), start + 2 + 2 * o.ext_words) << std::hex << op << " " << text;
        checked++;
    }
    EXPECT_GT(checked, 40000);
    std::memset(test_ram, 0, 0x20000);
}
