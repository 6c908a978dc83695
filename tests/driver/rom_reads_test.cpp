// The loader's reads against a pread that misbehaves as a real one may: interrupted by a signal
// before it read anything, returning fewer bytes than asked, failing, or finding the file ended.
// This binary links with --wrap=pread, so every read of the loader passes through the plan below.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/rom_loader.h"
#include "tests/scratch_dir.h"

extern "C" ssize_t __real_pread(int fd, void *buffer, size_t size, off_t offset);

namespace {

struct pread_plan {
    bool interrupt;    // every other call fails with EINTR, having read nothing
    size_t most;       // when non-zero, no call returns more than this
    int fail_call;     // when non-zero, this call (counted from 1) fails with EIO
    off_t ends_at;     // when non-zero, the file seems to end here
    int calls;
};
pread_plan plan;

}  // namespace

extern "C" ssize_t __wrap_pread(int fd, void *buffer, size_t size, off_t offset) {
    plan.calls++;
    if (plan.interrupt && plan.calls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    if (plan.fail_call == plan.calls) {
        errno = EIO;
        return -1;
    }
    if (plan.ends_at && offset >= plan.ends_at) return 0;
    if (plan.ends_at && static_cast<off_t>(size) > plan.ends_at - offset)
        size = static_cast<size_t>(plan.ends_at - offset);
    if (plan.most && size > plan.most) size = plan.most;
    return __real_pread(fd, buffer, size, offset);
}

namespace {

// How many files the process holds open.
int open_files() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the directory itself
}

class Reads : public ::testing::Test {
protected:
    std::string dir;
    std::vector<uint8_t> bytes[4];
    game_descriptor d{};

    void SetUp() override {
        dir = scratch_dir_make("quorvix_reads");
        ASSERT_FALSE(dir.empty()) << "no scratch directory: " << strerror(errno);
        // Sizes that are not a whole number of anything the loader or the plan uses.
        const size_t sizes[4] = {70001, 70001, 3 * 65536 + 4096 + 37, 1000003};
        const char *names[4] = {"e.bin", "o.bin", "w.bin", "p.bin"};
        uint32_t seed = 0x2468ACE1;
        for (int f = 0; f < 4; f++) {
            bytes[f].resize(sizes[f]);
            for (uint8_t &b : bytes[f]) {
                seed = seed * 1103515245 + 12345;
                b = static_cast<uint8_t>(seed >> 16);
            }
            FILE *out = fopen((dir + "/" + names[f]).c_str(), "wb");
            fwrite(bytes[f].data(), 1, sizes[f], out);
            fclose(out);
        }
        d.program_rom_size = 0x100000;
        d.program_layout[0] = {"p.bin", 3, 5, 900001, 1};
        d.sprite_rom_size = 2 * 70001 + 6;
        d.sprite_pairs[0] = {"e.bin", "o.bin"};
    }
    void TearDown() override {
        plan = {};
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // The three loaders under the current plan: their results against the files, and their messages.
    struct loaded {
        bool whole_ok, program_ok, sprites_ok;
        std::string err;
    };
    loaded load_all() {
        loaded r{};
        ::testing::internal::CaptureStderr();
        uint64_t size = 0;
        uint8_t *whole = read_rom_file(dir.c_str(), "w.bin", &size);
        r.whole_ok = whole && size == bytes[2].size() && std::vector<uint8_t>(whole, whole + size) == bytes[2];
        free(whole);

        uint8_t *program = load_program_rom(dir.c_str(), d);
        if (program) {
            std::vector<uint8_t> want(d.program_rom_size, 0);
            for (size_t i = 0; i < 900001; i++) want[5 + i] = bytes[3][3 + i];
            for (size_t i = 5; i + 1 < 5 + 900001; i += 2) std::swap(want[i], want[i + 1]);
            r.program_ok = std::vector<uint8_t>(program, program + d.program_rom_size) == want;
        }
        free(program);

        uint8_t *sprites = load_sprite_roms(dir.c_str(), d);
        if (sprites) {
            std::vector<uint8_t> want;
            for (size_t i = 0; i < 70001; i++) {
                want.push_back(bytes[0][i]);
                want.push_back(bytes[1][i]);
            }
            want.resize(d.sprite_rom_size, 0);
            r.sprites_ok = std::vector<uint8_t>(sprites, sprites + d.sprite_rom_size) == want;
        }
        free(sprites);
        r.err = ::testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(Reads, InterruptedAndShortReadsGoOnWhereTheyStopped) {
    struct row {
        const char *what;
        pread_plan plan;
    };
    const row rows[] = {
        {"plain", {}},
        {"interrupted", {true, 0, 0, 0, 0}},
        {"7 bytes at a time", {false, 7, 0, 0, 0}},
        {"4093 bytes at a time, interrupted", {true, 4093, 0, 0, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const int files = open_files();
        plan = r.plan;
        loaded got = load_all();
        EXPECT_GT(plan.calls, 0);  // the loaders did read through the plan
        plan = {};
        EXPECT_TRUE(got.whole_ok);
        EXPECT_TRUE(got.program_ok);
        EXPECT_TRUE(got.sprites_ok);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(open_files(), files);
    }
}

TEST_F(Reads, FailedAndEndedReadsNameTheFileAndTheReason) {
    // Each loader meets a failing read, then a file that ends early; each says which file and why.
    const int files = open_files();
    plan = {false, 0, 1, 0, 0};
    uint64_t size = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_rom_file(dir.c_str(), "w.bin", &size), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot read " + dir + "/w.bin: Input/output error\n");
    EXPECT_EQ(size, 5u);

    plan = {false, 1000, 0, 12345, 0};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_rom_file(dir.c_str(), "w.bin", &size), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot read " + dir + "/w.bin: it ends after 12345 of 200741 bytes\n");

    plan = {true, 0, 0, 500000, 0};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_program_rom(dir.c_str(), d), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot read " + dir + "/p.bin: it ends after 500000 of 1000003 bytes\n");

    plan = {false, 0, 2, 0, 0};  // the odd file's first read
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_sprite_roms(dir.c_str(), d), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: cannot read " + dir + "/o.bin: Input/output error\n");
    plan = {};
    EXPECT_EQ(open_files(), files);
}

TEST_F(Reads, EveryFileIsClosedWhateverHappens) {
    // Success and every way of failing, in all three loaders: not one file is left open.
    game_descriptor bad = d;
    bad.program_layout[1] = {"missing.bin", 0, 0, 1, 0};
    bad.program_layout[2] = {"e.bin", 0, 0, 0x200000, 0};  // slice larger than the file
    bad.sprite_pairs[1] = {"p.bin", "p.bin"};               // no room
    bad.sprite_pairs[2] = {"w.bin", "e.bin"};               // sizes differ
    bad.sprite_pairs[3] = {"e.bin", "missing.bin"};
    const int files = open_files();
    for (int fail = 0; fail <= 4; fail++) {
        SCOPED_TRACE(fail);
        plan = {false, 0, fail, 0, 0};
        ::testing::internal::CaptureStderr();
        uint64_t size;
        free(read_rom_file(dir.c_str(), "w.bin", &size));
        free(read_rom_file_within(dir.c_str(), "w.bin", 10, &size));
        free(read_rom_file(dir.c_str(), "missing.bin", &size));
        free(read_rom_file(dir.c_str(), ".", &size));
        free(load_program_rom(dir.c_str(), d));
        free(load_program_rom(dir.c_str(), bad));
        free(load_sprite_roms(dir.c_str(), d));
        free(load_sprite_roms(dir.c_str(), bad));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(open_files(), files);
    }
}

}  // namespace
