// The Z80 record over z80ex: power-on state, whole-instruction steps, the EI hold-off, the
// interrupt order and the three interrupt modes with their costs.
#include <cstring>

#include <gtest/gtest.h>

#include "sound/z80_cpu.h"
#include "sound_test_support.h"

namespace {

uint8_t flat[0x10000];
int flat_reads;

uint8_t flat_read(void *, uint16_t a)
{
    flat_reads++;
    return flat[a];
}
void flat_write(void *, uint16_t a, uint8_t v) { flat[a] = v; }

uint16_t word_at(uint16_t a) { return static_cast<uint16_t>(flat[a] | flat[(a + 1) & 0xFFFF] << 8); }

struct flat_z80 {
    z80_cpu cpu{};
    explicit flat_z80(const char *fixture)
    {
        std::memset(flat, 0, sizeof flat);
        std::vector<uint8_t> program = load_fixture(fixture);
        std::memcpy(flat, program.data(), program.size());
        z80_cpu_init(&cpu);
        cpu.read_mem = flat_read;
        cpu.write_mem = flat_write;
    }
    ~flat_z80() { z80_cpu_free(&cpu); }
    flat_z80(const flat_z80 &) = delete;
    flat_z80 &operator=(const flat_z80 &) = delete;
    uint64_t step()
    {
        uint64_t before = cpu.tstates;
        z80_cpu_step(&cpu);
        return cpu.tstates - before;
    }
};

}  // namespace

TEST(Z80Core, PowerOnStateAndOneWholeInstructionPerStep)
{
    flat_z80 z("core_power");
    EXPECT_EQ(z.cpu.pc, 0);
    EXPECT_EQ(z.cpu.a, 0xFF);
    EXPECT_EQ(z.cpu.tstates, 0u);
    EXPECT_EQ(z.cpu.read_mem, flat_read);  // installed after init, kept

    // Every step is one instruction, prefixed forms (ED, DD, FD, DD CB) included.
    struct { uint16_t pc_after; uint64_t tstates; } expected[] = {
        {0x04, 20}, {0x07, 16}, {0x08, 11}, {0x09, 10}, {0x0C, 16}, {0x10, 20}, {0x14, 20},
        {0x18, 20}, {0x1C, 20}, {0x1E, 9},  {0x21, 13}, {0x25, 20}, {0x25, 4},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(z.step(), e.tstates) << "step ending at " << e.pc_after;
        EXPECT_EQ(z.cpu.pc, e.pc_after);
    }
    EXPECT_EQ(word_at(0x9000), 0xFFFF);  // SP
    EXPECT_EQ(word_at(0x9002), 0x0000);  // HL
    EXPECT_EQ(word_at(0x9004), 0xFFFF);  // AF
    EXPECT_EQ(word_at(0x9006), 0x0000);  // BC
    EXPECT_EQ(word_at(0x9008), 0x0000);  // DE
    EXPECT_EQ(word_at(0x900A), 0x0000);  // IX
    EXPECT_EQ(word_at(0x900C), 0x0000);  // IY
    EXPECT_EQ(flat[0x900E], 0x00);       // I

    // Halted: 4 T-states a step, no fetch, PC stays.
    flat_reads = 0;
    EXPECT_EQ(z.step(), 4u);
    EXPECT_EQ(flat_reads, 0);
    EXPECT_EQ(z.cpu.pc, 0x25);

    // A second init brings back power-on, out of the halt and with the counter at 0.
    z80_cpu_init(&z.cpu);
    EXPECT_EQ(z.cpu.read_mem, nullptr);
    z.cpu.read_mem = flat_read;
    z.cpu.write_mem = flat_write;
    EXPECT_EQ(z.cpu.tstates, 0u);
    EXPECT_EQ(z.step(), 20u);
    EXPECT_EQ(z.cpu.pc, 4);
}

