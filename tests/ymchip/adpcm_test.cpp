// ADPCM-A and ADPCM-B: decoding, addresses and end flags, levels, pan and rate.
#include "adpcm_codec.h"
#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t sample_base = 0x10000;  // 256-byte unit 0x100

// Puts bytes at sample_base of an access class's memory, padded to whole 256-byte units, and
// returns the last unit.
uint16_t place(rig &r, int access_class, std::vector<uint8_t> bytes)
{
    bytes.resize((bytes.size() + 255) / 256 * 256, 0x00);
    auto &m = r.host.memory[access_class];
    m.assign(sample_base, 0x80);  // memory outside the sample decodes loudly if read
    m.insert(m.end(), bytes.begin(), bytes.end());
    return (uint16_t)((sample_base + bytes.size()) / 256 - 1);
}

void adpcm_a_play(rig &r, int ch, uint16_t end_unit, uint8_t level = 0xDF, uint8_t total = 0x3F)
{
    r.write(1, (uint8_t)(0x10 + ch), (sample_base >> 8) & 0xFF);
    r.write(1, (uint8_t)(0x18 + ch), (uint8_t)(sample_base >> 16));
    r.write(1, (uint8_t)(0x20 + ch), end_unit & 0xFF);
    r.write(1, (uint8_t)(0x28 + ch), (uint8_t)(end_unit >> 8));
    r.write(1, (uint8_t)(0x08 + ch), level);
    r.write(1, 0x01, total);
    r.write(1, 0x00, (uint8_t)(1 << ch));
}

void adpcm_b_play(rig &r, uint16_t end_unit, uint16_t delta_n, uint8_t control = 0x80, uint8_t level = 0xFF,
                  uint8_t pan = 0xC0)
{
    r.write(0, 0x12, (sample_base >> 8) & 0xFF);
    r.write(0, 0x13, (uint8_t)(sample_base >> 16));
    r.write(0, 0x14, end_unit & 0xFF);
    r.write(0, 0x15, (uint8_t)(end_unit >> 8));
    r.write(0, 0x19, delta_n & 0xFF);
    r.write(0, 0x1A, (uint8_t)(delta_n >> 8));
    r.write(0, 0x1B, level);
    r.write(0, 0x11, pan);
    r.write(0, 0x10, control);
}

uint8_t end_flags(rig &r) { return ymchip_read(&r.chip, 2); }

TEST(AdpcmA, DecodesKnownNibbles)
{
    // Worked by hand: step 16, +-(2n+1) x step / 8, the step index moving by -1,-1,-1,-1,2,5,7,9.
    // Nibbles 7,7,7,0,8,F: 30, 99, 264, 290, 267, -57. At full level a value shows x 7.5 with
    // its two low bits cleared: 225 -> 224, 742.5 -> 740, ..., -427.5 -> -428.
    rig r;
    uint16_t end = place(r, 1, {0x77, 0x70, 0x8F});
    adpcm_a_play(r, 3, end);
    auto s = column(r.run(18), 0);
    const int expect[] = {224, 740, 1980, 2172, 2000, -428};
    for (int k = 0; k < 6; k++) {
        for (int j = 0; j < 3; j++)  // each step holds for three frames
            EXPECT_EQ(s[2 + 3 * k + j < 18 ? 2 + 3 * k + j : 17], expect[k]) << "step " << k;
    }
}

TEST(AdpcmA, EncodedSineComesBackAndEndsAtItsEndAddress)
{
    // 4,096 samples (2,048 bytes, 8 units) of a 300 Hz sine at the 18.5 kHz ADPCM-A rate.
    const double rate = fm_rate / 3;
    auto pcm = sine_pcm(4096, 300.0 / rate, 1500);
    rig r;
    r.host.record_reads = true;
    uint16_t end = place(r, 1, encode_adpcm_a(pcm));
    adpcm_a_play(r, 5, end);
    auto s = column(r.run(4096 * 3 + 30), 1);
    double err = 0, sig = 0;
    for (size_t i = 0; i < pcm.size(); i++) {
        double got = s[2 + 3 * i] / 7.5;
        err += (got - pcm[i]) * (got - pcm[i]);
        sig += (double)pcm[i] * pcm[i];
    }
    EXPECT_LT(std::sqrt(err / sig), 0.05);
    // The last nibble plays at frame 2 + 3 x 4095; the channel reads nothing past its last
    // byte, and the next step (frame 2 + 3 x 4096) silences it and raises its flag.
    EXPECT_EQ(s[4096 * 3 + 10], 0);
    auto &reads = r.host.reads[1];
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), sample_base);
    EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), sample_base + 2047);
    EXPECT_EQ(reads.size(), 2048u);
    EXPECT_TRUE(r.host.reads[2].empty());

    rig t;
    place(t, 1, encode_adpcm_a(pcm));
    adpcm_a_play(t, 5, end);
    auto tail = column(t.run(2 + 3 * 4096), 0);
    EXPECT_EQ(end_flags(t), 0);
    EXPECT_NE(tail.back(), 0);  // the last value holds to the end of its step
    auto next = t.run(1);
    EXPECT_EQ(end_flags(t), 0x20);
    EXPECT_EQ(next[0].data[0], 0);
}

