#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
#include <string>

#include "driver/script.h"

namespace {

class Script : public ::testing::Test {
protected:
    // Each test runs in its own process, possibly at the same time as the others: one file each.
    std::string path = ::testing::TempDir() + "script_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    void TearDown() override { script_clear(); remove(path.c_str()); }
    int read(const std::string &text) {
        FILE *f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        return script_read(path.c_str());
    }
    input_state at(int64_t frame) {
        input_state s{};
        script_merge(frame, s);
        return s;
    }
};

TEST_F(Script, SingleFrameHoldsSixFrames) {
    ASSERT_EQ(read("120 start\n"), 0);
    EXPECT_EQ(at(119).start1, 0);
    EXPECT_EQ(at(120).start1, 1);
    EXPECT_EQ(at(125).start1, 1);
    EXPECT_EQ(at(126).start1, 0);
}

TEST_F(Script, RangesOverlapAndAddUp) {
    ASSERT_EQ(read("0-599 right+a\n300-300 b\n"), 0);
    EXPECT_EQ(at(0).p1, btn_right | btn_a);
    EXPECT_EQ(at(300).p1, btn_right | btn_a | btn_b);
    EXPECT_EQ(at(301).p1, btn_right | btn_a);
    EXPECT_EQ(at(600).p1, 0);
}

TEST_F(Script, EveryButtonName) {
    ASSERT_EQ(read("0-0 up+down+left+right+a+b+c+d\n"
                   "1-1 p2up+p2down+p2left+p2right+p2a+p2b+p2c+p2d\n"
                   "2-2 start+start2+select+coin+coin2+service+test\n"),
              0);
    EXPECT_EQ(at(0).p1, 0xFF);
    EXPECT_EQ(at(1).p2, 0xFF);
    input_state s = at(2);
    EXPECT_EQ(s.start1 + s.start2 + s.select1 + s.coin1 + s.coin2 + s.service + s.test, 7);
    EXPECT_EQ(s.select2, 0);
}

TEST_F(Script, OnlyTheFirstWordCountsAndEmptyNamesAreSkipped) {
    ASSERT_EQ(read("50 coin start\n60 ++a++\n70 +\n"), 0);
    EXPECT_EQ(at(50).coin1, 1);
    EXPECT_EQ(at(50).start1, 0);
    EXPECT_EQ(at(60).p1, btn_a);
    EXPECT_EQ(at(70).p1, 0);
    EXPECT_EQ(script_count, 3);
}

TEST_F(Script, CommentsBlanksAndMalformedLinesAreSkipped) {
    ASSERT_EQ(read("# header\n\n   \nhello\n-3 a # tail comment\n"), 0);
    EXPECT_EQ(script_count, 1);
    EXPECT_EQ(at(-3).p1, btn_a);
    EXPECT_EQ(at(2).p1, btn_a);
    EXPECT_EQ(at(3).p1, 0);
}

TEST_F(Script, MergeNeverClearsAndSkipsSelect2) {
    ASSERT_EQ(read("0 a\n"), 0);
    input_state s{};
    s.p1 = btn_up;
    s.select2 = 1;
    script_merge(0, s);
    EXPECT_EQ(s.p1, btn_up | btn_a);
    EXPECT_EQ(s.select2, 1);
}

TEST_F(Script, UnknownButtonsNameFileAndLine) {
    struct row {
        const char *text;
        const char *message;
    };
    const row rows[] = {
        {"100-200\n", ":1: unknown button '-200'\n"},
        {"100 - 200 a\n", ":1: unknown button '-'\n"},
        {"# c\n\n5 Start\n", ":3: unknown button 'Start'\n"},
        {"5 a+select2\n", ":1: unknown button 'select2'\n"},
    };
    for (const row &r : rows) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read(r.text), 1) << r.text;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + r.message) << r.text;
        script_clear();
    }
}

