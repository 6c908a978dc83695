// Emission: the C++ text of one routine. Each 68000 instruction becomes a block that first adds
// its cost and count, then reads its operands, operates, sets the flags and writes its results,
// so every bus access sees the time of the instruction that makes it.
//
// A routine keeps the registers, flags and counters it uses in locals (r_d0 ... r_a7, f_x ... f_c,
// cyc, ins): they live in host registers across memory accesses, which could not be assumed of
// the shared state. The counters are stored back before every slow path, the whole state before
// every call out and at every exit, so whatever outside code can see is always exact. Memory
// accesses go through the page tables inline and call a slow path only for an absent page.
#include <cstdarg>
#include <cstdio>
#include <set>

#include "recompiler/recomp.h"

namespace {

const char *const mask_text[5] = {"", "0xFFu", "0xFFFFu", "", "0xFFFFFFFFu"};
const char *const top_text[5] = {"", "7", "15", "", "31"};
const char *const bits_text[5] = {"", "8", "16", "", "32"};

// Population count written out, so the generated code calls no library routine for it.
std::string popcount(const std::string &x) {
    return "([](uint32_t p) { p = p - ((p >> 1) & 0x55555555u); p = (p & 0x33333333u) + ((p >> 2) & 0x33333333u); "
           "return (((p + (p >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24; }(" + x + "))";
}

unsigned bits_of(unsigned size) { return size * 8; }

constexpr const char *sync_counters = "cpu_cycles = cyc; cpu_instructions = ins;";

struct emitter {
    std::string out;
    std::set<uint32_t> labels;  // PCs inside the routine that are jumped to
    uint32_t low = 0, high = 0; // the routine's address range [low, high)
    const recomp_insn *insn = nullptr;
    unsigned ext_i = 0;         // next extension word of the current instruction
    unsigned temp = 0;          // counter for unique local names

    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[1024];
        va_list args;
        va_start(args, fmt);
        vsnprintf(buffer, sizeof buffer, fmt, args);
        va_end(args);
        out += "    ";
        out += buffer;
        out += '\n';
    }

    std::string name(const char *stem) { return std::string(stem) + std::to_string(temp++); }

    uint16_t next_ext() { return insn->ext[ext_i++]; }
    uint32_t next_pc() const { return insn->pc + insn->length; }
    bool inside(uint32_t pc) const { return pc >= low && pc < high && labels.count(pc); }

    // --- control ------------------------------------------------------------------------------
    void charge(unsigned cycles) { line("cyc += %u; ins += 1;", cycles); }
    void exit_to(uint32_t pc) { line("out_pc = 0x%Xu; goto leave;", pc); }
    void exit_expr(const std::string &pc) { line("out_pc = %s; goto leave;", pc.c_str()); }

    // A taken branch: inside the routine a jump (backwards through the slice-end check), else an exit.
    void branch_to(uint32_t target) {
        if (!inside(target)) return exit_to(target);
        if (target <= insn->pc) line("if (cyc >= cpu_slice_end) { out_pc = 0x%Xu; goto leave; }", target);
        line("goto L_%06X;", target);
    }

    static std::string condition(unsigned cc) {
        static const char *const t[16] = {
            "true", "false", "(!f_c && !f_z)", "(f_c || f_z)", "!f_c", "f_c", "!f_z", "f_z", "!f_v", "f_v",
            "!f_n", "f_n", "(f_n == f_v)", "(f_n != f_v)", "(!f_z && f_n == f_v)", "(f_z || f_n != f_v)"};
        return t[cc & 15];
    }

    static std::string sr_text() {
        return "uint32_t(cpu_state.t << 15 | cpu_state.s << 13 | cpu_state.mask << 8 | f_x << 4 | f_n << 3 | "
               "f_z << 2 | f_v << 1 | f_c)";
    }
    void ccr_from(const std::string &v) {
        line("f_x = uint8_t((%s) >> 4 & 1); f_n = uint8_t((%s) >> 3 & 1); f_z = uint8_t((%s) >> 2 & 1); "
             "f_v = uint8_t((%s) >> 1 & 1); f_c = uint8_t((%s) & 1);",
             v.c_str(), v.c_str(), v.c_str(), v.c_str(), v.c_str());
    }

    // --- memory -------------------------------------------------------------------------------
    std::string read_mem(const std::string &addr, unsigned size) {
        std::string v = name("v");
        if (size == 4) {
            // Both words in one present page: one host load. Otherwise two word accesses.
            std::string a = name("la"), p = name("lp");
            line("uint32_t %s;", v.c_str());
            line("{ const uint32_t %s = %s; const uint8_t *%s = read_pages[(%s >> 16) & 0xFFu];", a.c_str(),
                 addr.c_str(), p.c_str(), a.c_str());
            line("  if (__builtin_expect(%s && (%s & 0xFFFEu) <= 0xFFFCu, 1)) { uint32_t w_; __builtin_memcpy(&w_, %s + (%s & 0xFFFEu), 4); "
                 "%s = __builtin_bswap32(w_); }",
                 p.c_str(), a.c_str(), p.c_str(), a.c_str(), v.c_str());
            line("  else {");
            std::string hi = read_mem(a, 2), lo = read_mem(a + " + 2u", 2);
            line("  %s = %s << 16 | %s; } }", v.c_str(), hi.c_str(), lo.c_str());
            return v;
        }
        line("uint32_t %s;", v.c_str());
        line("{ const uint32_t a_ = %s; const uint8_t *p_ = read_pages[(a_ >> 16) & 0xFFu];", addr.c_str());
        if (size == 1)
            line("  if (__builtin_expect(p_ != nullptr, 1)) %s = p_[a_ & 0xFFFFu]; else { %s %s = bus_read8_slow(a_ & 0xFFFFFFu); } }", v.c_str(),
                 sync_counters, v.c_str());
        else
            line("  if (__builtin_expect(p_ != nullptr, 1)) { uint16_t w_; __builtin_memcpy(&w_, p_ + (a_ & 0xFFFEu), 2); %s = __builtin_bswap16(w_); } "
                 "else { %s %s = bus_read16_slow(a_ & 0xFFFFFEu); } }",
                 v.c_str(), sync_counters, v.c_str());
        return v;
    }

