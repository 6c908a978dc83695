// FM: pitch, operator connections, envelopes, levels, LFO, pan, mask and channel-3 mode,
// measured on what the chip plays.
#include "rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t one_second = 55556;
// Peak of one carrier at TL 0: the reference chip's 13-bit operator output, halved.
constexpr double full_scale = 4084;

double db(double ratio) { return 20 * std::log10(ratio); }

// Peak of each window of n frames.
std::vector<double> window_peaks(const std::vector<double> &s, size_t n)
{
    std::vector<double> p;
    for (size_t i = 0; i + n <= s.size(); i += n)
        p.push_back(peak(s, i, i + n));
    return p;
}

std::vector<double> play(rig &r, int channel, const fm_patch &p, uint16_t fnum, uint8_t block, uint32_t frames,
                         uint8_t keys = 0xF0, int which = 0)
{
    fm_load(r, channel, p);
    fm_frequency(r, channel, fnum, block);
    fm_key(r, channel, keys);
    return column(r.run(frames), which);
}

double note_hz(uint32_t step, double mul) { return step * mul * fm_rate / 1048576.0; }

TEST(FmPitch, FrequencyFollowsFnumBlockMultipleAndDetune)
{
    struct tone_case {
        int channel;
        uint16_t fnum;
        uint8_t block;
        uint8_t dt_mul;
        double hz;
    };
    // (fnum << block) / 2 is the phase step per sample of a 2^20 cycle; MUL multiplies it (0
    // halves it) and DT adds a key-code dependent offset (+-9 at this note's key code, 18).
    const tone_case cases[] = {
        {1, 1038, 4, 0x01, note_hz(8304, 1)},
        {2, 617, 3, 0x01, note_hz(617 * 4, 1)},
        {4, 1200, 6, 0x01, note_hz(1200 * 32, 1)},
        {5, 654, 4, 0x03, note_hz(654 * 8, 3)},
        {1, 1038, 4, 0x00, note_hz(8304, 0.5)},
        {2, 1038, 4, 0x31, note_hz(8304 + 9, 1)},
        {4, 1038, 4, 0x71, note_hz(8304 - 9, 1)},
    };
    for (const auto &c : cases) {
        rig r;
        fm_patch p = sine_patch();
        p.op[3].dt_mul = c.dt_mul;
        fm_load(r, c.channel, p);
        fm_frequency(r, c.channel, c.fnum, c.block);
        fm_key(r, c.channel, 0xF0);
        auto out = r.run(one_second);
        auto left = column(out, 0), right = column(out, 1);
        EXPECT_NEAR(crossing_frequency(left, fm_rate), c.hz, c.hz * 2e-5 + 0.01)
            << "channel " << c.channel << " fnum " << c.fnum << " block " << (int)c.block;
        EXPECT_EQ(left, right);
        EXPECT_EQ(peak(left, 0, left.size()), full_scale);
    }
}

TEST(FmAlgorithms, OnlyCarriersReachTheOutput)
{
    // Carrier sets of the eight connections, bit i for operator i + 1.
    const uint8_t carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
    for (int alg = 0; alg < 8; alg++) {
        for (int op = 0; op < 4; op++) {
            rig r;
            fm_patch p;
            p.fb_alg = (uint8_t)alg;
            p.op[op].tl = 0;
            auto s = play(r, 1, p, 1038, 4, 2000);
            bool audible = peak(s, 0, s.size()) > full_scale / 2;
            EXPECT_EQ(audible, (carriers[alg] >> op) & 1) << "algorithm " << alg << " operator " << op + 1;
        }
    }
}

TEST(FmAlgorithms, ModulationAndFeedbackAddHarmonics)
{
    struct spectrum_case {
        const char *name;
        fm_patch patch;
        bool rich;  // strong harmonics expected
    };
    fm_patch pure = sine_patch();
    fm_patch feedback;  // operator 1 alone as a carrier with the deepest feedback
    feedback.fb_alg = 0x38 | 7;
    feedback.op[0].tl = 0;
    fm_patch feedback_off = feedback;
    feedback_off.fb_alg = 7;
    fm_patch modulated = sine_patch();  // operator 3 (MUL 2) into operator 4 in a chain
    modulated.fb_alg = 0;
    modulated.op[2].tl = 20;
    modulated.op[2].dt_mul = 0x02;
    const spectrum_case cases[] = {
        {"pure sine", pure, false},
        {"feedback 7", feedback, true},
        {"feedback 0", feedback_off, false},
        {"modulated", modulated, true},
    };
    const double f = note_hz(8304, 1);
    for (const auto &c : cases) {
        rig r;
        auto s = play(r, 2, c.patch, 1038, 4, one_second);
        double h1 = tone_magnitude(s, f, fm_rate);
        double over = std::fmax(tone_magnitude(s, 2 * f, fm_rate), tone_magnitude(s, 3 * f, fm_rate));
        EXPECT_GT(h1, 500) << c.name;
        if (c.rich)
            EXPECT_GT(over, 0.1 * h1) << c.name;
        else
            EXPECT_LT(over, 0.01 * h1) << c.name;
    }
}

TEST(FmAlgorithms, AdditiveVoiceHoldsOnePartialPerKeyedOperator)
{
    // Algorithm 7 with MUL 1-4: each keyed operator adds one partial at its own multiple.
    const uint8_t keys[] = {0xF0, 0x50, 0x80};
    for (uint8_t k : keys) {
        rig r;
        fm_patch p;
        for (int i = 0; i < 4; i++) {
            p.op[i].tl = 24;
            p.op[i].dt_mul = (uint8_t)(i + 1);
        }
        auto s = play(r, 4, p, 1038, 3, one_second, k);
        const double f = note_hz(1038 * 4, 1);
        for (int i = 0; i < 4; i++) {
            double m = tone_magnitude(s, f * (i + 1), fm_rate);
            if (k & (0x10 << i))
                EXPECT_NEAR(db(m / full_scale), -18, 0.5) << "keys " << (int)k << " partial " << i + 1;
            else
                EXPECT_LT(m, 20) << "keys " << (int)k << " partial " << i + 1;
        }
        EXPECT_LT(tone_magnitude(s, f * 5, fm_rate), 20);
    }
}

