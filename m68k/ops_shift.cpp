// Shifts, rotates and the bit instructions.
#include "m68k/core.h"

namespace {

enum { S_ASL, S_ASR, S_LSL, S_LSR, S_ROXL, S_ROXR, S_ROL, S_ROR };

// Shifts v (already cut to the size) by cnt (0-63) and sets the flags; returns the result.
template <int K, int SZ> M68K_INLINE uint32_t shift(uint32_t v, unsigned cnt) {
    constexpr unsigned W = BITS<SZ>;
    constexpr uint64_t M = MASK<SZ>;
    uint32_t r = v;
    CPU.v = 0;
    if (cnt == 0) {
        CPU.c = (K == S_ROXL || K == S_ROXR) ? CPU.x : 0;
    } else if constexpr (K == S_ASL) {
        if (cnt < W) {
            r = (uint32_t)(((uint64_t)v << cnt) & M);
            CPU.c = CPU.x = (v >> (W - cnt)) & 1;
            // V: the bits that pass through the sign position are not all equal
            uint32_t top = (uint32_t)((uint64_t)v >> (W - 1 - cnt));
            uint32_t all = (uint32_t)((2ull << cnt) - 1);
            CPU.v = top != 0 && top != all;
        } else {
            r = 0;
            CPU.c = CPU.x = cnt == W ? (v & 1) : 0;
            CPU.v = v != 0;
        }
    } else if constexpr (K == S_ASR) {
        if (cnt < W) {
            r = (uint32_t)(sext<SZ>(v) >> cnt) & (uint32_t)M;
            CPU.c = CPU.x = (v >> (cnt - 1)) & 1;
        } else {
            // Every bit becomes the sign, and every bit shifted out from the width on is a copy
            // of it, so the last one out (C and X) is the sign too.
            uint32_t sign = msb<SZ>(v);
            r = sign ? (uint32_t)M : 0;
            CPU.c = CPU.x = sign;
        }
    } else if constexpr (K == S_LSL) {
        if (cnt <= W) {
            r = (uint32_t)(((uint64_t)v << cnt) & M);
            CPU.c = CPU.x = (v >> (W - cnt)) & 1;
        } else {
            r = 0;
            CPU.c = CPU.x = 0;
        }
    } else if constexpr (K == S_LSR) {
        if (cnt <= W) {
            r = (uint32_t)((uint64_t)v >> cnt);
            CPU.c = CPU.x = (v >> (cnt - 1)) & 1;
        } else {
            r = 0;
            CPU.c = CPU.x = 0;
        }
    } else if constexpr (K == S_ROL || K == S_ROR) {
        unsigned k = cnt & (W - 1);
        if (k) {
            if constexpr (K == S_ROL) r = (uint32_t)((((uint64_t)v << k) | ((uint64_t)v >> (W - k))) & M);
            else r = (uint32_t)((((uint64_t)v >> k) | ((uint64_t)v << (W - k))) & M);
        }
        CPU.c = K == S_ROL ? (r & 1) : msb<SZ>(r);
    } else {  // ROXL, ROXR: rotate the W+1 bits of X and the operand
        unsigned k = cnt % (W + 1);
        if (k == 0) {
            CPU.c = CPU.x;
        } else {
            constexpr uint64_t M1 = (2ull << (W - 1) << 1) - 1;  // W+1 ones
            uint64_t w = (uint64_t)CPU.x << W | v;
            if constexpr (K == S_ROXL) w = ((w << k) | (w >> (W + 1 - k))) & M1;
            else w = ((w >> k) | (w << (W + 1 - k))) & M1;
            r = (uint32_t)(w & M);
            CPU.c = CPU.x = (uint32_t)(w >> W) & 1;
        }
    }
    CPU.n = msb<SZ>(r);
    CPU.z = r == 0;
    return r;
}

template <int K, int SZ> void op_shift_reg(uint32_t op) {
    unsigned cnt = (op >> 9) & 7;
    if (op & 0x20) cnt = REG[cnt] & 63;
    else if (!cnt) cnt = 8;
    CPU.remaining -= 2 * (int)cnt;
    unsigned r = op & 7;
    set_d<SZ>(r, shift<K, SZ>(REG[r] & MASK<SZ>, cnt));
}

template <int K, int DM> void op_shift_mem(uint32_t op) {
    rmw<2, DM> m;
    uint32_t v = m.read(op & 7);
    m.write(shift<K, 2>(v, 1));
}

enum { B_TST, B_CHG, B_CLR, B_SET };

// Bit number from Dn (dynamic) or from an extension word (static): modulo 32 in a data
// register, modulo 8 in a memory byte.
template <int K, int DM, bool STATIC> void op_bit(uint32_t op) {
    uint32_t bit = STATIC ? fetch16() : REG[(op >> 9) & 7];
    if constexpr (DM == m68k_m_dn) {
        bit &= 31;
        uint32_t &d = REG[op & 7];
        CPU.z = !((d >> bit) & 1);
        if constexpr (K == B_CHG) d ^= 1u << bit;
        else if constexpr (K == B_CLR) d &= ~(1u << bit);
        else if constexpr (K == B_SET) d |= 1u << bit;
    } else if constexpr (K == B_TST) {
        bit &= 7;
        CPU.z = !((ea_read<1, DM>(op & 7) >> bit) & 1);
    } else {
        bit &= 7;
        rmw<1, DM> m;
        uint32_t v = m.read(op & 7);
        CPU.z = !((v >> bit) & 1);
        if constexpr (K == B_CHG) v ^= 1u << bit;
        else if constexpr (K == B_CLR) v &= ~(1u << bit);
        else v |= 1u << bit;
        m.write(v);
    }
}

template <int K, int DM> void op_bit_dyn(uint32_t op) { op_bit<K, DM, false>(op); }
template <int K, int DM> void op_bit_static(uint32_t op) { op_bit<K, DM, true>(op); }

}  // namespace