    // A long is two word writes, high word first unless low_first (MOVE.L and MOVEM.L to -(An)).
    void write_mem(const std::string &addr, unsigned size, const std::string &value, bool low_first = false) {
        if (size == 4) {
            std::string v = name("w");
            line("const uint32_t %s = %s;", v.c_str(), value.c_str());
            // Both words in one present page: one host store, whose order nothing can observe.
            std::string a = name("la"), p = name("lp");
            line("{ const uint32_t %s = %s; uint8_t *%s = write_pages[(%s >> 16) & 0xFFu];", a.c_str(), addr.c_str(),
                 p.c_str(), a.c_str());
            line("  if (__builtin_expect(%s && (%s & 0xFFFEu) <= 0xFFFCu, 1)) { const uint32_t x_ = __builtin_bswap32(%s); "
                 "__builtin_memcpy(%s + (%s & 0xFFFEu), &x_, 4); }",
                 p.c_str(), a.c_str(), v.c_str(), p.c_str(), a.c_str());
            line("  else {");
            if (low_first) {
                write_mem(a + " + 2u", 2, v + " & 0xFFFFu");
                write_mem(a, 2, v + " >> 16");
            } else {
                write_mem(a, 2, v + " >> 16");
                write_mem(a + " + 2u", 2, v + " & 0xFFFFu");
            }
            line("  } }");
            return;
        }
        line("{ const uint32_t a_ = %s, v_ = %s; uint8_t *p_ = write_pages[(a_ >> 16) & 0xFFu];", addr.c_str(),
             value.c_str());
        if (size == 1)
            line("  if (__builtin_expect(p_ != nullptr, 1)) p_[a_ & 0xFFFFu] = uint8_t(v_); else { %s bus_write8_slow(a_ & 0xFFFFFFu, uint8_t(v_)); } }",
                 sync_counters);
        else
            line("  if (__builtin_expect(p_ != nullptr, 1)) { const uint16_t w_ = __builtin_bswap16(uint16_t(v_)); __builtin_memcpy(p_ + (a_ & 0xFFFEu), &w_, 2); } "
                 "else { %s bus_write16_slow(a_ & 0xFFFFFEu, uint16_t(v_)); } }",
                 sync_counters);
    }

    void push32(const std::string &value) {
        std::string v = name("s");
        line("const uint32_t %s = %s;", v.c_str(), value.c_str());
        line("r_a7 -= 4;");
        write_mem("r_a7", 4, v);
    }
    std::string pop32() {
        std::string v = read_mem("r_a7", 4);
        line("r_a7 += 4;");
        return v;
    }

    // --- operands -----------------------------------------------------------------------------
    static std::string dreg(unsigned r) { return "r_d" + std::to_string(r); }
    static std::string areg(unsigned r) { return "r_a" + std::to_string(r); }
    // "(REG & MASK)", built by appending: GCC 12 at -O2 takes '"(" + temporary' for an
    // overlapping copy and warns (-Wrestrict).
    static std::string masked(const std::string &reg, const char *mask) {
        std::string text = "(";
        text.append(reg).append(" & ").append(mask).append(")");
        return text;
    }

    // Index register term of a d8(An,Xn) or d8(PC,Xn) extension word.
    static std::string index_term(uint16_t ext) {
        std::string reg = (ext & 0x8000) ? areg((ext >> 12) & 7) : dreg((ext >> 12) & 7);
        if (ext & 0x0800) return reg;
        return "uint32_t(int32_t(int16_t(" + reg + ")))";
    }

    // Emits the address computation of a memory operand (with its register side effects) and
    // returns the name of the variable holding it.
    std::string address(unsigned mode, unsigned reg, unsigned size) {
        std::string v = name("ea");
        const unsigned step = (size == 1 && reg == 7) ? 2 : size;  // byte pushes keep A7 even
        const std::string a = areg(reg);
        switch (mode) {
        case m68k_m_ind: line("const uint32_t %s = %s;", v.c_str(), a.c_str()); break;
        case m68k_m_postinc: line("const uint32_t %s = %s; %s += %u;", v.c_str(), a.c_str(), a.c_str(), step); break;
        case m68k_m_predec: line("%s -= %u; const uint32_t %s = %s;", a.c_str(), step, v.c_str(), a.c_str()); break;
        case m68k_m_disp:
            line("const uint32_t %s = %s + 0x%Xu;", v.c_str(), a.c_str(), uint32_t(int32_t(int16_t(next_ext()))));
            break;
        case m68k_m_index: {
            uint16_t e = next_ext();
            line("const uint32_t %s = %s + 0x%Xu + %s;", v.c_str(), a.c_str(), uint32_t(int32_t(int8_t(e))),
                 index_term(e).c_str());
            break;
        }
        case m68k_m_absw:
            line("const uint32_t %s = 0x%Xu;", v.c_str(), uint32_t(int32_t(int16_t(next_ext()))));
            break;
        case m68k_m_absl: {
            uint32_t hi = next_ext();
            line("const uint32_t %s = 0x%Xu;", v.c_str(), hi << 16 | next_ext());
            break;
        }
        case m68k_m_pcdisp: {
            uint32_t base = insn->pc + 2 + 2 * ext_i;
            line("const uint32_t %s = 0x%Xu;", v.c_str(), base + uint32_t(int32_t(int16_t(next_ext()))));
            break;
        }
        case m68k_m_pcindex: {
            uint32_t base = insn->pc + 2 + 2 * ext_i;
            uint16_t e = next_ext();
            line("const uint32_t %s = 0x%Xu + %s;", v.c_str(), base + uint32_t(int32_t(int8_t(e))),
                 index_term(e).c_str());
            break;
        }
        default: line("const uint32_t %s = 0;", v.c_str()); break;
        }
        return v;
    }

    uint32_t immediate(unsigned size) {
        uint32_t v = next_ext();
        if (size == 4) return v << 16 | next_ext();
        return size == 1 ? (v & 0xFF) : v;
    }

    static bool is_memory(unsigned mode) { return mode >= m68k_m_ind && mode <= m68k_m_pcindex; }

    // Reads a source operand of the given size, zero-extended; returns a variable or constant.
    std::string read(unsigned mode, unsigned reg, unsigned size) {
        switch (mode) {
        case m68k_m_dn: return masked(dreg(reg), mask_text[size]);
        case m68k_m_an: return masked(areg(reg), mask_text[size]);
        case m68k_m_imm: {
            char t[32];
            snprintf(t, sizeof t, "0x%Xu", immediate(size));
            return t;
        }
        case m68k_m_quick: return std::to_string(insn->info.src_reg) + "u";
        default: return read_mem(address(mode, reg, size), size);
        }
    }

    void set_dreg(unsigned reg, unsigned size, const std::string &value) {
        if (size == 4) line("%s = %s;", dreg(reg).c_str(), value.c_str());
        else
            line("%s = (%s & ~%s) | ((%s) & %s);", dreg(reg).c_str(), dreg(reg).c_str(), mask_text[size],
                 value.c_str(), mask_text[size]);
    }