TEST_F(Script, LongLinesAreReadInPiecesButCommentsRunToTheirEnd) {
    // Pieces of 255 characters, each counted as a line. A line's comment, once begun, covers the
    // rest of it, in whatever piece it began; text of a long line before any "#" still counts.
    const std::string blanks(252, ' ');
    struct row {
        std::string text;
        int entries;
        int64_t frame;  // the frame whose buttons are checked
        uint8_t p1;
    };
    const row rows[] = {
        {std::string("#") + std::string(253, 'x') + "100-200 a\n", 0, 150, 0},   // 255 + 10 characters: all comment
        {std::string("#") + std::string(509, 'x') + "7 a\n9 b\n", 1, 9, btn_b},  // three pieces of comment, then a line
        {std::string(254, 'x') + "#7 a\n9 b\n", 1, 7, 0},           // "#" ends the first piece
        {std::string("7 a") + blanks + "9 b\n", 2, 9, btn_a | btn_b},              // no comment: the tail is a line
        {std::string("7 a") + blanks + "#" + std::string(300, 'y') + "9 b\n", 1, 9, btn_a},
        {std::string("7 a") + blanks + "#", 1, 7, btn_a},                           // a comment that ends the file
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text.size());
        ASSERT_EQ(read(r.text), 0);
        EXPECT_EQ(script_count, r.entries);
        EXPECT_EQ(at(r.frame).p1, r.p1);
        script_clear();
    }
    // Every piece counts as a line in messages, skipped comment pieces too.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read(std::string("#") + std::string(300, 'x') + "\n5 zz\n"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + ":3: unknown button 'zz'\n");
}

TEST_F(Script, ControlBytesInNamesAreShownEscaped) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read("5 a+\x1b]0;owned\x07+b\n"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + ":1: unknown button '\\x1B]0;owned\\x07'\n");
    script_clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script_read("/nonexistent/\x1b[2J\x7f.txt"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: cannot open /nonexistent/\\x1B[2J\\x7F.txt\n");
}

TEST_F(Script, MergeMatchesAScanOfEveryEntryOnRandomScripts) {
    // Random scripts of both line forms: overlapping, nested, empty (last before first) and
    // far-flung ranges, and entries that press nothing. Each frame's merge is compared with the scan
    // of every entry, all ten bytes, on top of random held inputs: at every entry's edges, in order
    // as the frame loop asks and then backwards and at random, and at the ends of the frame range.
    const char *names[] = {"up", "down", "left", "right", "a", "b", "c", "d", "p2up", "p2down", "p2left",
                           "p2right", "p2a", "p2b", "p2c", "p2d", "start", "start2", "select", "coin",
                           "coin2", "service", "test"};
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed](uint64_t n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed % n;
    };
    int frames_compared = 0;
    for (int script = 0; script < 40; script++) {
        SCOPED_TRACE(script);
        std::string text;
        const int lines = 1 + static_cast<int>(next(script < 30 ? 30 : 400));
        for (int l = 0; l < lines; l++) {
            int64_t first = static_cast<int64_t>(next(600)) - 50;
            if (next(40) == 0) first = next(2) ? INT64_MIN + static_cast<int64_t>(next(3)) : INT64_MAX - 5;
            std::string list = "+";  // a list of no names makes an entry that presses nothing
            for (uint64_t k = next(4); k > 0; k--) list += std::string(names[next(23)]) + "+";
            if (next(2)) {
                text += std::to_string(first) + " " + list + "\n";
            } else {
                // Sometimes before first; at the ends of the range, up to the end.
                int64_t last = first + (static_cast<int64_t>(next(120)) - 10);
                if (first > INT64_MAX - 200) last = INT64_MAX;
                if (first < INT64_MIN + 200) last = first + static_cast<int64_t>(next(3));
                text += std::to_string(first) + "-" + std::to_string(last) + " " + list + "\n";
            }
        }
        ASSERT_EQ(read(text), 0);
        ASSERT_EQ(script_count, lines);
        std::vector<int64_t> frames = {INT64_MIN, INT64_MIN + 1, INT64_MAX - 6, INT64_MAX - 5, INT64_MAX};
        for (int32_t i = 0; i < script_count; i++) {
            for (int64_t f : {script_entries[i].first, script_entries[i].last}) {
                frames.push_back(f);
                if (f > INT64_MIN) frames.push_back(f - 1);
                if (f < INT64_MAX) frames.push_back(f + 1);
            }
        }
        for (int64_t f = -60; f < 700; f++) frames.push_back(f);
        std::sort(frames.begin(), frames.end());
        std::vector<int64_t> order = frames;  // in order, then backwards, then at random
        order.insert(order.end(), frames.rbegin(), frames.rend());
        for (size_t k = 0; k < frames.size(); k++) order.push_back(frames[next(frames.size())]);
        for (int64_t f : order) {
            input_state held;
            for (size_t b = 0; b < sizeof held; b++)
                reinterpret_cast<uint8_t *>(&held)[b] = next(4) == 0 ? static_cast<uint8_t>(next(256)) : 0;
            input_state fast = held, plain = held;
            script_merge(f, fast);
            script_merge_scan(f, plain);
            ASSERT_EQ(memcmp(&fast, &plain, sizeof fast), 0) << "frame " << f;
            frames_compared++;
        }
        script_clear();
    }
    EXPECT_GT(frames_compared, 50000);
}