TEST(AdpcmA, FlagControlClearsAndMasksEndFlags)
{
    rig r;
    uint16_t end = place(r, 1, std::vector<uint8_t>(256, 0x11));
    adpcm_a_play(r, 0, end);
    adpcm_a_play(r, 2, end);
    r.run(2000);
    EXPECT_EQ(end_flags(r), 0x05);
    r.write(0, 0x1C, 0x01);  // clear channel 0 and keep it down
    EXPECT_EQ(end_flags(r), 0x04);
    adpcm_a_play(r, 0, end);
    r.run(2000);
    EXPECT_EQ(end_flags(r), 0x04);
    r.write(0, 0x1C, 0x00);
    EXPECT_EQ(end_flags(r), 0x05);  // raised while hidden: shows once unmasked
    r.write(0, 0x1C, 0x01);
    r.write(0, 0x1C, 0x00);
    EXPECT_EQ(end_flags(r), 0x04);  // cleared by the mask write, nothing raised since
    // A key-on leaves a raised flag up; only the flag control takes it down.
    adpcm_a_play(r, 2, end);
    r.run(10);
    EXPECT_EQ(end_flags(r), 0x04);
    r.run(2000);
    EXPECT_EQ(end_flags(r), 0x04);
    EXPECT_EQ(ymchip_read(&r.chip, 3), 0);
}

TEST(AdpcmA, DumpStopsAChannelWithoutAnEndFlag)
{
    rig r;
    auto pcm = sine_pcm(4096, 0.02, 1500);
    uint16_t end = place(r, 1, encode_adpcm_a(pcm));
    adpcm_a_play(r, 1, end);
    EXPECT_GT(peak(column(r.run(600), 0), 0, 600), 2000);
    // The dump lands before frame 601, between steps: the channel keeps its value through
    // that frame and is silent from the next step (frame 602) on.
    auto held = r.run(1)[0].data[0];
    EXPECT_NE(held, 0);
    r.write(1, 0x00, 0x82);
    auto s = column(r.run(20000), 0);
    EXPECT_EQ(s[0], held);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(peak(s, 1, s.size()), 0);
    EXPECT_EQ(end_flags(r), 0);
}

// The end address is compared while the channel plays, so one written after the key-on
// decides where the sample ends: moved on, or moved back to the unit being played.
TEST(AdpcmA, EndAddressWrittenDuringPlaybackApplies)
{
    struct end_case {
        const char *what;
        uint16_t key_on_end;  // units after the start, at key-on
        uint16_t new_end;     // units after the start, written at frame 600 (inside unit 0)
        uint32_t units_played;
    };
    const end_case cases[] = {
        {"moved later", 0, 5, 6},
        {"moved back to the unit playing", 7, 0, 1},
        {"moved to the next unit", 7, 1, 2},
    };
    const uint16_t start = sample_base >> 8;
    for (const auto &c : cases) {
        rig r;
        r.host.record_reads = true;
        place(r, 1, std::vector<uint8_t>(8 * 256, 0x17));
        adpcm_a_play(r, 2, (uint16_t)(start + c.key_on_end));
        r.run(600);
        r.write(1, 0x22, (uint8_t)(start + c.new_end));
        r.write(1, 0x2A, (uint8_t)((start + c.new_end) >> 8));
        const uint32_t frames = c.units_played * 512 * 3;  // one nibble every three frames
        r.run(frames - 600 - 10);
        EXPECT_EQ(end_flags(r), 0) << c.what;
        r.run(20);
        EXPECT_EQ(end_flags(r), 0x04) << c.what;
        const auto &reads = r.host.reads[1];
        EXPECT_EQ(reads.size(), c.units_played * 256) << c.what;
        EXPECT_EQ(reads.back(), sample_base + c.units_played * 256 - 1) << c.what;
    }
}

