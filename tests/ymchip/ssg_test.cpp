// SSG: tone and noise periods, levels, mixer and envelope shapes.
#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr double ssg_step_rate = 250000.0;  // chip clock / 32

// One channel's output at fixed volume 0-15, as the chip measures.
constexpr int fixed_level[16] = {0,    94,   148,  204,  294,  390,  557,  741,
                                 1063, 1430, 2054, 2756, 4004, 5436, 7984, 10921};

double level_of(int l) { return fixed_level[l]; }

TEST(SsgTone, FrequencyIsClockOverSixtyFourTimesPeriod)
{
    struct tone_case {
        int channel;
        uint16_t period;
    };
    const tone_case cases[] = {{0, 100}, {1, 250}, {2, 1000}, {0, 4095}, {2, 37}};
    for (const auto &c : cases) {
        rig r;
        r.write(0, (uint8_t)(c.channel * 2), c.period & 0xFF);
        r.write(0, (uint8_t)(c.channel * 2 + 1), (uint8_t)(c.period >> 8));
        r.write(0, 0x07, (uint8_t)(0x3F & ~(1 << c.channel)));
        r.write(0, (uint8_t)(0x08 + c.channel), 0x0F);
        auto s = column(r.run(55556), 2);
        double expect = ssg_step_rate / 2 / c.period;
        EXPECT_NEAR(crossing_frequency(s, fm_rate), expect, expect * 1e-3) << "period " << c.period;
        EXPECT_EQ(column(r.run(10), 0), std::vector<double>(10, 0.0));  // the SSG has its own output
    }
}

// Register 7 comes out of reset as 0 like every other register, and the mixer acts on that
// value: a level written alone sounds through tone and noise, not as a held level.
TEST(SsgMixer, ResetLeavesToneAndNoiseEnabledAsRegisterSevenReads)
{
    rig r;
    r.write(0, 0x07, 0x3F);
    ymchip_reset(&r.chip);
    ymchip_write(&r.chip, 0, 0x07);
    EXPECT_EQ(ymchip_read(&r.chip, 1), 0);
    r.write(0, 0x08, 0x0F);
    auto s = column(r.run(2000), 2);
    double mean = 0;
    for (double v : s) mean += v / (double)s.size();
    EXPECT_LT(mean, 0.6 * level_of(15));
    EXPECT_GT(peak(s, 0, s.size()), 0.0);
}

TEST(SsgLevel, FixedLevelsFollowTheChipsTableAndChannelsAddBeforeScaling)
{
    for (int l = 0; l < 16; l++) {
        rig r;
        r.write(0, 0x07, 0x3F);  // tone and noise off: the channel holds its level
        r.write(0, 0x08, (uint8_t)l);
        auto s = column(r.run(100), 2);
        EXPECT_EQ(s[0], level_of(l)) << "level " << l;
        EXPECT_EQ(s[99], level_of(l)) << "level " << l;
    }
    // The channels are summed at the chip's finer scale and scaled once, so a sum is not the
    // sum of the one-channel figures: 2 x 10921 + 1 and 10921 + 4004 + 1430 + 1.
    struct sum_case {
        uint8_t a, b, c;
        double out;
    };
    const sum_case sums[] = {{15, 15, 0, 21842}, {15, 15, 15, 32764}, {15, 12, 9, 16356}};
    for (const auto &c : sums) {
        rig r;
        r.write(0, 0x07, 0x3F);
        r.write(0, 0x08, c.a);
        r.write(0, 0x09, c.b);
        r.write(0, 0x0A, c.c);
        EXPECT_EQ(column(r.run(100), 2)[50], c.out) << (int)c.a << " " << (int)c.b << " " << (int)c.c;
    }
}

// A level written in the first frame of a pair shows fully in that frame; written in the second,
// that frame still holds half a step of the old level: (old + 8 x new) / 9.
TEST(SsgLevel, FramesAverageTheirFourAndAHalfSteps)
{
    for (uint32_t at : {1000u, 1001u}) {
        rig r;
        r.write(0, 0x07, 0x3F);
        r.write(0, 0x08, 0x04);
        r.run(at);
        r.write(0, 0x08, 0x05);
        auto s = column(r.run(2), 2);
        EXPECT_EQ(s[0], at % 2 ? 379 : 390) << "written at frame " << at;
        EXPECT_EQ(s[1], 390);
    }
}

