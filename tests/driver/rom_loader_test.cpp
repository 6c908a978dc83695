#include <gtest/gtest.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "driver/rom_loader.h"
#include "tests/scratch_dir.h"

namespace {

class Loader : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = scratch_dir_make("quorvix_loader");
        ASSERT_FALSE(dir.empty()) << "no scratch directory: " << strerror(errno);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    void write(const char *name, const std::vector<uint8_t> &bytes) {
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    static std::vector<uint8_t> ramp(size_t n, uint8_t start = 0) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(start + i);
        return v;
    }
    static game_descriptor program(std::vector<rom_layout_entry> layout, uint32_t size) {
        game_descriptor d{};
        d.program_rom_size = size;
        for (size_t i = 0; i < layout.size(); i++) d.program_layout[i] = layout[i];
        return d;
    }
};

TEST_F(Loader, ReadRomFileAndByteswap) {
    write("a.bin", ramp(5));
    uint64_t size = 99;
    uint8_t *b = read_rom_file(dir.c_str(), "a.bin", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 5u);
    byteswap16(b, size);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{1, 0, 3, 2, 4}));  // odd byte stays
    byteswap16(b, 1);
    EXPECT_EQ(b[0], 1);
    free(b);

    ::testing::internal::CaptureStderr();
    size = 77;
    EXPECT_EQ(read_rom_file(dir.c_str(), "missing.bin", &size), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: cannot open " + dir + "/missing.bin\n");
}

TEST_F(Loader, OnlyRegularFilesAreRead) {
    // A pipe with no writer must not block the open; a device or a directory has no size to read.
    ASSERT_EQ(mkdir((dir + "/d.bin").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/f.bin").c_str(), 0644), 0);
    struct row {
        std::string directory, name, kind;
    };
    const row rows[] = {{dir, "d.bin", "a directory"}, {dir, "f.bin", "a pipe"}, {"/dev", "zero", "a device"}};
    alarm(60);  // a blocking open would otherwise hang the test instead of failing it
    for (const row &r : rows) {
        ::testing::internal::CaptureStderr();
        uint64_t size = 5;
        EXPECT_EQ(read_rom_file(r.directory.c_str(), r.name.c_str(), &size), nullptr) << r.name;
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "error: " + r.directory + "/" + r.name + " is " + r.kind + ", not a ROM file\n");
    }
    alarm(0);
}

TEST_F(Loader, LongPathsAreRefusedNotCut) {
    // A cut path could name another file: here the path of 1,023 characters that a cut of one of
    // 1,024 would leave exists, and must not be read in its place.
    std::string fits;  // relative to dir, in directories short enough for the file system
    while (dir.size() + 1 + fits.size() + 201 < 1023) {
        fits += std::string(200, 'd') + "/";
        ASSERT_EQ(mkdir((dir + "/" + fits).c_str(), 0755), 0);
    }
    fits += std::string(1023 - dir.size() - 1 - fits.size(), 'n');
    write(fits.c_str(), ramp(4));
    ASSERT_EQ((dir + "/" + fits).size(), 1023u);

    uint64_t size = 9;
    ::testing::internal::CaptureStderr();
    uint8_t *b = read_rom_file(dir.c_str(), (fits + "n").c_str(), &size);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot open " + dir + "/" + fits + "n: the path is longer than 1023 characters\n");
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(size, 9u);
    free(b);

    b = read_rom_file(dir.c_str(), fits.c_str(), &size);  // the longest path that fits is read as before
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(size, 4u);
    free(b);
}

TEST_F(Loader, FilesLargerThanTheirRoomAreRefusedUnread) {
    // A sparse 4 GB file: refused on its size alone, so it costs neither memory nor time.
    const std::string big = dir + "/big.bin";
    FILE *f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), off_t{1} << 32), 0);
    fclose(f);
    write("small.bin", ramp(16));
    struct row {
        const char *name;
        uint64_t most;
        const char *message;  // empty: read
    };
    const row rows[] = {
        {"big.bin", 0x80000, "error: big.bin is 4294967296 bytes; it may hold at most 524288\n"},
        {"small.bin", 16, ""},
        {"small.bin", 15, "error: small.bin is 16 bytes; it may hold at most 15\n"},
        {"small.bin", 0, "error: small.bin is 16 bytes; it may hold at most 0\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " within " + std::to_string(r.most));
        ::testing::internal::CaptureStderr();
        uint64_t size = 3;
        uint8_t *b = read_rom_file_within(dir.c_str(), r.name, r.most, &size);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.message);
        EXPECT_EQ(b != nullptr, *r.message == 0);
        EXPECT_EQ(size, b ? 16u : 3u);
        if (b) {
            EXPECT_EQ(std::vector<uint8_t>(b, b + 16), ramp(16));
        }
        free(b);
    }
}

