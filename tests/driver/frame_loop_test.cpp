// The frame loop against recording fakes of the devices it drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/stop_request.h"
#include "cpu/cpu.h"
#include "driver/frame_loop.h"
#include "driver/script.h"
#include "driver/stop_signals.h"
#include "tests/scratch_dir.h"

int64_t cpu_cycles;
int64_t frame_start;

namespace {
std::vector<std::string> calls;
int quit_at_present = -1;  // the present call (0-based) that reports quit
int signal_at_present = -1;  // the present call during which a signal arrives
int signal_sent;
int presents;
uint64_t pulled_frames;
int png_result;
}  // namespace

int host_present(const frame_buffer *frame, input_state *input) {
    calls.push_back(frame ? "present" : "present-null");
    EXPECT_EQ(input->p1, 0);  // cleared before the host fills it
    if (presents == signal_at_present) raise(signal_sent);
    return presents++ != quit_at_present;
}
void host_audio(const stereo_frame *, uint64_t count) { calls.push_back("audio " + std::to_string(count)); }
void io_set_inputs(const input_state &in) { calls.push_back("inputs " + std::to_string(in.p1)); }
void run_until(int64_t target) {
    calls.push_back("run " + std::to_string(target) + " fs " + std::to_string(frame_start));
    if (cpu_cycles < target) cpu_cycles = target;
}
void render_line(int line, uint32_t *row) {
    calls.push_back("render " + std::to_string(line));
    EXPECT_EQ(row, screen[line]);
}
void video_vblank() { calls.push_back("vblank at " + std::to_string(cpu_cycles)); }
void audio_catch_up() { calls.push_back("catch-up"); }
uint64_t audio_pull(stereo_frame *, uint64_t max) {
    EXPECT_EQ(max, 4096u);
    return pulled_frames;
}
int png_write(const char *path, const uint32_t *pixels, int32_t w, int32_t h) {
    EXPECT_EQ(pixels, &screen[0][0]);
    EXPECT_EQ(w * 1000 + h, 320224);
    calls.push_back(std::string("png ") + path);
    if (png_result) errno = ENOSPC;
    return png_result;
}

namespace {

class FrameLoop : public ::testing::Test {
protected:
    run_options options{};
    void SetUp() override {
        calls.clear();
        presents = 0;
        quit_at_present = -1;
        signal_at_present = -1;
        pulled_frames = 0;
        png_result = 0;
        cpu_cycles = frame_start = 0;
        options.frames = 1;
    }
    void TearDown() override { script_clear(); }
    size_t index_of(const std::string &call) {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i] == call) return i;
        return SIZE_MAX;
    }
};

TEST_F(FrameLoop, OneFrameSchedule) {
    pulled_frames = 939;
    frame_loop_run(options);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "present-null");
    EXPECT_EQ(calls[1], "inputs 0");
    EXPECT_EQ(calls[2], "run 0 fs 0");             // line -16
    EXPECT_EQ(calls[2 + 16], "run 12288 fs 0");    // line 0 starts at 12,288
    EXPECT_EQ(calls[2 + 17], "render 0");
    EXPECT_NE(index_of("render 223"), SIZE_MAX);
    EXPECT_EQ(index_of("render 224"), SIZE_MAX);
    // Vertical blank 574 cycles into line 224.
    size_t vb = index_of("vblank at 184894");
    ASSERT_NE(vb, SIZE_MAX);
    EXPECT_EQ(calls[vb - 1], "run 184894 fs 0");
    EXPECT_EQ(calls[vb - 2], "run 184320 fs 0");
    // Line 247 starts under the old frame start and is run to its end under the new one.
    size_t last = index_of("run " + std::to_string(263 * 768) + " fs 0");
    ASSERT_NE(last, SIZE_MAX);
    EXPECT_EQ(calls[last + 1], "run 202752 fs 202752");
    EXPECT_EQ(calls[last + 2], "catch-up");
    EXPECT_EQ(calls[last + 3], "audio 939");
    EXPECT_EQ(last + 4, calls.size());
    EXPECT_EQ(frame_start, 202752);
    EXPECT_GE(cpu_cycles, 202752);
}

TEST_F(FrameLoop, QuitAtTheHeadOfAFrameRunsNothingMore) {
    options.frames = -1;
    quit_at_present = 2;
    options.screenshots[0] = {2, "two.png"};
    options.screenshots[1] = {1, "one.png"};
    options.screenshot_count = 2;
    frame_loop_run(options);
    EXPECT_EQ(presents, 3);
    EXPECT_EQ(frame_start, 2 * 202752);
    EXPECT_NE(index_of("png one.png"), SIZE_MAX);
    EXPECT_EQ(index_of("png two.png"), SIZE_MAX);
    EXPECT_EQ(calls.back(), "present");
    // Every frame hands its audio over, even none.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "audio 0"), 2);
    EXPECT_EQ(calls[calls.size() - 2], "png one.png");
}