TEST_F(Script, FrameNumbersBeyondSixtyFourBitsMakeABadLine) {
    // Skipped like any line that matches neither form; the lines around them still count.
    ASSERT_EQ(read("9223372036854775807 start\n"      // its sixth frame would not fit
                   "99999999999999999999 a\n"
                   "-99999999999999999999 a\n"
                   "0-99999999999999999999 a\n"
                   "99999999999999999999-5 a\n"
                   "9223372036854775802 b\n"         // the last single frame whose six frames fit
                   "-9223372036854775808-9223372036854775807 c\n"),
              0);
    ASSERT_EQ(script_count, 2);
    EXPECT_EQ(script_entries[0].first, INT64_MAX - 5);
    EXPECT_EQ(script_entries[0].last, INT64_MAX);
    EXPECT_EQ(at(INT64_MAX).p1, btn_b | btn_c);
    EXPECT_EQ(at(INT64_MIN).p1, btn_c);
    EXPECT_EQ(at(0).start1, 0);
    script_clear();
    // A bad line is not searched for button names, and still counts for the line numbers.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read("99999999999999999999 Start\n5 Coin\n"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + ":2: unknown button 'Coin'\n");
}

TEST_F(Script, ButtonListIsCutAfter199Characters) {
    // The word after the frame: 199 characters are read whole; a 200th is dropped, so the "cd"
    // that ends a 200-character list is read as "c".
    const std::string pluses(197, '+');
    struct row {
        std::string list;
        uint8_t p1;
    };
    const row rows[] = {{pluses + "+d", btn_d}, {pluses + "+cd", btn_c}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.list.size());
        ASSERT_EQ(read("0 " + r.list + "\n"), 0);
        ASSERT_EQ(script_count, 1);
        EXPECT_EQ(at(0).p1, r.p1);
        script_clear();
    }
}

TEST_F(Script, SixteenMegabytesAreAScriptOneByteMoreIsNot) {
    // Comment filler, then a last line that must be read: exactly 16 MB, then one byte more.
    const std::string last = "7 b\n";
    const uint64_t limit = uint64_t{16} << 20;  // written out: the test must not move with the constant
    for (uint64_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        std::string text(size - last.size() - 1, '#');
        text += "\n" + last;
        ASSERT_EQ(text.size(), size);
        ::testing::internal::CaptureStderr();
        int result = read(text);
        std::string err = ::testing::internal::GetCapturedStderr();
        if (size == limit) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(at(7).p1, btn_b);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(err, "error: " + path + " is longer than 16 MB; not a scripted-input file\n");
        }
        script_clear();
    }
}

TEST_F(Script, PipesAreReadAndEndlessInputsStopped) {
    alarm(120);  // an input read without end would otherwise hang the test instead of failing it
    FILE *finite = popen("printf '5 a\\n7-8 b\\n'", "r");
    ASSERT_NE(finite, nullptr);
    std::string finite_path = "/dev/fd/" + std::to_string(fileno(finite));
    EXPECT_EQ(script_read(finite_path.c_str()), 0);
    pclose(finite);
    EXPECT_EQ(script_count, 2);
    EXPECT_EQ(at(8).p1, btn_a | btn_b);
    script_clear();

    const std::string too_long = " is longer than 16 MB; not a scripted-input file\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script_read("/dev/zero"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: /dev/zero" + too_long);
    EXPECT_EQ(script_count, 0);

    FILE *endless = popen("yes '# again and again'", "r");
    ASSERT_NE(endless, nullptr);
    std::string endless_path = "/dev/fd/" + std::to_string(fileno(endless));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script_read(endless_path.c_str()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: " + endless_path + too_long);
    pclose(endless);  // closing the read end stops the writer
    alarm(0);
}

TEST_F(Script, DirectoryAndUnreadableInputsAreRefused) {
    std::string dir = ::testing::TempDir();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script_read(dir.c_str()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: " + dir + " is a directory, not a scripted-input file\n");
    // Opens, but its first read fails (address 0 is not mapped): not taken for an empty script.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script_read("/proc/self/mem"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: cannot read /proc/self/mem\n");
}

TEST_F(Script, UnopenableFile) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(script_read("/nonexistent/dir/script.txt"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: cannot open /nonexistent/dir/script.txt\n");
}

}  // namespace
