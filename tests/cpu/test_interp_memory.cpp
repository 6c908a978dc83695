// The interpreter's memory callbacks, live and in replay against a native log.
#include <gtest/gtest.h>
#include "cpu/core.h"
#include "m68k/interp.h"
#include "tests/cpu/fake_board.h"

namespace {

class InterpMemory : public ::testing::Test {
protected:
    void SetUp() override {
        fake_core_clear();
        fake_map_ram(0x100000);
        fake_map_ram(0x110000);
    }
    void TearDown() override { replay_active = 0; }
    void start_replay(const std::vector<bus_access> &log) {
        native = log;
        replay_native_log = native.data();
        replay_native_count = native.size();
        replay_position = 0;
        replay_log_count = 0;
        bus_message_set = 0;
        bus_message[0] = 0;
        replay_active = 1;
    }
    std::vector<bus_access> native;
};

TEST_F(InterpMemory, LiveAccessesUsePagesThenSlowPaths) {
    fake_poke16(0x10FFFE, 0x1122);
    fake_poke16(0x110000, 0x3344);
    EXPECT_EQ(interp_read32(0x10FFFE), 0x11223344u);
    EXPECT_EQ(interp_read16(0x10FFFF), 0x1122u);
    interp_write32(0x110002, 0xAABBCCDD);
    EXPECT_EQ(fake_peek32(0x110002), 0xAABBCCDDu);
    interp_write8(0x110007, 0x1EE);
    EXPECT_EQ(interp_read8(0x110007), 0xEEu);
    EXPECT_EQ(interp_fetch32(0x110002), 0xAABBCCDDu);
    EXPECT_EQ(interp_read_dasm16(0x110000), 0x3344u);
    EXPECT_TRUE(fake_slow_log.empty());

    interp_write8(0x300001, 0x55);  // the watchdog address goes to the slow path
    interp_write16(0x3C0003, 0x1234);
    interp_write32(0x400000, 0x00010002);
    EXPECT_EQ(interp_read8(0x320000), 0xFFu);
    std::vector<fake_access> want = {{true, 1, 0x300001, 0x55, 0},  {true, 2, 0x3C0002, 0x1234, 0},
                                     {true, 2, 0x400000, 0x0001, 0}, {true, 2, 0x400002, 0x0002, 0},
                                     {false, 1, 0x320000, 0xFF, 0}};
    EXPECT_EQ(fake_slow_log, want);
}

TEST_F(InterpMemory, ReplayAnswersFromTheNativeLog) {
    start_replay({{0, 2, 0x100010, 0x1234}});
    EXPECT_EQ(interp_read16(0x100010), 0x1234u);
    EXPECT_EQ(replay_position, 1u);
    EXPECT_EQ(interp_read16(0x100010), 0u);
    EXPECT_STREQ(bus_message, "interpreter read16 $100010 after native's last access");
    EXPECT_EQ(replay_log_count, 2u);
    EXPECT_EQ(replay_log[0].value, 0u);  // reads are logged without their value
    EXPECT_EQ(fake_peek16(0x100010), 0);
}

TEST_F(InterpMemory, ReplayMismatchesKeepTheFirstMessage) {
    struct {
        bus_access native;
        std::function<uint32_t()> access;
        const char *message;
    } cases[] = {
        {{1, 1, 0x100011, 0x5A}, [] { interp_write8(0x100011, 0x5B); return 0u; },
         "interpreter write8 $100011=5B where native did write8 $100011=5A"},
        {{0, 1, 0x320000, 0x01}, [] { return interp_read16(0x320000); },
         "interpreter read16 $320000 where native did read8 $320000"},
        {{0, 2, 0x100000, 0x7777}, [] { interp_write16(0x100000, 0x7777); return 0u; },
         "interpreter write16 $100000=7777 where native did read16 $100000=7777"},
        {{1, 2, 0x100002, 0x0001}, [] { return interp_read_pcrel16(0x100002); },
         "interpreter read16 $100002 where native did write16 $100002"},
    };
    for (auto &c : cases) {
        start_replay({c.native});
        EXPECT_EQ(c.access(), 0u);
        EXPECT_EQ(replay_position, 0u);
        EXPECT_STREQ(bus_message, c.message);
        interp_read8(0x100001);  // a later disagreement leaves the message alone
        EXPECT_STREQ(bus_message, c.message);
    }
    EXPECT_EQ(fake_peek16(0x100010), 0);
    EXPECT_TRUE(fake_slow_log.empty());
}

TEST_F(InterpMemory, ReplayLongsAreTwoWordsAndWritesNeverReachMemory) {
    start_replay({{0, 2, 0x10FFFE, 0x1111}, {0, 2, 0x110000, 0x2222}, {1, 2, 0x100000, 0xAAAA},
                  {1, 2, 0x100002, 0xBBBB}});
    EXPECT_EQ(interp_read32(0x0110FFFE), 0x11112222u);  // bits above 23 are dropped
    interp_write32(0x100000, 0xAAAABBBB);
    EXPECT_EQ(replay_position, 4u);
    EXPECT_FALSE(bus_message_set);
    EXPECT_EQ(fake_peek32(0x100000), 0u);
    interp_write16(0x100004, 0x123456);
    EXPECT_STREQ(bus_message, "interpreter write16 $100004=3456 after native's last access");
}

TEST_F(InterpMemory, ReplayFetchesPeekWithoutLoggingAndDasmStaysLive) {
    fake_poke16(0x100100, 0x4E71);
    fake_slow_read = [](uint32_t, int) -> uint32_t { ADD_FAILURE() << "device read during replay"; return 0; };
    start_replay({});
    EXPECT_EQ(interp_fetch16(0x300000), 0xFFFFu);
    EXPECT_EQ(interp_fetch32(0x100100), 0x4E710000u);
    EXPECT_EQ(replay_log_count, 0u);
    EXPECT_FALSE(bus_message_set);
    // The mismatch report disassembles while the replay state is still set: its reads see memory
    // as the native block left it and neither consume nor log accesses.
    fake_poke16(0x100102, 0x4E75);
    EXPECT_EQ(interp_read_dasm16(0x100100), 0x4E71u);
    EXPECT_EQ(interp_read_dasm32(0x100100), 0x4E714E75u);
    EXPECT_EQ(replay_log_count, 0u);
    EXPECT_EQ(replay_position, 0u);
    EXPECT_FALSE(bus_message_set);
}

TEST_F(InterpMemory, SixtyFifthAccessIsCountedButNotStored) {
    std::vector<bus_access> log;
    for (uint32_t i = 0; i < 70; i++) log.push_back({1, 1, 0x100000 + i, i});
    start_replay(log);
    for (uint32_t i = 0; i < 70; i++) interp_write8(0x100000 + i, i);
    EXPECT_EQ(replay_log_count, 70u);
    EXPECT_EQ(replay_log[63].address, 0x10003Fu);
    EXPECT_EQ(replay_position, 70u);
    EXPECT_FALSE(bus_message_set);
}

}  // namespace
