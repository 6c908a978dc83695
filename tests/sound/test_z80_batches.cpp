// z80_cpu_run is z80_cpu_step repeated with the caller's INT bit set before every step, up to the
// limit or a port access. Two records run the same program under the same schedule of runs (INT
// level, NMI, limit): one through z80_cpu_run, one a step at a time. After every run all registers
// of the core, the counter, the halt and interrupt state and the memory must agree, and so must
// every port access (the step it came from, the counter, port, value, PC, A and B).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include "sound/z80_cpu.h"
#include "sound_test_support.h"

namespace {

struct port_access {
    uint64_t step_tstates, tstates;
    uint16_t pc;
    uint8_t port, value, is_out, a, b;
    bool operator==(const port_access &) const = default;
};

struct machine {
    uint8_t memory[0x10000];
    std::vector<port_access> accesses;
    z80_cpu cpu{};
    machine() = default;
    ~machine() { z80_cpu_free(&cpu); }
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;
};

uint8_t machine_read(void *user, uint16_t a) { return static_cast<machine *>(user)->memory[a]; }
void machine_write(void *user, uint16_t a, uint8_t v) { static_cast<machine *>(user)->memory[a] = v; }

// What a port reads depends on the port and on the step's time, so a step that ran at another
// time also reads something else and the difference spreads.
uint8_t machine_in(z80_cpu *cpu, uint8_t port)
{
    uint64_t h = (cpu->step_tstates + 1) * 0x9E3779B97F4A7C15ull ^ port * 0xC2B2AE3D27D4EB4Full;
    auto value = static_cast<uint8_t>(h >> 56);
    static_cast<machine *>(cpu->userdata)
        ->accesses.push_back({cpu->step_tstates, cpu->tstates, cpu->pc, port, value, 0, cpu->a, cpu->b});
    return value;
}

void machine_out(z80_cpu *cpu, uint8_t port, uint8_t value)
{
    static_cast<machine *>(cpu->userdata)
        ->accesses.push_back({cpu->step_tstates, cpu->tstates, cpu->pc, port, value, 1, cpu->a, cpu->b});
}

std::unique_ptr<machine> make_machine(const std::vector<uint8_t> &image, uint8_t int_data)
{
    auto m = std::make_unique<machine>();
    std::memset(m->memory, 0, sizeof m->memory);
    std::memcpy(m->memory, image.data(), std::min(image.size(), sizeof m->memory));
    z80_cpu_init(&m->cpu);
    m->cpu.read_mem = machine_read;
    m->cpu.write_mem = machine_write;
    m->cpu.port_in = machine_in;
    m->cpu.port_out = machine_out;
    m->cpu.userdata = m.get();
    m->cpu.int_data = int_data;
    return m;
}

constexpr Z80_REG_T all_registers[] = {regAF,  regBC,  regDE, regHL, regAF_, regBC_, regDE_, regHL_, regIX,
                                       regIY,  regPC,  regSP, regI,  regR,   regR7,  regIM,  regIFF1, regIFF2};
const char *const register_names[] = {"AF", "BC", "DE", "HL", "AF'", "BC'", "DE'", "HL'", "IX",
                                      "IY", "PC", "SP", "I",  "R",   "R7",  "IM",  "IFF1", "IFF2"};

// Every difference between the two machines, empty when they agree.
std::string differences(const machine &run, const machine &stepped)
{
    std::string out;
    auto field = [&out](const char *name, uint64_t x, uint64_t y) {
        if (x != y) out += std::string(name) + " " + std::to_string(x) + " vs " + std::to_string(y) + "; ";
    };
    auto *rc = static_cast<Z80EX_CONTEXT *>(run.cpu.core);
    auto *sc = static_cast<Z80EX_CONTEXT *>(stepped.cpu.core);
    for (size_t i = 0; i < std::size(all_registers); i++)
        field(register_names[i], z80ex_get_reg(rc, all_registers[i]), z80ex_get_reg(sc, all_registers[i]));
    field("core halt", z80ex_doing_halt(rc), z80ex_doing_halt(sc));
    field("core int possible", z80ex_int_possible(rc), z80ex_int_possible(sc));
    field("core nmi possible", z80ex_nmi_possible(rc), z80ex_nmi_possible(sc));
    field("tstates", run.cpu.tstates, stepped.cpu.tstates);
    field("step_tstates", run.cpu.step_tstates, stepped.cpu.step_tstates);
    field("pc", run.cpu.pc, stepped.cpu.pc);
    field("a", run.cpu.a, stepped.cpu.a);
    field("b", run.cpu.b, stepped.cpu.b);
    field("halted", run.cpu.halted, stepped.cpu.halted);
    field("int_line", run.cpu.int_line, stepped.cpu.int_line);
    field("nmi_pending", run.cpu.nmi_pending, stepped.cpu.nmi_pending);
    field("port accesses", run.accesses.size(), stepped.accesses.size());
    for (size_t i = 0; i < std::min(run.accesses.size(), stepped.accesses.size()); i++) {
        const port_access &x = run.accesses[i], &y = stepped.accesses[i];
        if (x == y) continue;
        out += "port access " + std::to_string(i) + ": ";
        field("step_tstates", x.step_tstates, y.step_tstates);
        field("tstates", x.tstates, y.tstates);
        field("port", x.port, y.port);
        field("value", x.value, y.value);
        field("out", x.is_out, y.is_out);
        field("pc", x.pc, y.pc);
        field("a", x.a, y.a);
        field("b", x.b, y.b);
        break;
    }
    if (std::memcmp(run.memory, stepped.memory, sizeof run.memory) != 0) out += "memory differs; ";
    return out;
}

// What the schedules made the machines do, counted on the stepped side: the test shows it ran the
// cases it is about.
struct coverage {
    int programs_compared = 0;
    int int_entries[3] = {};
    int nmi_entries = 0;
    int runs_with_several_int_entries = 0;
    int halted_steps = 0;
    int runs_ended_by_port = 0;
    int capped_prefix_steps = 0;
};

// The reference for one run: single steps, the INT bit set before each, until the limit (after at
// least one step) or a step that called a port callback. Returns whether it ended on a port access.
bool run_by_steps(machine &m, uint64_t until, uint8_t level, coverage &seen)
{
    auto *ctx = static_cast<Z80EX_CONTEXT *>(m.cpu.core);
    bool port = false;
    int int_entries = 0;
    do {
        m.cpu.int_line = level;
        uint8_t nmi_before = m.cpu.nmi_pending;
        uint16_t pc_before = m.cpu.pc;
        uint64_t tstates_before = m.cpu.tstates;
        size_t accesses_before = m.accesses.size();
        seen.halted_steps += m.cpu.halted;
        z80_cpu_step(&m.cpu);
        port = m.accesses.size() != accesses_before;
        if (nmi_before && !m.cpu.nmi_pending) {
            seen.nmi_entries++;
        } else if (level && !m.cpu.int_line) {
            seen.int_entries[z80ex_get_reg(ctx, regIM) % 3]++;
            int_entries++;
        }
        if (m.cpu.tstates - tstates_before == 64 * 4 && static_cast<uint16_t>(m.cpu.pc - pc_before) == 64)
            seen.capped_prefix_steps++;
    } while (m.cpu.tstates < until && !port);
    seen.runs_ended_by_port += port;
    seen.runs_with_several_int_entries += int_entries > 1;
    return port;
}

// Runs one program on both machines under a schedule drawn from seed; stops at the first run after
// which they differ.
void compare_program(const std::vector<uint8_t> &image, uint32_t seed, int runs, coverage &seen,
                     const std::string &name)
{
    std::mt19937 rng(seed);
    auto draw = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    uint8_t int_data = draw(4) == 0 ? static_cast<uint8_t>(draw(256)) : draw(2) ? 0xFF : 0x00;
    std::unique_ptr<machine> batched = make_machine(image, int_data);
    std::unique_ptr<machine> stepped = make_machine(image, int_data);
    for (int i = 0; i < runs; i++) {
        uint32_t kind = draw(20);
        uint64_t span = kind == 0 ? 0 : kind < 6 ? 1 + draw(8) : kind < 14 ? 9 + draw(100) : 100 + draw(2000);
        uint8_t level = draw(4) != 0;
        if (draw(25) == 0) {
            z80_cpu_raise_nmi(&batched->cpu);
            z80_cpu_raise_nmi(&stepped->cpu);
        }
        uint64_t until = stepped->cpu.tstates + span;
        bool port = run_by_steps(*stepped, until, level, seen);
        batched->cpu.int_line = level;
        z80_cpu_run(&batched->cpu, until);
        std::string diff = differences(*batched, *stepped);
        if (batched->cpu.port_used != port) diff += "run ended on a port access " + std::to_string(batched->cpu.port_used) + " vs " + std::to_string(port);
        if (!diff.empty()) {
            ADD_FAILURE() << name << ", seed " << seed << ", run " << i << " (limit +" << span << ", INT "
                          << int{level} << "): batch vs steps: " << diff;
            return;
        }
    }
    seen.programs_compared++;
}

// A random program over the whole address space, so that every jump, call, RST and interrupt
// vector lands in code: mostly ordinary instructions, with interrupt control (EI, DI, HALT, the
// modes, RETI, RETN), port accesses, short loops, prefixed forms and some raw bytes.
std::vector<uint8_t> random_program(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto byte = [&rng]() { return static_cast<uint8_t>(rng()); };
    std::vector<uint8_t> p;
    p.reserve(0x10000 + 8);
    while (p.size() < 0x10000) {
        uint32_t pick = rng() % 100;
        if (pick < 10) {
            p.push_back(0xFB);  // EI
        } else if (pick < 13) {
            p.push_back(0xF3);  // DI
        } else if (pick < 15) {
            p.push_back(0x76);  // HALT
        } else if (pick < 18) {
            static const uint8_t modes[] = {0x46, 0x56, 0x5E};
            p.insert(p.end(), {0xED, modes[rng() % 3]});
        } else if (pick < 21) {
            static const uint8_t returns[] = {0x4D, 0x45};
            if (rng() % 3 == 0) {
                p.push_back(0xC9);
            } else {
                p.insert(p.end(), {0xED, returns[rng() % 2]});
            }
        } else if (pick < 24) {
            p.insert(p.end(), {static_cast<uint8_t>(rng() % 2 ? 0xD3 : 0xDB), byte()});  // OUT (n),A / IN A,(n)
        } else if (pick < 27) {
            p.insert(p.end(), {0xED, static_cast<uint8_t>(0x40 | (rng() % 8) << 3 | rng() % 2)});
        } else if (pick < 28) {
            static const uint8_t block_io[] = {0xA2, 0xA3, 0xAA, 0xAB, 0xB2, 0xB3, 0xBA, 0xBB};
            p.insert(p.end(), {0xED, block_io[rng() % 8]});
        } else if (pick < 33) {
            static const uint8_t jumps[] = {0x18, 0x10, 0x20, 0x28, 0x30, 0x38};
            p.insert(p.end(), {jumps[rng() % 6], static_cast<uint8_t>(-static_cast<int>(rng() % 12) - 2)});
        } else if (pick < 35) {
            p.insert(p.end(), {static_cast<uint8_t>(rng() % 2 ? 0xCD : 0xC3), byte(), byte()});  // CALL / JP
        } else if (pick < 37) {
            p.push_back(static_cast<uint8_t>(0xC7 | (rng() % 8) << 3));  // RST
        } else if (pick < 42) {
            p.insert(p.end(), {static_cast<uint8_t>(rng() % 2 ? 0xDD : 0xFD), byte(), byte(), byte()});
        } else if (pick < 43) {
            p.insert(p.end(), rng() % 70, static_cast<uint8_t>(rng() % 2 ? 0xDD : 0xFD));  // a prefix chain
        } else if (pick < 45) {
            p.insert(p.end(), {0xED, 0x47});  // LD I,A
        } else if (pick < 50) {
            p.push_back(byte());
        } else if (pick < 60) {
            p.insert(p.end(), {static_cast<uint8_t>(0x06 | (rng() % 8) << 3), byte()});  // LD r,n
        } else if (pick < 65) {
            p.insert(p.end(), {static_cast<uint8_t>(0x01 | (rng() % 4) << 4), byte(), byte()});  // LD rr,nn
        } else if (pick < 70) {
            p.push_back(static_cast<uint8_t>(0xC1 | (rng() % 2) << 2 | (rng() % 4) << 4));  // PUSH / POP
        } else if (pick < 85) {
            p.push_back(static_cast<uint8_t>(0x80 + rng() % 64));  // ALU
        } else {
            p.push_back(static_cast<uint8_t>(0x40 + rng() % 64));  // LD r,r' (and HALT)
        }
    }
    p.resize(0x10000);
    return p;
}

}  // namespace

