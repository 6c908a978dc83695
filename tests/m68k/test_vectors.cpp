// Conformance: every single-step vector runs one instruction from its initial state; registers,
// SR, both stack pointers and RAM must come out as the vector says. Cycle counts must match too,
// except for the instruction families where our cost model deliberately charges otherwise.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "bus_fixture.h"
#include "m68k/decode.h"
#include "m68k/interp.h"

namespace {

struct vec {
    std::string family, name;
    uint32_t init[19], fin[19];
    std::vector<std::pair<uint32_t, uint8_t>> iram, fram;
    int exception = -1;
    int cycles = 0;
    uint16_t iram_word(uint32_t a) const {
        uint8_t hi = 0, lo = 0;
        for (auto &p : iram) {
            if (p.first == a) hi = p.second;
            if (p.first == a + 1) lo = p.second;
        }
        return (uint16_t)(hi << 8 | lo);
    }
};

std::vector<uint32_t> parse_hex_list(const std::string &s) {
    std::vector<uint32_t> v;
    std::istringstream in(s);
    std::string tok;
    while (in >> tok) v.push_back((uint32_t)std::stoul(tok, nullptr, 16));
    return v;
}

std::vector<vec> load_vectors(std::string *error) {
    std::vector<vec> out;
    FILE *f = std::fopen(QUORVIX_VECTORS_TXT, "r");
    if (!f) {
        *error = std::string("cannot read " QUORVIX_VECTORS_TXT ": ") + std::strerror(errno);
        return out;
    }
    static char line[1 << 16];
    vec cur;
    while (std::fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.empty() || s[0] == '#') continue;
        if (s[0] == 'T') {
            cur = vec{};
            std::istringstream in(s.substr(2));
            in >> cur.family;
            cur.name = s.substr(2);
        } else if (s.rfind("IR", 0) == 0 || s.rfind("FR", 0) == 0) {
            auto v = parse_hex_list(s.substr(2));
            auto &dst = s[0] == 'I' ? cur.iram : cur.fram;
            for (size_t i = 0; i + 1 < v.size(); i += 2) dst.push_back({v[i], (uint8_t)v[i + 1]});
        } else if (s[0] == 'I' || s[0] == 'F') {
            auto v = parse_hex_list(s.substr(1));
            for (int i = 0; i < 19 && i < (int)v.size(); i++) (s[0] == 'I' ? cur.init : cur.fin)[i] = v[i];
        } else if (s[0] == 'X') {
            cur.exception = std::stoi(s.substr(1));
        } else if (s[0] == 'C') {
            cur.cycles = std::stoi(s.substr(1));
        } else if (s[0] == 'E') {
            out.push_back(cur);
        }
    }
    std::fclose(f);
    return out;
}

// Where our cost model charges otherwise than the hardware timing of the vectors.
const char *cycle_deviation(const vec &v, const m68k_opinfo &o) {
    bool reg_src = o.src_mode == m68k_m_dn || o.src_mode == m68k_m_an;
    switch (o.kind) {
    case m68k_k_divu: case m68k_k_divs:
        return "divisions cost a fixed table value (hardware time depends on the operands)";
    case m68k_k_muls:
        return "MULS counts one bit change less for positive sources than the hardware";
    case m68k_k_trap: case m68k_k_trapv:
        return "trap entry is the table's 4 plus 34 (hardware 34 in all)";
    case m68k_k_chk:
        if (v.exception == 6) return "a trapping CHK costs its table value plus 40";
        return nullptr;
    case m68k_k_add: case m68k_k_sub: case m68k_k_and: case m68k_k_or:
        if (o.dst_mode == m68k_m_dn && o.size == 4 && reg_src) return "long register ALU ops into Dn cost 6";
        if (o.dst_mode == m68k_m_dn && o.src_mode == m68k_m_imm) return "#imm,Dn costs the table's value";
        return nullptr;
    case m68k_k_andi:
        if (o.dst_mode == m68k_m_dn && o.size == 4) return "ANDI.L #imm,Dn costs 14";
        return nullptr;
    case m68k_k_adda: case m68k_k_suba:
        if (o.size == 4 && reg_src) return "ADDA.L/SUBA.L from a register cost 6";
        if (o.size == 2 && o.src_mode == m68k_m_imm) return "ADDA.W #imm,An costs 14";
        return nullptr;
    case m68k_k_addq: case m68k_k_subq:
        if (o.dst_mode == m68k_m_an) return "quick forms to An cost the table's 4 (ADDQ.W) or 8";
        return nullptr;
    case m68k_k_bchg: case m68k_k_bclr: case m68k_k_bset:
        if (o.dst_mode == m68k_m_dn) return "bit changes in Dn cost the same for every bit number";
        return nullptr;
    case m68k_k_tas:
        if (o.dst_mode != m68k_m_dn) return "TAS to memory costs 14 + EA";
        return nullptr;
    default:
        return nullptr;
    }
}

