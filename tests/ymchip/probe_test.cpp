// Every register script of the reference pack played on our chip: all three outputs of every
// frame and every port read must equal the reference's, whether the frames are generated one
// at a time or in blocks between the script's events.
#include "probe/probe_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string ref_dir = QUORVIX_YM_REF_DIR;

class probe : public testing::TestWithParam<std::tuple<std::string, uint32_t>> {};

TEST(ymchip_probe_pack, is_present)
{
    // The pack has 45 probes; a missing or truncated pack must not pass as an empty run.
    EXPECT_EQ(probe_list(ref_dir).size(), 45u) << "reference pack at " << ref_dir;
}

TEST_P(probe, matches_reference)
{
    const std::string name = std::get<0>(GetParam());
    const uint32_t block = std::get<1>(GetParam());
    std::string error;
    std::vector<uint8_t> samples;
    ASSERT_EQ(probe_load_samples(ref_dir + "/samples.bin", &samples, &error), 0) << error;
    ASSERT_EQ(samples.size(), 262144u);
    probe_script script;
    ASSERT_EQ(probe_load_script(ref_dir + "/probes/" + name + ".txt", &script, &error), 0)
        << error;
    std::vector<ymchip_output> expected;
    ASSERT_EQ(probe_load_raw(ref_dir + "/expected/" + name + ".raw", &expected, &error), 0)
        << error;
    std::vector<probe_read> expected_reads;
    probe_load_reads(ref_dir + "/expected/" + name + ".reads", &expected_reads, &error);

    probe_result result;
    probe_run(script, samples, &result, block);
    ASSERT_EQ(result.out.size(), script.end);

    probe_compare c;
    probe_compare_outputs(result.out, expected, result.reads, expected_reads, &c);
    std::printf("block %u: %s\n", block, probe_report(name, c).c_str());
    EXPECT_FALSE(c.length_differs);
    EXPECT_EQ(c.frames, script.end);
    EXPECT_EQ(c.identical, c.frames) << "first differing frame " << c.first_diff;
    EXPECT_EQ(result.reads.size(), expected_reads.size());
    EXPECT_EQ(c.reads_same, c.reads_total) << "first differing read #" << c.first_read_diff;
}

// Blocks of 1 frame, as the reference ran, of 256 (the most the runtime asks for at once) and
// of 7, which puts block ends at ever other points of the envelope and LFO cycles.
INSTANTIATE_TEST_SUITE_P(ymchip, probe,
                         testing::Combine(testing::ValuesIn(probe_list(ref_dir)),
                                          testing::Values(1u, 7u, 256u)),
                         [](const testing::TestParamInfo<std::tuple<std::string, uint32_t>> &info) {
                             return std::get<0>(info.param) + "_block" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
