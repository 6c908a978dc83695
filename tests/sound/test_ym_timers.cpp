// The YM2610 timers kept by the sound side, the register mirror behind ports 4-7, the Z80's
// interrupt level and the catch-up's boundaries.
#include <gtest/gtest.h>

#include "sound/audio.h"
#include "sound_test_support.h"

namespace {

void reg_a(uint8_t reg, uint8_t v)
{
    ym_port_write(4, reg);
    ym_port_write(5, v);
}

uint8_t in(uint8_t port) { return z80_port_in(&sound_cpu, port); }

void boot_idle() { boot_sound(nullptr, 0, nullptr); }

}  // namespace

TEST(YmTimers, TimerAExpiresOnItsGridAndRaisesTheLevelUntilCleared)
{
    boot_idle();
    EXPECT_EQ(ym_timer_a_period(), 73728);
    EXPECT_EQ(ym_timer_b_period(), 294912);
    z80_clock = 1000;
    reg_a(0x24, 0xFF);
    reg_a(0x25, 0x03);
    reg_a(0x27, 0x05);  // run A, interrupt A
    EXPECT_EQ(ym_block.timer_a_deadline, 1072);
    EXPECT_EQ(ym_block.timer_b_deadline, no_deadline);

    z80_clock = 1071;
    EXPECT_EQ(in(4), 0);
    EXPECT_EQ(ym_int_level(), 0);
    z80_clock = 1072;
    EXPECT_EQ(in(0x14), 1);  // port 0x14 repeats port 4
    EXPECT_EQ(ym_int_level(), 1);
    EXPECT_EQ(ym_block.timer_a_deadline, 1144);

    // A late update fires every expiry that passed and stays on the grid.
    z80_clock = 1072 + 72 * 10 + 5;
    ym_timers_update();
    EXPECT_EQ(ym_block.timer_a_deadline, 1072 + 72 * 11);

    // Bit 4 clears the flag; the running timer keeps its deadline.
    reg_a(0x27, 0x15);
    EXPECT_EQ(in(4), 0);
    EXPECT_EQ(ym_int_level(), 0);
    EXPECT_EQ(ym_block.timer_a_deadline, 1072 + 72 * 11);
    EXPECT_EQ(ym_block.timer_control, 0x15);
}

TEST(YmTimers, ControlWrites)
{
    boot_idle();
    z80_clock = 500;
    reg_a(0x26, 0xFF);  // B: 1,152
    reg_a(0x27, 0x03);
    EXPECT_EQ(ym_block.timer_a_deadline, 500 + 73728);
    EXPECT_EQ(ym_block.timer_b_deadline, 500 + 1152);

    // Writing the run bits again restarts nothing.
    z80_clock = 900;
    reg_a(0x27, 0x03);
    EXPECT_EQ(ym_block.timer_a_deadline, 500 + 73728);
    EXPECT_EQ(ym_block.timer_b_deadline, 500 + 1152);

    // Flags are set whatever the enables say; only the level is gated.
    z80_clock = 500 + 1152;
    EXPECT_EQ(in(4), 2);
    EXPECT_EQ(ym_int_level(), 0);
    reg_a(0x27, 0x0B);  // enable B's interrupt: the level rises at once
    EXPECT_EQ(ym_int_level(), 1);

    // A new period for B takes effect from the next expiry on.
    reg_a(0x26, 0xFE);  // 2,304
    z80_clock = 500 + 2 * 1152;
    ym_timers_update();
    EXPECT_EQ(ym_block.timer_b_deadline, 500 + 2 * 1152 + 2304);

    // Stopping both keeps the flags.
    reg_a(0x27, 0x00);
    EXPECT_EQ(ym_block.timer_a_deadline, no_deadline);
    EXPECT_EQ(ym_block.timer_b_deadline, no_deadline);
    z80_clock = 1'000'000;
    EXPECT_EQ(in(4), 2);
    reg_a(0x27, 0x20);
    EXPECT_EQ(in(4), 0);
}

TEST(YmTimers, MirrorAndParts)
{
    boot_idle();
    reg_a(0x30, 0x9C);
    EXPECT_EQ(in(5), 0x9C);  // port 5 reads the part-A register at the part-A address
    // Register 0x27 written through part B lands in the B mirror and starts nothing.
    ym_port_write(6, 0x27);
    ym_port_write(7, 0x03);
    EXPECT_EQ(ym_block.register_mirror[1][0x27], 0x03);
    EXPECT_EQ(ym_block.register_mirror[0][0x27], 0x00);
    EXPECT_EQ(ym_block.timer_a_deadline, no_deadline);
    EXPECT_EQ(ym_block.timer_b_deadline, no_deadline);
    EXPECT_EQ(ym_block.address_latch[0], 0x30);
    EXPECT_EQ(ym_block.address_latch[1], 0x27);
    EXPECT_EQ(in(5), 0x9C);
}