TEST_F(Loader, AFileThatReadsShortIsNamedWithWhereItEnded) {
    // A sysfs file says it holds a page and gives a few bytes.
    const char *sys = "/sys/kernel/mm/transparent_hugepage";
    struct stat st;
    if (stat((std::string(sys) + "/enabled").c_str(), &st) != 0 || st.st_size == 0) GTEST_SKIP() << "no sysfs";
    ::testing::internal::CaptureStderr();
    uint64_t size = 3;
    EXPECT_EQ(read_rom_file(sys, "enabled", &size), nullptr);
    EXPECT_EQ(size, 3u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsigned long long got = 0, of = 0;
    ASSERT_EQ(sscanf(err.c_str(), "error: cannot read /sys/kernel/mm/transparent_hugepage/enabled: it ends after "
                                  "%llu of %llu bytes\n", &got, &of), 2) << err;
    EXPECT_GT(got, 0u);
    EXPECT_LT(got, of);
    EXPECT_EQ(of, static_cast<unsigned long long>(st.st_size));
    EXPECT_EQ(err.back(), '\n');
}

TEST_F(Loader, ProgramLayoutSlices) {
    write("p.bin", ramp(16));
    write("q.bin", ramp(8, 0x80));
    // Overlap: q's copy replaces part of p's; odd-length swapped slice keeps its last byte.
    game_descriptor d = program({{"p.bin", 2, 0, 8, 1}, {"q.bin", 0, 6, 3, 1}}, 12);
    uint8_t *r = load_program_rom(dir.c_str(), d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 12),
              (std::vector<uint8_t>{3, 2, 5, 4, 7, 6, 0x81, 0x80, 0x82, 0, 0, 0}));
    free(r);

    uint8_t *empty = load_program_rom(dir.c_str(), program({}, 4));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(empty, empty + 4), std::vector<uint8_t>(4, 0));
    free(empty);
}

TEST_F(Loader, ProgramLayoutBounds) {
    write("p.bin", ramp(16));
    struct row {
        rom_layout_entry entry;
        uint32_t region;
        bool ok;
    };
    const row rows[] = {
        {{"p.bin", 8, 0, 8, 0}, 8, true},      // ends exactly at the file's end
        {{"p.bin", 9, 0, 8, 0}, 8, false},     // one byte past the file
        {{"p.bin", 0, 8, 8, 0}, 16, true},     // ends exactly at the region's end
        {{"p.bin", 0, 9, 8, 0}, 16, false},    // one byte past the region
        {{"p.bin", 0xFFFFFFF0u, 0, 0x20, 0}, 16, false},  // would wrap in 32 bits
    };
    for (const row &r : rows) {
        ::testing::internal::CaptureStderr();
        uint8_t *region = load_program_rom(dir.c_str(), program({r.entry}, r.region));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(region != nullptr, r.ok) << r.entry.file_offset << " " << r.entry.region_offset;
        EXPECT_EQ(err, r.ok ? "" : "error: p.bin is smaller than the layout expects\n");
        free(region);
    }
}

TEST_F(Loader, EightLayoutEntriesNeedNoTerminator) {
    game_descriptor d{};
    d.program_rom_size = 8;
    const char *names[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};
    for (int i = 0; i < 8; i++) {
        write(names[i], {static_cast<uint8_t>(0x10 + i)});
        d.program_layout[i] = {names[i], 0, static_cast<uint32_t>(i), 1, 0};
    }
    uint8_t *r = load_program_rom(dir.c_str(), d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[7], 0x17);
    free(r);
}

