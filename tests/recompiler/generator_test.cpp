// The generator's own guarantees, checked on the assembled corpus and awkward-input ROMs: what
// discovery finds, the invariants of the entry table, and how routines are spread over units.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "recompiler/recomp.h"
#include "tests/scratch_dir.h"

namespace {

recomp_image system_image(const char *path) {
    recomp_image image;
    image.program.assign(0x200000, 0xFF);
    image.system.assign(0x20000, 0);
    FILE *f = fopen(path, "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
        size_t n = fread(image.system.data(), 1, image.system.size(), f);
        EXPECT_GT(n, 0x400u);
        fclose(f);
    }
    return image;
}

struct generated {
    recomp_program program;
    std::vector<recomp_routine> routines;
};

generated generate(const recomp_image &image, std::vector<uint32_t> seeds = {}, unsigned max_insns = 400) {
    generated g;
    discover(image, seeds, g.program);
    g.routines = form_routines(g.program, max_insns);
    return g;
}

bool in_region(uint32_t pc) {
    return pc <= 0x0FFFFF || (pc >= 0x200000 && pc <= 0x2FFFFF) || (pc >= 0xC00000 && pc <= 0xC1FFFF);
}

// Every invariant the execution core relies on, for any generated set.
void check_invariants(const generated &g) {
    std::map<uint32_t, const recomp_routine *> owner;
    std::map<uint32_t, const recomp_routine *> body_owner;
    for (const recomp_routine &r : g.routines) {
        ASSERT_FALSE(r.entries.empty());
        char name[32];
        snprintf(name, sizeof name, "routine_%06X", r.entries.front());
        EXPECT_EQ(r.name, name);
        for (size_t i = 0; i < r.body.size(); i++) {
            EXPECT_TRUE(body_owner.emplace(r.body[i]->pc, &r).second) << "shared instruction";
            if (i) {
                EXPECT_EQ(r.body[i - 1]->pc + r.body[i - 1]->length, r.body[i]->pc) << "bodies are contiguous";
            }
        }
        for (uint32_t pc : r.entries) {
            EXPECT_EQ(pc & 1, 0u);
            EXPECT_TRUE(in_region(pc)) << std::hex << pc;
            EXPECT_TRUE(owner.emplace(pc, &r).second) << "entry owned twice: " << std::hex << pc;
            EXPECT_EQ(body_owner.count(pc) ? body_owner[pc] : nullptr, &r) << "entry outside its routine";
            EXPECT_FALSE(g.program.insns.at(pc).untranslated) << "an entry the routine would exit from at once";
        }
        EXPECT_TRUE(std::is_sorted(r.entries.begin(), r.entries.end()));
    }
    // Constant exits and return addresses name entries, unless they are not code we translate.
    for (const recomp_routine &r : g.routines) {
        for (const recomp_insn *insn : r.body) {
            uint32_t target;
            auto is_target_code = [&](uint32_t pc) {
                auto it = g.program.insns.find(pc);
                return it != g.program.insns.end() && !it->second.untranslated;
            };
            if (insn_constant_target(*insn, &target) && is_target_code(target)) {
                EXPECT_TRUE(owner.count(target)) << "exit to a PC without a routine: " << std::hex << target;
            }
            if (insn_next_is_entry(*insn) && is_target_code(insn->pc + insn->length)) {
                EXPECT_TRUE(owner.count(insn->pc + insn->length)) << std::hex << insn->pc;
            }
        }
    }
}

TEST(Generator, CorpusDiscoveryAndInvariants) {
    generated g = generate(system_image(CORPUS_BIN));
    check_invariants(g);
    // The reset code, a subroutine reached by BSR, its return address and a loop head are found.
    EXPECT_TRUE(g.program.entries.count(0xC00400));
    EXPECT_GT(g.routines.size(), 5u);
    size_t calls = 0;
    for (auto &[pc, insn] : g.program.insns) calls += insn_is_call(insn);
    EXPECT_GT(calls, 10u);
}

TEST(Generator, AwkwardInput) {
    recomp_image image = system_image(HOSTILE_BIN);
    generated g = generate(image);
    check_invariants(g);
    // Vectors that are odd or point outside every region seed nothing.
    EXPECT_FALSE(g.program.entries.count(0xC00401));
    for (uint32_t pc : g.program.entries) EXPECT_TRUE(in_region(pc));
    // Whatever a jump lands in the middle of, no two decoded instructions overlap.
    uint32_t end = 0;
    for (auto &[pc, insn] : g.program.insns) {
        EXPECT_GE(pc, end) << std::hex << pc;
        end = pc + insn.length;
    }
    // Code that runs off the end of the system ROM stops there.
    for (auto &[pc, insn] : g.program.insns) EXPECT_LE(pc + insn.length, 0xC20000u);
}

TEST(Generator, MissSeedsAddCode) {
    recomp_image image = system_image(HOSTILE_BIN);
    generated first = generate(image);
    // A seed at an instruction after the line-A word that discovery could not get past.
    uint32_t beyond = 0;
    for (uint32_t pc = 0xC00400; pc < 0xC00500; pc += 2) {
        uint16_t w;
        if (image_read16(image, pc, &w) && w == 0xA000) beyond = pc + 2;
    }
    ASSERT_NE(beyond, 0u);
    EXPECT_FALSE(first.program.insns.count(beyond));
    generated second = generate(image, {beyond});
    check_invariants(second);
    EXPECT_TRUE(second.program.entries.count(beyond));
    EXPECT_GT(second.program.insns.size(), first.program.insns.size());
}

TEST(Generator, LongRunsAreCutIntoRoutinesThatFallThrough) {
    generated g = generate(system_image(CORPUS_BIN), {}, 8);
    check_invariants(g);
    for (const recomp_routine &r : g.routines) EXPECT_LE(r.body.size(), 9u);
}

TEST(Generator, UnitsAreAsEvenAsPossible) {
    generated g = generate(system_image(CORPUS_BIN), {}, 8);
    const scratch_dir scratch("recomp_units");
    ASSERT_FALSE(scratch.path.empty()) << "no scratch directory";
    const std::string dir = scratch.path + "/out";
    ASSERT_EQ(write_units(g.routines, dir.c_str(), 5), 0);
    size_t total = 0, smallest = SIZE_MAX, largest = 0;
    for (int u = 0; u < 5; u++) {
        std::ifstream f(dir + "/unit_0" + std::to_string(u) + ".cpp");
        std::stringstream text;
        text << f.rdbuf();
        size_t n = 0;
        for (size_t at = 0; (at = text.str().find("\nvoid routine_", at)) != std::string::npos; at++) n++;
        total += n;
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
    }
    EXPECT_EQ(total, g.routines.size());
    EXPECT_LE(largest - smallest, 1u);
    std::ifstream table(dir + "/entry_table.cpp");
    std::stringstream text;
    text << table.rdbuf();
    size_t entries = 0;
    for (const recomp_routine &r : g.routines) entries += r.entries.size();
    EXPECT_NE(text.str().find("entry_count = " + std::to_string(entries) + ";"), std::string::npos);
}

// Each routine's source record covers its body from the first instruction's opcode to the last
// instruction's final extension word, and its digest follows those bytes and no others: a byte
// changed in one routine's body changes that routine's digest alone, and the written table holds
// every record.
TEST(Generator, SourceRecordsFollowEachRoutinesOwnBytes) {
    recomp_image image = system_image(CORPUS_BIN);
    generated g = generate(image, {}, 8);
    digest_routines(image, g.routines);
    ASSERT_GT(g.routines.size(), 20u);
    for (const recomp_routine &r : g.routines) {
        EXPECT_EQ(r.source_pc, r.body.front()->pc);
        EXPECT_EQ(r.source_pc + r.source_length, r.body.back()->pc + r.body.back()->length);
    }
    // The last byte of a routine in the middle, and the first byte of the one after it.
    const size_t middle = g.routines.size() / 2;
    const recomp_routine &target = g.routines[middle];
    for (uint32_t address : {target.source_pc + target.source_length - 1, target.source_pc}) {
        SCOPED_TRACE(address);
        recomp_image changed = image;
        changed.system[address - 0xC00000] ^= 0x40;
        std::vector<recomp_routine> again = g.routines;
        digest_routines(changed, again);
        for (size_t i = 0; i < again.size(); i++)
            EXPECT_EQ(again[i].source_digest != g.routines[i].source_digest, i == middle) << g.routines[i].name;
    }

    const scratch_dir scratch("recomp_sources");
    ASSERT_FALSE(scratch.path.empty()) << "no scratch directory";
    const std::string dir = scratch.path + "/out";
    ASSERT_EQ(write_units(g.routines, dir.c_str(), 3), 0);
    std::ifstream table(dir + "/entry_table.cpp");
    std::stringstream text;
    text << table.rdbuf();
    for (const recomp_routine &r : g.routines) {
        char record[128];
        snprintf(record, sizeof record, "{%s, 0x%06Xu, 0x%Xu, 0x%016llXull},", r.name.c_str(), r.source_pc,
                 r.source_length, static_cast<unsigned long long>(r.source_digest));
        EXPECT_NE(text.str().find(record), std::string::npos) << record;
    }
    EXPECT_NE(text.str().find("routine_source_count = " + std::to_string(g.routines.size()) + ";"),
              std::string::npos);
}

TEST(Generator, NoUsableRomSetGivesAnEmptyTable) {
    recomp_image image;
    EXPECT_FALSE(image_load("/nonexistent", "/nonexistent", "vt-sys2.bin", image));
    const scratch_dir scratch("recomp_empty");
    ASSERT_FALSE(scratch.path.empty()) << "no scratch directory";
    const std::string dir = scratch.path + "/out";
    ASSERT_EQ(write_units({}, dir.c_str(), 2), 0);
    std::ifstream table(dir + "/entry_table.cpp");
    std::stringstream text;
    text << table.rdbuf();
    EXPECT_NE(text.str().find("entry_count = 0;"), std::string::npos);
    EXPECT_NE(text.str().find("routine_source_count = 0;"), std::string::npos);
}

}  // namespace