TEST(YmTimers, TimerInterruptDrivesTheZ80)
{
    struct row {
        uint8_t control;
        bool interrupts;
    } rows[] = {{0x05, true}, {0x01, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(int{r.control});
        std::vector<uint8_t> program = load_fixture("timer_irq");
        size_t control_at = program.size() - 1;
        program[control_at] = r.control;
        program.resize(0x20000, 0xFF);
        boot_sound(nullptr, 0, program.data());
        run_sound_to(200);  // the timer is set up and running
        int64_t started = ym_block.timer_a_deadline - 432;
        ASSERT_LT(started, 200);
        run_sound_to(started + 432 * 100 + 300);
        if (r.interrupts) {
            // One interrupt per expiry: the level falls when the handler clears the flag, so
            // no expiry is lost and none is taken twice.
            EXPECT_EQ(z80_ram[0], 100);
            EXPECT_EQ(ym_block.timer_flags & 1, 0);
        } else {
            EXPECT_EQ(z80_ram[0], 0);
            EXPECT_EQ(ym_block.timer_flags & 1, 1);
        }
    }
}

TEST(YmTimers, CatchUpBoundaries)
{
    std::vector<uint8_t> sys = load_fixture("poll", 0x20000);
    boot_sound(nullptr, 0, sys.data());
    cpu_cycles = 2;  // 2 / 3 is 0: nothing to run
    audio_catch_up();
    EXPECT_EQ(sound_cpu.tstates, 0u);
    EXPECT_EQ(z80_clock, 0);

    cpu_cycles = 3 * 100 + 2;  // target 100
    audio_catch_up();
    EXPECT_GE(z80_clock, 100);
    EXPECT_LT(z80_clock, 100 + 23);  // at most one instruction past
    EXPECT_EQ(static_cast<int64_t>(sound_cpu.tstates), z80_clock);
    int64_t reached = z80_clock;
    audio_catch_up();  // the same time again runs nothing
    EXPECT_EQ(z80_clock, reached);
    cpu_cycles = 3 * reached;
    audio_catch_up();
    EXPECT_EQ(z80_clock, reached);

    // The clock is counted from the 32-bit difference of the T-state counter, so a counter that
    // crosses 2^32 does not disturb it.
    sound_cpu.tstates = 0xFFFFFFF0u;
    cpu_cycles = 3 * (reached + 200);
    audio_catch_up();
    EXPECT_EQ(static_cast<int64_t>(sound_cpu.tstates - 0xFFFFFFF0u), z80_clock - reached);
}

namespace {

// The catch-up as one z80_cpu_step per instruction, without skipping a halted CPU's idle steps.
void catch_up_step_by_step(int64_t target)
{
    while (z80_clock < target) {
        sound_cpu.int_line = ym_int_level();
        uint32_t before = static_cast<uint32_t>(sound_cpu.tstates);
        z80_cpu_step(&sound_cpu);
        z80_clock += static_cast<uint32_t>(static_cast<uint32_t>(sound_cpu.tstates) - before);
        ym_timers_update();
    }
}

struct sound_snapshot {
    int64_t clock;
    uint64_t tstates;
    uint16_t pc;
    uint8_t halted, count, flags;
    int64_t deadline_a, frames_made;
    bool operator==(const sound_snapshot &) const = default;
};

sound_snapshot snapshot()
{
    return {z80_clock,    sound_cpu.tstates,    sound_cpu.pc,
            sound_cpu.halted, z80_ram[0], ym_block.timer_flags, ym_block.timer_a_deadline, frames_generated};
}

}  // namespace

// The catch-up runs the Z80 in batches up to the next timer expiry or port access, and a halted
// Z80 idles through them at once: the result, down to the clock at which each YM2610 write made
// its frames, is that of one step at a time.
TEST(YmTimers, CatchUpInBatchesMatchesOneStepAtATime)
{
    struct row {
        const char *fixture;
        uint8_t control;
        int halted_at_least;  // of the eight targets
    } rows[] = {{"halt_irq", 0x05, 2}, {"halt_irq", 0x01, 7}, {"timer_irq", 0x05, 0}};
    const int64_t targets[] = {150, 431, 1000, 1001, 1003, 5000, 43217, 100000};
    for (const row &r : rows) {
        const uint8_t control = r.control;
        SCOPED_TRACE(testing::Message() << r.fixture << " " << int{control});
        std::vector<uint8_t> program = load_fixture(r.fixture);
        program[program.size() - 1] = control;
        program.resize(0x20000, 0xFF);
        std::vector<sound_snapshot> stepped, caught_up;
        boot_sound(nullptr, 0, program.data());
        for (int64_t t : targets) {
            catch_up_step_by_step(t);
            stepped.push_back(snapshot());
        }
        boot_sound(nullptr, 0, program.data());
        for (int64_t t : targets) {
            run_sound_to(t);
            caught_up.push_back(snapshot());
        }
        for (size_t i = 0; i < stepped.size(); i++) {
            SCOPED_TRACE(targets[i]);
            EXPECT_TRUE(stepped[i] == caught_up[i])
                << "clock " << caught_up[i].clock << " vs " << stepped[i].clock << ", count "
                << int{caught_up[i].count} << " vs " << int{stepped[i].count};
        }
        // The run did what it is for: halted between interrupts where the program halts, each
        // expiry taken once (the latest may still wait for the end of the step that saw it).
        int halted_at = 0;
        for (const sound_snapshot &s : caught_up) halted_at += s.halted;
        EXPECT_GE(halted_at, r.halted_at_least);
        if (r.halted_at_least == 0) {
            EXPECT_EQ(halted_at, 0);
        }
        if (control == 0x05) {
            EXPECT_GT(caught_up.back().frames_made, 1000);  // the handler's writes made frames
        }
        ASSERT_NE(caught_up[0].deadline_a, no_deadline) << "the timer runs by the first target";
        ASSERT_EQ(caught_up[0].flags & 1, 0) << "no expiry before the first target";
        int64_t expiries = (caught_up.back().deadline_a - caught_up[0].deadline_a) / 432;
        EXPECT_GT(expiries, 200);
        if (control == 0x05) {
            int64_t taken = caught_up.back().count;
            EXPECT_TRUE(taken == expiries || taken == expiries - 1) << taken << " of " << expiries;
        } else {
            EXPECT_EQ(caught_up.back().count, 0);
            EXPECT_EQ(caught_up.back().flags & 1, 1);
        }
    }
}

// Nothing clears the timer A flag and the handler enables interrupts again before it returns
// without touching a port: the level stays up, so each RETI is followed by the next entry (entry
// plus INC (HL), EI and RETI: 13 + 29 T-states in mode 1, 19 + 29 in mode 2) for as long as the
// catch-up runs, batch or no batch.
TEST(YmTimers, IntLevelStaysUpStepAfterStepUntilCleared)
{
    struct row {
        uint8_t mode;
        int64_t per_entry;
    } rows[] = {{1, 42}, {2, 48}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int{r.mode});
        std::vector<uint8_t> program = load_fixture("timer_level");
        program[program.size() - 1] = r.mode;
        program.resize(0x20000, 0xFF);

        boot_sound(nullptr, 0, program.data());
        run_sound_to(200);
        const int64_t expiry = ym_block.timer_a_deadline;
        ASSERT_LT(expiry, 200 + 73728);
        ASSERT_EQ(z80_ram[0], 0);
        const int64_t targets[] = {expiry - 1, expiry + 1, expiry + 700, expiry + 2143};
        std::vector<sound_snapshot> caught_up;
        for (int64_t t : targets) {
            run_sound_to(t);
            caught_up.push_back(snapshot());
        }
        int64_t expected = 2143 / r.per_entry;
        EXPECT_GE(caught_up.back().count, expected - 1);
        EXPECT_LE(caught_up.back().count, expected + 1);
        EXPECT_EQ(caught_up.back().flags & 1, 1);
        EXPECT_EQ(caught_up[0].count, 0);

        boot_sound(nullptr, 0, program.data());
        catch_up_step_by_step(200);
        for (size_t i = 0; i < caught_up.size(); i++) {
            SCOPED_TRACE(targets[i] - expiry);
            catch_up_step_by_step(targets[i]);
            sound_snapshot stepped = snapshot();
            EXPECT_TRUE(stepped == caught_up[i])
                << "clock " << caught_up[i].clock << " vs " << stepped.clock << ", count "
                << int{caught_up[i].count} << " vs " << int{stepped.count};
        }
    }
}