TEST(SsgMixer, ToneNoiseAndTheirCombination)
{
    struct mix_case {
        uint8_t mixer;
        double mean_fraction;  // mean output over the level
        bool periodic;         // a steady tone at the period
    };
    const mix_case cases[] = {
        {0x3E, 0.5, true},     // tone A
        {0x37, 0.5, false},    // noise A
        {0x36, 0.25, false},   // tone A and noise A: high only when both are
        {0x3F, 1.0, false},    // neither: the level itself
    };
    for (const auto &c : cases) {
        rig r;
        r.write(0, 0x00, 200);
        r.write(0, 0x06, 10);
        r.write(0, 0x07, c.mixer);
        r.write(0, 0x08, 0x0F);
        auto s = column(r.run(55556), 2);
        double mean = 0;
        for (double v : s)
            mean += v;
        mean /= (double)s.size();
        EXPECT_NEAR(mean / level_of(15), c.mean_fraction, 0.03) << "mixer " << (int)c.mixer;
        double tone = tone_magnitude(s, ssg_step_rate / 2 / 200, fm_rate) / level_of(15);
        EXPECT_EQ(tone > 0.5, c.periodic) << "mixer " << (int)c.mixer << " tone " << tone;
    }
}

TEST(SsgNoise, ShiftRateFollowsNoisePeriod)
{
    // The noise shifts every 2 x NP steps and its output changes on half of the shifts.
    for (int np : {8, 16, 31}) {
        rig r;
        r.chip.output_rate = 1;  // point-sampled: no averaging between the changes
        ymchip_apply_rate(&r.chip);
        r.write(0, 0x06, (uint8_t)np);
        r.write(0, 0x07, 0x37);
        r.write(0, 0x08, 0x0F);
        auto s = column(r.run(5 * 55556), 2);
        int changes = 0;
        for (size_t i = 1; i < s.size(); i++)
            changes += s[i] != s[i - 1];
        double per_second = changes / 5.0;
        double expect = ssg_step_rate / (2.0 * np) / 2.0;
        EXPECT_NEAR(per_second, expect, expect * 0.05) << "period " << np;
    }
}

TEST(SsgEnvelope, ShapesFollowTheirPatterns)
{
    // F falling, R rising, 0 held silent, M held at full level; one letter per cycle.
    struct shape_case {
        uint8_t shape;
        const char *cycles;
    };
    const shape_case cases[] = {
        {0x0, "F00"}, {0x3, "F00"}, {0x4, "R00"}, {0x7, "R00"}, {0x8, "FFF"}, {0x9, "F00"},
        {0xA, "FRF"}, {0xB, "FMM"}, {0xC, "RRR"}, {0xD, "RMM"}, {0xE, "RFR"}, {0xF, "R00"}};
    const uint32_t ep = 36;  // a cycle of exactly 256 frames
    const double cycle = 32.0 * ep / ssg_step_rate * fm_rate;  // frames per envelope cycle
    for (const auto &c : cases) {
        rig r;
        r.write(0, 0x07, 0x3F);
        r.write(0, 0x08, 0x10);
        r.write(0, 0x0B, ep);
        r.write(0, 0x0C, 0);
        r.write(0, 0x0D, c.shape);
        auto s = column(r.run((uint32_t)(cycle * 3.2)), 2);
        std::string got;
        for (int k = 0; k < 3; k++) {
            double a = s[(size_t)(cycle * (k + 0.25))], b = s[(size_t)(cycle * (k + 0.75))];
            if (a < 1 && b < 1)
                got += '0';
            else if (a == level_of(15) && b == level_of(15))
                got += 'M';
            else if (a > 2 * b)
                got += 'F';
            else if (b > 2 * a)
                got += 'R';
            else
                got += '?';
        }
        EXPECT_EQ(got, c.cycles) << "shape " << (int)c.shape;
        if (c.shape == 0x8) {  // the same level one cycle later (adjacent levels are at least 15% apart)
            double a = s[(size_t)(cycle * 0.25)], b = s[(size_t)(cycle * 1.25)];
            EXPECT_NEAR(a / b, 1.0, 0.05);
        }
    }
}

// Tones, noise and envelope keep counting while nothing is heard of them: a channel that
// becomes audible after a long silence continues exactly where one heard all along would be.
// The silences are long enough for the noise to wrap its 2^17 - 1 cycle and the envelope
// to run thousands of cycles.
TEST(SsgCounters, GeneratorsRunWhileUnheard)
{
    struct unheard_case {
        const char *what;
        std::vector<reg_write> setup;   // both chips
        std::vector<reg_write> hidden;  // the second chip only: how it is silenced
        std::vector<reg_write> heard;   // the second chip, later: back to the first's settings
    };
    const std::vector<reg_write> tone = {{0, 0x00, 0x65}, {0, 0x01, 0x01}, {0, 0x07, 0x3E}, {0, 0x08, 0x0F}};
    const std::vector<reg_write> noise = {{0, 0x06, 0x01}, {0, 0x07, 0x37}, {0, 0x08, 0x0F}};
    const std::vector<reg_write> env = {{0, 0x07, 0x3F}, {0, 0x08, 0x10}, {0, 0x0B, 0x05}, {0, 0x0C, 0x00}};
    const unheard_case cases[] = {
        {"tone off in the mixer", tone, {{0, 0x07, 0x3F}}, {{0, 0x07, 0x3E}}},
        {"tone at volume 0", tone, {{0, 0x08, 0x00}}, {{0, 0x08, 0x0F}}},
        {"noise off in the mixer", noise, {{0, 0x07, 0x3F}}, {{0, 0x07, 0x37}}},
        {"noise at volume 0", noise, {{0, 0x08, 0x00}}, {{0, 0x08, 0x0F}}},
        {"triangle envelope unused", env, {{0, 0x08, 0x0F}, {0, 0x0D, 0x0E}}, {{0, 0x08, 0x10}}},
        {"saw envelope unused", env, {{0, 0x08, 0x00}, {0, 0x0D, 0x0C}}, {{0, 0x08, 0x10}}},
    };
    for (const auto &c : cases) {
        rig heard, hidden;
        heard.script(c.setup);
        hidden.script(c.setup);
        hidden.script(c.hidden);
        for (const auto &w : c.hidden)
            if (w.reg == 0x0D)
                heard.write(0, w.reg, w.value);  // the same shape, started at the same step
        heard.run(300000);  // an even count: the next frame starts a pair and shares no step
        hidden.run(300000);
        hidden.script(c.heard);
        auto a = column(heard.run(20000), 2), b = column(hidden.run(20000), 2);
        EXPECT_EQ(a, b) << c.what;
        auto range = std::minmax_element(a.begin(), a.end());
        EXPECT_GT(*range.second - *range.first, 1000.0) << c.what;  // it moves: not a held level
    }
}