// The end is compared with the address of the next byte to fetch, on its low 20 bits: a start
// one unit past the end there ends the sample before its first byte, with the end flag.
TEST(AdpcmA, StartJustPastTheEndEndsAtOnce)
{
    struct start_case {
        uint16_t start, end;  // units
        uint32_t bytes_read;
    };
    const start_case cases[] = {
        {0x00F0, 0x00EF, 0}, {0x00F0, 0x10EF, 0}, {0x10F0, 0x20EF, 0}, {0x00F0, 0x00F0, 256}, {0x00F0, 0x00F1, 512},
    };
    for (const auto &c : cases) {
        rig r;
        r.host.record_reads = true;
        r.host.memory[1].assign(0x200000, 0x71);
        r.write(1, 0x01, 0x3F);
        r.write(1, 0x13, c.start & 0xFF);
        r.write(1, 0x1B, (uint8_t)(c.start >> 8));
        r.write(1, 0x23, c.end & 0xFF);
        r.write(1, 0x2B, (uint8_t)(c.end >> 8));
        r.write(1, 0x00, 0x08);
        auto s = column(r.run(4000), 0);
        EXPECT_EQ(r.host.reads[1].size(), c.bytes_read) << std::hex << c.start << " " << c.end;
        EXPECT_EQ(end_flags(r), 0x08) << std::hex << c.start << " " << c.end;
        EXPECT_EQ(peak(s, 0, s.size()) > 0, c.bytes_read > 0) << std::hex << c.start << " " << c.end;
    }
}

TEST(AdpcmA, LevelsAndPan)
{
    struct level_case {
        uint8_t level, total;
        double left_db, right_db;  // -200: silent
    };
    // Channel-level and total-level steps below their maxima add up; each eight steps halve
    // the gain, and the steps in between take it down by fifteenths (4 steps: 11/15). 63
    // steps or more are silent.
    const level_case cases[] = {
        {0xDF, 0x3F, 0, 0}, {0xD7, 0x3F, -6.02, -6.02}, {0xDF, 0x37, -6.02, -6.02},
        {0xCF, 0x2F, -24.08, -24.08}, {0xDB, 0x3F, -2.69, -2.69}, {0xDF, 0x00, -200, -200},
        {0xC0, 0x1F, -200, -200}, {0x9F, 0x3F, 0, -200}, {0x5F, 0x3F, -200, 0},
        {0x1F, 0x3F, -200, -200}};
    auto pcm = sine_pcm(2048, 0.02, 1500);
    for (const auto &c : cases) {
        rig r;
        uint16_t end = place(r, 1, encode_adpcm_a(pcm));
        adpcm_a_play(r, 4, end, c.level, c.total);
        auto out = r.run(6000);
        for (int side = 0; side < 2; side++) {
            double got = rms(column(out, side), 0, 6000) / (1500 * 7.5 / std::sqrt(2.0));
            double expect = side ? c.right_db : c.left_db;
            if (expect < -100)
                EXPECT_EQ(got, 0) << "level " << (int)c.level << " side " << side;
            else
                EXPECT_NEAR(20 * std::log10(got), expect, 0.3) << "level " << (int)c.level << " side " << side;
        }
    }
}

// A sample from unit 0xFFFF to unit 0 crosses the top of the 24-bit sample space. ADPCM-A asks
// the host for the bytes past 0xFFFFFF by their own addresses, 0x1000000 and up (a host has no
// memory there and answers 0), and still ends at the 20-bit end compare; ADPCM-B wraps to byte
// 0. Both read 512 bytes and raise their end flags.
TEST(AdpcmBoth, ReadsAcrossTheTopOfSampleSpace)
{
    struct top_case {
        const char *what;
        int access_class;
        std::vector<reg_write> start;  // the range 0xFFFF-0x0000 and the key on
        uint32_t frames;
        uint32_t after_top;  // the address asked for after 0xFFFFFF
        uint8_t flag;
    };
    const top_case cases[] = {
        {"ADPCM-A", 1,
         {{1, 0x01, 0x3F}, {1, 0x10, 0xFF}, {1, 0x18, 0xFF}, {1, 0x20, 0x00}, {1, 0x28, 0x00}, {1, 0x00, 0x01}},
         512 * 6 + 20, 0x1000000, 0x01},
        {"ADPCM-B", 2,
         {{0, 0x12, 0xFF}, {0, 0x13, 0xFF}, {0, 0x14, 0x00}, {0, 0x15, 0x00}, {0, 0x19, 0xFF}, {0, 0x1A, 0xFF},
          {0, 0x10, 0x80}},
         1024 + 20, 0x000000, 0x80},
    };
    for (const auto &c : cases) {
        rig r;
        r.host.record_reads = true;
        r.script(c.start);
        r.run(c.frames);
        const auto &reads = r.host.reads[c.access_class];
        ASSERT_EQ(reads.size(), 512u) << c.what;
        for (uint32_t k = 0; k < 256; k++) {
            EXPECT_EQ(reads[k], 0xFFFF00 + k) << c.what << " byte " << k;
            EXPECT_EQ(reads[256 + k], c.after_top + k) << c.what << " byte " << 256 + k;
        }
        EXPECT_EQ(end_flags(r), c.flag) << c.what;
    }
}