    // A destination operand that is read, changed and written back at one address.
    struct place {
        unsigned mode, reg, size;
        std::string addr;  // memory operands
    };
    place locate(unsigned mode, unsigned reg, unsigned size) {
        place p{mode, reg, size, ""};
        if (is_memory(mode)) p.addr = address(mode, reg, size);
        return p;
    }
    std::string fetch(const place &p) {
        if (p.mode == m68k_m_dn) return masked(dreg(p.reg), mask_text[p.size]);
        if (p.mode == m68k_m_an) return areg(p.reg);
        return read_mem(p.addr, p.size);
    }
    void put(const place &p, const std::string &value) {
        if (p.mode == m68k_m_dn) set_dreg(p.reg, p.size, value);
        else if (p.mode == m68k_m_an) line("%s = %s;", areg(p.reg).c_str(), value.c_str());
        else write_mem(p.addr, p.size, "(" + value + ") & " + mask_text[p.size]);
    }

    // --- flags --------------------------------------------------------------------------------
    void flags_logic(const std::string &r, unsigned size) {
        line("f_n = uint8_t((%s) >> %s & 1); f_z = uint8_t(((%s) & %s) == 0); f_v = 0; f_c = 0;", r.c_str(),
             top_text[size], r.c_str(), mask_text[size]);
    }

    // Add, subtract and compare with the 68000's flags; returns the sized result's name.
    std::string arith(const char *op, unsigned size, const std::string &src, const std::string &dst) {
        const char *m = mask_text[size], *top = top_text[size];
        std::string s = name("s"), d = name("d"), r = name("r");
        line("const uint32_t %s = (%s) & %s, %s = (%s) & %s;", s.c_str(), src.c_str(), m, d.c_str(), dst.c_str(), m);
        if (op[0] == 'a') {
            line("const uint32_t %s = (%s + %s) & %s;", r.c_str(), d.c_str(), s.c_str(), m);
            line("f_c = f_x = uint8_t((uint64_t(%s) + %s) >> %s & 1); f_v = uint8_t(((%s ^ %s) & (%s ^ %s)) >> %s & 1);",
                 d.c_str(), s.c_str(), bits_text[size], s.c_str(), r.c_str(), d.c_str(), r.c_str(), top);
        } else {
            line("const uint32_t %s = (%s - %s) & %s;", r.c_str(), d.c_str(), s.c_str(), m);
            if (op[0] == 's') line("f_x = uint8_t(%s < %s);", d.c_str(), s.c_str());
            line("f_c = uint8_t(%s < %s); f_v = uint8_t(((%s ^ %s) & (%s ^ %s)) >> %s & 1);", d.c_str(), s.c_str(),
                 s.c_str(), d.c_str(), d.c_str(), r.c_str(), top);
        }
        line("f_n = uint8_t(%s >> %s & 1); f_z = uint8_t(%s == 0);", r.c_str(), top, r.c_str());
        return r;
    }

    // ADDX and SUBX: X joins the operation and Z is only ever cleared.
    std::string extended(bool sub, unsigned size, const std::string &src, const std::string &dst) {
        const char *m = mask_text[size], *top = top_text[size];
        std::string s = name("s"), d = name("d"), r = name("r");
        line("const uint32_t %s = (%s) & %s, %s = (%s) & %s;", s.c_str(), src.c_str(), m, d.c_str(), dst.c_str(), m);
        if (!sub) {
            line("const uint64_t u_%s = uint64_t(%s) + %s + f_x; const uint32_t %s = uint32_t(u_%s) & %s;", r.c_str(),
                 d.c_str(), s.c_str(), r.c_str(), r.c_str(), m);
            line("f_c = f_x = uint8_t(u_%s >> %s & 1); f_v = uint8_t(((%s ^ %s) & (%s ^ %s)) >> %s & 1);", r.c_str(),
                 bits_text[size], s.c_str(), r.c_str(), d.c_str(), r.c_str(), top);
        } else {
            line("const uint32_t %s = (%s - %s - f_x) & %s;", r.c_str(), d.c_str(), s.c_str(), m);
            line("f_c = f_x = uint8_t(uint64_t(%s) + f_x > %s); f_v = uint8_t(((%s ^ %s) & (%s ^ %s)) >> %s & 1);",
                 s.c_str(), d.c_str(), s.c_str(), d.c_str(), d.c_str(), r.c_str(), top);
        }
        line("f_n = uint8_t(%s >> %s & 1); if (%s) f_z = 0;", r.c_str(), top, r.c_str());
        return r;
    }

    // ABCD and SBCD, digits above 9 included.
    std::string decimal(bool sub, const std::string &src, const std::string &dst) {
        std::string s = name("s"), d = name("d"), r = name("r"), low = name("low"), w = name("w");
        line("const uint32_t %s = (%s) & 0xFFu, %s = (%s) & 0xFFu;", s.c_str(), src.c_str(), d.c_str(), dst.c_str());
        if (!sub) {
            line("uint32_t %s = (%s & 0x0Fu) + (%s & 0x0Fu) + f_x; const uint32_t %s = ~%s;", low.c_str(), s.c_str(),
                 d.c_str(), w.c_str(), low.c_str());
            line("if (%s > 9) %s += 6;", low.c_str(), low.c_str());
            line("uint32_t %s = (%s & 0xF0u) + (%s & 0xF0u) + %s;", r.c_str(), s.c_str(), d.c_str(), low.c_str());
            line("if (%s > 0x99u) { f_c = f_x = 1; %s -= 0xA0u; } else { f_c = f_x = 0; }", r.c_str(), r.c_str());
            line("f_v = uint8_t((%s & %s) >> 7 & 1); f_n = uint8_t(%s >> 7 & 1); %s &= 0xFFu;", w.c_str(), r.c_str(),
                 r.c_str(), r.c_str());
        } else {
            line("uint32_t %s = (%s & 0x0Fu) - (%s & 0x0Fu) - f_x; const uint32_t %s = ~%s;", low.c_str(), d.c_str(),
                 s.c_str(), w.c_str(), low.c_str());
            line("if (%s > 9) %s -= 6;", low.c_str(), low.c_str());
            line("uint32_t %s = %s + (%s & 0xF0u) - (%s & 0xF0u);", r.c_str(), low.c_str(), d.c_str(), s.c_str());
            line("if (%s > 0x99u) { f_c = f_x = 1; %s += 0xA0u; } else { f_c = f_x = 0; }", r.c_str(), r.c_str());
            line("%s &= 0xFFu; f_v = uint8_t((%s & %s) >> 7 & 1); f_n = uint8_t(%s >> 7 & 1);", r.c_str(), w.c_str(),
                 r.c_str(), r.c_str());
        }
        line("if (%s) f_z = 0;", r.c_str());
        return r;
    }

