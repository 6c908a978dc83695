// A ROM file cut shorter while the loader reads it (the set being rewritten as quorvix starts):
// the loader must name the file and fail, not crash. This binary links with --wrap=fstat, so the
// cut can be made at the one moment that matters: right after the loader has taken the size.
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

extern "C" int __real_fstat(int fd, struct stat *st);

namespace {

// The file to cut (by device and inode), the size it is cut to, and how often that happened.
struct shrink_plan {
    std::string path;
    dev_t dev;
    ino_t ino;
    off_t new_size;
    int done;
};
shrink_plan shrink;

}  // namespace

extern "C" int __wrap_fstat(int fd, struct stat *st) {
    int result = __real_fstat(fd, st);
    if (result == 0 && !shrink.path.empty() && st->st_dev == shrink.dev && st->st_ino == shrink.ino) {
        if (truncate(shrink.path.c_str(), shrink.new_size) == 0) shrink.done++;
    }
    return result;
}

namespace {

class Shrink : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = scratch_dir_make("quorvix_shrink");
        ASSERT_FALSE(dir.empty()) << "no scratch directory: " << strerror(errno);
    }
    void TearDown() override {
        shrink = {};
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    void write(const char *name, size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, size, f), size);
        fclose(f);
    }
    // Cuts the file to new_size the next time its size is taken.
    void cut_when_measured(const char *name, off_t new_size) {
        std::string path = dir + "/" + name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        shrink = {path, st.st_dev, st.st_ino, new_size, 0};
    }
};

TEST_F(Shrink, FilesCutAfterTheirSizeWasTakenAreReportedNotRead) {
    // Program ROM slices and sprite pairs, cut to nothing or partway through (a whole number of
    // pages and not), in the first or the second of two files.
    constexpr uint32_t mb = 0x100000;
    struct row {
        bool sprites;
        const char *cut;
        off_t to;
    };
    const row rows[] = {
        {false, "p1.bin", 0},     {false, "p1.bin", 0x40000}, {false, "p2.bin", 0x12345},
        {true, "s1.bin", 0},      {true, "s2.bin", 0x40000},  {true, "s4.bin", 0x7FFFF},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.cut) + " cut to " + std::to_string(r.to));
        for (const char *name : {"p1.bin", "p2.bin", "s1.bin", "s2.bin", "s3.bin", "s4.bin"}) write(name, mb);
        game_descriptor d{};
        d.program_rom_size = 2 * mb;
        d.program_layout[0] = {"p1.bin", 0, 0, mb, 1};
        d.program_layout[1] = {"p2.bin", 0, mb, mb, 1};
        d.sprite_rom_size = 4 * mb;
        d.sprite_pairs[0] = {"s1.bin", "s2.bin"};
        d.sprite_pairs[1] = {"s3.bin", "s4.bin"};
        cut_when_measured(r.cut, r.to);
        ::testing::internal::CaptureStderr();
        uint8_t *region = r.sprites ? load_sprite_roms(dir.c_str(), d) : load_program_rom(dir.c_str(), d);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shrink.done, 1);  // the file was cut after its size was taken, and only then
        EXPECT_EQ(region, nullptr);
        EXPECT_EQ(err, "error: cannot read " + dir + "/" + r.cut + ": it ends after " + std::to_string(r.to) +
                           " of " + std::to_string(mb) + " bytes\n");
        free(region);
        shrink = {};
    }
}

}  // namespace