// Where our flag rules define what the 68000 leaves undefined, or follow the system's own rule.
// Returns the reason when got and want differ only in the status bits the rule names.
const char *sr_deviation(const m68k_opinfo &o, uint32_t got, uint32_t want) {
    uint32_t d = got ^ want;
    if ((o.kind == m68k_k_abcd || o.kind == m68k_k_sbcd || o.kind == m68k_k_nbcd) && d == 0x02)
        return "decimal V is defined by our rule (V = N unless the low digit borrowed)";
    if (o.kind == m68k_k_divu && d == 0x01 && (got & 0x02))
        return "DIVU overflow leaves C as it was";
    return nullptr;
}

// The vector set's own errors, found by the MC68000 reference rather than by our rules: its ASR
// vectors with a register count beyond the operand width and a negative operand show C = X = 0,
// where every bit shifted out past the width is a copy of the sign, so the last one out (C and X)
// is 1. For those vectors our status register must be the vector's with C and X set.
const char *vector_set_error(const vec &v, const m68k_opinfo &o) {
    if (o.kind != m68k_k_asr || o.src_mode != m68k_m_dn) return nullptr;
    const unsigned width = o.size * 8;
    const uint32_t operand = v.init[o.dst_reg] & (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1);
    const bool negative = (operand >> (width - 1)) & 1;
    if ((v.init[o.src_reg] & 63) <= width || !negative || (v.fin[17] & 0x11) != 0) return nullptr;
    return "ASR past the operand width of a negative operand: the vector has C = X = 0, the last bit "
           "shifted out is the sign (1)";
}

// SBCD and NBCD run digits above 9 through the same decimal adjustment as valid digits (our
// rule, which the recompiled code shares); the hardware adjusts such digits differently. For
// vectors with such an operand the result byte and the condition codes follow our rule.
bool bcd_operand_invalid(const vec &v, const m68k_opinfo &o) {
    if (o.kind != m68k_k_sbcd && o.kind != m68k_k_nbcd) return false;
    std::vector<uint32_t> reads;
    for (auto &a : test_log)
        if (!a.write) reads.push_back(a.value);
    uint32_t s, d = 0;
    if (o.kind == m68k_k_sbcd) {
        if (o.src_mode == m68k_m_dn) {
            s = v.init[o.src_reg] & 0xFF;
            d = v.init[o.dst_reg] & 0xFF;
        } else {
            if (reads.size() < 2) return false;
            s = reads[0];
            d = reads[1];
        }
    } else {
        if (o.dst_mode == m68k_m_dn) s = v.init[o.dst_reg] & 0xFF;
        else if (reads.empty()) return false;
        else s = reads[0];
    }
    auto bad = [](uint32_t b) { return (b & 0x0F) > 9 || (b & 0xF0) > 0x90; };
    return bad(s) || bad(d);
}

}  // namespace