TEST_F(FrameLoop, ScreenshotsInCommandLineOrderWithTheirLines) {
    options.screenshots[0] = {0, "a.png"};
    options.screenshots[1] = {0, "b.png"};
    options.screenshot_count = 2;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(frame_loop_run(options), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quorvix] frame 0 -> a.png\n[quorvix] frame 0 -> b.png\n");
    EXPECT_LT(index_of("png a.png"), index_of("png b.png"));

    // A screenshot that fails names its file and the reason; the next one is still written, and
    // the loop answers that an output failed.
    png_result = -1;
    options.frames = 2;
    calls.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(frame_loop_run(options), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot write a.png: No space left on device\nerror: cannot write b.png: No space left on device\n");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "present"), 1);  // the second frame ran
}

// In a child process: the signal `sig` arrives while frame 1 starts. Exits with 0 when frame 1
// still ran whole, with its screenshot, and the loop stopped before frame 2.
void run_until_signal(run_options &options, int sig) {
    stop_signals_install();
    options.frames = -1;
    options.screenshots[0] = {1, "one.png"};
    options.screenshots[1] = {2, "two.png"};
    options.screenshot_count = 2;
    signal_at_present = 1;
    signal_sent = sig;
    int rc = frame_loop_run(options);
    bool ok = rc == 0 && stop_requested() == sig && presents == 2 && frame_start == 2 * 202752 &&
              std::count(calls.begin(), calls.end(), "png one.png") == 1 &&
              std::count(calls.begin(), calls.end(), "png two.png") == 0 && calls.back() == "png one.png";
    exit(ok ? 0 : 1);
}

TEST_F(FrameLoop, StopSignalEndsTheRunAtTheHeadOfTheNextFrame) {
    // Run in a child: the handler is installed for good and the caught signal stays caught.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string line = std::string("^\\[quorvix\\] frame 1 -> one.png\n\\[quorvix\\] ") + stop_signal_name(sig) +
                           ": stopping after 2 frames\n$";
        EXPECT_EXIT(run_until_signal(options, sig), ::testing::ExitedWithCode(0), line) << sig;
    }
}

TEST_F(FrameLoop, AfterOneStopSignalEachOfThemKills) {
    // Every ordered pair, the same kind twice too: the second kills by itself, whichever the first.
    for (int first : {SIGINT, SIGTERM, SIGHUP})
        for (int second : {SIGINT, SIGTERM, SIGHUP}) {
            EXPECT_EXIT(
                {
                    stop_signals_install();
                    raise(first);
                    if (stop_requested() != first) exit(1);
                    raise(second);
                    exit(2);
                },
                ::testing::KilledBySignal(second), "")
                << first << " then " << second;
        }
}

TEST_F(FrameLoop, TheSignalThatEndsTheRunRemovesTheTemporaryFileFirst) {
    // A file being written in place of an output (a miss file, a screenshot) is not left beside it
    // by a second signal; the first one leaves it to the write, which is still going on.
    scratch_dir dir("quorvix-stop-temp");
    ASSERT_FALSE(dir.path.empty());
    const std::string temp = dir.path + "/misses.txt.Ab12Cd";
    for (int first : {SIGINT, SIGTERM, SIGHUP})
        for (int second : {SIGINT, SIGTERM, SIGHUP}) {
            FILE *f = fopen(temp.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fclose(f);
            EXPECT_EXIT(
                {
                    stop_signals_install();
                    stop_temp_set(temp.c_str());
                    raise(first);
                    if (access(temp.c_str(), F_OK) != 0) exit(1);
                    raise(second);
                    exit(2);
                },
                ::testing::KilledBySignal(second), "")
                << first << " then " << second;
            EXPECT_NE(access(temp.c_str(), F_OK), 0) << first << " then " << second;
        }
}

TEST_F(FrameLoop, TheFirstStopSignalStaysTheOneRecorded) {
    // Another thread may take a second signal while the first one's handler has not yet put back
    // the default actions: the handler then runs again, and must keep the first signal.
    for (int first : {SIGINT, SIGTERM, SIGHUP})
        for (int second : {SIGINT, SIGTERM, SIGHUP}) {
            if (second == first) continue;
            EXPECT_EXIT(
                {
                    stop_signals_install();
                    struct sigaction installed;
                    sigaction(second, nullptr, &installed);
                    raise(first);
                    installed.sa_handler(second);
                    exit(stop_requested() == first ? 0 : 1);
                },
                ::testing::ExitedWithCode(0), "")
                << first << " then " << second;
        }
}

TEST_F(FrameLoop, SignalsIgnoredByTheParentStayIgnored) {
    // nohup's SIGHUP, also after another stop signal was caught; and SIGPIPE is ignored for
    // writes that fail instead.
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            stop_signals_install();
            raise(SIGHUP);
            raise(SIGPIPE);
            if (stop_requested() != 0) exit(1);
            raise(SIGINT);
            raise(SIGHUP);
            exit(stop_requested() == SIGINT ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FrameLoop, ScriptedInputReachesThePortsInItsFrame) {
    const std::string path = ::testing::TempDir() + "loop_script_" + std::to_string(getpid()) + ".txt";
    FILE *f = fopen(path.c_str(), "w");
    fputs("1-1 right\n", f);
    fclose(f);
    ASSERT_EQ(script_read(path.c_str()), 0);
    remove(path.c_str());
    options.frames = 3;
    frame_loop_run(options);
    std::vector<std::string> inputs;
    for (const std::string &c : calls)
        if (c.rfind("inputs", 0) == 0) inputs.push_back(c);
    EXPECT_EQ(inputs, (std::vector<std::string>{"inputs 0", "inputs 8", "inputs 0"}));
}

}  // namespace