TEST(Z80Batches, RunEqualsSingleStepsOnRandomProgramsAndFixtures)
{
    coverage seen;
    int programs = 0;

    // Random programs, each under its own schedule.
    for (uint32_t seed = 1; seed <= 160; seed++, programs++)
        compare_program(random_program(seed), 1000 + seed, 60, seen, "random program " + std::to_string(seed));

    // The fixtures: real interrupt handlers, HALT loops, EI/DI, NMI and the three modes, with the
    // byte a fixture picks its variant from patched where it has one.
    struct fixture {
        const char *name;
        uint16_t patch_at;  // 0: nothing to patch
        uint8_t patch;
    } fixtures[] = {
        {"timer_level", 0, 0}, {"halt_irq", 0, 0}, {"timer_irq", 0, 0},   {"core_ei", 0, 0},
        {"core_modes", 0x9000, 0}, {"core_modes", 0x9000, 1}, {"core_modes", 0x9000, 2},
        {"core_run", 0, 0},    {"core_power", 0, 0}, {"nmi", 0, 0},      {"poll", 0, 0},
    };
    uint32_t seed = 5000;
    for (const fixture &f : fixtures) {
        std::vector<uint8_t> image = load_fixture(f.name);
        if (f.patch_at) {
            image.resize(0x10000, 0);
            image[f.patch_at] = f.patch;
        }
        for (int schedule = 0; schedule < 4; schedule++, programs++, seed++)
            compare_program(image, seed, 200, seen, std::string(f.name) + " " + std::to_string(f.patch));
    }
    // timer_level in mode 2, its vector at 0x1000 read with the data byte 0.
    {
        std::vector<uint8_t> image = load_fixture("timer_level");
        image.back() = 2;
        for (int schedule = 0; schedule < 4; schedule++, programs++, seed++)
            compare_program(image, seed, 200, seen, "timer_level 2");
    }

    EXPECT_EQ(seen.programs_compared, programs) << "every program ran its whole schedule alike";
    // The schedules reached what batches could get wrong.
    for (int mode = 0; mode < 3; mode++) EXPECT_GT(seen.int_entries[mode], 100) << "mode " << mode;
    EXPECT_GT(seen.runs_with_several_int_entries, 100);
    EXPECT_GT(seen.nmi_entries, 50);
    EXPECT_GT(seen.halted_steps, 1000);
    EXPECT_GT(seen.runs_ended_by_port, 1000);
    EXPECT_GT(seen.capped_prefix_steps, 0);
    std::printf("programs %d, INT entries %d/%d/%d (modes 0/1/2), runs with several %d, NMI entries %d, "
                "halted steps %d, runs ended by a port %d, capped prefix steps %d\n",
                seen.programs_compared, seen.int_entries[0], seen.int_entries[1], seen.int_entries[2],
                seen.runs_with_several_int_entries, seen.nmi_entries, seen.halted_steps,
                seen.runs_ended_by_port, seen.capped_prefix_steps);
}