    // Calls out read the shared state: store everything back first.
    void sync_all() { out += "    SYNC_STATE\n"; }
    void exception(unsigned vector, uint32_t return_pc) {
        sync_all();
        line("cpu_exception(%u, 0x%Xu); return;", vector, return_pc);
    }
    void set_sr_and_exit(const std::string &value, uint32_t next) {
        std::string v = name("sr");
        line("const uint32_t %s = %s;", v.c_str(), value.c_str());
        sync_all();
        line("cpu_state.pc = 0x%Xu; cpu_set_sr(uint16_t(%s)); return;", next, v.c_str());
    }

    // --- the instruction kinds ----------------------------------------------------------------
    void emit_insn();
    void emit_alu_two(unsigned kind, unsigned size, const std::string &s, const place &d);
    void emit_shift(unsigned kind, unsigned size, const place &d, const std::string &count);
    void emit_movem();
    void emit_mul_div();
};

// ADD, SUB, CMP, OR, AND, EOR into a place.
void emitter::emit_alu_two(unsigned kind, unsigned size, const std::string &s, const place &d) {
    std::string dv = fetch(d);
    switch (kind) {
    case m68k_k_add: case m68k_k_addi: case m68k_k_addq:
        return put(d, arith("add", size, s, dv));
    case m68k_k_sub: case m68k_k_subi: case m68k_k_subq:
        return put(d, arith("sub", size, s, dv));
    case m68k_k_cmp: case m68k_k_cmpi: case m68k_k_cmpm:
        arith("cmp", size, s, dv);
        return;
    default: {
        const char *op = (kind == m68k_k_or || kind == m68k_k_ori) ? "|" : (kind == m68k_k_and || kind == m68k_k_andi) ? "&" : "^";
        std::string r = name("r");
        line("const uint32_t %s = (%s %s %s) & %s;", r.c_str(), dv.c_str(), op, s.c_str(), mask_text[size]);
        flags_logic(r, size);
        return put(d, r);
    }
    }
}

// Register shifts and rotates by a count expression (0-63), memory shifts by 1.
void emitter::emit_shift(unsigned kind, unsigned size, const place &d, const std::string &count) {
    const unsigned w = bits_of(size);
    std::string v = name("v"), c = name("c"), r = name("r");
    line("const uint32_t %s = %s; const uint32_t %s = %s; uint32_t %s = %s; f_v = 0;", v.c_str(), fetch(d).c_str(),
         c.c_str(), count.c_str(), r.c_str(), v.c_str());
    const char *m = mask_text[size];
    const char *top = top_text[size];
    switch (kind) {
    case m68k_k_asl:
        line("if (%s == 0) f_c = 0;", c.c_str());
        line("else if (%s < %u) { const uint32_t t = uint32_t(uint64_t(%s) >> (%u - %s)); "
             "const uint32_t all = uint32_t((2ull << %s) - 1);",
             c.c_str(), w, v.c_str(), w - 1, c.c_str(), c.c_str());
        line("  f_c = f_x = uint8_t(%s >> (%u - %s) & 1); f_v = t != 0 && t != all; "
             "%s = uint32_t((uint64_t(%s) << %s) & %s); }",
             v.c_str(), w, c.c_str(), r.c_str(), v.c_str(), c.c_str(), m);
        line("else { f_c = f_x = %s == %u ? uint8_t(%s & 1) : 0; f_v = %s != 0; %s = 0; }", c.c_str(), w, v.c_str(),
             v.c_str(), r.c_str());
        break;
    case m68k_k_asr:
        line("if (%s == 0) f_c = 0;", c.c_str());
        line("else if (%s < %u) { f_c = f_x = uint8_t(%s >> (%s - 1) & 1); "
             "%s = uint32_t(int64_t(int32_t(%s << %u)) >> (%u + %s)) & %s; }",
             c.c_str(), w, v.c_str(), c.c_str(), r.c_str(), v.c_str(), 32 - w, 32 - w, c.c_str(), m);
        // From the width on every bit, the result's and the last one shifted out, is the sign.
        line("else { const uint8_t s = uint8_t(%s >> %s & 1); f_c = f_x = s; %s = s ? %s : 0; }", v.c_str(), top,
             r.c_str(), m);
        break;
    case m68k_k_lsl: case m68k_k_lsr:
        line("if (%s == 0) f_c = 0;", c.c_str());
        if (kind == m68k_k_lsl)
            line("else if (%s <= %u) { f_c = f_x = uint8_t(%s >> (%u - %s) & 1); "
                 "%s = uint32_t((uint64_t(%s) << %s) & %s); }",
                 c.c_str(), w, v.c_str(), w, c.c_str(), r.c_str(), v.c_str(), c.c_str(), m);
        else
            line("else if (%s <= %u) { f_c = f_x = uint8_t(%s >> (%s - 1) & 1); %s = uint32_t(uint64_t(%s) >> %s); }",
                 c.c_str(), w, v.c_str(), c.c_str(), r.c_str(), v.c_str(), c.c_str());
        line("else { f_c = f_x = 0; %s = 0; }", r.c_str());
        break;
    case m68k_k_rol: case m68k_k_ror: {
        std::string k = name("k");
        line("const uint32_t %s = %s & %u;", k.c_str(), c.c_str(), w - 1);
        if (kind == m68k_k_rol)
            line("if (%s) %s = uint32_t(((uint64_t(%s) << %s) | (uint64_t(%s) >> (%u - %s))) & %s);", k.c_str(),
                 r.c_str(), v.c_str(), k.c_str(), v.c_str(), w, k.c_str(), m);
        else
            line("if (%s) %s = uint32_t(((uint64_t(%s) >> %s) | (uint64_t(%s) << (%u - %s))) & %s);", k.c_str(),
                 r.c_str(), v.c_str(), k.c_str(), v.c_str(), w, k.c_str(), m);
        if (kind == m68k_k_rol) line("f_c = %s ? uint8_t(%s & 1) : 0;", c.c_str(), r.c_str());
        else line("f_c = %s ? uint8_t(%s >> %s & 1) : 0;", c.c_str(), r.c_str(), top);
        break;
    }
    default: {  // ROXL, ROXR through X: X and the operand make w + 1 bits
        std::string k = name("k");
        line("const uint32_t %s = %s %% %u;", k.c_str(), c.c_str(), w + 1);
        line("if (%s == 0) f_c = f_x;", k.c_str());
        line("else { const uint64_t m1 = (2ull << %u) - 1; uint64_t x_ = uint64_t(f_x) << %u | %s;", w, w, v.c_str());
        if (kind == m68k_k_roxl) line("  x_ = ((x_ << %s) | (x_ >> (%u - %s))) & m1;", k.c_str(), w + 1, k.c_str());
        else line("  x_ = ((x_ >> %s) | (x_ << (%u - %s))) & m1;", k.c_str(), w + 1, k.c_str());
        line("  %s = uint32_t(x_ & %s); f_c = f_x = uint8_t(x_ >> %u & 1); }", r.c_str(), m, w);
        break;
    }
    }
    line("f_n = uint8_t(%s >> %s & 1); f_z = %s == 0;", r.c_str(), top, r.c_str());
    put(d, r);
}