TEST(AdpcmB, DecodesKnownNibblesWithInterpolation)
{
    // Worked by hand: step 127, +-(2n+1) x step / 8, the step scaled by 57,57,57,57,77,102,128,153
    // sixty-fourths. Nibbles 7,7,8,0: 238, 806, 716, 796. At delta-N 0x8000 a nibble is taken
    // every second frame and the frame between shows the midpoint; level 0xFF scales by 255/512.
    rig r;
    uint16_t end = place(r, 2, {0x77, 0x80});
    adpcm_b_play(r, end, 0x8000);
    auto s = column(r.run(10), 0);
    const int value[] = {0, 0, 119, 238, 522, 806, 761, 716, 756, 796};
    for (int f = 0; f < 10; f++)
        EXPECT_EQ(s[f], (value[f] * 255) >> 9) << "frame " << f;
}

TEST(AdpcmB, RateEndFlagAndAccessClass)
{
    // 256 bytes are 512 nibbles; one nibble per 65536 / delta-N frames.
    for (uint16_t dn : {(uint16_t)0xFFFF, (uint16_t)0x8000, (uint16_t)0x2000, (uint16_t)0x1234}) {
        rig r;
        r.host.record_reads = true;
        uint16_t end = place(r, 2, std::vector<uint8_t>(256, 0x19));
        adpcm_b_play(r, end, dn);
        double frames = 512.0 * 65536.0 / dn;
        r.run((uint32_t)(frames * 0.99));
        EXPECT_EQ(end_flags(r), 0) << "delta-N " << dn;
        r.run((uint32_t)(frames * 0.02) + 2);
        EXPECT_EQ(end_flags(r), 0x80) << "delta-N " << dn;
        EXPECT_EQ(r.host.reads[2].size(), 256u);
        EXPECT_EQ(r.host.reads[2].back(), sample_base + 255);
        EXPECT_TRUE(r.host.reads[1].empty());
        EXPECT_EQ(peak(column(r.run(100), 0), 0, 100), 0);  // stopped
        r.write(0, 0x1C, 0x80);
        EXPECT_EQ(end_flags(r), 0);
        // A flag raised while hidden shows on unmask; a control write takes it down, but
        // only from the next frame.
        adpcm_b_play(r, end, dn);
        r.run((uint32_t)(frames * 1.01) + 2);
        EXPECT_EQ(end_flags(r), 0);
        r.write(0, 0x1C, 0x00);
        EXPECT_EQ(end_flags(r), 0x80);
        r.write(0, 0x10, 0x00);
        EXPECT_EQ(end_flags(r), 0x80);
        r.run(1);
        EXPECT_EQ(end_flags(r), 0);
    }
}

TEST(AdpcmB, EncodedSineComesBackAndRepeats)
{
    auto pcm = sine_pcm(2048, 1 / 64.0, 12000);  // 32 whole cycles
    rig r;
    r.host.record_reads = true;
    uint16_t end = place(r, 2, encode_adpcm_b(pcm));
    adpcm_b_play(r, end, 0x4000, 0x90);  // four frames per sample, repeating
    auto s = column(r.run(2048 * 4 * 3), 1);
    // Frame 4k + 3 shows sample k - 1 exactly (the interpolation lags one sample).
    double err = 0, sig = 0;
    for (size_t k = 1; k < 2048; k++) {
        double got = s[4 * k + 3] * 512.0 / 255.0;
        err += (got - pcm[k - 1]) * (got - pcm[k - 1]);
        sig += (double)pcm[k - 1] * pcm[k - 1];
    }
    EXPECT_LT(std::sqrt(err / sig), 0.05);
    EXPECT_EQ(end_flags(r), 0);  // a repeating sample never raises its end flag
    // The third pass plays as the first did.
    EXPECT_GT(rms(s, 2048 * 8, 2048 * 12), 0.9 * rms(s, 0, 2048 * 4));
    auto &reads = r.host.reads[2];
    EXPECT_EQ(std::count(reads.begin(), reads.end(), sample_base), 3);
    EXPECT_LE(*std::max_element(reads.begin(), reads.end()), sample_base + 1023);
}

