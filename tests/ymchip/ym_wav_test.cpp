// The WAV tool: a script becomes a playable file, and a bad script is refused with its line.
#include "rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/scratch_dir.h"

#ifdef YM_WAV_PATH

extern char **environ;

namespace {

struct run_result {
    int status;
    std::string err;
};

// The script and the tool's messages are kept in `dir`, the test's own folder.
run_result run_tool(const std::string &script_text, const std::string &out, const std::string &dir)
{
    std::string script = dir + "/script.txt", err = dir + "/err.txt";
    std::ofstream(script) << script_text;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::string tool = YM_WAV_PATH;
    char *argv[] = {tool.data(), script.data(), const_cast<char *>(out.c_str()), nullptr};
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv, environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream e(err);
    std::remove(script.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(e), {})};
}

uint32_t le32(const std::string &b, size_t at)
{
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

TEST(YmWav, ScriptBecomesAWavOfTheRightToneAndLength)
{
    // A sine on FM channel 1 at fnum 1038, block 4 for 5,556 frames, then 100 frames of rest.
    std::string script =
        "# sine\n"
        "a 3d 01\n a 4d 00\n a 5d 1f\n a 8d 0f\n a b1 07\n a b5 c0\n"
        "a a5 24\n a a1 0e\n a 28 f1\n"
        "wait 5556\n a 28 01 # key off\n ms 2\n";
    scratch_dir dir("ym_wav");
    ASSERT_FALSE(dir.path.empty()) << "no scratch directory";
    std::string out = dir.path + "/out.wav";
    auto r = run_tool(script, out, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(out, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 24), 55556u);  // sample rate
    EXPECT_EQ((uint8_t)b[22], 2);    // stereo
    EXPECT_EQ(b.substr(36, 4), "data");
    const uint32_t frames = 5556 + 111;
    EXPECT_EQ(le32(b, 40), frames * 4);
    ASSERT_EQ(b.size(), 44 + frames * 4);
    std::vector<double> left;
    for (uint32_t i = 0; i < 5556; i++)
        left.push_back((int16_t)((uint8_t)b[44 + 4 * i] | (uint8_t)b[45 + 4 * i] << 8));
    const double hz = 8304 * fm_rate / 1048576.0;
    EXPECT_NEAR(crossing_frequency(left, fm_rate), hz, 0.05);
    EXPECT_NEAR(peak(left, 0, left.size()), 4084 * 0.98, 1);  // full-scale carrier, mixed at 98%
}

TEST(YmWav, BadLinesAndMissingFilesAreReported)
{
    scratch_dir dir("ym_wav");
    ASSERT_FALSE(dir.path.empty()) << "no scratch directory";
    std::string out = dir.path + "/bad.wav";
    struct bad_case {
        const char *script;
        const char *message;
    };
    const bad_case cases[] = {
        {"a 28 f1\nplay 10\n", "line 2: not understood"},
        {"a 128 00\n", "line 1: not understood"},
        {"memory 1 /nonexistent/samples.bin\n", "line 1: cannot read /nonexistent/samples.bin"},
        {"memory 3 x\n", "line 1: not understood"},
    };
    for (const auto &c : cases) {
        std::remove(out.c_str());  // a file left by an earlier case must not count
        auto r = run_tool(c.script, out, dir.path);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::ifstream(out).good()) << c.script;
    }
}

}  // namespace

#endif