void emitter::emit_movem() {
    const m68k_opinfo &o = insn->info;
    const bool to_mem = o.kind == m68k_k_movem_to_mem;
    const unsigned size = o.size;
    const uint16_t list = next_ext();
    unsigned count = __builtin_popcount(list);
    charge(o.cycles + count * (size == 4 ? 8 : 4));
    if (to_mem && o.dst_mode == m68k_m_predec) {
        // Bit 0 of the mask is A7 here; an address register in the list is stored as it was.
        std::string a = name("a");
        line("uint32_t %s = %s;", a.c_str(), areg(o.dst_reg).c_str());
        std::string first = name("keep");
        line("const uint32_t %s = %s;", first.c_str(), areg(o.dst_reg).c_str());
        for (int i = 0; i < 16; i++) {
            if (!(list & (1u << i))) continue;
            unsigned reg = 15 - i;
            std::string value = reg < 8 ? dreg(reg) : reg - 8 == o.dst_reg ? first : areg(reg - 8);
            line("%s -= %u;", a.c_str(), size);
            write_mem(a, size, size == 4 ? value : value + " & 0xFFFFu", true);
        }
        line("%s = %s;", areg(o.dst_reg).c_str(), a.c_str());
        return;
    }
    if (to_mem) {
        std::string a = address(o.dst_mode, o.dst_reg, 2), cursor = name("a");
        line("uint32_t %s = %s;", cursor.c_str(), a.c_str());
        for (int i = 0; i < 16; i++) {
            if (!(list & (1u << i))) continue;
            std::string value = i < 8 ? dreg(i) : areg(i - 8);
            write_mem(cursor, size, size == 4 ? value : value + " & 0xFFFFu");
            line("%s += %u;", cursor.c_str(), size);
        }
        return;
    }
    std::string a = name("a");
    if (o.src_mode == m68k_m_postinc) line("uint32_t %s = %s;", a.c_str(), areg(o.src_reg).c_str());
    else line("uint32_t %s = %s;", a.c_str(), address(o.src_mode, o.src_reg, 2).c_str());
    for (int i = 0; i < 16; i++) {
        if (!(list & (1u << i))) continue;
        std::string target = i < 8 ? dreg(i) : areg(i - 8);
        std::string v = read_mem(a, size);
        if (size == 4) line("%s = %s;", target.c_str(), v.c_str());
        else line("%s = uint32_t(int32_t(int16_t(%s)));", target.c_str(), v.c_str());
        line("%s += %u;", a.c_str(), size);
    }
    if (o.src_mode == m68k_m_postinc) line("%s = %s;", areg(o.src_reg).c_str(), a.c_str());
}

void emitter::emit_mul_div() {
    const m68k_opinfo &o = insn->info;
    charge(o.cycles);
    std::string s = read(o.src_mode, o.src_reg, 2);
    const std::string d = dreg(o.dst_reg);
    switch (o.kind) {
    case m68k_k_mulu:
        line("cyc += 2 * %s;", popcount(s).c_str());
        line("%s = (%s & 0xFFFFu) * %s;", d.c_str(), d.c_str(), s.c_str());
        flags_logic(d, 4);
        break;
    case m68k_k_muls: {
        // 2 cycles per change between neighbouring bits of the sign-extended source, counted
        // from bit 0 (with a 0 below it) up to the highest set bit.
        std::string sv = name("s");
        line("const uint32_t %s = uint32_t(int32_t(int16_t(%s)));", sv.c_str(), s.c_str());
        line("if (%s) { const uint32_t top = 31 - __builtin_clz(%s); "
             "const uint32_t keep = top == 31 ? 0xFFFFFFFFu : (2u << top) - 1; "
             "cyc += 2 * %s; }",
             sv.c_str(), sv.c_str(), popcount("(" + sv + " ^ (" + sv + " << 1)) & keep").c_str());
        line("%s = uint32_t(int32_t(int16_t(%s)) * int32_t(%s));", d.c_str(), d.c_str(), sv.c_str());
        flags_logic(d, 4);
        break;
    }
    default:
        break;
    }
    if (o.kind == m68k_k_mulu || o.kind == m68k_k_muls) return;
    if (s == "0x0u") return exception(5, next_pc());  // a constant zero divisor always traps
    switch (o.kind) {
    case m68k_k_divu: {
        // An overflow sets V alone; the register, N, Z and C keep their values.
        std::string v = name("s");
        line("const uint32_t %s = (%s) & 0xFFFFu;", v.c_str(), s.c_str());
        line("if (!%s) {", v.c_str());
        exception(5, next_pc());
        line("}");
        line("{ const uint32_t q = %s / %s, rem = %s %% %s;", d.c_str(), v.c_str(), d.c_str(), v.c_str());
        line("  if (q > 0xFFFFu) f_v = 1;");
        line("  else { %s = rem << 16 | q; f_n = uint8_t(q >> 15 & 1); f_z = q == 0; f_v = 0; f_c = 0; } }", d.c_str());
        break;
    }
    default: {  // DIVS: an overflow sets V, clears C and leaves N and Z
        std::string sv = name("s");
        line("const int32_t %s = int16_t(%s);", sv.c_str(), s.c_str());
        line("if (!%s) {", sv.c_str());
        exception(5, next_pc());
        line("}");
        line("{ const int64_t n = int32_t(%s); const int64_t q = n / %s, rem = n %% %s;", d.c_str(), sv.c_str(),
             sv.c_str());
        line("  if (q < -32768 || q > 32767) { f_v = 1; f_c = 0; }");
        line("  else { %s = (uint32_t(rem) & 0xFFFFu) << 16 | (uint32_t(q) & 0xFFFFu); f_n = uint8_t(uint32_t(q) >> 15 & 1); "
             "f_z = (q & 0xFFFF) == 0; f_v = 0; f_c = 0; } }",
             d.c_str());
        break;
    }
    }
}

