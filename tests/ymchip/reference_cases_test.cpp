// Minimal register scripts on which our chip once departed from the reference model, each kept
// with the reference's outputs for it (ref_cases/NAME.txt, NAME.expect; made with
// bench/ymchip/compare's "ym_compare --file --expect FROM COUNT"). Every case must play back
// exactly: the frames of the window the file holds, the hash over every frame, and every read,
// whether generated a frame at a time or in blocks of 7 or 256 frames.
#include "probe/probe_runner.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string cases_dir = QUORVIX_YM_CASES_DIR;

// Each case and the rule it pins (the scripts' own comments tell more).
const std::vector<std::string> case_names = {
    "env_slow_rates",                       // rates 2-7 step in the patterns of rates 8 and 10
    "lfo_rate_written_at_step",             // a rate written when a step is due decides it
    "lfo_off_and_on_in_one_frame",          // the LFO resets only at a sample that finds it off
    "decay_sustain_level_raised",           // decay ends at the clock that finds the level there
    "ssgeg_off_drops_inversion",            // SSG-EG off drops the inversion at the next sample
    "ssgeg_hold_rewritten",                 // a held level follows the shape rewritten
    "ssgeg_inverted_silent_from_380",       // inverted levels sound up to 0x380
    "ssgeg_keyoff_turns_level_over",        // release from the inverted level, unclamped
    "csm_key_write_at_expiry",              // the expiry keys all four operators for its sample
    "csm_keys_rechecked",                   // key states looked at again 4097 samples on,
    "csm_keys_rechecked_b",                 // at each point of the three-sample envelope clock
    "csm_keys_rechecked_c",
    "csm_released_by_1e",                   // 0x1D-0x1F are FM registers
    "csm_key_write_then_fm_write",          // operators keyed by the register stay keyed
    "csm_channel6_key_write_releases",      // any FM write ends the CSM key-on
    "adpcma_end_20_bits",                   // ADPCM-A end compared on 20 address bits
    "adpcma_end_moved_under_playing_byte",  // the end compared only before a byte fetch
    "adpcma_end_moved_below_playing_byte",  // ... so an end just behind the byte is passed
    "adpcma_past_top_of_sample_space",      // addresses run on past 0xFFFFFF, not back to 0
    "adpcmb_wraps_at_top_of_sample_space",  // ADPCM-B goes on from byte 0
    "adpcmb_end_on_whole_step",             // the end at a whole step: silent, flag next read
    "adpcmb_repeat_on_whole_step",          // ... and with repeat: the start again, no flag
    "ssgeg_hold_then_repeating_shape",      // a held upright level rests at 0x3FF
    "ssg_env_caught_up_into_hold",          // an unused envelope catches up into its hold
    "fm_rest_keeps_feedback_history",       // a channel at rest keeps its last feedback value
    "lfo_two_rate_writes_at_step",          // only the rate in place at the sample decides
    "lfo_off_before_first_step",            // off before any step, the count starts over
};

struct expectation {
    uint32_t frames = 0;
    uint64_t hash = 0;
    uint32_t from = 0;
    std::vector<ymchip_output> window;
    std::vector<probe_read> reads;
};

// Reads NAME.expect; returns an empty string, or what is wrong with the file.
std::string load_expectation(const std::string &path, expectation *e)
{
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return "cannot open " + path;
    char line[256];
    uint32_t count = 0;
    bool header = false, window = false;
    std::string error;
    while (error.empty() && std::fgets(line, sizeof line, f)) {
        unsigned a, b, c;
        int d, l, r, s;
        uint64_t h;
        if (line[0] == '#' || line[0] == '\n')
            continue;
        if (std::sscanf(line, "frames %u fnv1a64 %" SCNx64, &a, &h) == 2) {
            e->frames = a;
            e->hash = h;
            header = true;
        } else if (std::sscanf(line, "window %u %u", &a, &b) == 2) {
            e->from = a;
            count = b;
            window = true;
        } else if (std::sscanf(line, "read %u %u %x", &a, &b, &c) == 3) {
            e->reads.push_back({a, (uint8_t)b, (uint8_t)c});
        } else if (std::sscanf(line, "%d %d %d %d", &d, &l, &r, &s) == 4 && window &&
                   (uint32_t)d == e->from + e->window.size()) {
            e->window.push_back({{l, r, s}});
        } else {
            error = path + ": bad line: " + line;
        }
    }
    std::fclose(f);
    if (error.empty() && (!header || !window))
        error = path + ": no frames or window line";
    if (error.empty() && e->window.size() != count)
        error = path + ": the window holds " + std::to_string(e->window.size()) + " of " +
                std::to_string(count) + " frames";
    return error;
}

using case_param = std::tuple<std::string, uint32_t>;
class reference_case : public testing::TestWithParam<case_param> {};

TEST_P(reference_case, plays_as_the_reference)
{
    const std::string name = std::get<0>(GetParam());
    const uint32_t block = std::get<1>(GetParam());
    std::string error;
    probe_script script;
    ASSERT_EQ(probe_load_script(cases_dir + "/" + name + ".txt", &script, &error), 0) << error;
    ASSERT_FALSE(script.events.empty());
    expectation e;
    error = load_expectation(cases_dir + "/" + name + ".expect", &e);
    ASSERT_EQ(error, "");
    ASSERT_EQ(e.frames, script.end);
    ASSERT_FALSE(e.window.empty());
    ASSERT_LE(e.from + e.window.size(), script.end);

    const std::vector<uint8_t> samples = probe_case_samples();
    probe_result result;
    probe_run(script, samples, &result, block);
    ASSERT_EQ(result.out.size(), script.end);

    uint32_t first_diff = UINT32_MAX, same = 0;
    for (size_t i = 0; i < e.window.size(); i++) {
        const ymchip_output &o = result.out[e.from + i];
        bool eq = std::memcmp(o.data, e.window[i].data, sizeof o.data) == 0;
        same += eq;
        if (!eq && first_diff == UINT32_MAX)
            first_diff = e.from + (uint32_t)i;
    }
    std::printf("%s block %u: window %u+%zu identical %u, hash %s, reads %zu/%zu\n", name.c_str(),
                block, e.from, e.window.size(), same,
                probe_outputs_hash(result.out) == e.hash ? "same" : "differs", result.reads.size(),
                e.reads.size());
    EXPECT_EQ(same, e.window.size()) << "first differing frame " << first_diff;
    EXPECT_EQ(probe_outputs_hash(result.out), e.hash) << "some frame differs";
    ASSERT_EQ(result.reads.size(), e.reads.size());
    for (size_t i = 0; i < e.reads.size(); i++) {
        EXPECT_EQ(result.reads[i].frame, e.reads[i].frame) << i;
        EXPECT_EQ(result.reads[i].offset, e.reads[i].offset) << i;
        EXPECT_EQ(result.reads[i].value, e.reads[i].value) << "read " << i << " at frame " << e.reads[i].frame;
    }
}

std::string case_param_name(const testing::TestParamInfo<case_param> &info)
{
    return std::get<0>(info.param) + "_block" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(ymchip, reference_case,
                         testing::Combine(testing::ValuesIn(case_names), testing::Values(1u, 7u, 256u)),
                         case_param_name);

}  // namespace
