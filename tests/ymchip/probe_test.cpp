// Every register script of both reference packs played on our chip: all three outputs of every
// frame and every port read must equal the reference's, whether the frames are generated one
// at a time or in blocks between the script's events. The first pack takes one feature at a
// time; the second writes registers at random, in any order and with any value.
#include "probe/probe_runner.h"
#include "tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string ref_dir = QUORVIX_YM_REF_DIR;
const std::string random_ref_dir = QUORVIX_YM_RANDOM_REF_DIR;

using probe_param = std::tuple<std::string, uint32_t>;

void expect_matches_reference(const std::string &dir, const std::string &name, uint32_t block)
{
    std::string error;
    std::vector<uint8_t> samples;
    ASSERT_EQ(probe_load_samples(dir + "/samples.bin", &samples, &error), 0) << error;
    ASSERT_EQ(samples.size(), 262144u);
    probe_script script;
    ASSERT_EQ(probe_load_script(dir + "/probes/" + name + ".txt", &script, &error), 0) << error;
    std::vector<ymchip_output> expected;
    ASSERT_EQ(probe_load_raw(dir + "/expected/" + name + ".raw", &expected, &error), 0) << error;
    std::vector<probe_read> expected_reads;
    probe_load_reads(dir + "/expected/" + name + ".reads", &expected_reads, &error);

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

std::string probe_param_name(const testing::TestParamInfo<probe_param> &info)
{
    return std::get<0>(info.param) + "_block" + std::to_string(std::get<1>(info.param));
}

class probe : public testing::TestWithParam<probe_param> {};
class random_probe : public testing::TestWithParam<probe_param> {};

TEST(ymchip_probe_pack, is_present)
{
    // A missing or truncated pack must not pass as an empty run: the first pack indexes 45
    // probes in probes.tsv; the random pack has no index and 270 scripts in probes/.
    EXPECT_EQ(probe_list(ref_dir).size(), 45u) << "no probes.tsv or probes/ read in " << ref_dir;
    EXPECT_EQ(probe_list(random_ref_dir).size(), 270u) << "no probes/ read in " << random_ref_dir;
}

// The runner plays events in file order, frame by frame: a script whose frames go back is refused
// at loading, with its line, rather than played wrongly.
TEST(ymchip_probe_script, frames_must_not_go_back)
{
    struct order_case {
        const char *text;
        int result;
        const char *error;  // the end of the reason given
    };
    const order_case cases[] = {
        {"# end 20\n0 0 0x28\n0 1 0x00\n5 R 0\n5 0 0x28\n", 0, ""},
        {"# end 20\n0 0 0x28\n7 1 0x00\n5 R 0\n", -1, ":4: frame before the one above it"},
        {"# end 20\n9 R 2\n# a comment\n3 2 0x10\n", -1, ":4: frame before the one above it"},
    };
    scratch_dir dir("probe_order");
    ASSERT_FALSE(dir.path.empty()) << "no scratch directory";
    const std::string path = dir.path + "/script.txt";
    for (const auto &c : cases) {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        std::fputs(c.text, f);
        std::fclose(f);
        probe_script script;
        std::string error;
        EXPECT_EQ(probe_load_script(path, &script, &error), c.result) << c.text;
        EXPECT_TRUE(error.ends_with(c.error)) << error;
        if (c.result == 0) {
            EXPECT_EQ(script.events.size(), 4u);
        }
    }
}

// The probes of a pack; a pack that cannot be listed gives one probe that fails on the files it
// cannot read, so that the run says which.
std::vector<std::string> probes_or_missing(const std::string &dir)
{
    std::vector<std::string> names = probe_list(dir);
    if (names.empty()) names.push_back("missing");
    return names;
}

TEST_P(probe, matches_reference)
{
    expect_matches_reference(ref_dir, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

TEST_P(random_probe, matches_reference)
{
    expect_matches_reference(random_ref_dir, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// Blocks of 1 frame, as the reference ran, of 256 (the most the runtime asks for at once) and
// of 7, which puts block ends at ever other points of the envelope and LFO cycles.
INSTANTIATE_TEST_SUITE_P(ymchip, probe,
                         testing::Combine(testing::ValuesIn(probes_or_missing(ref_dir)),
                                          testing::Values(1u, 7u, 256u)),
                         probe_param_name);
INSTANTIATE_TEST_SUITE_P(ymchip, random_probe,
                         testing::Combine(testing::ValuesIn(probes_or_missing(random_ref_dir)),
                                          testing::Values(1u, 7u, 256u)),
                         probe_param_name);

}  // namespace