TEST(Z80Core, InterruptsWaitOneInstructionAfterEi)
{
    flat_z80 z("core_ei");
    z.cpu.int_line = 1;
    z.step();                 // IM 1, interrupts still off
    EXPECT_EQ(z.cpu.pc, 2);
    z.cpu.nmi_pending = 1;
    EXPECT_EQ(z.step(), 4u);  // EI: neither NMI nor INT in this step
    EXPECT_EQ(z.cpu.pc, 3);
    EXPECT_EQ(z.cpu.nmi_pending, 1);
    // After the next instruction NMI goes first; INT stays up but IFF1 is now clear.
    EXPECT_EQ(z.step(), 4u + 11u);
    EXPECT_EQ(z.cpu.pc, 0x66);
    EXPECT_EQ(z.cpu.nmi_pending, 0);
    EXPECT_EQ(z.cpu.int_line, 1);
    EXPECT_EQ(word_at(0xFFFD), 4);  // return address after the NOP
    EXPECT_EQ(z.step(), 4u);         // HALT at 0x66; INT is masked
    EXPECT_EQ(z.cpu.pc, 0x66);
}

TEST(Z80Core, IntWithoutNmiIsTakenAfterTheInstructionFollowingEi)
{
    flat_z80 z("core_ei");
    z.cpu.int_line = 1;
    z.step();
    z.step();                 // EI
    EXPECT_EQ(z.cpu.int_line, 1);
    EXPECT_EQ(z.step(), 4u + 13u);
    EXPECT_EQ(z.cpu.pc, 0x38);
    EXPECT_EQ(z.cpu.int_line, 0);   // taking the interrupt drops the line
    z.step();                       // HALT at 0x38
    z.cpu.int_line = 1;
    EXPECT_EQ(z.step(), 4u);        // IFF1 was cleared by the entry
    EXPECT_EQ(z.cpu.pc, 0x38);
}

TEST(Z80Core, InterruptModesFromHalt)
{
    struct row {
        uint8_t mode, data;
        uint16_t pc;       // after the entry
        uint64_t cost;     // entry T-states
        bool pushes;
    } rows[] = {
        {0, 0xFF, 0x0038, 11, true},   // RST 38h on the bus
        {0, 0xCF, 0x0008, 11, true},   // RST 08h
        {0, 0x00, 0x001F, 11, false},  // NOP on the bus: carries on after the HALT
        {1, 0x00, 0x0038, 13, true},
        {2, 0x10, 0x1234, 19, true},   // vector word at I * 256 + data = 0x2010
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int{r.mode} << " data " << int{r.data});
        flat_z80 z("core_modes");
        flat[0x9000] = r.mode;
        flat[0x2010] = 0x34;
        flat[0x2011] = 0x12;
        for (int i = 0; i < 30 && z.cpu.pc != 0x1E; i++) z.step();
        ASSERT_EQ(z.cpu.pc, 0x1E);
        EXPECT_EQ(z.step(), 4u);  // the HALT itself: no interrupt yet, the line is low
        z.cpu.int_data = r.data;
        z.cpu.int_line = 1;
        EXPECT_EQ(z.step(), 4u + r.cost);
        EXPECT_EQ(z.cpu.pc, r.pc);
        EXPECT_EQ(z.cpu.int_line, 0);
        if (r.pushes) {
            EXPECT_EQ(word_at(0x7FFE), 0x1F);  // the address after the HALT
        } else {
            EXPECT_EQ(word_at(0x7FFE), 0x0000);
        }
    }
}

TEST(Z80Core, NmiLeavesHaltAndPushesTheFollowingAddress)
{
    flat_z80 z("core_power");
    for (int i = 0; i < 13; i++) z.step();  // up to and into the HALT at 0x25
    z80_cpu_raise_nmi(&z.cpu);
    EXPECT_EQ(z.step(), 4u + 11u);
    EXPECT_EQ(z.cpu.pc, 0x66);
    EXPECT_EQ(word_at(0xFFFD), 0x26);
}

TEST(Z80Core, EndlessPrefixChainDoesNotHangAStep)
{
    flat_z80 z("core_ei");
    std::memset(flat, 0xDD, sizeof flat);
    z.cpu.nmi_pending = 1;
    uint64_t cost = z.step();
    EXPECT_EQ(cost, 64u * 4u);     // the step ends after a bounded run of prefixes
    EXPECT_EQ(z.cpu.nmi_pending, 1);  // and takes no interrupt in the middle of an instruction
    flat[z.cpu.pc] = 0x00;         // the chain ends in a NOP: now the NMI is taken
    EXPECT_EQ(z.step(), 4u + 11u);
    EXPECT_EQ(z.cpu.pc, 0x66);
}

