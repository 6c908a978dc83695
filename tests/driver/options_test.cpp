/*
 * Checks parse_options against argument lists built as strings: the defaults, which lists end in
 * success, help or a usage error, how option values and numbers are read, and the screenshot list
 * with its limit. Every test goes through parse, which puts a program name in front, hands argv to
 * parse_options and returns the outcome with the filled options. The options keep pointers into
 * the argument strings, so parse never frees those strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"

namespace {

struct parsed {
    options_result result;
    run_options options;
};

parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quorvix");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    parsed p;
    // The argument count includes the program name, so parse({}) passes 1.
    p.result = parse_options(static_cast<int>(argv.size()), argv.data(), p.options);
    // Keep the strings alive: the options point into them.
    static std::vector<std::vector<std::string>> keep;
    // Moving the vector hands over its buffer without moving each string, so the pointers taken
    // through data() stay valid.
    keep.push_back(std::move(args));
    return p;
}

TEST(Options, DefaultsWithoutArguments) {
    parsed p = parse({});
    ASSERT_EQ(p.result, options_ok);
    EXPECT_STREQ(p.options.rom_path, "roms");
    EXPECT_STREQ(p.options.bios_path, "roms");
    EXPECT_STREQ(p.options.bios, "vt-sys2.bin");
    EXPECT_EQ(p.options.scale, 3);
    EXPECT_EQ(p.options.frames, -1);
    EXPECT_EQ(p.options.headless, 0);
    EXPECT_EQ(p.options.screenshot_count, 0);
    EXPECT_EQ(p.options.record, nullptr);
}

TEST(Options, OutcomeTable) {
    struct row {
        std::vector<std::string> args;
        options_result expected;
    };
    // Parsing stops at the first unknown option even when --help follows it, while --help after a
    // known option still asks for help.
    const row rows[] = {
        {{"--rom-path"}, options_usage_error},              // value option as the last argument
        {{"--headless", "--help"}, options_help},
        {{"-h"}, options_help},
        {{"-help"}, options_usage_error},
        {{"--rom-path=x"}, options_usage_error},            // no '=' form
        {{"--screenshot", "12"}, options_usage_error},      // no colon
        {{"--bogus", "--help"}, options_usage_error},       // parsing stops at the first unknown
        {{"--frames", "5", "--mute", "--interp", "--verify", "--fullscreen"}, options_ok},
    };
    for (const row &r : rows) {
        std::string joined;
        for (const std::string &a : r.args) joined += a + " ";
        EXPECT_EQ(parse(r.args).result, r.expected) << joined;
    }
}

TEST(Options, ValuesAreTakenWhateverTheyLookLike) {
    // A value option takes the next argument even when it starts with dashes, so --headless here
    // becomes the path and the flag stays off.
    parsed p = parse({"--rom-path", "--headless"});
    ASSERT_EQ(p.result, options_ok);
    EXPECT_STREQ(p.options.rom_path, "--headless");
    EXPECT_EQ(p.options.headless, 0);
    EXPECT_STREQ(p.options.bios_path, "--headless");
}

TEST(Options, NumbersFollowStrtol) {
    struct row {
        const char *text;
        int64_t frames;
    };
    // Frames follow strtol: leading spaces and a sign are accepted, trailing text is ignored, no
    // digits gives 0, and 5000000000 is kept whole in the 64-bit field.
    const row rows[] = {{"0", 0}, {"abc", 0}, {"  42x", 42}, {"-1", -1}, {"-7", -7}, {"+9", 9},
                        {"5000000000", 5000000000LL}};
    for (const row &r : rows) EXPECT_EQ(parse({"--frames", r.text}).options.frames, r.frames) << r.text;
}

TEST(Options, ScaleIsAWholeNumberOfAtLeastOne) {
    // Read by the strtol rule, but no digits, a value below 1 or one beyond 32 bits is a usage error.
    struct row {
        const char *text;
        int32_t scale;  // 0: usage error
    };
    // 2147483647 is the largest int32 and fits; 4294967298 would become 2 and -4294967295 would
    // become 1 if cut to 32 bits, so both must be refused instead.
    const row rows[] = {{"2", 2},   {" +7x", 7}, {"1", 1},  {"2147483647", 2147483647}, {"0", 0},
                        {"-1", 0},  {"abc", 0},  {"", 0},   {"2147483648", 0},          {"4294967298", 0},
                        {"-4294967295", 0},      {"99999999999999999999", 0}};
    for (const row &r : rows) {
        parsed p = parse({"--scale", r.text, "--headless"});
        EXPECT_EQ(p.result, r.scale ? options_ok : options_usage_error) << r.text;
        // Options are compared only on success; a usage error makes no claim about what scale
        // holds.
        if (r.scale) {
            EXPECT_EQ(p.options.scale, r.scale) << r.text;
        }
    }
}

TEST(Options, LastOccurrenceWinsAndBiosPathFollowsRomPath) {
    parsed p = parse({"--rom-path", "a", "--rom-path", "b", "--bios", "other.bin"});
    ASSERT_EQ(p.result, options_ok);
    EXPECT_STREQ(p.options.rom_path, "b");
    EXPECT_STREQ(p.options.bios_path, "b");
    EXPECT_STREQ(p.options.bios, "other.bin");
    // A bios path given before the rom path is not replaced by it.
    EXPECT_STREQ(parse({"--bios-path", "sys", "--rom-path", "g"}).options.bios_path, "sys");
}

TEST(Options, Screenshots) {
    // Only the first colon splits: "12:a:b.png" gives frame 12 and path "a:b.png", "x" reads as
    // frame 0, and "3:" keeps an empty path.
    parsed p = parse({"--screenshot", "12:a:b.png", "--screenshot", "x:first.png", "--screenshot", "3:"});
    ASSERT_EQ(p.result, options_ok);
    ASSERT_EQ(p.options.screenshot_count, 3);
    EXPECT_EQ(p.options.screenshots[0].frame, 12);
    EXPECT_STREQ(p.options.screenshots[0].path, "a:b.png");
    EXPECT_EQ(p.options.screenshots[1].frame, 0);
    EXPECT_STREQ(p.options.screenshots[1].path, "first.png");
    EXPECT_STREQ(p.options.screenshots[2].path, "");

    std::vector<std::string> many;
    for (int i = 0; i < 64; i++) {
        many.push_back("--screenshot");
        many.push_back(std::to_string(i) + ":s.png");
    }
    EXPECT_EQ(parse(many).result, options_ok);
    // Sixty-four screenshots are accepted; the sixty-fifth makes a usage error.
    many.push_back("--screenshot");
    many.push_back("64:s.png");
    EXPECT_EQ(parse(many).result, options_usage_error);
}

}  // namespace
