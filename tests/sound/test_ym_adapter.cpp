// The layer around the YM2610: the stereo mix, the sample-ROM address space and the calls made
// before the chip exists.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sound/audio.h"
#include "sound_test_support.h"

TEST(YmAdapter, MixAndClamp)
{
    struct row {
        int32_t o0, o1, o2;
        int16_t left, right;
    } rows[] = {
        {10000, 0, 0, 9800, 0},
        {32767, 0, 32767, 32767, 27524},     // 59,635 before the clamp on the left
        {-32768, -32768, -32768, -32768, -32768},
        {-1, 0, 0, 0, 0},                    // division toward zero
        {-199, 0, 99, -111, 83},
        {0, 1000, 100, 84, 1064},
        {2000000000, -2000000000, 0, 32767, -32768},  // no wrap-around on huge values
    };
    for (const row &r : rows) {
        stereo_frame f = ym_mix(r.o0, r.o1, r.o2);
        EXPECT_EQ(f.left, r.left) << r.o0 << " " << r.o2;
        EXPECT_EQ(f.right, r.right) << r.o1 << " " << r.o2;
    }
}

namespace {

bool silent_without_chip()
{
    stereo_frame frames[3] = {{1, 1}, {2, 2}, {3, 3}};
    ym_write(0, 0x07);
    ym_write(1, 0x3F);
    ym_reset();
    bool ok = ym_read(2) == 0 && ym_read(3) == 0 && ym_sample_byte(1, 0) == 0;
    ym_generate(frames, 3);
    for (const stereo_frame &f : frames) ok = ok && f.left == 0 && f.right == 0;
    return ok;
}

}  // namespace

TEST(YmAdapter, CallsBeforeTheChipExistsDoNothing)
{
    // The chip is made once per process, so this runs in a fresh process of its own (the
    // threadsafe style re-runs the program for this test alone).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(silent_without_chip() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(YmAdapter, SampleRomsFormOneSpace)
{
    std::vector<uint8_t> first(0x200000, 0x11), second(0x200000, 0x22);
    first[0x1FFFFF] = 0x1F;
    second[0] = 0x20;
    second[0x1FFFFF] = 0x2F;
    const uint8_t *regions[] = {first.data(), second.data()};
    const uint64_t sizes[] = {first.size(), second.size()};
    ym_init(regions, sizes, 2);
    struct row {
        uint32_t access_class, address;
        uint8_t value;
    } rows[] = {
        {1, 0x000000, 0x11}, {2, 0x1FFFFF, 0x1F}, {1, 0x200000, 0x20}, {2, 0x3FFFFF, 0x2F},
        {1, 0x400000, 0x00}, {2, 0xFFFFFFFF, 0x00}, {3, 0x000000, 0x00}, {0, 0x200000, 0x00},
    };
    for (const row &r : rows)
        EXPECT_EQ(ym_sample_byte(r.access_class, r.address), r.value)
            << r.access_class << " " << r.address;

    ym_init(nullptr, nullptr, 0);
    EXPECT_EQ(ym_sample_byte(1, 0), 0);

    // More than eight regions: the first eight count.
    uint8_t bytes[10];
    const uint8_t *many[10];
    uint64_t one[10];
    for (int i = 0; i < 10; i++) {
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
        many[i] = &bytes[i];
        one[i] = 1;
    }
    ym_init(many, one, 10);
    EXPECT_EQ(ym_sample_byte(2, 7), 0xA7);
    EXPECT_EQ(ym_sample_byte(2, 8), 0x00);
    ym_init(many, one, -3);
    EXPECT_EQ(ym_sample_byte(1, 0), 0x00);
}

// The ROMs fill at most the 24-bit sample space (the loader refuses more). An ADPCM-A sample
// crossing its top asks for 0x1000000 and up: those read 0, as the chip's reference plays them.
TEST(YmAdapter, SampleSpaceFullToItsTopReadsZeroPastIt)
{
    std::vector<uint8_t> low(0x800000, 0x33), high(0x800000, 0x44);
    high.back() = 0x4F;
    const uint8_t *regions[] = {low.data(), high.data()};
    const uint64_t sizes[] = {low.size(), high.size()};
    ym_init(regions, sizes, 2);
    EXPECT_EQ(ym_sample_byte(1, 0x000000), 0x33);
    EXPECT_EQ(ym_sample_byte(1, 0xFFFFFF), 0x4F);
    for (uint32_t address : {0x1000000u, 0x1000001u, 0x10FFFFFu})
        EXPECT_EQ(ym_sample_byte(1, address), 0x00) << std::hex << address;
}

namespace {

// Runs the ADPCM fixture for a tenth of a second against the given sample ROM; returns its audio.
std::vector<stereo_frame> play_adpcm(const std::vector<uint8_t> &samples)
{
    std::vector<uint8_t> sys = load_fixture("adpcm", 0x20000);
    const uint8_t *regions[] = {samples.data()};
    const uint64_t sizes[] = {samples.size()};
    boot_sound(nullptr, 0, sys.data());
    ym_init(regions, sizes, 1);
    std::vector<stereo_frame> audio;
    std::vector<stereo_frame> out(audio_buffer_frames);
    for (int frame = 1; frame <= 6; frame++) {
        cpu_cycles = frame * cycles_per_frame;
        audio_catch_up();
        uint64_t n = audio_pull(out.data(), out.size());
        audio.insert(audio.end(), out.begin(), out.begin() + static_cast<long>(n));
    }
    return audio;
}

bool any_sound(const std::vector<stereo_frame> &audio)
{
    for (const stereo_frame &f : audio)
        if (f.left != 0 || f.right != 0) return true;
    return false;
}

}  // namespace

TEST(YmAdapter, Z80PlaysAdpcmFromTheSampleRoms)
{
    std::vector<uint8_t> quiet(0x1000, 0x00), loud(0x1000);
    for (size_t i = 0; i < loud.size(); i++) loud[i] = i & 0x40 ? 0x77 : 0x99;
    std::vector<stereo_frame> with_zeros = play_adpcm(quiet);
    EXPECT_EQ(audio_read_reply(), 0x01);  // the end flag reached the Z80 through port 6
    std::vector<stereo_frame> with_data = play_adpcm(loud);
    EXPECT_EQ(audio_read_reply(), 0x01);
    ASSERT_EQ(with_zeros.size(), with_data.size());
    EXPECT_GE(with_data.size(), 6u * 938u);
    EXPECT_TRUE(any_sound(with_data));
    // The chip's sample reads come from the ROM handed over, not from the base's zeros.
    EXPECT_NE(0, std::memcmp(with_zeros.data(), with_data.data(),
                             with_data.size() * sizeof(stereo_frame)));
}