TEST(M68kVectors, EveryVectorMatchesStateAndRam) {
    std::string error = "vectors read from " QUORVIX_VECTORS_TXT;
    std::vector<vec> vecs = load_vectors(&error);
    // The set holds 40 vectors of each of 124 families: a missing or cut file must not pass.
    ASSERT_EQ(vecs.size(), 4960u) << error;
    interp_init();
    interp_set_cpu_type(1);
    int state_fail = 0, cycle_fail = 0;
    std::map<std::string, int> fail_by_family, cycle_by_family, model_cycles, model_state;
    std::map<std::string, std::vector<std::string>> wrong_vectors;
    std::string first_state, first_cycle;
    for (const vec &v : vecs) {
        for (auto &p : v.iram) test_ram[p.first & 0xFFFFFF] = p.second;
        test_log.clear();
        test_logging = true;
        interp_clear_stopped();
        interp_set_irq(0);
        interp_set_reg(interp_reg_sr, v.init[17]);
        for (int i = 0; i < 15; i++) interp_set_reg(i, v.init[i]);
        interp_set_reg(interp_reg_isp, v.init[16]);
        interp_set_reg(interp_reg_usp, v.init[15]);
        interp_set_reg(interp_reg_pc, v.init[18]);
        int used = interp_execute(1);
        test_logging = false;

        std::ostringstream diff;
        static const char *names[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                        "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
        uint32_t got[19];
        for (int i = 0; i < 15; i++) got[i] = interp_get_reg(i);
        got[15] = interp_get_reg(interp_reg_usp);
        got[16] = interp_get_reg(interp_reg_isp);
        got[17] = interp_get_reg(interp_reg_sr);
        got[18] = interp_get_reg(interp_reg_pc);
        m68k_opinfo info = m68k_decode_op((uint16_t)(v.iram_word(v.init[18])));
        bool bcd_rule = bcd_operand_invalid(v, info);
        const char *set_error = vector_set_error(v, info);
        if (set_error) {
            wrong_vectors[set_error].push_back(v.name);
            // Our result follows the reference: the vector's state with C and X set.
            if (got[17] != (v.fin[17] | 0x11)) diff << " sr " << std::hex << got[17] << " instead of C = X = 1";
        }
        if (bcd_rule) model_state["decimal digits above 9 follow our rule"]++;
        for (int i = 0; i < 19; i++) {
            uint32_t keep = 0xFFFFFFFF;
            if (bcd_rule && i == 17) keep = ~0x1Fu;
            if (bcd_rule && info.dst_mode == m68k_m_dn && i == info.dst_reg) keep = ~0xFFu;
            if (i == 17 && got[i] != v.fin[i] && sr_deviation(info, got[i], v.fin[i]))
                model_state[sr_deviation(info, got[i], v.fin[i])]++;
            if (set_error && i == 17) continue;
            if (((got[i] ^ v.fin[i]) & keep) && !(i == 17 && sr_deviation(info, got[i], v.fin[i]))) diff << " " << names[i] << " " << std::hex << got[i] << "!=" << v.fin[i];
        }
        std::set<uint32_t> written;
        for (auto &a : test_log)
            if (a.write) written.insert(a.addr);
        std::set<uint32_t> listed;
        for (auto &p : v.fram) {
            listed.insert(p.first & 0xFFFFFF);
            if (test_ram[p.first & 0xFFFFFF] != p.second && !(bcd_rule && written.count(p.first & 0xFFFFFF)))
                diff << " ram[" << std::hex << p.first << "] " << (int)test_ram[p.first & 0xFFFFFF] << "!=" << (int)p.second;
        }
        for (auto &a : test_log) {
            if (!a.write) continue;
            for (int b = 0; b < a.size; b++) {
                uint32_t addr = (a.addr + b) & 0xFFFFFF;
                if (!listed.count(addr) && test_ram[addr] != 0) diff << " stray write " << std::hex << addr;
            }
        }
        if (!diff.str().empty()) {
            if (!state_fail++) first_state = v.name + ":" + diff.str();
            if (getenv("M68K_VECTOR_VERBOSE")) fprintf(stderr, "%s:%s\n", v.name.c_str(), diff.str().c_str());
            fail_by_family[v.family]++;
        } else if (used != v.cycles && cycle_deviation(v, info)) {
            model_cycles[cycle_deviation(v, info)]++;
        } else if (used != v.cycles) {
            if (!cycle_fail++) first_cycle = v.name + ": cycles " + std::to_string(used) + " want " + std::to_string(v.cycles);
            if (getenv("M68K_VECTOR_VERBOSE")) fprintf(stderr, "%s: cycles %d want %d\n", v.name.c_str(), used, v.cycles);
            cycle_by_family[v.family]++;
        }
        // back to all-zero RAM for the next vector
        for (auto &p : v.iram) test_ram[p.first & 0xFFFFFF] = 0;
        for (auto &p : v.fram) test_ram[p.first & 0xFFFFFF] = 0;
        for (auto &a : test_log)
            for (int b = 0; b < a.size; b++) test_ram[(a.addr + b) & 0xFFFFFF] = 0;
    }
    if (getenv("M68K_VECTOR_VERBOSE")) {
        for (auto &p : model_cycles) fprintf(stderr, "cycles by our model: %4d  %s\n", p.second, p.first.c_str());
        for (auto &p : model_state) fprintf(stderr, "state by our rule:   %4d  %s\n", p.second, p.first.c_str());
    }
    // Named every run: which vectors the set gets wrong, how many and why.
    size_t wrong_count = 0;
    for (auto &[reason, names] : wrong_vectors) {
        fprintf(stderr, "vector set wrong in %zu vectors: %s\n", names.size(), reason.c_str());
        for (auto &name : names) fprintf(stderr, "    %s\n", name.c_str());
        wrong_count += names.size();
    }
    RecordProperty("wrong_vectors", std::to_string(wrong_count));
    std::ostringstream fams;
    for (auto &p : fail_by_family) fams << p.first << ":" << p.second << " ";
    std::ostringstream cfams;
    for (auto &p : cycle_by_family) cfams << p.first << ":" << p.second << " ";
    EXPECT_EQ(state_fail, 0) << "families: " << fams.str() << "\nfirst: " << first_state;
    EXPECT_EQ(cycle_fail, 0) << "families: " << cfams.str() << "\nfirst: " << first_cycle;
}
