// The disassembler: one instruction per call in Motorola syntax (lower case, $hex), read through
// the disassembler callbacks and decoded by the shared decoder.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "m68k/decode.h"
#include "m68k/interp.h"

namespace {

struct dasm_state {
    uint32_t pc;  // address of the next extension word
    char *out;
    size_t len;
};

void put(dasm_state &d, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put(dasm_state &d, const char *fmt, ...) {
    const size_t cap = interp_dasm_buffer_size;
    if (d.len >= cap - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(d.out + d.len, cap - d.len, fmt, ap);
    va_end(ap);
    if (n > 0) d.len += (size_t)n < cap - d.len ? (size_t)n : cap - d.len - 1;
}

uint32_t ext16(dasm_state &d) {
    uint32_t v = interp_read_dasm16(d.pc & 0xFFFFFF) & 0xFFFF;
    d.pc += 2;
    return v;
}
uint32_t ext32(dasm_state &d) {
    uint32_t v = interp_read_dasm32(d.pc & 0xFFFFFF);
    d.pc += 4;
    return v;
}

const char *areg(unsigned r) {
    static const char *const n[8] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "sp"};
    return n[r & 7];
}

// Signed hexadecimal: $12 or -$12.
void put_signed(dasm_state &d, int32_t v) {
    if (v < 0) put(d, "-$%x", (unsigned)-(int64_t)v);
    else put(d, "$%x", (unsigned)v);
}

void put_index(dasm_state &d, const char *base, uint32_t ext) {
    put(d, "(");
    put_signed(d, (int8_t)ext);
    unsigned r = (ext >> 12) & 7;
    if (ext & 0x8000) put(d, ",%s,%s.%c)", base, areg(r), (ext & 0x800) ? 'l' : 'w');
    else put(d, ",%s,d%u.%c)", base, r, (ext & 0x800) ? 'l' : 'w');
}

void put_imm(dasm_state &d, unsigned size) {
    if (size == 4) put(d, "#$%x", ext32(d));
    else if (size == 1) put(d, "#$%x", ext16(d) & 0xFF);
    else put(d, "#$%x", ext16(d));
}

// One operand in the given mode; size selects the immediate's width.
void put_ea(dasm_state &d, unsigned mode, unsigned reg, unsigned size) {
    switch (mode) {
    case m68k_m_dn: put(d, "d%u", reg); break;
    case m68k_m_an: put(d, "%s", areg(reg)); break;
    case m68k_m_ind: put(d, "(%s)", areg(reg)); break;
    case m68k_m_postinc: put(d, "(%s)+", areg(reg)); break;
    case m68k_m_predec: put(d, "-(%s)", areg(reg)); break;
    case m68k_m_disp:
        put(d, "(");
        put_signed(d, (int16_t)ext16(d));
        put(d, ",%s)", areg(reg));
        break;
    case m68k_m_index: {
        char base[4];
        std::snprintf(base, sizeof base, "%s", areg(reg));
        put_index(d, base, ext16(d));
        break;
    }
    case m68k_m_absw: put(d, "($%x).w", ext16(d)); break;
    case m68k_m_absl: put(d, "($%x).l", ext32(d)); break;
    case m68k_m_pcdisp:
        put(d, "(");
        put_signed(d, (int16_t)ext16(d));
        put(d, ",pc)");
        break;
    case m68k_m_pcindex: put_index(d, "pc", ext16(d)); break;
    case m68k_m_imm: put_imm(d, size); break;
    case m68k_m_ccr: put(d, "ccr"); break;
    case m68k_m_sr: put(d, "sr"); break;
    case m68k_m_usp: put(d, "usp"); break;
    default: break;
    }
}

char size_char(unsigned size) { return size == 1 ? 'b' : size == 2 ? 'w' : 'l'; }

const char *cond_name(unsigned cc) {
    static const char *const n[16] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                      "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
    return n[cc & 15];
}

// Register list of MOVEM: bit 0 = d0 ... bit 15 = a7 (reversed for -(An) by the caller).
void put_reglist(dasm_state &d, unsigned mask) {
    bool first = true;
    for (int i = 0; i < 16;) {
        if (!(mask & (1u << i))) {
            i++;
            continue;
        }
        int j = i;
        while (j + 1 < 16 && (mask & (1u << (j + 1))) && (j + 1) / 8 == i / 8) j++;
        auto name = [](int r) -> const char * {
            static const char *const data_names[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
            return r < 8 ? data_names[r] : areg(unsigned(r) - 8);
        };
        if (!first) put(d, "/");
        if (j == i) put(d, "%s", name(i));
        else put(d, "%s-%s", name(i), name(j));
        first = false;
        i = j + 1;
    }
}

unsigned reverse16(unsigned m) {
    unsigned r = 0;
    for (int i = 0; i < 16; i++)
        if (m & (1u << i)) r |= 1u << (15 - i);
    return r;
}

}  // namespace

unsigned interp_disassemble(char *buffer, uint32_t pc, int model) {
    (void)model;  // the 68000 is the only model
    dasm_state d{pc, buffer, 0};
    buffer[0] = 0;
    uint32_t op = ext16(d);
    const m68k_opinfo &o = m68k_decode_table()[op];
    const char *name = m68k_kind_name(o.kind);
    char sz = size_char(o.size);
    switch (o.kind) {
    case m68k_k_illegal: case m68k_k_linea: case m68k_k_linef:
        put(d, "dc.w $%x", op);
        break;
    case m68k_k_illegal_insn: case m68k_k_reset: case m68k_k_nop: case m68k_k_rte: case m68k_k_rts:
    case m68k_k_trapv: case m68k_k_rtr:
        put(d, "%s", name);
        break;
    case m68k_k_stop:
        put(d, "stop #$%x", ext16(d));
        break;
    case m68k_k_ori_ccr: case m68k_k_andi_ccr: case m68k_k_eori_ccr:
        put(d, "%s #$%x,ccr", name, ext16(d) & 0xFF);
        break;
    case m68k_k_ori_sr: case m68k_k_andi_sr: case m68k_k_eori_sr:
        put(d, "%s #$%x,sr", name, ext16(d));
        break;
    case m68k_k_btst: case m68k_k_bchg: case m68k_k_bclr: case m68k_k_bset:
        put(d, "%s ", name);
        if (o.src_mode == m68k_m_imm) put(d, "#%u,", ext16(d) & (o.dst_mode == m68k_m_dn ? 31 : 7));
        else put(d, "d%u,", o.src_reg);
        put_ea(d, o.dst_mode, o.dst_reg, 1);
        break;
    case m68k_k_movep:
        put(d, "movep.%c ", sz);
        put_ea(d, o.src_mode, o.src_reg, o.size);
        put(d, ",");
        put_ea(d, o.dst_mode, o.dst_reg, o.size);
        break;
    case m68k_k_moveq:
        put(d, "moveq #");
        put_signed(d, (int8_t)op);
        put(d, ",d%u", o.dst_reg);
        break;
    case m68k_k_move_from_sr: case m68k_k_move_to_ccr: case m68k_k_move_to_sr:
    case m68k_k_move_to_usp: case m68k_k_move_from_usp:
        put(d, "move ");
        put_ea(d, o.src_mode, o.src_reg, 2);
        put(d, ",");
        put_ea(d, o.dst_mode, o.dst_reg, 2);
        break;
    case m68k_k_nbcd: case m68k_k_tas:
        put(d, "%s ", name);
        put_ea(d, o.dst_mode, o.dst_reg, 1);
        break;
    case m68k_k_abcd: case m68k_k_sbcd:
        put(d, "%s ", name);
        put_ea(d, o.src_mode, o.src_reg, 1);
        put(d, ",");
        put_ea(d, o.dst_mode, o.dst_reg, 1);
        break;
    case m68k_k_swap: case m68k_k_unlk:
        put(d, "%s ", name);
        put_ea(d, o.dst_mode, o.dst_reg, 4);
        break;
    case m68k_k_ext:
        put(d, "ext.%c d%u", sz, o.dst_reg);
        break;
    case m68k_k_pea: case m68k_k_jmp: case m68k_k_jsr:
        put(d, "%s ", name);
        put_ea(d, o.src_mode, o.src_reg, 4);
        break;
    case m68k_k_lea: case m68k_k_chk:
        put(d, "%s ", o.kind == m68k_k_lea ? "lea" : "chk.w");
        put_ea(d, o.src_mode, o.src_reg, 2);
        put(d, ",");
        put_ea(d, o.dst_mode, o.dst_reg, 2);
        break;
    case m68k_k_movem_to_mem: {
        unsigned mask = ext16(d);
        put(d, "movem.%c ", sz);
        put_reglist(d, o.dst_mode == m68k_m_predec ? reverse16(mask) : mask);
        put(d, ",");
        put_ea(d, o.dst_mode, o.dst_reg, o.size);
        break;
    }
    case m68k_k_movem_to_reg: {
        unsigned mask = ext16(d);
        put(d, "movem.%c ", sz);
        put_ea(d, o.src_mode, o.src_reg, o.size);
        put(d, ",");
        put_reglist(d, mask);
        break;
    }
    case m68k_k_trap:
        put(d, "trap #%u", op & 15);
        break;
    case m68k_k_link:
        put(d, "link %s,#", areg(o.src_reg));
        put_signed(d, (int16_t)ext16(d));
        break;
    case m68k_k_bra: case m68k_k_bsr: case m68k_k_bcc: {
        uint32_t base = d.pc;
        int32_t disp = (op & 0xFF) ? (int8_t)op : (int16_t)ext16(d);
        const char *n = o.kind == m68k_k_bcc ? cond_name(o.cond) : "";
        put(d, "%s%s.%c $%x", o.kind == m68k_k_bcc ? "b" : name, n, (op & 0xFF) ? 's' : 'w',
            (base + (uint32_t)disp) & 0xFFFFFF);
        break;
    }
    case m68k_k_dbcc: {
        uint32_t base = d.pc;
        int32_t disp = (int16_t)ext16(d);
        put(d, "%s d%u,$%x", o.cond == 1 ? "dbra" : "db", o.src_reg, (base + (uint32_t)disp) & 0xFFFFFF);
        if (o.cond != 1) {  // insert the condition after "db"
            char tail[64];
            std::snprintf(tail, sizeof tail, "%s", d.out + 2);
            d.len = 2;
            put(d, "%s%s", cond_name(o.cond), tail);
        }
        break;
    }
    case m68k_k_scc:
        put(d, "s%s ", cond_name(o.cond));
        put_ea(d, o.dst_mode, o.dst_reg, 1);
        break;
    case m68k_k_exg:
        put(d, "exg ");
        put_ea(d, o.src_mode, o.src_reg, 4);
        put(d, ",");
        put_ea(d, o.dst_mode, o.dst_reg, 4);
        break;
    case m68k_k_mulu: case m68k_k_muls: case m68k_k_divu: case m68k_k_divs:
        put(d, "%s.w ", name);
        put_ea(d, o.src_mode, o.src_reg, 2);
        put(d, ",d%u", o.dst_reg);
        break;
    case m68k_k_asl: case m68k_k_asr: case m68k_k_lsl: case m68k_k_lsr:
    case m68k_k_roxl: case m68k_k_roxr: case m68k_k_rol: case m68k_k_ror:
        put(d, "%s.%c ", name, sz);
        if (o.src_mode == m68k_m_none) {
            put_ea(d, o.dst_mode, o.dst_reg, 2);
        } else {
            if (o.src_mode == m68k_m_quick) put(d, "#%u,", o.src_reg);
            else put(d, "d%u,", o.src_reg);
            put(d, "d%u", o.dst_reg);
        }
        break;
    case m68k_k_addq: case m68k_k_subq:
        put(d, "%s.%c #%u,", name, sz, o.src_reg);
        put_ea(d, o.dst_mode, o.dst_reg, o.size);
        break;
    default:  // sized one- and two-operand instructions
        put(d, "%s.%c ", name, sz);
        if (o.src_mode != m68k_m_none) {
            put_ea(d, o.src_mode, o.src_reg, o.size);
            if (o.dst_mode != m68k_m_none) put(d, ",");
        }
        if (o.dst_mode != m68k_m_none) put_ea(d, o.dst_mode, o.dst_reg, o.size);
        break;
    }
    return d.pc - pc;
}