void emitter::emit_insn() {
    const m68k_opinfo &o = insn->info;
    const unsigned size = o.size;
    ext_i = 0;
    if (insn->untranslated) return exit_to(insn->pc);  // the interpreter runs it
    switch (o.kind) {
    case m68k_k_illegal: case m68k_k_illegal_insn:
        charge(o.cycles);
        return exception(4, insn->pc);
    case m68k_k_linea:
        charge(o.cycles);
        return exception(10, insn->pc);
    case m68k_k_linef:
        charge(o.cycles);
        return exception(11, insn->pc);

    case m68k_k_ori: case m68k_k_andi: case m68k_k_eori: case m68k_k_addi: case m68k_k_subi: case m68k_k_cmpi: {
        charge(o.cycles);
        char s[32];
        snprintf(s, sizeof s, "0x%Xu", immediate(size));
        place d = locate(o.dst_mode, o.dst_reg, size);
        return emit_alu_two(o.kind, size, s, d);
    }
    case m68k_k_ori_ccr: case m68k_k_andi_ccr: case m68k_k_eori_ccr: {
        charge(o.cycles);
        const char *op = o.kind == m68k_k_ori_ccr ? "|" : o.kind == m68k_k_andi_ccr ? "&" : "^";
        std::string v = name("ccr");
        line("const uint32_t %s = (%s & 0x1Fu) %s 0x%Xu;", v.c_str(), sr_text().c_str(), op, next_ext() & 0xFFu);
        ccr_from(v);
        return;
    }
    case m68k_k_ori_sr: case m68k_k_andi_sr: case m68k_k_eori_sr: {
        charge(o.cycles);
        const char *op = o.kind == m68k_k_ori_sr ? "|" : o.kind == m68k_k_andi_sr ? "&" : "^";
        char v[64];
        snprintf(v, sizeof v, " %s 0x%Xu", op, next_ext());
        const std::string sr = sr_text();  // a named operand: see masked()
        return set_sr_and_exit("(" + sr + v + ") & 0xFFFFu", next_pc());
    }
    case m68k_k_btst: case m68k_k_bchg: case m68k_k_bclr: case m68k_k_bset: {
        charge(o.cycles);
        std::string bit = name("b");
        const bool reg = o.dst_mode == m68k_m_dn;
        if (o.src_mode == m68k_m_imm) line("const uint32_t %s = 0x%Xu;", bit.c_str(), next_ext() & (reg ? 31u : 7u));
        else line("const uint32_t %s = %s & %uu;", bit.c_str(), dreg(o.src_reg).c_str(), reg ? 31u : 7u);
        place d = locate(o.dst_mode, o.dst_reg, reg ? 4 : 1);
        std::string v = name("v");
        line("const uint32_t %s = %s;", v.c_str(), fetch(d).c_str());
        line("f_z = uint8_t(!((%s >> %s) & 1));", v.c_str(), bit.c_str());
        if (o.kind == m68k_k_btst) return;
        const char *change = o.kind == m68k_k_bchg ? "^" : o.kind == m68k_k_bclr ? "& ~" : "|";
        put(d, "(" + v + " " + change + "(1u << " + bit + "))");
        return;
    }
    case m68k_k_movep: {
        charge(o.cycles);
        const bool to_reg = o.dst_mode == m68k_m_dn;
        const unsigned an = to_reg ? o.src_reg : o.dst_reg, dn = to_reg ? o.dst_reg : o.src_reg;
        std::string a = address(m68k_m_disp, an, size);
        const std::string d = dreg(dn);
        const unsigned n = size;  // bytes, at every other address
        if (to_reg) {
            std::string value = size == 2 ? "(" + d + " & 0xFFFF0000u)" : "0u";
            for (unsigned i = 0; i < n; i++) {
                std::string b = read_mem(a + " + " + std::to_string(2 * i) + "u", 1);
                value = "(" + value + " | " + b + " << " + std::to_string(8 * (n - 1 - i)) + ")";
            }
            line("%s = %s;", d.c_str(), value.c_str());
        } else {
            for (unsigned i = 0; i < n; i++)
                write_mem(a + " + " + std::to_string(2 * i) + "u", 1,
                          "(" + d + " >> " + std::to_string(8 * (n - 1 - i)) + ") & 0xFFu");
        }
        return;
    }
    case m68k_k_move: {
        charge(o.cycles);
        std::string v = read(o.src_mode, o.src_reg, size);
        flags_logic(v, size);
        if (o.dst_mode == m68k_m_dn) return set_dreg(o.dst_reg, size, v);
        std::string a = address(o.dst_mode, o.dst_reg, size);
        write_mem(a, size, v, size == 4 && o.dst_mode == m68k_m_predec);  // low word first to -(An)
        return;
    }
    case m68k_k_movea: {
        charge(o.cycles);
        std::string v = read(o.src_mode, o.src_reg, size);
        if (size == 2) line("%s = uint32_t(int32_t(int16_t(%s)));", areg(o.dst_reg).c_str(), v.c_str());
        else line("%s = %s;", areg(o.dst_reg).c_str(), v.c_str());
        return;
    }
    case m68k_k_moveq: {
        charge(o.cycles);
        uint32_t v = uint32_t(int32_t(int8_t(insn->op & 0xFF)));
        line("%s = 0x%Xu; f_n = %u; f_z = %u; f_v = 0; f_c = 0;", dreg(o.dst_reg).c_str(), v, v >> 31,
             v == 0 ? 1u : 0u);
        return;
    }
    case m68k_k_move_from_sr: {
        charge(o.cycles);
        place d = locate(o.dst_mode, o.dst_reg, 2);
        put(d, sr_text());
        return;
    }
    case m68k_k_move_to_ccr: {
        charge(o.cycles);
        ccr_from(read(o.src_mode, o.src_reg, 2));
        return;
    }
    case m68k_k_move_to_sr: {
        charge(o.cycles);
        return set_sr_and_exit(read(o.src_mode, o.src_reg, 2), next_pc());
    }
    case m68k_k_move_to_usp:
        charge(o.cycles);
        line("if (cpu_state.s) cpu_state.other_sp = %s; else r_a7 = %s;", areg(o.src_reg).c_str(),
             areg(o.src_reg).c_str());
        return;
    case m68k_k_negx: case m68k_k_neg: case m68k_k_not: case m68k_k_nbcd: case m68k_k_tas: {
        charge(o.cycles);
        place d = locate(o.dst_mode, o.dst_reg, size);
        std::string v = fetch(d);
        if (o.kind == m68k_k_neg) return put(d, arith("sub", size, v, "0u"));
        if (o.kind == m68k_k_negx) return put(d, extended(true, size, v, "0u"));
        if (o.kind == m68k_k_nbcd) return put(d, decimal(true, v, "0u"));
        std::string r = name("r");
        if (o.kind == m68k_k_not) {
            line("const uint32_t %s = ~%s & %s;", r.c_str(), v.c_str(), mask_text[size]);
            flags_logic(r, size);
        } else {  // TAS
            flags_logic(v, 1);
            line("const uint32_t %s = %s | 0x80u;", r.c_str(), v.c_str());
        }
        put(d, r);
        return;
    }
    case m68k_k_clr: {
        charge(o.cycles);
        place d = locate(o.dst_mode, o.dst_reg, size);
        put(d, "0u");
        line("f_n = 0; f_z = 1; f_v = 0; f_c = 0;");
        return;
    }
    case m68k_k_tst:
        charge(o.cycles);
        flags_logic(read(o.dst_mode, o.dst_reg, size), size);
        return;
    case m68k_k_swap: {
        charge(o.cycles);
        const std::string d = dreg(o.dst_reg);
        line("%s = %s >> 16 | %s << 16;", d.c_str(), d.c_str(), d.c_str());
        flags_logic(d, 4);
        return;
    }
    case m68k_k_ext: {
        charge(o.cycles);
        const std::string d = dreg(o.dst_reg);
        if (size == 4) {
            line("%s = uint32_t(int32_t(int16_t(%s)));", d.c_str(), d.c_str());
            flags_logic(d, 4);
        } else {
            std::string r = name("r");
            line("const uint32_t %s = uint32_t(int32_t(int8_t(%s))) & 0xFFFFu;", r.c_str(), d.c_str());
            set_dreg(o.dst_reg, 2, r);
            flags_logic(r, 2);
        }
        return;
    }
    case m68k_k_pea:
        charge(o.cycles);
        push32(address(o.src_mode, o.src_reg, 4));
        return;
    case m68k_k_lea: {
        charge(o.cycles);
        std::string a = address(o.src_mode, o.src_reg, 4);
        line("%s = %s;", areg(o.dst_reg).c_str(), a.c_str());
        return;
    }
    case m68k_k_chk: {
        charge(o.cycles);
        std::string bound = read(o.src_mode, o.src_reg, 2);
        line("{ const int32_t v_ = int16_t(%s), bound_ = int16_t(%s);", dreg(o.dst_reg).c_str(), bound.c_str());
        line("  f_z = v_ == 0; f_v = 0; f_c = 0;");
        line("  if (v_ < 0 || v_ > bound_) { f_n = v_ < 0;");
        exception(6, next_pc());
        line("} }");
        return;
    }
    case m68k_k_movem_to_mem: case m68k_k_movem_to_reg:
        return emit_movem();
    case m68k_k_link: {
        charge(o.cycles);
        // LINK A7 stores the stack pointer as it is after the decrement.
        line("r_a7 -= 4;");
        write_mem("r_a7", 4, areg(o.src_reg));
        line("%s = r_a7; r_a7 += 0x%Xu;", areg(o.src_reg).c_str(), uint32_t(int32_t(int16_t(next_ext()))));
        return;
    }
    case m68k_k_unlk: {
        charge(o.cycles);
        line("r_a7 = %s;", areg(o.dst_reg).c_str());
        std::string v = pop32();
        line("%s = %s;", areg(o.dst_reg).c_str(), v.c_str());
        return;
    }
    case m68k_k_nop:
        return charge(o.cycles);
    case m68k_k_stop: {
        // The CPU stops with the new status register at the next instruction; the executor idles
        // until an interrupt that the new mask admits.
        charge(o.cycles);
        char v[16];
        snprintf(v, sizeof v, "0x%Xu", next_ext());
        sync_all();
        line("cpu_state.stopped = 1; cpu_state.pc = 0x%Xu; cpu_set_sr(uint16_t(%s)); return;", next_pc(), v);
        return;
    }
    case m68k_k_rte: {
        charge(o.cycles);
        std::string sr = read_mem("r_a7", 2);
        line("r_a7 += 2;");
        std::string pc = pop32();
        sync_all();
        line("cpu_state.pc = %s; cpu_set_sr(uint16_t(%s)); return;", pc.c_str(), sr.c_str());
        return;
    }
    case m68k_k_rts: {
        charge(o.cycles);
        return exit_expr(pop32());
    }
    case m68k_k_trapv:
        charge(o.cycles);
        line("if (f_v) {");
        exception(7, next_pc());
        line("}");
        return;
    case m68k_k_jsr: case m68k_k_jmp: {
        charge(o.cycles);
        uint32_t target;
        if (insn_constant_target(*insn, &target)) {
            if (o.kind == m68k_k_jsr) push32(std::to_string(next_pc()) + "u");
            return exit_to(target);
        }
        std::string a = address(o.src_mode, o.src_reg, 4);
        if (o.kind == m68k_k_jsr) push32(std::to_string(next_pc()) + "u");
        return exit_expr(a);
    }
    case m68k_k_addq: case m68k_k_subq: {
        charge(o.cycles);
        const uint32_t q = o.src_reg;
        if (o.dst_mode == m68k_m_an) {
            line("%s %s= %uu;", areg(o.dst_reg).c_str(), o.kind == m68k_k_addq ? "+" : "-", q);
            return;
        }
        place d = locate(o.dst_mode, o.dst_reg, size);
        return emit_alu_two(o.kind, size, std::to_string(q) + "u", d);
    }
    case m68k_k_scc: {
        charge(o.cycles);
        place d = locate(o.dst_mode, o.dst_reg, 1);
        put(d, condition(o.cond) + std::string(" ? 0xFFu : 0u"));
        return;
    }
    case m68k_k_dbcc: {
        uint32_t target;
        insn_constant_target(*insn, &target);
        const std::string d = dreg(o.src_reg);
        line("ins += 1;");
        line("if (%s) cyc += 12;", condition(o.cond).c_str());
        line("else { const uint32_t low_ = (%s - 1) & 0xFFFFu; %s = (%s & 0xFFFF0000u) | low_;", d.c_str(), d.c_str(),
             d.c_str());
        line("  if (low_ == 0xFFFFu) cyc += 14;");
        line("  else { cyc += 10;");
        branch_to(target);
        line("  } }");
        return;
    }
    case m68k_k_bra: {
        uint32_t target;
        insn_constant_target(*insn, &target);
        charge(o.cycles);
        return branch_to(target);
    }
    case m68k_k_bsr: {
        uint32_t target;
        insn_constant_target(*insn, &target);
        charge(o.cycles);
        push32(std::to_string(next_pc()) + "u");
        return exit_to(target);
    }
    case m68k_k_bcc: {
        uint32_t target;
        insn_constant_target(*insn, &target);
        const bool word = (insn->op & 0xFF) == 0;
        line("if (%s) {", condition(o.cond).c_str());
        charge(o.cycles);
        branch_to(target);
        line("}");
        charge(word ? o.cycles + 2 : o.cycles - 2);
        return;
    }
    case m68k_k_or: case m68k_k_and: case m68k_k_eor: case m68k_k_add: case m68k_k_sub: case m68k_k_cmp: {
        charge(o.cycles);
        std::string s = read(o.src_mode, o.src_reg, size);
        place d = locate(o.dst_mode, o.dst_reg, size);
        return emit_alu_two(o.kind, size, s, d);
    }
    case m68k_k_adda: case m68k_k_suba: case m68k_k_cmpa: {
        charge(o.cycles);
        std::string s = read(o.src_mode, o.src_reg, size);
        if (size == 2) s = "uint32_t(int32_t(int16_t(" + s + ")))";
        const std::string a = areg(o.dst_reg);
        if (o.kind == m68k_k_cmpa) arith("cmp", 4, s, a);
        else line("%s %s= %s;", a.c_str(), o.kind == m68k_k_adda ? "+" : "-", s.c_str());
        return;
    }
    case m68k_k_cmpm: {
        charge(o.cycles);
        std::string s = read(m68k_m_postinc, o.src_reg, size);
        place d = locate(m68k_m_postinc, o.dst_reg, size);
        return emit_alu_two(o.kind, size, s, d);
    }
    case m68k_k_addx: case m68k_k_subx: case m68k_k_abcd: case m68k_k_sbcd: {
        charge(o.cycles);
        std::string s = read(o.src_mode, o.src_reg, size);
        place d = locate(o.dst_mode, o.dst_reg, size);
        std::string v = fetch(d);
        if (o.kind == m68k_k_abcd || o.kind == m68k_k_sbcd) return put(d, decimal(o.kind == m68k_k_sbcd, s, v));
        return put(d, extended(o.kind == m68k_k_subx, size, s, v));
    }
    case m68k_k_mulu: case m68k_k_muls: case m68k_k_divu: case m68k_k_divs:
        return emit_mul_div();
    case m68k_k_exg: {
        charge(o.cycles);
        std::string x = o.cond == 1 ? areg(o.src_reg) : dreg(o.src_reg);
        std::string y = o.cond == 0 ? dreg(o.dst_reg) : areg(o.dst_reg);
        line("{ const uint32_t t_ = %s; %s = %s; %s = t_; }", x.c_str(), x.c_str(), y.c_str(), y.c_str());
        return;
    }
    case m68k_k_asl: case m68k_k_asr: case m68k_k_lsl: case m68k_k_lsr:
    case m68k_k_roxl: case m68k_k_roxr: case m68k_k_rol: case m68k_k_ror: {
        if (o.src_mode == m68k_m_none) {  // memory: one position
            charge(o.cycles);
            place d = locate(o.dst_mode, o.dst_reg, 2);
            return emit_shift(o.kind, 2, d, "1u");
        }
        std::string count;
        if (o.src_mode == m68k_m_quick) {
            charge(o.cycles + 2 * o.src_reg);
            count = std::to_string(o.src_reg) + "u";
        } else {
            count = name("n");
            line("const uint32_t %s = %s & 63u;", count.c_str(), dreg(o.src_reg).c_str());
            line("cyc += %u + 2 * %s; ins += 1;", o.cycles, count.c_str());
        }
        place d{m68k_m_dn, o.dst_reg, size, ""};
        return emit_shift(o.kind, size, d, count);
    }
    default:
        // Nothing else exists on the 68000; a word we cannot place runs in the interpreter.
        return exit_to(insn->pc);
    }
}

}  // namespace