void m68k_install_shift(const m68k_opinfo *info) {
    static const m68k_handler reg[8][3] = {
        {op_shift_reg<S_ASL, 1>, op_shift_reg<S_ASL, 2>, op_shift_reg<S_ASL, 4>},
        {op_shift_reg<S_ASR, 1>, op_shift_reg<S_ASR, 2>, op_shift_reg<S_ASR, 4>},
        {op_shift_reg<S_LSL, 1>, op_shift_reg<S_LSL, 2>, op_shift_reg<S_LSL, 4>},
        {op_shift_reg<S_LSR, 1>, op_shift_reg<S_LSR, 2>, op_shift_reg<S_LSR, 4>},
        {op_shift_reg<S_ROXL, 1>, op_shift_reg<S_ROXL, 2>, op_shift_reg<S_ROXL, 4>},
        {op_shift_reg<S_ROXR, 1>, op_shift_reg<S_ROXR, 2>, op_shift_reg<S_ROXR, 4>},
        {op_shift_reg<S_ROL, 1>, op_shift_reg<S_ROL, 2>, op_shift_reg<S_ROL, 4>},
        {op_shift_reg<S_ROR, 1>, op_shift_reg<S_ROR, 2>, op_shift_reg<S_ROR, 4>},
    };
    static const std::array<m68k_handler, 12> mem[8] = {
        M68K_TABLE(12, op_shift_mem, S_ASL), M68K_TABLE(12, op_shift_mem, S_ASR),
        M68K_TABLE(12, op_shift_mem, S_LSL), M68K_TABLE(12, op_shift_mem, S_LSR),
        M68K_TABLE(12, op_shift_mem, S_ROXL), M68K_TABLE(12, op_shift_mem, S_ROXR),
        M68K_TABLE(12, op_shift_mem, S_ROL), M68K_TABLE(12, op_shift_mem, S_ROR)};
    static const std::array<m68k_handler, 12> bits[2][4] = {
        {M68K_TABLE(12, op_bit_dyn, B_TST), M68K_TABLE(12, op_bit_dyn, B_CHG), M68K_TABLE(12, op_bit_dyn, B_CLR),
         M68K_TABLE(12, op_bit_dyn, B_SET)},
        {M68K_TABLE(12, op_bit_static, B_TST), M68K_TABLE(12, op_bit_static, B_CHG),
         M68K_TABLE(12, op_bit_static, B_CLR), M68K_TABLE(12, op_bit_static, B_SET)}};
    for (unsigned op = 0; op < 65536; op++) {
        const m68k_opinfo &o = info[op];
        int k = -1;
        switch (o.kind) {
        case m68k_k_asl: k = S_ASL; break;
        case m68k_k_asr: k = S_ASR; break;
        case m68k_k_lsl: k = S_LSL; break;
        case m68k_k_lsr: k = S_LSR; break;
        case m68k_k_roxl: k = S_ROXL; break;
        case m68k_k_roxr: k = S_ROXR; break;
        case m68k_k_rol: k = S_ROL; break;
        case m68k_k_ror: k = S_ROR; break;
        case m68k_k_btst: case m68k_k_bchg: case m68k_k_bclr: case m68k_k_bset:
            m68k_handlers[op] = bits[o.src_mode == m68k_m_imm][o.kind - m68k_k_btst][o.dst_mode];
            break;
        default: break;
        }
        if (k >= 0) {
            if (o.src_mode == m68k_m_none) m68k_handlers[op] = mem[k][o.dst_mode];
            else m68k_handlers[op] = reg[k][o.size == 1 ? 0 : o.size == 2 ? 1 : 2];
        }
    }
}