// Frames until the envelope of a keyed-off note has fallen by 48 dB.
double release_time(uint8_t rr, uint8_t ks)
{
    rig r;
    fm_patch p = sine_patch();
    p.op[3].sl_rr = rr;
    p.op[3].ks_ar = (uint8_t)(ks << 6 | 0x1F);
    fm_load(r, 1, p);
    fm_frequency(r, 1, 2047, 7);  // key code 31: key scaling 0 adds 3 to every rate, 3 adds 31
    fm_key(r, 1, 0xF0);
    r.run(100);
    fm_key(r, 1, 0x00);
    size_t frames = 0;
    for (;;) {
        auto s = column(r.run(16), 0);
        frames += 16;
        if (peak(s, 0, 16) < full_scale / 256 + 0.5 || frames > 2000000)
            return (double)frames;
    }
}

TEST(FmEnvelope, ReleaseTimesFollowTheRateTable)
{
    // The envelope clock is a third of the sample rate. Rate R below 48 adds its 8-step pattern
    // (4 + R % 4 in all) once every 2^(11 - R / 4) clocks; from 48 on every clock, the
    // pattern doubling each 4 rates; 60-63 add 8 per clock.
    struct rate_case {
        uint8_t rr, ks;
        double frames;
    };
    auto slow = [](int rate) {
        int shift = 11 - rate / 4;
        return 512.0 / (4 + rate % 4) * 8 * (1 << shift) * 3;
    };
    const rate_case cases[] = {
        {3, 0, slow(17)},                  // rate 2 * 7 + 3
        {7, 0, slow(33)},
        {11, 0, 512.0 / 10 * 8 * 3},       // rate 49: 1,1,1,2 pattern
        {15, 0, 512.0 / 8 * 3},            // rate 63
        {3, 3, slow(45)},                  // rate 2 * 7 + 31
        {3, 1, slow(21)},                  // rate 2 * 7 + 31 / 4
    };
    for (const auto &c : cases) {
        double t = release_time(c.rr, c.ks);
        EXPECT_NEAR(t, c.frames, c.frames * 0.03 + 24) << "RR " << (int)c.rr << " KS " << (int)c.ks;
    }
}

TEST(FmEnvelope, AttackTimeHalvesEveryTwoRateSteps)
{
    auto attack_time = [](uint8_t ar) {
        rig r;
        fm_patch p = sine_patch();
        p.op[3].ks_ar = ar;
        fm_load(r, 1, p);
        fm_frequency(r, 1, 1038, 4);
        fm_key(r, 1, 0xF0);
        size_t frames = 0;
        for (;;) {
            auto s = column(r.run(32), 0);
            frames += 32;
            if (peak(s, 0, 32) > full_scale / 2 || frames > 2000000)
                return (double)frames;
        }
    };
    double t10 = attack_time(10), t12 = attack_time(12), t14 = attack_time(14);
    EXPECT_GT(t10, 1000);
    EXPECT_NEAR(t12 / t10, 0.5, 0.06);
    EXPECT_NEAR(t14 / t12, 0.5, 0.06);
    rig r;
    fm_patch p = sine_patch();  // AR 31 starts at full level
    auto s = play(r, 1, p, 1038, 4, 200);
    EXPECT_EQ(peak(s, 0, 130), full_scale);
}

TEST(FmEnvelope, AttackThatReachesTheTwoFastestRatesAfterKeyOnStandsStill)
{
    // Rates 62 and 63 finish the attack at key-on. An attack that only gets there later, by an
    // AR write or by a frequency write that raises the key code under key scaling, stays at
    // the level it had reached; a rate back below 62 lets it go on. Channel 1, operator 4
    // (register 0x5D), keyed at F-number 0x20E.
    enum outcome { silent, frozen, full };
    struct attack_case {
        const char *what;
        uint8_t ks_ar, block;
        uint32_t frames_before;  // from key-on to the writes
        std::vector<reg_write> writes;
        outcome expect;
    };
    const attack_case cases[] = {
        {"AR 0, then AR 30 (rate 62 with key code 16)", 0x00, 4, 100, {{0, 0x5D, 0x1E}}, silent},
        {"AR 0, then AR 29 (rate 60)", 0x00, 4, 100, {{0, 0x5D, 0x1D}}, full},
        {"KS 3 AR 0 at block 7, then AR 24 (rate 63)", 0xC0, 7, 100, {{0, 0x5D, 0xD8}}, silent},
        {"KS 3 AR 24 at block 2 (rate 56), then block 7 (rate 63)", 0xD8, 2, 12,
         {{0, 0xA5, 7 << 3 | 2}, {0, 0xA1, 0x0E}}, frozen},
        {"KS 3 AR 24 at block 7 held silent, then block 2 (rate 56)", 0xC0, 7, 100,
         {{0, 0x5D, 0xD8}, {0, 0xA5, 2 << 3 | 2}, {0, 0xA1, 0x0E}}, full},
    };
    for (const auto &c : cases) {
        rig r;
        fm_patch p = sine_patch();
        p.op[3].ks_ar = c.ks_ar;
        fm_load(r, 1, p);
        fm_frequency(r, 1, 0x20E, c.block);
        fm_key(r, 1, 0xF0);
        auto before = column(r.run(c.frames_before), 0);
        r.script(c.writes);
        auto s = column(r.run(3000), 0);
        double early = peak(s, 50, 1050), late = peak(s, 2000, 3000);  // 1000 frames: 18 Hz and up
        switch (c.expect) {
        case silent:
            EXPECT_EQ(peak(before, 0, before.size()) + peak(s, 0, s.size()), 0) << c.what;
            break;
        case frozen:
            EXPECT_GT(late, 20) << c.what;
            EXPECT_LT(late, full_scale / 4) << c.what;
            EXPECT_EQ(early, late) << c.what;
            break;
        case full:
            EXPECT_EQ(late, full_scale) << c.what;
            break;
        }
    }
}

TEST(FmEnvelope, TotalAndSustainLevelsInDecibels)
{
    struct level_case {
        uint8_t tl, sl;
        double db;
    };
    // TL steps 0.75 dB, SL steps 3 dB, SL 15 is 93 dB.
    const level_case cases[] = {{0, 0, 0}, {8, 0, -6}, {16, 0, -12}, {40, 0, -30},
                                {0, 2, -6}, {0, 5, -15}, {0, 10, -30}, {8, 4, -18}};
    for (const auto &c : cases) {
        rig r;
        fm_patch p = sine_patch();
        p.op[3].tl = c.tl;
        p.op[3].am_dr = 0x1F;
        p.op[3].sl_rr = (uint8_t)(c.sl << 4 | 0x0F);
        auto s = play(r, 5, p, 1038, 4, 20000);
        EXPECT_NEAR(db(peak(s, 10000, 20000) / full_scale), c.db, 0.25) << "TL " << (int)c.tl << " SL " << (int)c.sl;
    }
}