std::string emit_routine(const recomp_routine &routine) {
    emitter e;
    e.low = routine.body.front()->pc;
    e.high = routine.body.back()->pc + routine.body.back()->length;
    std::set<uint32_t> starts;
    for (const recomp_insn *insn : routine.body) starts.insert(insn->pc);
    for (uint32_t pc : routine.entries) e.labels.insert(pc);
    for (const recomp_insn *insn : routine.body) {
        uint32_t target;
        if (insn_constant_target(*insn, &target) && starts.count(target) && insn->info.kind != m68k_k_jmp &&
            !insn_is_call(*insn))
            e.labels.insert(target);
    }

    for (const recomp_insn *insn : routine.body) {
        if (e.labels.count(insn->pc)) {
            char label[32];
            snprintf(label, sizeof label, "L_%06X:\n", insn->pc);
            e.out += label;
        }
        e.insn = insn;
        e.out += "  {\n";
        e.emit_insn();
        e.out += "  }\n";
    }
    // Falling off the end continues at the next routine's entry.
    const recomp_insn *last = routine.body.back();
    if (!insn_ends_flow(*last)) e.exit_to(last->pc + last->length);

    // Only the registers and flags the body names are loaded, and only those it assigns are stored.
    auto assigned = [&](const std::string &local) {
        for (const char *op : {" = ", " += ", " -= ", " &= ", " |= ", " ^= "})
            if (e.out.find(local + op) != std::string::npos) return true;
        return false;
    };
    std::string load = "    int64_t cyc = cpu_cycles; uint64_t ins = cpu_instructions; uint32_t out_pc = 0;\n";
    std::string store = "cpu_cycles = cyc; cpu_instructions = ins;";
    auto add = [&](const std::string &type, const std::string &local, const std::string &shared) {
        if (e.out.find(local) == std::string::npos) return;
        load += "    " + type + " " + local + " = " + shared + ";\n";
        if (assigned(local)) store += " " + shared + " = " + local + ";";
    };
    for (char flag : std::string("xnzvc")) add("uint8_t", std::string("f_") + flag, std::string("cpu_state.") + flag);
    for (int kind = 0; kind < 2; kind++)
        for (int r = 0; r < 8; r++)
            add("uint32_t", std::string(kind ? "r_a" : "r_d") + char('0' + r),
                std::string(kind ? "cpu_state.a[" : "cpu_state.d[") + char('0' + r) + "]");
    std::string body;
    size_t at = 0;
    for (size_t hit; (hit = e.out.find("    SYNC_STATE\n", at)) != std::string::npos; at = hit + 15) {
        body.append(e.out, at, hit - at);
        body += "    " + store + "\n";
    }
    body.append(e.out, at, std::string::npos);

    std::string text = "void " + routine.name + "() {\n";
    text += "    const uint32_t entry_pc = cpu_state.pc;\n" + load;
    text += "    switch (entry_pc) {\n";
    char line[96];
    for (uint32_t pc : routine.entries) {
        snprintf(line, sizeof line, "    case 0x%Xu: goto L_%06X;\n", pc, pc);
        text += line;
    }
    text += "    default: bad_entry_fatal(entry_pc); return;\n    }\n";
    text += body;
    text += "leave:\n    " + store + "\n    cpu_state.pc = out_pc;\n}\n";
    return text;
}
