// The start-up check of recompiled routines against the loaded ROMs, and the digests it compares:
// which bytes a routine's span covers in each code region, and which routines a change turns off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/native_check.h"

namespace {

int calls;
void routine_low() { calls += 1; }
void routine_low_next() { calls += 2; }
void routine_window() { calls += 3; }
void routine_system() { calls += 4; }
void routine_unrecorded() { calls += 5; }

struct roms {
    std::vector<uint8_t> program = std::vector<uint8_t>(0x200000), system = std::vector<uint8_t>(0x20000);
    roms() {
        for (size_t i = 0; i < program.size(); i++) program[i] = uint8_t(i * 7 + (i >> 9));
        for (size_t i = 0; i < system.size(); i++) system[i] = uint8_t(i * 13 + 5);
    }
    rom_view view() const { return rom_view{program.data(), program.size(), system.data()}; }
};

uint64_t digest_of(const rom_view &rom, uint32_t pc, uint32_t length) {
    uint64_t d = 0;
    EXPECT_EQ(rom_digest(rom, pc, length, &d), 0) << std::hex << pc;
    return d;
}

}  // namespace

// A span's digest follows exactly the bytes the 68000 sees there with the bank register at 0: a
// change inside it shows, one next to it does not, and the bank window reads the second MB of a
// 2 MB program ROM but the whole ROM again when it holds 1 MB.
TEST(RomDigest, EachRegionDigestsTheBytesThe68000SeesThere) {
    struct {
        const char *what;
        uint32_t pc, length;
        bool system;
        uint64_t changed;  // offset of the byte that must count, in its buffer
    } cases[] = {
        {"program ROM, first byte", 0x001234, 10, false, 0x001234},
        {"program ROM, last byte", 0x001234, 10, false, 0x00123D},
        {"program ROM, odd length tail", 0x0FFFF0, 15, false, 0x0FFFFE},
        {"bank window", 0x203210, 0x40, false, 0x103210 + 0x3F},
        {"bank window, 8-byte group", 0x2FFF00, 0x100, false, 0x1FFF80},
        {"system ROM", 0xC00400, 0x22, true, 0x400},
        {"system ROM, its end", 0xC1FFF0, 0x10, true, 0x1FFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        roms r;
        const uint64_t before = digest_of(r.view(), c.pc, c.length);
        std::vector<uint8_t> &buffer = c.system ? r.system : r.program;
        const uint32_t first = c.pc >= 0xC00000 ? c.pc - 0xC00000 : c.pc >= 0x200000 ? c.pc - 0x100000 : c.pc;
        // The bytes just outside the span do not count.
        if (first > 0) buffer[first - 1] ^= 0xFF;
        if (first + c.length < buffer.size()) buffer[first + c.length] ^= 0xFF;
        EXPECT_EQ(digest_of(r.view(), c.pc, c.length), before);
        buffer[c.changed] ^= 0x01;
        EXPECT_NE(digest_of(r.view(), c.pc, c.length), before);
    }
    // A 1 MB program ROM shows itself in the window too.
    roms r;
    const rom_view one_mb{r.program.data(), 0x100000, r.system.data()};
    const uint64_t window = digest_of(one_mb, 0x280000, 0x30);
    EXPECT_EQ(window, digest_of(one_mb, 0x080000, 0x30));
    r.program[0x080010] ^= 0x80;
    EXPECT_NE(digest_of(one_mb, 0x280000, 0x30), window);
    // Spans that leave the regions, or lie outside them, have no digest.
    uint64_t d = 0;
    for (uint32_t pc : {0x0FFFFEu, 0x2FFFFEu, 0xC1FFFEu, 0x100000u, 0x300000u, 0xC20000u, 0x1000000u}) {
        SCOPED_TRACE(pc);
        EXPECT_EQ(rom_digest(r.view(), pc, 4, &d), -1);
    }
}

class NativeCheck : public ::testing::Test {
protected:
    roms rom;
    std::vector<routine_source> sources;
    std::vector<entry_record> table;

    void SetUp() override {
        // Two routines side by side in the program ROM, one in the window, one in the system ROM,
        // and one of a table without a source record; entries interleave in PC order.
        sources = {{routine_low, 0x000400, 0x20, 0},
                   {routine_low_next, 0x000420, 0x10, 0},
                   {routine_window, 0x203200, 0x18, 0},
                   {routine_system, 0xC00400, 0x30, 0}};
        for (routine_source &s : sources) s.digest = digest_of(rom.view(), s.pc, s.length);
        table = {{0x000400, routine_low},     {0x000410, routine_low},    {0x000420, routine_low_next},
                 {0x000428, routine_low},     {0x000500, routine_unrecorded}, {0x203200, routine_window},
                 {0x203210, routine_window},  {0xC00400, routine_system}, {0xC00420, routine_system}};
    }

    // Runs the check; the installed table's PCs and what it said.
    std::vector<uint64_t> check(std::string *said) {
        uint64_t count = 99;
        ::testing::internal::CaptureStderr();
        const entry_record *installed =
            native_check(rom.view(), sources.data(), sources.size(), table.data(), table.size(), &count);
        *said = ::testing::internal::GetCapturedStderr();
        std::vector<uint64_t> pcs;
        for (uint64_t i = 0; i < count; i++) pcs.push_back(installed[i].pc);
        for (uint64_t i = 0; i < count; i++) {
            const entry_record *own = nullptr;
            for (const entry_record &e : table)
                if (e.pc == installed[i].pc) own = &e;
            EXPECT_TRUE(own && own->routine == installed[i].routine) << "a record changed its routine";
        }
        if (installed != table.data()) free(const_cast<entry_record *>(installed));
        return pcs;
    }
};

TEST_F(NativeCheck, MatchingRomsKeepTheTableAndSayNothing) {
    // Changes outside every span (between routines, before the first, after the last).
    rom.program[0x0003FF] ^= 0xFF;
    rom.program[0x000430] ^= 0xFF;
    rom.program[0x003200] ^= 0xFF;  // the first MB's 0x3200 is not the window's
    rom.system[0x430] ^= 0xFF;
    uint64_t count = 0;
    ::testing::internal::CaptureStderr();
    const entry_record *installed =
        native_check(rom.view(), sources.data(), sources.size(), table.data(), table.size(), &count);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(installed, table.data());
    EXPECT_EQ(count, table.size());
}

TEST_F(NativeCheck, ChangedRoutinesLeaveTheTableAndAreCountedByRegion) {
    const struct {
        const char *what;
        std::vector<std::pair<bool, uint32_t>> changes;  // (system ROM, offset)
        std::vector<uint64_t> kept;
        std::string said;
    } cases[] = {
        {"the last byte of one routine",
         {{false, 0x00041F}},
         {0x000420, 0x000500, 0x203200, 0x203210, 0xC00400, 0xC00420},
         "1 of 4 recompiled routines turned off, their bytes in the loaded ROMs differ from the translated ones "
         "(program ROM 1, bank window 0, system ROM 0)"},
        {"the window, through the second MB, and the system ROM",
         {{false, 0x103217}, {true, 0x400}},
         {0x000400, 0x000410, 0x000420, 0x000428, 0x000500},
         "2 of 4 recompiled routines turned off, their bytes in the loaded ROMs differ from the translated ones "
         "(program ROM 0, bank window 1, system ROM 1)"},
        {"every routine",
         {{false, 0x000400}, {false, 0x000420}, {false, 0x103200}, {true, 0x42F}},
         {0x000500},
         "4 of 4 recompiled routines turned off, their bytes in the loaded ROMs differ from the translated ones "
         "(program ROM 2, bank window 1, system ROM 1)"},
    };
    // The sources in both orders of their routines' addresses: the link decides where each routine
    // lies, and the check must find the changed ones in the table either way.
    const auto by_address = [](const routine_source &a, const routine_source &b) {
        return reinterpret_cast<uintptr_t>(a.routine) < reinterpret_cast<uintptr_t>(b.routine);
    };
    for (bool descending : {false, true}) {
        std::sort(sources.begin(), sources.end(), by_address);
        if (descending) std::reverse(sources.begin(), sources.end());
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (descending ? ", sources last routine first" : ""));
            roms fresh;
            rom = fresh;
            for (auto [system, offset] : c.changes) (system ? rom.system : rom.program)[offset] ^= 0x10;
            std::string said;
            EXPECT_EQ(check(&said), c.kept);
            EXPECT_EQ(said, "warning: " + c.said + "; they run in the interpreter\n");
        }
    }
}

TEST_F(NativeCheck, ASpanOutsideTheRomsCountsAsChanged) {
    sources[3].pc = 0xC1FFF0;  // runs past the end of the system ROM
    std::string said;
    EXPECT_EQ(check(&said), (std::vector<uint64_t>{0x000400, 0x000410, 0x000420, 0x000428, 0x000500, 0x203200,
                                                   0x203210}));
    EXPECT_NE(said.find(" 1 of 4 "), std::string::npos) << said;
    EXPECT_NE(said.find("system ROM 1)"), std::string::npos) << said;
}