TEST(FmEnvelope, SsgEnvelopeShapesRepeatHoldOrAlternate)
{
    enum { oscillates, silent, loud };
    struct shape_case {
        uint8_t shape;
        int late;
        uint8_t ar = 31;
    };
    const shape_case cases[] = {{0x8, oscillates}, {0x9, silent}, {0xA, oscillates}, {0xB, loud},
                                {0xC, oscillates}, {0xD, loud}, {0xE, oscillates}, {0xF, silent},
                                {0x8, oscillates, 24}, {0xB, loud, 24}};  // starting from an attack
    for (const auto &c : cases) {
        rig r;
        fm_patch p = sine_patch();
        p.op[3].ks_ar = c.ar;
        p.op[3].am_dr = 20;  // about 1,000 frames per cycle, decay and sustain alike
        p.op[3].sr = 20;
        p.op[3].ssg = c.shape;
        auto s = play(r, 1, p, 1038, 4, 12000);
        auto peaks = window_peaks(std::vector<double>(s.begin() + 6000, s.end()), 128);
        double lo = 1e9, hi = 0;
        for (double v : peaks) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
        switch (c.late) {
        case oscillates:
            EXPECT_GT(hi, full_scale / 2) << "shape " << (int)c.shape;
            EXPECT_LT(lo, 100) << "shape " << (int)c.shape;
            break;
        case silent:
            EXPECT_LT(hi, 20) << "shape " << (int)c.shape;
            break;
        case loud:
            EXPECT_GT(lo, full_scale - 100) << "shape " << (int)c.shape;
            break;
        }
    }
}

// Channel 1's operator 4 alone (algorithm 7, TL 0, 330 Hz) under a list of register writes on
// part A, played frame by frame; ops (if given) gets the operator's state after each frame.
struct timed_write {
    uint32_t frame;
    uint8_t reg, value;
};

std::vector<double> play_op4(const std::vector<timed_write> &writes, uint32_t frames,
                             std::vector<ymchip_fm_op> *ops = nullptr)
{
    rig r;
    fm_patch p = sine_patch();
    p.op[3].ks_ar = 0;
    p.op[3].sl_rr = 0;
    fm_load(r, 1, p);
    fm_frequency(r, 1, 1038, 4);
    std::vector<double> out;
    size_t next = 0;
    for (uint32_t f = 0; f < frames; f++) {
        for (; next < writes.size() && writes[next].frame == f; next++)
            r.write(0, writes[next].reg, writes[next].value);
        out.push_back(r.run(1)[0].data[0]);
        if (ops)
            ops->push_back(r.chip.fm[1].op[3]);
    }
    return out;
}

// Channel 1 operator 4's registers and key-on codes.
enum : uint8_t { op4_ar = 0x5D, op4_dr = 0x6D, op4_sl_rr = 0x8D, op4_ssg = 0x9D, key = 0x28, op4_on = 0x81,
                 op4_off = 0x01 };

TEST(FmEnvelope, SsgEnvelopeInversionAtKeyOnAndPastTheCycleEnd)
{
    // At -48 dB (attenuation 0x200) one carrier peaks at 16.
    const double quiet_lo = 8, quiet_hi = 24, loud = full_scale - 100;
    struct inversion_case {
        const char *rule;
        std::vector<timed_write> writes;
        uint32_t from, to;  // the window measured
        double lo, hi;      // its peak
    };
    const inversion_case cases[] = {
        // Keyed from silence, the envelope starts past the cycle end: an alternating shape has
        // flipped once before its attack, which then falls to the inverted 0x200.
        {"alternating shape keyed from silence", {{0, op4_ar, 28}, {0, op4_ssg, 0x0A}, {0, key, op4_on}},
         500, 1500, quiet_lo, quiet_hi},
        // A holding shape checked during its attack takes its final inversion but leaves the
        // attack to run: this one holds silent at its end, yet sounds once its attack is over.
        {"holding shape in its attack", {{0, op4_ar, 20}, {0, op4_ssg, 0x0F}, {0, key, op4_on}},
         2000, 3000, loud, full_scale},
        // The inversion is taken at key-on: an inverted shape written during a note changes the
        // note's sound only from the next key-on.
        {"inverted shape written during a note", {{0, op4_ar, 31}, {0, key, op4_on}, {100, op4_ssg, 0x0C}},
         200, 600, loud, full_scale},
        {"... with the attack bit set but SSG-EG off at key-on",
         {{0, op4_ar, 31}, {0, op4_ssg, 0x04}, {0, key, op4_on}, {100, op4_ssg, 0x0C}}, 200, 600, loud, full_scale},
        {"... and the note keyed again",
         {{0, op4_ar, 31}, {0, key, op4_on}, {100, op4_ssg, 0x0C}, {600, key, op4_off}, {601, key, op4_on}},
         700, 1000, quiet_lo, quiet_hi},
        // An inverted envelope released past the cycle end releases from silence.
        {"key-off past the cycle end", {{0, op4_ssg, 0x0C}, {0, key, op4_on}, {100, key, op4_off}},
         100, 3000, 0, 0},
    };
    for (const auto &c : cases) {
        auto s = play_op4(c.writes, c.to);
        double pk = peak(s, c.from, c.to);
        EXPECT_GE(pk, c.lo) << c.rule;
        EXPECT_LE(pk, c.hi) << c.rule;
    }

    // An inverted envelope in its attack sounds at 0x200 less its level, modulo 0x400: past
    // 0x380 that is silence, below it a faint mirror image that fades towards 0x200.
    std::vector<ymchip_fm_op> ops;
    auto s = play_op4({{0, op4_ar, 8}, {0, op4_ssg, 0x0D}, {0, key, op4_on}}, 8000, &ops);
    double past = 0, mirrored = 0;
    uint32_t past_frames = 0, mirrored_frames = 0;
    for (size_t f = 1; f < s.size(); f++) {
        uint16_t env = ops[f].env;
        if (ops[f - 1].env != env)
            continue;  // a frame wholly at one level
        if (env >= 0x380) {
            past = std::fmax(past, std::fabs(s[f]));
            past_frames++;
        } else if (env > 0x200) {
            mirrored = std::fmax(mirrored, std::fabs(s[f]));
            mirrored_frames++;
        }
    }
    EXPECT_GT(past_frames, 500u);
    EXPECT_GT(mirrored_frames, 500u);
    EXPECT_EQ(past, 0);
    EXPECT_GE(mirrored, 2);  // 0x281 and more: -60 dB and below
    EXPECT_LE(mirrored, 8);

    // A fast decay overruns the end of the cycle by part of a step, and a slow attack restarted
    // there begins past it: while it waits for its first step the alternating shape, flipping
    // every sample, sounds at -48 dB one way round and not at all the other, never at the
    // inverted 0x200, full level.
    ops.clear();
    auto u = play_op4({{0, op4_ar, 31}, {0, op4_dr, 26}, {0, op4_sl_rr, 0xF0}, {0, op4_ssg, 0x0A}, {0, key, op4_on},
                       {60, op4_ar, 4}},
                      1500, &ops);
    uint32_t waiting = 0;
    double waiting_peak = 0;
    uint16_t overrun = 0;
    for (uint32_t f = 61; f < u.size(); f++)
        if (ops[f].env_state == 0 && ops[f].env >= 0x200) {  // an attack yet to take its first step
            waiting++;
            waiting_peak = std::fmax(waiting_peak, std::fabs(u[f]));
            overrun = std::max(overrun, ops[f].env);
        }
    EXPECT_GT(waiting, 100u);
    EXPECT_GT(overrun, 0x200);
    EXPECT_LE(waiting_peak, quiet_hi);

    // Every sample spent past the cycle end flips an alternating shape, not only those of the
    // envelope clock (every third): keyed one sample later, a stalled attack ends on the other
    // side.
    bool loud_end[3];
    for (uint32_t k = 0; k < 3; k++) {
        auto t = play_op4({{0, op4_ssg, 0x0A}, {k, key, op4_on}, {30, op4_ar, 28}}, 1000);
        double pk = peak(t, 300, 1000);
        loud_end[k] = pk > loud;
        EXPECT_TRUE(loud_end[k] || (pk >= quiet_lo && pk <= quiet_hi)) << "keyed at " << k << ": " << pk;
    }
    EXPECT_NE(loud_end[0], loud_end[1]);
    EXPECT_NE(loud_end[1], loud_end[2]);
}

