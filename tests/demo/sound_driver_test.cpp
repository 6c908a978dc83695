// The cartridge's sound driver (ash-snd.bin) on the real sound side: Z80, latches, timers and
// our YM2610 with the demo's sample ROMs, driven in time as the 68000 side would drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/audio.h"
#include "sound/sound_state.h"

int64_t cpu_cycles;  // the 68000 side's clock, moved by the tests

namespace {

std::vector<uint8_t> load(const std::string &name)
{
    std::vector<uint8_t> data;
    if (FILE *f = std::fopen((std::string(DEMO_ROMS) + "/" + name).c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            data.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return data;
}

class SoundDriver : public ::testing::Test {
protected:
    static std::vector<uint8_t> sys, cart, pcm1, pcm2;

    static void SetUpTestSuite()
    {
        sys = load("vt-snd.bin");
        cart = load("ash-snd.bin");
        pcm1 = load("ash-pcm1.bin");
        pcm2 = load("ash-pcm2.bin");
    }

    // The cartridge's driver from its reset, as after the boot's handover.
    void SetUp() override
    {
        ASSERT_GE(sys.size(), 0x8000u);
        ASSERT_GE(cart.size(), 0x20000u);
        ASSERT_FALSE(pcm1.empty());
        ASSERT_FALSE(pcm2.empty());
        const uint8_t *roms[2] = {pcm1.data(), pcm2.data()};
        const uint64_t sizes[2] = {pcm1.size(), pcm2.size()};
        cpu_cycles = 0;
        audio_set_system_rom_size(sys.size());
        audio_init(cart.data(), cart.size(), sys.data(), roms, sizes, 2);
        audio_select_rom(0);
        audio_reset();
        advance_us(5000);
    }

    // Moves the 68000's clock on and pulls the audio made meanwhile into `heard`.
    void advance_us(int64_t us)
    {
        cpu_cycles += us * 12;
        audio_catch_up();
        stereo_frame buf[4096];
        uint64_t n;
        while ((n = audio_pull(buf, 4096)) > 0)
            heard.insert(heard.end(), buf, buf + n);
    }

    // Replies seen while polling every 10 us for `us`, each change once.
    std::vector<uint8_t> replies_over(int64_t us)
    {
        std::vector<uint8_t> seen{audio_read_reply()};
        for (int64_t t = 0; t < us; t += 10) {
            advance_us(10);
            uint8_t r = audio_read_reply();
            if (r != seen.back())
                seen.push_back(r);
        }
        return seen;
    }

    double rms_from(size_t first) const
    {
        double sum = 0;
        for (size_t i = first; i < heard.size(); i++)
            sum += 0.5 * ((double)heard[i].left * heard[i].left +
                          (double)heard[i].right * heard[i].right);
        return heard.size() > first ? std::sqrt(sum / (double)(heard.size() - first)) : 0.0;
    }

    std::vector<stereo_frame> heard;
};

std::vector<uint8_t> SoundDriver::sys, SoundDriver::cart, SoundDriver::pcm1, SoundDriver::pcm2;

TEST_F(SoundDriver, AnnouncesItselfAndEnablesNmi)
{
    EXPECT_EQ(audio_read_reply(), 0xA5);
    EXPECT_EQ(nmi_enabled, 1);
}

TEST_F(SoundDriver, RepliesKeepTheOrderOfTheCommands)
{
    // An idle driver answers a ping from the NMI itself.
    audio_write_command(0xE5);
    EXPECT_EQ(replies_over(100), (std::vector<uint8_t>{0xA5, 0x1A}));
    // A ping right behind an effect waits for the effect's answer; codes the driver does not
    // know are taken and left unanswered.
    audio_write_command(0x12);
    advance_us(20);
    audio_write_command(0x05);
    advance_us(20);
    audio_write_command(0xE3);
    EXPECT_EQ(replies_over(2000), (std::vector<uint8_t>{0x1A, 0x52, 0x1C}));
}

TEST_F(SoundDriver, TimerBPacesTheTicks)
{
    // 0xE2 in register 0x26: a tick every (256 - 0xE2) x 1152 sound clocks, 8.64 ms.
    EXPECT_EQ(ym_block.register_mirror[0][0x26], 0xE2);
    auto ticks = [] { return z80_ram[0x12] | (z80_ram[0x13] << 8); };
    int before = ticks();
    advance_us(1000000);
    EXPECT_NEAR(ticks() - before, 1000000 / 8640, 1);
}

TEST_F(SoundDriver, MusicPlaysThroughTheWindowsAndStopsOnCommand)
{
    size_t start = heard.size();
    advance_us(100000);
    EXPECT_EQ(rms_from(start), 0.0) << "silent until told";

    audio_write_command(0x01);
    advance_us(2000);
    EXPECT_EQ(audio_read_reply(), 0x41);
    start = heard.size();
    advance_us(300000);
    EXPECT_GT(rms_from(start), 1000.0);
    EXPECT_EQ(z80_bank[3], 0x10000u) << "the song's first page in the 16 KB window";
    EXPECT_EQ(z80_bank[2], 0x18000u) << "the patches in the 8 KB window";

    audio_write_command(0x02);
    advance_us(2000);
    EXPECT_EQ(audio_read_reply(), 0x42);
    advance_us(20000);
    start = heard.size();
    advance_us(100000);
    EXPECT_EQ(rms_from(start), 0.0) << "music off cuts every voice of the song";
}

// The song's SSG writes for a chip that plays 8 MHz / (64 x TP): bar 2's notes (A4 D5 F5 A5,
// 44 ticks from each beat) and, from bar 5, the noise hats (noise period 1, envelope period
// 0x180 from the event's 3 x 128, channel C on the envelope, shape 0).
TEST_F(SoundDriver, SongSetsSsgPeriodsForTheChipsClock)
{
    audio_write_command(0x01);
    advance_us(2000);
    ASSERT_EQ(audio_read_reply(), 0x41);
    auto ticks = [] { return z80_ram[0x12] | (z80_ram[0x13] << 8); };
    const int start = ticks();
    auto until_tick = [&](int tick) {
        while (ticks() - start < tick)
            advance_us(1000);
    };
    const uint8_t *r = ym_block.register_mirror[0];
    struct note_case {
        const char *name;
        int period;  // 125 kHz / f, rounded
    };
    const note_case notes[] = {{"A4", 284}, {"D5", 213}, {"F5", 179}, {"A5", 142}};
    for (int i = 0; i < 4; i++) {
        until_tick(224 + 56 * i + 20);
        EXPECT_EQ(r[0x00] | (r[0x01] << 8), notes[i].period) << notes[i].name;
        EXPECT_EQ(r[0x08], 12) << notes[i].name;
    }
    until_tick(4 * 224 + 20);
    EXPECT_EQ(r[0x06], 1);
    EXPECT_EQ(r[0x0B] | (r[0x0C] << 8), 0x180);
    EXPECT_EQ(r[0x0A], 0x10);
    EXPECT_EQ(r[0x0D], 0x00);
}

TEST_F(SoundDriver, ParksAndRestartsLikeTheBootDriver)
{
    audio_write_command(0x01);
    advance_us(2000);
    audio_write_command(0xFE);
    advance_us(2000);
    EXPECT_EQ(audio_read_reply(), 0xFE);
    EXPECT_EQ(nmi_enabled, 0);
    EXPECT_GE(sound_cpu.pc, 0xF800) << "parked in sound RAM";
    size_t start = heard.size();
    advance_us(50000);
    EXPECT_EQ(rms_from(start), 0.0) << "parked and silent";

    audio_write_command(0xFF);
    EXPECT_EQ(replies_over(5000), (std::vector<uint8_t>{0xFE, 0xFF, 0xA5}));
    audio_write_command(0xE0);
    advance_us(200);
    EXPECT_EQ(audio_read_reply(), 0x1F);
}

}  // namespace
