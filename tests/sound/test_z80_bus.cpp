// The Z80's memory map: fixed area, bank windows, RAM, the two IN forms that move the windows,
// and missing or short ROMs.
#include <gtest/gtest.h>

#include "sound/audio.h"
#include "sound_test_support.h"

namespace {

// Each byte tells where it sits: the low byte of its offset, xor the 4 KB page number, so that
// offsets a multiple of 4 KB apart still differ.
std::vector<uint8_t> pattern_rom(size_t size)
{
    std::vector<uint8_t> rom(size);
    for (size_t i = 0; i < size; i++) rom[i] = static_cast<uint8_t>(i ^ (i >> 12));
    return rom;
}

uint8_t at(const std::vector<uint8_t> &rom, size_t offset) { return rom[offset % rom.size()]; }

uint8_t rd(uint16_t a) { return z80_read_mem(nullptr, a); }

}  // namespace

TEST(Z80Bus, WindowsAfterResetShowTheRomAtTheirOwnAddress)
{
    for (size_t size : {size_t{0x20000}, size_t{0x8000}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> game = pattern_rom(size);
        std::vector<uint8_t> sys = pattern_rom(0x20000);
        boot_sound(game.data(), game.size(), sys.data());
        for (uint32_t a = 0x8000; a < 0xF800; a += 0x3FF) EXPECT_EQ(rd(a), at(game, a)) << a;
        EXPECT_EQ(rd(0xF7FF), at(game, 0xF7FF));
    }
    // A 32 KB ROM: 0x8000 shows offset 0, 0xF000 offset 0x7000.
    std::vector<uint8_t> small = pattern_rom(0x8000);
    boot_sound(small.data(), small.size(), nullptr);
    EXPECT_EQ(rd(0x8000), small[0]);
    EXPECT_EQ(rd(0xF000), small[0x7000]);
}

TEST(Z80Bus, FixedAreaFollowsTheSelect)
{
    std::vector<uint8_t> game = pattern_rom(0x6000);  // shorter than 32 KB: repeats
    std::vector<uint8_t> sys(0x20000, 0x5A);
    sys[0x1234] = 0xC3;
    boot_sound(game.data(), game.size(), sys.data());
    EXPECT_EQ(rd(0x1234), 0xC3);
    EXPECT_EQ(rd(0x7FFF), 0x5A);
    sound_rom_select = 0;
    EXPECT_EQ(rd(0x1234), game[0x1234]);
    EXPECT_EQ(rd(0x7000), game[0x1000]);
}

TEST(Z80Bus, RamTakesWritesAndRomIgnoresThem)
{
    std::vector<uint8_t> game = pattern_rom(0x20000);
    boot_sound(game.data(), game.size(), nullptr);
    uint8_t before_f7ff = rd(0xF7FF);
    z80_write_mem(nullptr, 0xF800, 0x5A);
    z80_write_mem(nullptr, 0xFFFF, 0xA5);
    z80_write_mem(nullptr, 0xF7FF, 0x11);
    z80_write_mem(nullptr, 0x0000, 0x22);
    EXPECT_EQ(rd(0xF800), 0x5A);
    EXPECT_EQ(rd(0xFFFF), 0xA5);
    EXPECT_EQ(rd(0xF7FF), before_f7ff);
    EXPECT_EQ(rd(0x0000), 0xFF);  // no system ROM
    EXPECT_EQ(game[0xF7FF], before_f7ff);
}

TEST(Z80Bus, BothInFormsMoveTheWindows)
{
    std::vector<uint8_t> game = pattern_rom(0x40000);
    std::vector<uint8_t> sys = load_fixture("banks", 0x20000);
    boot_sound(game.data(), game.size(), sys.data());
    run_sound_to(400);
    EXPECT_EQ(z80_bank[3], 0x8000u);   // IN A,(0x0B) with A = 2
    EXPECT_EQ(z80_bank[0], 0xF800u);   // IN A,(0x08) with A = 0x1F
    EXPECT_EQ(z80_bank[2], 0x6000u);   // IN D,(C) with C = 0x0A, B = 3, A = 0x77
    EXPECT_EQ(z80_bank[1], 0x5000u);   // IN E,(C) with C = 0x19, B = 5
    EXPECT_EQ(rd(0xF800), 0);          // what IN A,(0x0B) returned
    EXPECT_EQ(rd(0xF801), 0);          // what IN D,(C) returned
    EXPECT_EQ(rd(0x8000), game[0x8000]);
    EXPECT_EQ(rd(0xF000), game[0xF800]);
    EXPECT_EQ(rd(0xF7FF), game[0xFFFF]);
    EXPECT_EQ(rd(0xC001), game[0x6001]);
    EXPECT_EQ(rd(0xE000), game[0x5000]);
}

TEST(Z80Bus, BanksBeyondTheRomWrap)
{
    std::vector<uint8_t> game = pattern_rom(0x20000);
    boot_sound(game.data(), game.size(), nullptr);
    z80_bank[3] = 8 * 0x4000;  // 0x20000: just past a 128 KB ROM
    EXPECT_EQ(rd(0x8000), game[0]);
    EXPECT_EQ(rd(0xBFFF), game[0x3FFF]);

    // A 512 KB ROM: a window reaches only the first 256 KB.
    std::vector<uint8_t> big = pattern_rom(0x80000);
    boot_sound(big.data(), big.size(), nullptr);
    z80_bank[2] = 0x2A * 0x2000;  // 0x54000
    EXPECT_EQ(rd(0xC000), big[0x14000]);

    // A ROM whose size is no power of two: offsets wrap modulo its size.
    std::vector<uint8_t> odd = pattern_rom(0x30000);
    boot_sound(odd.data(), odd.size(), nullptr);
    z80_bank[3] = 0xC * 0x4000;  // 0x30000, masked to 0x30000 & 0x2FFFF = 0x20000
    EXPECT_EQ(rd(0x8000), odd[0x20000]);
    z80_bank[0] = 0x5F * 0x800;  // 0x2F800 + 0x7FF, inside the ROM
    EXPECT_EQ(rd(0xF7FF), odd[0x2FFFF]);
}

TEST(Z80Bus, MissingOrShortRomsReadFF)
{
    boot_sound(nullptr, 0, nullptr);
    for (uint16_t a : {0x0000, 0x7FFF, 0x8000, 0xC000, 0xE000, 0xF000, 0xF7FF}) EXPECT_EQ(rd(a), 0xFF);
    sound_rom_select = 0;
    EXPECT_EQ(rd(0x0000), 0xFF);

    // A game ROM of size 0 behind a real pointer reads nothing.
    uint8_t one = 0x42;
    boot_sound(&one, 0, nullptr);
    EXPECT_EQ(rd(0x9000), 0xFF);

    // The system ROM selected with no game ROM: fixed area from the system ROM, windows 0xFF.
    std::vector<uint8_t> sys(0x20000, 0x3C);
    boot_sound(nullptr, 0, sys.data());
    EXPECT_EQ(rd(0x0100), 0x3C);
    EXPECT_EQ(rd(0x8000), 0xFF);

    // A short system ROM whose length the loader passed on: nothing past its end is read.
    std::vector<uint8_t> short_sys(0x100, 0x77);
    boot_sound(nullptr, 0, short_sys.data());
    audio_set_system_rom_size(short_sys.size());
    EXPECT_EQ(rd(0x00FF), 0x77);
    EXPECT_EQ(rd(0x0100), 0xFF);
    EXPECT_EQ(rd(0x7FFF), 0xFF);

    // A Z80 running on nothing but 0xFF (RST 38h) stays inside its RAM.
    boot_sound(nullptr, 0, nullptr);
    run_sound_to(100000);
    EXPECT_GE(z80_clock, 100000);
}

// The CPU reads through a page table that every change of the map remakes: after each change
// (ROM select, every bank register, ROM sets of every shape) all 65,536 addresses read through it
// as the map says, and the pages cover the whole space where the ROMs allow.
TEST(Z80Bus, CpuReadsFollowEveryChangeOfTheMap)
{
    struct rom_set {
        size_t game, system, system_size;  // game 0: none; system_size 0: not passed on
    } sets[] = {{0x20000, 0x20000, 0}, {0x80000, 0x20000, 0}, {0x30000, 0x20000, 0},
                {0x6000, 0x20000, 0},  {0x300, 0x20000, 0},  {0x20000, 0x5432, 0x5432},
                {0, 0x20000, 0},       {0x40000, 0, 0}};
    auto mismatches = []() {
        int n = 0;
        for (uint32_t a = 0; a < 0x10000; a++) {
            const uint8_t *page = z80_read_pages[a >> 11];
            uint8_t cpu_reads = page ? page[a & 0x7FF] : z80_read_mem(nullptr, static_cast<uint16_t>(a));
            n += cpu_reads != z80_read_mem(nullptr, static_cast<uint16_t>(a));
        }
        return n;
    };
    auto pages = []() {
        int n = 0;
        for (const uint8_t *p : z80_read_pages) n += p != nullptr;
        return n;
    };
    int changes = 0;
    for (const rom_set &r : sets) {
        SCOPED_TRACE(testing::Message() << "game " << r.game << " system " << r.system);
        std::vector<uint8_t> game = pattern_rom(r.game ? r.game : 1), sys = pattern_rom(r.system ? r.system : 1);
        for (size_t i = 0; i < sys.size(); i++) sys[i] ^= 0x5A;  // tell the two ROMs apart
        boot_sound(r.game ? game.data() : nullptr, r.game, r.system ? sys.data() : nullptr);
        if (r.system_size) audio_set_system_rom_size(r.system_size);
        EXPECT_EQ(mismatches(), 0);
        // Power-of-two ROMs of 32 KB or more and the system ROM: every page direct.
        if (r.game >= 0x8000 && (r.game & (r.game - 1)) == 0 && r.system && !r.system_size) {
            EXPECT_EQ(pages(), 32);
        }
        z80_cpu bank_cpu{};
        bank_cpu.pc = 0xF902;  // the byte two back is not 0xDB: the bank comes from B
        for (int step = 0; step < 12; step++, changes++) {
            if (step % 4 == 3) {
                audio_select_rom(step % 8 == 3 ? 0 : 1);
            } else {
                bank_cpu.b = static_cast<uint8_t>(0x11 * step + 3);
                z80_bank_select(&bank_cpu, static_cast<uint8_t>(8 + step % 4));
            }
            ASSERT_EQ(mismatches(), 0) << "after change " << step;
        }
        z80_write_mem(nullptr, 0xF9AB, 0x42);  // RAM through the table too
        ASSERT_NE(z80_read_pages[0xF9AB >> 11], nullptr);
        EXPECT_EQ(z80_read_pages[0xF9AB >> 11][0xF9AB & 0x7FF], 0x42);
    }
    EXPECT_EQ(changes, 96);
}