TEST_F(Loader, SpritePairsInterleave) {
    write("e1", {1, 2});
    write("o1", {0x81, 0x82});
    write("e2", {});
    write("o2", {});
    write("e3", {3});
    write("o3", {0x83});
    game_descriptor d{};
    d.sprite_rom_size = 8;
    d.sprite_pairs[0] = {"e1", "o1"};
    d.sprite_pairs[1] = {"e2", "o2"};  // empty pair places nothing
    d.sprite_pairs[2] = {"e3", "o3"};
    uint8_t *r = load_sprite_roms(dir.c_str(), d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r, r + 8), (std::vector<uint8_t>{1, 0x81, 2, 0x82, 3, 0x83, 0, 0}));
    free(r);

    d.sprite_rom_size = 6;  // exactly filled
    r = load_sprite_roms(dir.c_str(), d);
    EXPECT_NE(r, nullptr);
    free(r);
    d.sprite_rom_size = 5;  // one byte short: the last pair has no room left
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_sprite_roms(dir.c_str(), d), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: e3 is 1 bytes; it may hold at most 0\nerror: o3 is 1 bytes; it may hold at most 0\n");
}

TEST_F(Loader, LargeFilesAreCopiedWhole) {
    // Sizes that are not a whole number of pages or of the loader's copy pieces, placed after a
    // small pair (and a slice) so that nothing lines up; every byte checked against the layout.
    const size_t n = 3 * 65536 + 4096 + 37;
    std::vector<uint8_t> even(n), odd(n);
    uint32_t seed = 0x12345678;
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245 + 12345;
        even[i] = static_cast<uint8_t>(seed >> 16);
        odd[i] = static_cast<uint8_t>(seed >> 24);
    }
    write("e0", {1, 2, 3});
    write("o0", {4, 5, 6});
    write("e1", even);
    write("o1", odd);
    game_descriptor d{};
    d.sprite_rom_size = static_cast<uint32_t>(6 + 2 * n + 10);
    d.sprite_pairs[0] = {"e0", "o0"};
    d.sprite_pairs[1] = {"e1", "o1"};
    uint8_t *r = load_sprite_roms(dir.c_str(), d);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> want = {1, 4, 2, 5, 3, 6};
    for (size_t i = 0; i < n; i++) {
        want.push_back(even[i]);
        want.push_back(odd[i]);
    }
    want.resize(d.sprite_rom_size, 0);
    EXPECT_TRUE(std::vector<uint8_t>(r, r + d.sprite_rom_size) == want);
    free(r);

    game_descriptor p = program({{"e1", 5, 3, static_cast<uint32_t>(n - 5), 0}}, static_cast<uint32_t>(n + 8));
    r = load_program_rom(dir.c_str(), p);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> slice(3, 0);
    slice.insert(slice.end(), even.begin() + 5, even.end());
    slice.resize(n + 8, 0);
    EXPECT_TRUE(std::vector<uint8_t>(r, r + n + 8) == slice);
    free(r);
}

TEST_F(Loader, SpritePairFailures) {
    write("e", {1, 2});
    write("o", {1});
    game_descriptor d{};
    d.sprite_rom_size = 16;
    d.sprite_pairs[0] = {"e", "o"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_sprite_roms(dir.c_str(), d), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: e is 2 bytes and o 1; the two files of a sprite pair must be one size\n");

    d.sprite_pairs[0] = {"x", "y"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_sprite_roms(dir.c_str(), d), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot open " + dir + "/x\nerror: cannot open " + dir + "/y\n");
}

TEST_F(Loader, EveryFailingFileNamesItself) {
    // A failure early in a list does not hide the ones after it.
    write("p2", ramp(4));
    game_descriptor p = program({{"p1", 0, 0, 4, 0}, {"p2", 0, 4, 8, 0}, {"p3", 0, 8, 4, 0}}, 12);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_program_rom(dir.c_str(), p), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot open " + dir + "/p1\nerror: p2 is smaller than the layout expects\n"
              "error: cannot open " + dir + "/p3\n");

    // Sprite pairs: one file missing, two of different sizes, then a pair too large for the region
    // but whose start is in doubt, so judged only on its own two sizes, then a missing odd file.
    write("e2", ramp(2));
    write("o2", ramp(4));
    write("e3", ramp(64));
    write("o3", ramp(64));
    write("e4", ramp(1));
    game_descriptor d{};
    d.sprite_rom_size = 8;
    d.sprite_pairs[0] = {"e1", "o1"};
    d.sprite_pairs[1] = {"e2", "o2"};
    d.sprite_pairs[2] = {"e3", "o3"};
    d.sprite_pairs[3] = {"e4", "o4"};
    write("o1", ramp(2));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_sprite_roms(dir.c_str(), d), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot open " + dir + "/e1\n"
              "error: e2 is 2 bytes and o2 4; the two files of a sprite pair must be one size\n"
              "error: cannot open " + dir + "/o4\n");
}

}  // namespace