namespace {

int port_calls;
uint8_t counting_in(z80_cpu *, uint8_t)
{
    port_calls++;
    return 0x12;
}
void counting_out(z80_cpu *, uint8_t, uint8_t) { port_calls++; }

}  // namespace

TEST(Z80Core, RunIsStepsUpToTheLimitOrAPortAccess)
{
    // The reference: one step at a time, with the INT line held high (interrupts stay disabled,
    // so it is never taken and the halted CPU idles).
    struct point {
        uint64_t tstates;
        uint16_t pc;
        bool port;
        uint8_t halted;
    };
    std::vector<point> steps{{0, 0, false, 0}};
    {
        flat_z80 z("core_run");
        z.cpu.port_in = counting_in;
        z.cpu.port_out = counting_out;
        z.cpu.int_line = 1;
        for (int i = 0; i < 200; i++) {
            int before = port_calls;
            z.step();
            steps.push_back({z.cpu.tstates, z.cpu.pc, port_calls != before, z.cpu.halted});
        }
    }
    ASSERT_EQ(steps[3].pc, 6);  // OUT (0x10),A
    ASSERT_TRUE(steps[3].port && steps[6].port && steps[8].port);
    ASSERT_EQ(steps[10].halted, 1);

    flat_z80 z("core_run");
    z.cpu.port_in = counting_in;
    z.cpu.port_out = counting_out;
    z.cpu.int_line = 1;
    size_t at = 0;
    int runs_ended_by_port = 0, runs_ended_halted = 0;
    for (uint64_t span : {1, 1, 30, 5, 5, 1, 100, 3, 1, 4, 50}) {
        SCOPED_TRACE(testing::Message() << "run from step " << at << " for " << span);
        uint64_t until = z.cpu.tstates + span;
        size_t end = at + 1;
        while (steps[end].tstates < until && !steps[end].port) end++;
        z80_cpu_run(&z.cpu, until);
        EXPECT_EQ(z.cpu.tstates, steps[end].tstates);
        EXPECT_EQ(z.cpu.pc, steps[end].pc);
        EXPECT_EQ(z.cpu.halted, steps[end].halted);
        EXPECT_EQ(z.cpu.port_used, steps[end].port ? 1 : 0);
        runs_ended_by_port += steps[end].port;
        runs_ended_halted += steps[end].halted;
        at = end;
    }
    EXPECT_EQ(runs_ended_by_port, 3);
    EXPECT_EQ(runs_ended_halted, 3);

    // An NMI wakes the halted CPU at the end of the run's first step, which goes on from 0x0066.
    z80_cpu_raise_nmi(&z.cpu);
    uint64_t before = z.cpu.tstates;
    z80_cpu_run(&z.cpu, before + 1);
    EXPECT_EQ(z.cpu.tstates - before, 4u + 11u);
    EXPECT_EQ(z.cpu.pc, 0x66);
    EXPECT_EQ(z.cpu.halted, 0);
}

TEST(Z80Core, ReadsComeFromTheReadPagesWhereSetAndFromTheCallbackElsewhere)
{
    flat_z80 z("core_power");
    static uint8_t page0[0x800];
    static const uint8_t *pages[32];
    std::memcpy(page0, flat, sizeof page0);
    page0[0x07] = 0x76;  // the page shows a HALT where the callback's memory has PUSH AF
    pages[0] = page0;
    z.cpu.read_pages = pages;
    flat_reads = 0;
    z.step();  // LD (0x9000),SP
    z.step();  // LD (0x9002),HL
    EXPECT_EQ(flat_reads, 0);
    EXPECT_EQ(z.cpu.pc, 0x07);
    z.step();
    EXPECT_EQ(z.cpu.halted, 1) << "the opcode came from the page";

    flat_z80 y("core_power");  // a fresh record has no pages: everything through the callback
    EXPECT_EQ(y.cpu.read_pages, nullptr);
    flat_reads = 0;
    y.step();
    EXPECT_EQ(flat_reads, 4);
}
