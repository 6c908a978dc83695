#include <gtest/gtest.h>

#include <string>

#include "driver/show_text.h"

namespace {

TEST(ShowText, ControlBytesAreEscapedAndNothingElse) {
    struct row {
        std::string text, shown;
    };
    const row rows[] = {
        {"roms/ash-fix.bin", "roms/ash-fix.bin"},
        {"", ""},
        {"\x1b[2J\x1b]0;x\x07", "\\x1B[2J\\x1B]0;x\\x07"},
        {"a\tb\nc\rd\x7f" "e\x01", "a\\x09b\\x0Ac\\x0Dd\\x7Fe\\x01"},
        {"caf\xc3\xa9 \\ ~", "caf\xc3\xa9 \\ ~"},  // UTF-8, backslash and tilde as they are
    };
    for (const row &r : rows) EXPECT_EQ(show_text(r.text.c_str()).text, r.shown) << r.shown;
}

TEST(ShowText, TooLongIsMarkedNotCutSilently) {
    const size_t room = shown_text_size - 4;
    const std::string fits(room, 'p');
    EXPECT_EQ(show_text(fits.c_str()).text, fits);
    EXPECT_EQ(show_text((fits + "q").c_str()).text, fits + "...");
    // An escape never splits: one that would not fit whole gives way to the mark.
    const std::string almost(room - 2, 'p');
    EXPECT_EQ(show_text((almost + "\x1b").c_str()).text, almost + "...");
    EXPECT_EQ(show_text(std::string(1023, '\x1b').c_str()).text, [] {
        std::string s;
        for (int i = 0; i < 1023; i++) s += "\\x1B";
        return s;
    }());
}

}  // namespace