// An envelope nobody listens to is run forward in one go when a register is next written. Every
// shape, after silences of a few to a few hundred of its steps (the count past 128 landing early
// and late in a 64-step round): the channel taken onto it then hears what a channel on it all
// along hears, holding shapes at their hold.
TEST(SsgCounters, UnusedEnvelopeCatchesUpToWhereItWouldBe)
{
    const uint32_t silences[] = {4, 12, 30, 44, 58, 64, 100, 130, 1000, 1002, 1010};  // even frames
    for (uint8_t shape = 0; shape < 16; shape++) {
        for (uint32_t frames : silences) {
            rig heard, unused;
            for (rig *r : {&heard, &unused}) {
                r->write(0, 0x07, 0x3F);
                r->write(0, 0x0B, 0x02);  // 2.25 steps a frame
                r->write(0, 0x0C, 0x00);
                r->write(0, 0x0D, shape);
            }
            heard.write(0, 0x08, 0x10);
            unused.write(0, 0x08, 0x0F);
            heard.run(frames);
            unused.run(frames);
            unused.write(0, 0x08, 0x10);
            heard.write(0, 0x08, 0x10);
            auto a = column(heard.run(64), 2), b = column(unused.run(64), 2);
            EXPECT_EQ(a, b) << "shape " << (int)shape << " after " << frames << " frames";
        }
    }
}

// The envelope leaves reset as if shape 0 had just been written: a channel switched to the
// envelope before any shape write hears it fall from the top level and hold silent. Holds for
// a chip reset after playing another shape too.
TEST(SsgEnvelope, ResetStartsShapeZeroFromTheTop)
{
    // Envelope levels 31 and 30 as one channel shows them.
    constexpr double top = 10921, next = 9421;
    const uint32_t frames_per_level = 910;  // EP 4096: 4096 / 4.5 frames a level
    const std::vector<reg_write> listen = {{0, 0x07, 0x3F}, {0, 0x0B, 0x00}, {0, 0x0C, 0x10}, {0, 0x08, 0x10}};
    struct reset_case {
        const char *what;
        std::vector<reg_write> before;  // played for a while, then the chip is reset
    };
    const reset_case cases[] = {
        {"fresh chip", {}},
        {"reset after a rising triangle",
         {{0, 0x07, 0x3F}, {0, 0x09, 0x10}, {0, 0x0B, 0x07}, {0, 0x0D, 0x0E}}},
    };
    for (const auto &c : cases) {
        rig r, shape0;
        r.script(c.before);
        r.run(5001);
        ymchip_reset(&r.chip);
        r.script(listen);
        shape0.script(listen);
        shape0.write(0, 0x0D, 0x00);
        auto s = column(r.run(40000), 2), want = column(shape0.run(40000), 2);
        EXPECT_EQ(s, want) << c.what;
        EXPECT_EQ(s[0], top) << c.what;
        EXPECT_EQ(s[frames_per_level - 10], top) << c.what;
        EXPECT_EQ(s[frames_per_level + 10], next) << c.what;
        EXPECT_EQ(s[16 * frames_per_level + 450], 741) << c.what;  // level 15, sixteen steps down
        EXPECT_EQ(s[32 * frames_per_level + 10], 0) << c.what;
        EXPECT_EQ(s[39999], 0) << c.what;  // held there
    }
    // With the noise and tone open at their reset periods, the top of the fall still shows in
    // the first frame: level 30 for the one step the tone, noise and envelope all allow.
    rig r;
    r.write(0, 0x08, 0x16);
    auto s = column(r.run(300), 2);
    EXPECT_EQ(s[0], 2093);
    EXPECT_EQ(*std::max_element(s.begin() + 1, s.end()), 0);
}

}  // namespace