TEST(FmLfo, TremoloAndVibratoDepths)
{
    // 0x22 = 0x08 | rate; AMS on bits 4-5 and PMS on bits 0-2 of the pan register.
    struct lfo_case {
        uint8_t lfo;
        uint8_t pan_bits;
        double am_db;       // peak-to-peak level swing
        double pm_ratio;    // highest over lowest cycle frequency
    };
    const lfo_case cases[] = {
        {0x08, 0xC0 | 0x30, 11.8, 1.0},
        {0x0D, 0xC0 | 0x10, 1.4, 1.0},
        {0x08, 0xC0, 0.0, 1.0},
        {0x07, 0xC0 | 0x30, 0.0, 1.0},             // LFO off
        {0x08, 0xC0 | 0x07, 0.0, std::pow(2.0, 160 / 1200.0)},
        {0x08, 0xC0 | 0x04, 0.0, std::pow(2.0, 28 / 1200.0)},
    };
    for (const auto &c : cases) {
        rig r;
        r.write(0, 0x22, c.lfo);
        fm_patch p = sine_patch();
        p.op[3].am_dr = 0x80;
        p.pan = c.pan_bits;
        auto s = play(r, 2, p, 1038, 6, one_second);
        auto peaks = window_peaks(s, 32);
        double lo = 1e9, hi = 0;
        for (double v : peaks) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
        EXPECT_NEAR(db(hi / lo), c.am_db, 0.4) << "lfo " << (int)c.lfo << " pan " << (int)c.pan_bits;
        // Frequency of each cycle from successive rising crossings.
        double fmin = 1e9, fmax = 0, prev = -1;
        for (size_t i = 1; i < s.size(); i++) {
            if (s[i - 1] < 0 && s[i] >= 0) {
                double t = (double)(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
                if (prev >= 0) {
                    fmin = std::fmin(fmin, fm_rate / (t - prev));
                    fmax = std::fmax(fmax, fm_rate / (t - prev));
                }
                prev = t;
            }
        }
        EXPECT_NEAR(fmax / fmin, c.pm_ratio, 0.012) << "lfo " << (int)c.lfo << " pan " << (int)c.pan_bits;
    }
}

TEST(FmLfo, RatesFollowTheLfoFrequencyTable)
{
    // Tremolo at full depth on a 6.9 kHz tone, followed through 8-frame window peaks. The LFO
    // steps every 108, 77, 71, 67, 62, 44, 8 or 5 frames, 128 steps per cycle.
    const int step_frames[8] = {108, 77, 71, 67, 62, 44, 8, 5};
    double hz[8];
    for (int i = 0; i < 8; i++)
        hz[i] = fm_rate / (128.0 * step_frames[i]);
    for (int rate = 0; rate < 8; rate++) {
        rig r;
        r.write(0, 0x22, (uint8_t)(0x08 | rate));
        fm_patch p = sine_patch();
        p.op[3].am_dr = 0x80;
        p.pan = 0xF0;
        auto s = play(r, 4, p, 1038, 7, 2 * one_second);
        auto level = window_peaks(s, 8);
        // Rising crossings of the middle level, with hysteresis against the steps of the level.
        double lo = 1e9, hi = 0;
        for (double v : level) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
        double mid = (lo + hi) / 2, band = (hi - lo) / 4;
        bool below = false;
        std::vector<size_t> ups;
        for (size_t i = 0; i < level.size(); i++) {
            if (level[i] < mid - band)
                below = true;
            else if (below && level[i] > mid + band) {
                below = false;
                ups.push_back(i);
            }
        }
        ASSERT_GE(ups.size(), 3u) << "rate " << rate;
        double got = (double)(ups.size() - 1) * (fm_rate / 8) / (double)(ups.back() - ups.front());
        EXPECT_NEAR(got, hz[rate], hz[rate] * 0.02) << "rate " << rate;
    }
}

// Keyed at block 7 F-number 1024 (a sixteenth of a cycle per frame) and stopped four frames
// later, the operator's phase rests near 90 degrees: its output is a constant that follows
// the attenuation frame by frame.
std::vector<double> frozen_phase(rig &r, uint8_t ams, bool am_on, uint32_t frames)
{
    fm_patch p = sine_patch();
    p.op[3].am_dr = am_on ? 0x80 : 0x00;
    p.pan = (uint8_t)(0xC0 | ams << 4);
    fm_load(r, 1, p);
    fm_frequency(r, 1, 1024, 7);
    fm_key(r, 1, 0xF0);
    r.run(4);
    fm_frequency(r, 1, 0, 0);
    return column(r.run(frames), 0);
}

// Frames (counted from the start of s) where the value changes.
std::vector<size_t> changes(const std::vector<double> &s)
{
    std::vector<size_t> at;
    for (size_t i = 1; i < s.size(); i++)
        if (s[i] != s[i - 1])
            at.push_back(i);
    return at;
}

TEST(FmLfo, TremoloRestsDeepestWhileStoppedAndStepsAfterItsPeriod)
{
    // With the LFO off an AM operator at AMS 3 stays 11.85 dB down (4084 -> 1044); started, the
    // tremolo first moves towards none one period after the write, then every period - 1.
    {
        rig r;
        auto held = frozen_phase(r, 3, true, 200);
        EXPECT_EQ(peak(held, 0, 200), 1044);
        EXPECT_TRUE(changes(held).empty());
        rig r0;
        EXPECT_EQ(peak(frozen_phase(r0, 0, true, 200), 0, 200), full_scale);
        rig off;
        EXPECT_EQ(peak(frozen_phase(off, 3, false, 200), 0, 200), full_scale);
    }
    struct rate_case {
        uint8_t rate;
        size_t first, every;
    };
    for (const auto &c : {rate_case{6, 9, 8}, rate_case{7, 6, 5}, rate_case{0, 109, 108}}) {
        rig r;
        frozen_phase(r, 3, true, 100);
        r.write(0, 0x22, (uint8_t)(0x08 | c.rate));
        auto s = column(r.run((uint32_t)(c.first + 4 * c.every)), 0);
        EXPECT_EQ(s[0], 1044) << "rate " << (int)c.rate;
        auto at = changes(s);
        ASSERT_EQ(at.size(), 4u) << "rate " << (int)c.rate;
        for (size_t i = 0; i < at.size(); i++)
            EXPECT_EQ(at[i], c.first + i * c.every) << "rate " << (int)c.rate << " step " << i + 1;
        EXPECT_EQ(s[at[0]], 1066);
        EXPECT_EQ(s[at[1]], 1090);
    }
}

TEST(FmRegisters, FnumberHighByteWaitsInOneLatchForTheNextLowByte)
{
    // Each step writes to channel 1 (or 0's high byte) and then measures channel 1's pitch.
    struct latch_step {
        std::vector<reg_write> writes;
        uint16_t fnum;
        uint8_t block;
    };
    const latch_step steps[] = {
        {{{0, 0xA5, 0x22}, {0, 0xA1, 0x0E}}, 0x20E, 4},
        {{{0, 0xA1, 0x80}}, 0x20E, 4},                                   // low byte alone: dropped
        {{{0, 0xA4, 0x2C}, {0, 0xA1, 0x10}}, 0x410, 5},                  // any channel's high byte
        {{{0, 0xA5, 0x1A}, {0, 0xA5, 0x23}, {0, 0xA1, 0x50}}, 0x350, 4}, // the last one counts
        {{{0, 0xA5, 0x24}}, 0x350, 4},                                   // high byte alone: waits
        {{{0, 0xA1, 0x00}}, 0x400, 4},
    };
    rig r;
    fm_load(r, 1, sine_patch());
    fm_key(r, 1, 0xF0);
    for (const auto &st : steps) {
        r.script(st.writes);
        r.run(100);
        auto s = column(r.run(20000), 0);
        double hz = note_hz(((uint32_t)st.fnum << st.block) >> 1, 1);
        EXPECT_NEAR(crossing_frequency(s, fm_rate), hz, hz * 1e-4)
            << "fnum " << st.fnum << " block " << (int)st.block;
    }
}

TEST(FmRegisters, EachPartAndTheChannelThreeOperatorRegistersLatchApart)
{
    // Four high-byte latches: part A's 0xA4-0xA6, part B's, and each part's 0xAC-0xAE. A low
    // byte takes only the latch of its own group; with none waiting there it is dropped.
    // channel -1 is channel 3's operator 1 (0xA9) in special mode, the others a whole channel.
    // Every channel starts at F-number 0x20E block 4.
    struct latch_case {
        const char *what;
        int channel;
        std::vector<reg_write> writes;
        uint16_t fnum;
        uint8_t block;
    };
    const latch_case cases[] = {
        {"part B high byte, then a channel-3 operator low byte, then part B low byte", 4,
         {{1, 0xA6, 0x2C}, {0, 0xAA, 0x55}, {1, 0xA1, 0x10}}, 0x410, 5},
        {"channel-3 operator high byte, then an ordinary low byte", 1,
         {{0, 0xAC, 0x2C}, {0, 0xA1, 0x10}}, 0x20E, 4},
        {"part A high byte, then part B low byte", 4, {{0, 0xA5, 0x2C}, {1, 0xA1, 0x10}}, 0x20E, 4},
        {"part A high byte survives a part B low byte", 1,
         {{0, 0xA5, 0x2C}, {1, 0xA1, 0x77}, {0, 0xA1, 0x10}}, 0x410, 5},
        {"ordinary high byte between a channel-3 operator pair", -1,
         {{0, 0xAD, 0x2C}, {0, 0xA5, 0x1A}, {0, 0xA9, 0x10}}, 0x410, 5},
        {"channel-3 operator pair between an ordinary pair", 1,
         {{0, 0xA5, 0x2C}, {0, 0xAD, 0x1A}, {0, 0xA9, 0x77}, {0, 0xA1, 0x10}}, 0x410, 5},
        {"part B channel-3 operator high byte, then part A's low byte", -1,
         {{1, 0xAD, 0x2C}, {0, 0xA9, 0x10}}, 0x20E, 4},
    };
    for (const auto &c : cases) {
        rig r;
        if (c.channel < 0) {
            fm_patch p;
            p.op[0].tl = 0;  // operator 1 alone
            fm_load(r, 2, p);
            r.write(0, 0x27, 0x40);
            r.write(0, 0xAD, 4 << 3 | 2);
            r.write(0, 0xA9, 0x0E);
            fm_frequency(r, 2, 0x123, 2);  // operator 4 (silent) elsewhere
            fm_key(r, 2, 0xF0);
        } else {
            fm_load(r, c.channel, sine_patch());
            fm_frequency(r, c.channel, 0x20E, 4);
            fm_key(r, c.channel, 0xF0);
        }
        r.script(c.writes);
        r.run(100);
        auto s = column(r.run(20000), 0);
        double hz = note_hz(((uint32_t)c.fnum << c.block) >> 1, 1);
        EXPECT_EQ(peak(s, 0, s.size()), full_scale) << c.what;
        EXPECT_NEAR(crossing_frequency(s, fm_rate), hz, hz * 1e-4) << c.what;
    }
}

TEST(FmRegisters, PartBWritesAboveTheChannelsChangeNothing)
{
    // Part B registers 0xB7-0xFF hold nothing; writing them (0xFC-0xFE once read past the
    // register file) leaves channels 4 and 5 exactly as they were.
    rig a, b;
    for (rig *r : {&a, &b}) {
        fm_load(*r, 4, sine_patch());
        fm_load(*r, 5, sine_patch());
        fm_frequency(*r, 4, 1038, 4);
        fm_frequency(*r, 5, 700, 5);
        fm_key(*r, 4, 0xF0);
        fm_key(*r, 5, 0xF0);
    }
    std::vector<ymchip_output> out_a, out_b;
    for (int round = 0; round < 3; round++) {
        for (int reg = 0xB7; reg <= 0xFF; reg++)
            b.write(1, (uint8_t)reg, (uint8_t)(0x5A ^ reg ^ (round * 0x55)));
        auto x = a.run(300), y = b.run(300);
        out_a.insert(out_a.end(), x.begin(), x.end());
        out_b.insert(out_b.end(), y.begin(), y.end());
    }
    EXPECT_EQ(column(out_a, 0), column(out_b, 0));
    EXPECT_EQ(column(out_a, 1), column(out_b, 1));
    EXPECT_EQ(peak(column(out_b, 0), 0, out_b.size()), 2 * full_scale);
}

TEST(FmRegisters, EveryPartBRegisterTakesAnyValue)
{
    // The sanitizer build checks every part-B write, 0x00-0xFF, for reads and writes outside
    // the chip; afterwards the chip still resets to a working FM channel.
    for (uint8_t value : {(uint8_t)0x00, (uint8_t)0xFF, (uint8_t)0xA5}) {
        rig r;
        for (int reg = 0; reg <= 0xFF; reg++) {
            r.write(1, (uint8_t)reg, value);
            r.run(1);
        }
        EXPECT_EQ(r.run(500).size(), 500u);
        ymchip_reset(&r.chip);
        auto s = play(r, 4, sine_patch(), 1038, 4, 1000);
        EXPECT_EQ(peak(s, 0, s.size()), full_scale) << "value " << (int)value;
    }
}

TEST(FmOutput, KeyOnSoundsInItsOwnFrameAndCarriersAddWithoutALimit)
{
    // Keyed with attack 31 the operator is heard in the key-on frame, its phase already one
    // step on: 213, 413, 612 at block 4 F-number 1038.
    {
        rig r;
        auto s = play(r, 1, sine_patch(), 1038, 4, 3);
        EXPECT_EQ(s, (std::vector<double>{213, 413, 612}));
    }
    // Four carriers in phase on one channel: four times one carrier, no limit per channel.
    rig r;
    fm_patch p;
    for (auto &o : p.op)
        o.tl = 0;
    auto s = play(r, 5, p, 1038, 4, 2000);
    double lo = 0;
    for (double v : s)
        lo = std::fmin(lo, v);
    EXPECT_EQ(peak(s, 0, s.size()), 4 * full_scale);
    EXPECT_EQ(lo, -4 * full_scale);
}

// Channel 3 with a sine patch in CSM mode, keyed by one timer A expiry.
void csm_expiry(rig &r)
{
    fm_load(r, 2, sine_patch());
    fm_frequency(r, 2, 1038, 4);
    r.write(0, 0x27, 0x81);
    ymchip_timer_expired(&r.chip, 0);
}

TEST(FmCsm, ExpiryKeysHoldUntilTheModeRegisterIsWrittenAgain)
{
    // A timer A expiry in CSM mode keys channel 3; its operators stay keyed (and a second
    // expiry does not restart them) until the next mode-register write releases them.
    rig r;
    csm_expiry(r);
    auto first = column(r.run(600), 0);
    EXPECT_EQ(first[0], 213);  // attack 31: heard in the expiry's frame
    EXPECT_EQ(peak(first, 500, 600), full_scale);
    ymchip_timer_expired(&r.chip, 0);
    auto held = column(r.run(1), 0);
    EXPECT_NE(held[0], 213);  // still keyed: no new attack, the phase runs on
    r.write(0, 0x27, 0x81);
    auto released = column(r.run(500), 0);
    EXPECT_GT(peak(released, 0, 10), full_scale / 2);
    EXPECT_EQ(peak(released, 400, 500), 0);  // RR 15: silent after 384 frames
}

TEST(FmCsm, AnyFmRegisterWriteEndsTheExpiryKeysOtherUnitsWritesDoNot)
{
    // Operators keyed by an expiry release at the next write to any FM register of either part
    // (the mode, timer, LFO and key registers, a channel or operator register, even of a
    // channel the mask silences); SSG and ADPCM writes leave them keyed, and a key write to
    // channel 3 itself keeps the operators its bits name.
    struct release_case {
        reg_write write;
        bool releases;
    };
    const release_case cases[] = {
        {{0, 0x27, 0x81}, true},  {{0, 0x24, 0x00}, true},  {{0, 0x25, 0x03}, true},
        {{0, 0x26, 0x00}, true},  {{0, 0x22, 0x00}, true},  {{0, 0xB2, 0x07}, true},
        {{0, 0x28, 0x01}, true},  {{1, 0x3C, 0x76}, true},  {{1, 0xA0, 0x00}, true},
        {{0, 0x28, 0xF2}, false}, {{0, 0x07, 0x3F}, false}, {{0, 0x10, 0x00}, false},
        {{0, 0x1C, 0x00}, false}, {{1, 0x24, 0x00}, false}, {{1, 0x27, 0x00}, false},
    };
    for (const auto &c : cases) {
        rig r;
        csm_expiry(r);
        auto keyed = column(r.run(100), 0);
        r.script({c.write});
        auto after = column(r.run(500), 0);
        const int where = c.write.part * 256 + c.write.reg;
        EXPECT_EQ(peak(keyed, 0, 100), full_scale) << where;
        EXPECT_EQ(peak(after, 400, 500), c.releases ? 0 : full_scale) << where;  // RR 15
    }
}

TEST(FmCsm, AWriteBeforeTheExpirysFirstSampleLeavesItsKeysOn)
{
    // The operators take the expiry's key-on at their next sample; a write before that sample
    // does not end it, the first write after it does. Played a frame at a time and in one
    // block, which must agree.
    for (uint32_t block : {1u, 100u}) {
        rig r;
        csm_expiry(r);
        r.write(0, 0x27, 0x81);  // same frame as the expiry
        r.write(1, 0x3C, 0x76);
        std::vector<double> keyed;
        for (uint32_t done = 0; done < 100; done += block) {
            auto part = column(r.run(block), 0);
            keyed.insert(keyed.end(), part.begin(), part.end());
        }
        ASSERT_EQ(keyed.size(), 100u);
        EXPECT_EQ(keyed[0], 213) << block;  // attack 31: heard in the expiry's frame
        EXPECT_EQ(peak(keyed, 50, 100), full_scale) << block;
        r.write(0, 0x27, 0x81);
        auto after = column(r.run(500), 0);
        EXPECT_GT(peak(after, 0, 10), full_scale / 2) << block;
        EXPECT_EQ(peak(after, 400, 500), 0) << block;  // RR 15: released
    }
}

TEST(FmCsm, KeyWritesPendingAtAnExpiryAddToItsKeyOn)
{
    // Key writes to channel 3 that no sample has seen yet when an expiry comes: the sample keys
    // all four operators whatever the register says, and the next FM write hands them back to
    // the register's bits (off: released; on: they sound on).
    for (uint8_t ops : {0x00, 0xF0}) {
        rig r;
        fm_load(r, 2, sine_patch());
        fm_frequency(r, 2, 1038, 4);
        r.write(0, 0x27, 0x81);
        fm_key(r, 2, ops);
        ymchip_timer_expired(&r.chip, 0);
        auto keyed = column(r.run(100), 0);
        EXPECT_EQ(keyed[0], 213) << (int)ops;  // attack 31: heard in the expiry's frame
        EXPECT_EQ(peak(keyed, 50, 100), full_scale) << (int)ops;
        r.write(0, 0xB2, 0x07);
        auto after = column(r.run(500), 0);
        EXPECT_EQ(peak(after, 400, 500), ops ? full_scale : 0) << (int)ops;  // RR 15
    }
}

TEST(FmRegisters, ResetDropsAWaitingHighByte)
{
    // A high byte written before a reset does not wait for a low byte after it: the lone low
    // byte is dropped, as on a chip fresh from power-on.
    rig waited, fresh;
    waited.write(0, 0xA5, 0x2C);
    ymchip_reset(&waited.chip);
    for (rig *r : {&waited, &fresh}) {
        fm_load(*r, 1, sine_patch());
        r->write(0, 0xA1, 0x10);
        fm_key(*r, 1, 0xF0);
    }
    auto a = column(waited.run(2000), 0), b = column(fresh.run(2000), 0);
    EXPECT_EQ(a, b);
    EXPECT_LT(peak(a, 0, a.size()), 100);  // F-number 0: the phase stands still, no tone
}

TEST(FmOutput, PanRoutesEachChannelToItsSides)
{
    struct pan_case {
        uint8_t pan;
        bool left, right;
    };
    const pan_case cases[] = {{0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};
    for (const auto &c : cases) {
        rig r;
        fm_patch p = sine_patch();
        p.pan = c.pan;
        fm_load(r, 4, p);
        fm_frequency(r, 4, 1038, 4);
        fm_key(r, 4, 0xF0);
        auto out = r.run(1000);
        EXPECT_EQ(peak(column(out, 0), 0, 1000) == full_scale, c.left) << (int)c.pan;
        EXPECT_EQ(peak(column(out, 1), 0, 1000) == full_scale, c.right) << (int)c.pan;
    }
}

TEST(FmOutput, ChannelMaskSilencesChannelsZeroAndThree)
{
    for (uint8_t mask : {(uint8_t)0x36, (uint8_t)0x3F}) {
        for (int ch = 0; ch < 6; ch++) {
            rig r(mask);
            auto s = play(r, ch, sine_patch(), 1038, 4, 1000);
            bool audible = peak(s, 0, s.size()) == full_scale;
            EXPECT_EQ(audible, ((mask >> ch) & 1) != 0) << "mask " << (int)mask << " channel " << ch;
            EXPECT_EQ(s.size(), 1000u);
        }
    }
}

TEST(FmOutput, ChannelThreeSpecialModeTunesEachOperator)
{
    // Operators 1-3 take A9, AA and A8 (high bytes at +4); operator 4 keeps A2. Mode bits 01,
    // 10 (CSM) and 11 all tune them apart.
    for (uint8_t mode : {(uint8_t)0x40, (uint8_t)0x80, (uint8_t)0xC0, (uint8_t)0x00}) {
        rig r;
        fm_patch p;
        for (auto &o : p.op)
            o.tl = 12;
        fm_load(r, 2, p);
        r.write(0, 0x27, mode);
        r.write(0, 0xAD, 3 << 3 | 4);   // operator 1: block 3
        r.write(0, 0xA9, 0x0E);
        r.write(0, 0xAE, 4 << 3 | 4);   // operator 2: block 4
        r.write(0, 0xAA, 0x0E);
        r.write(0, 0xAC, 5 << 3 | 4);   // operator 3: block 5
        r.write(0, 0xA8, 0x0E);
        fm_frequency(r, 2, 1038, 6);    // operator 4 (and all four in normal mode)
        fm_key(r, 2, 0xF0);
        auto s = column(r.run(one_second), 0);
        for (int block = 3; block <= 6; block++) {
            double m = tone_magnitude(s, note_hz(1038u << (block - 1), 1), fm_rate);
            if (mode || block == 6)
                EXPECT_GT(m, 750) << "mode " << (int)mode << " block " << block;
            else
                EXPECT_LT(m, 25) << "mode " << (int)mode << " block " << block;
        }
    }
}

}  // namespace

// An inverted SSG-EG note keyed off at the bottom of its cycle releases from 0x200 and falls
// silent at once: the channel comes to rest straight after a frame in which operator 1 still
// sounded, with feedback. Whether the rest is skipped one frame at a time or in one block, the
// next note must start from the same feedback history.
TEST(FmBlocks, ChannelComingToRestSkipsAheadWithTheFeedbackHistoryOfSingleFrames)
{
    fm_patch p;
    p.fb_alg = 0x3F;  // FB 7, operator 1 alone on the output
    p.op[0].tl = 0;
    p.op[0].ssg = 0x0C;  // inverted, repeating: at attenuation 0 it sounds at 0x200
    const uint32_t key_off = 300, rekey = 340, end = 600;
    bool history_seen = false;
    for (uint32_t shift = 0; shift < 3; shift++) {  // the key-off on each of the envelope clock's frames
        std::vector<ymchip_output> out[2];
        for (int blocks = 0; blocks < 2; blocks++) {
            rig r;
            fm_load(r, 1, p);
            fm_frequency(r, 1, 1200, 5);
            fm_key(r, 1, 0x10);
            auto &o = out[blocks];
            auto span = [&](uint32_t frames) {
                if (blocks) {
                    auto s = r.run(frames);
                    o.insert(o.end(), s.begin(), s.end());
                } else {
                    for (uint32_t i = 0; i < frames; i++)
                        o.push_back(r.run(1)[0]);
                }
            };
            span(key_off + shift);
            fm_key(r, 1, 0x00);
            if (!blocks) {
                span(1);
                if (r.chip.fm[1].fb_out[1] != 0)
                    history_seen = true;  // at rest, with operator 1's last output in the history
                span(rekey - key_off - 1);
            } else {
                span(rekey - key_off);  // the rest in one block, the key-off frame included
            }
            ASSERT_EQ(r.chip.fm[1].op[0].env, 0x3FF);
            r.write(0, 0x91, 0x00);  // the next note without SSG-EG, at full level
            fm_key(r, 1, 0x10);
            span(end - rekey - shift);
        }
        ASSERT_EQ(out[0].size(), end);
        ASSERT_EQ(out[1].size(), end);
        auto a = column(out[0], 0), b = column(out[1], 0);
        EXPECT_GT(peak(a, 0, key_off), 8) << "the first note sounds";
        EXPECT_GT(peak(a, rekey + shift, end), full_scale / 2) << "the second note sounds";
        for (uint32_t i = 0; i < end; i++)
            ASSERT_EQ(a[i], b[i]) << "frame " << i << ", key-off " << key_off + shift;
    }
    EXPECT_TRUE(history_seen);
}

TEST(FmKeys, OnlyTheLastKeyWriteBeforeASampleCounts)
{
    // A held note; between two of its frames the key register is written twice. Reference:
    // the same note with no writes there.
    struct key_case {
        const char *what;
        uint8_t first, second;  // key bits of the two writes at frame 200
        bool sounds_as_held;    // the note goes on unbroken
    };
    const key_case cases[] = {
        {"off then on again: no new attack, the phase runs on", 0x00, 0x80, true},
        {"on again then off: the note is released", 0x80, 0x00, false},
    };
    auto held = [] {
        rig r;
        return play(r, 1, sine_patch(), 1038, 4, 400, 0x80);
    }();
    for (const auto &k : cases) {
        rig r;
        auto a = play(r, 1, sine_patch(), 1038, 4, 200, 0x80);
        fm_key(r, 1, k.first);
        fm_key(r, 1, k.second);
        auto b = column(r.run(200), 0);
        a.insert(a.end(), b.begin(), b.end());
        if (k.sounds_as_held) {
            EXPECT_EQ(a, held) << k.what;
        } else {
            EXPECT_LT(rms(a, 300, 400), rms(held, 300, 400) / 4) << k.what;
        }
    }
    // Key-off and key-on a frame apart do start the note over, its phase from 0.
    rig r;
    auto a = play(r, 1, sine_patch(), 1038, 4, 200, 0x80);
    fm_key(r, 1, 0x00);
    r.run(1);
    fm_key(r, 1, 0x80);
    auto b = column(r.run(3), 0);
    EXPECT_EQ(b, (std::vector<double>{213, 413, 612}));
    // On and off before a sample: the operator never starts.
    rig q;
    fm_load(q, 2, sine_patch());
    fm_frequency(q, 2, 1038, 4);
    fm_key(q, 2, 0x80);
    fm_key(q, 2, 0x00);
    EXPECT_EQ(peak(column(q.run(300), 0), 0, 300), 0);
}

TEST(FmLfo, VibratoTermsAreTruncatedApartThenScaledByDepth)
{
    // Operator 4 at block 2, multiple 1, no detune: its phase step is the F-number in half
    // units, 2 x fnum, plus the vibrato's offset. Each term of the offset is a shift of the
    // F-number's top seven bits truncated on its own, and PMS 6 and 5 halve and quarter
    // PMS 7's sum: for top bits 43 at the fourth level of the quarter, 21 + 10 = 31, then 15
    // and 7 (shifting the whole number instead gives 32 and 16).
    struct pm_case {
        uint16_t fnum;
        uint8_t pms;
        uint8_t lfo_step;
        int32_t offset;
    };
    const pm_case cases[] = {
        {0x2B9, 7, 12, 31}, {0x2B9, 6, 12, 15}, {0x2B9, 5, 12, 7},
        {0x5FB, 7, 12, 70},  // top bits 95: 47 + 23
        {0x5FB, 6, 24, 59},  // seventh level, 95 + 23 halved
        {0x2B9, 7, 76, -31}, // the same level in the falling half
    };
    for (const auto &k : cases) {
        rig r;
        fm_patch p = sine_patch();
        p.op[3].dt_mul = 0x01;
        p.pan = (uint8_t)(0xC0 | k.pms);
        fm_load(r, 1, p);
        fm_frequency(r, 1, k.fnum, 2);
        fm_key(r, 1, 0x80);
        r.write(0, 0x22, 0x0F);  // fastest rate
        uint32_t frames = 0;
        while (r.chip.lfo_step != k.lfo_step && frames < 2000) {
            r.run(1);
            frames++;
        }
        ASSERT_EQ(r.chip.lfo_step, k.lfo_step);
        EXPECT_EQ((int32_t)r.chip.fm[1].op[3].step - 2 * k.fnum, k.offset)
            << "fnum " << k.fnum << " pms " << (int)k.pms << " step " << (int)k.lfo_step;
    }
}

TEST(FmEnvelope, AttackFromFullLevelGoesOnToDecayAtOnce)
{
    // A note at full level (attack 31, no decay) is keyed off and, a frame later before its
    // slow release has moved, keyed again with the slowest attack that steps and a fast decay:
    // there is nothing left to attack, so it goes on to its decay at once. Kept in its
    // attack, it would sound at full level until the attack rate's first step, up to 3,072
    // frames on.
    rig r;
    fm_patch p = sine_patch();
    p.op[3].sl_rr = 0xF0;  // release 0 (rate 2), sustain level 15
    auto first = play(r, 1, p, 1038, 4, 100, 0x80);
    EXPECT_EQ(peak(first, 50, 100), full_scale);
    fm_key(r, 1, 0x00);
    r.run(1);
    ASSERT_EQ(r.chip.fm[1].op[3].env, 0);
    r.write(0, 0x5D, 0x01);  // operator 4: attack 1
    r.write(0, 0x6D, 0x18);  // decay 24
    fm_key(r, 1, 0x80);
    auto s = column(r.run(1200), 0);
    EXPECT_LT(db(peak(s, 1100, 1200) / full_scale), -12.0) << "decaying";
}