// Control bits beside start, repeat and reset (memory data, record, speaker off and the unused
// ones) change nothing of what plays. The end address reads as unit 0 until it is written,
// so a sample at address 0 plays its first 256 bytes, then stops with its end flag.
TEST(AdpcmB, OtherControlBitsPlayAsAPlainStart)
{
    auto pcm = sine_pcm(512, 1 / 32.0, 12000);
    auto bytes = encode_adpcm_b(pcm);
    const uint8_t controls[] = {0x80, 0xA0, 0xC0, 0x88, 0x84, 0x82, 0xEE, 0x90, 0xD8, 0xFE};
    std::vector<ymchip_output> plain;
    for (uint8_t control : controls) {
        rig r;
        r.host.memory[2] = bytes;
        r.host.memory[2].resize(0x1000, 0x80);  // past the end unit: loud if it were read
        r.write(0, 0x19, 0x00);
        r.write(0, 0x1A, 0x80);  // a nibble every second frame: 512 nibbles in 1024 frames
        r.write(0, 0x1B, 0xFF);
        r.write(0, 0x11, 0xC0);
        r.write(0, 0x10, control);
        auto out = r.run(1000);
        EXPECT_EQ(end_flags(r), 0) << "control " << std::hex << (int)control;
        EXPECT_GT(peak(column(out, 0), 0, 1000), 4000) << "control " << std::hex << (int)control;
        auto more = r.run(3000);
        out.insert(out.end(), more.begin(), more.end());
        if (control & 0x10) {
            EXPECT_EQ(end_flags(r), 0) << "control " << std::hex << (int)control;  // repeats
            EXPECT_GT(peak(column(out, 0), 3000, 4000), 4000) << "control " << std::hex << (int)control;
            continue;
        }
        EXPECT_EQ(end_flags(r), 0x80) << "control " << std::hex << (int)control;
        if (plain.empty()) {
            plain = out;
            continue;
        }
        auto a = column(out, 0), b = column(plain, 0);
        EXPECT_EQ(a, b) << "control " << std::hex << (int)control;
        EXPECT_EQ(column(out, 1), column(plain, 1)) << "control " << std::hex << (int)control;
    }
}

TEST(AdpcmB, LevelPanAndStop)
{
    struct b_case {
        uint8_t level, pan;
        double left_db, right_db;
    };
    const b_case cases[] = {{0xFF, 0xC0, 0, 0}, {0x80, 0xC0, -5.98, -5.98}, {0xFF, 0x80, 0, -200},
                            {0xFF, 0x40, -200, 0}};
    auto pcm = sine_pcm(2048, 1 / 64.0, 12000);
    auto bytes = encode_adpcm_b(pcm);
    for (const auto &c : cases) {
        rig r;
        uint16_t end = place(r, 2, bytes);
        adpcm_b_play(r, end, 0x8000, 0x80, c.level, c.pan);
        auto out = r.run(4000);
        for (int side = 0; side < 2; side++) {
            double got = rms(column(out, side), 0, 4000) / (12000 * 255 / 512.0 / std::sqrt(2.0));
            double expect = side ? c.right_db : c.left_db;
            if (expect < -100)
                EXPECT_EQ(got, 0) << "pan " << (int)c.pan << " side " << side;
            else
                EXPECT_NEAR(20 * std::log10(got), expect, 0.3) << "level " << (int)c.level << " side " << side;
        }
        // Stop holds the present output; reset silences it.
        auto last = r.run(1)[0];
        EXPECT_NE(std::max(std::abs(last.data[0]), std::abs(last.data[1])), 0);
        r.write(0, 0x10, 0x00);
        auto stopped = r.run(100);
        for (int side = 0; side < 2; side++) {
            auto col = column(stopped, side);
            EXPECT_EQ(*std::min_element(col.begin(), col.end()), last.data[side]);
            EXPECT_EQ(*std::max_element(col.begin(), col.end()), last.data[side]);
        }
        r.write(0, 0x10, 0x01);
        auto after = column(r.run(100), 0);
        EXPECT_EQ(peak(after, 0, 100), 0);
        EXPECT_EQ(end_flags(r), 0);
    }
}

}  // namespace
