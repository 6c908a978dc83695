// The check of a run's files against one another: outputs that are one file, with each other or
// with an input, are refused; links count as the files they name, new files by where they would be.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/game.h"
#include "driver/options.h"
#include "driver/run_files.h"
#include "tests/scratch_dir.h"

namespace {

const char *const system_files[] = {"vt-fix.bin", "vt-snd.bin", "vt-zoom.bin"};

void make_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs("x", f);
    fclose(f);
}

class RunFiles : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = scratch_dir_make("quorvix_run_files");
        ASSERT_FALSE(dir.empty()) << "no scratch directory: " << strerror(errno);
        // A ROM folder with two of its files, the system files in a folder of their own, a script,
        // a WAV file with a hard link, a symbolic link to a ROM file, a linked folder and a FIFO.
        for (const char *sub : {"/roms", "/sys", "/out"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
        for (const char *name : {"/roms/ash-prog1.bin", "/roms/ash-pcm2.bin", "/sys/vt-zoom.bin", "/sys/custom.bin",
                                 "/script.txt", "/a.wav"})
            make_file(dir + name);
        ASSERT_EQ(link((dir + "/a.wav").c_str(), (dir + "/hard.wav").c_str()), 0);
        ASSERT_EQ(symlink((dir + "/roms/ash-pcm2.bin").c_str(), (dir + "/pcm.lnk").c_str()), 0);
        ASSERT_EQ(symlink("out", (dir + "/outlink").c_str()), 0);
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        EXPECT_FALSE(ec) << ec.message();
    }

    // The text with each @ standing for the folder.
    std::string in_folder(std::string text) const {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
        return text;
    }

    // The check's result and what it said for a command line, with @ standing for the folder.
    std::pair<int, std::string> check(std::vector<std::string> args) {
        args.insert(args.begin(), "quorvix");
        std::vector<char *> argv;
        for (std::string &a : args) {
            a = in_folder(a);
            argv.push_back(a.data());
        }
        run_options options;
        EXPECT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), options), options_ok);
        ::testing::internal::CaptureStderr();
        const int result = run_files_check(options, ashvale_descriptor, system_files, 3);
        return {result, ::testing::internal::GetCapturedStderr()};
    }
};

TEST_F(RunFiles, OutputsThatAreOneFileWithAnotherFileOfTheRunAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char *said;  // with @ for the folder
    } cases[] = {
        // Spelled alike: a new file, an existing one, an input, ROM files in either folder.
        {{"--wav", "@/new", "--screenshot", "60:@/new"}, "--wav and --screenshot both name @/new"},
        {{"--wav", "@/a.wav", "--dump-misses", "@/a.wav"}, "--wav and --dump-misses both name @/a.wav"},
        {{"--input", "@/script.txt", "--wav", "@/script.txt"}, "--wav and --input both name @/script.txt"},
        {{"--screenshot", "1:@/s.png", "--screenshot", "2:@/s.png"}, "--screenshot and --screenshot both name @/s.png"},
        {{"--rom-path", "@/roms", "--wav", "@/roms/ash-prog1.bin"},
         "--wav and --rom-path both name @/roms/ash-prog1.bin"},
        {{"--rom-path", "@/roms", "--record", "@/roms/ash-spr6.bin"},
         "--record and --rom-path both name @/roms/ash-spr6.bin"},
        {{"--bios-path", "@/sys", "--dump-misses", "@/sys/vt-zoom.bin"},
         "--dump-misses and --bios-path both name @/sys/vt-zoom.bin"},
        // Spelled otherwise: a hard link, a symbolic link, a new file through ".." or a linked folder.
        {{"--wav", "@/a.wav", "--screenshot", "3:@/hard.wav"},
         "--wav @/a.wav and --screenshot @/hard.wav are the same file"},
        {{"--rom-path", "@/roms", "--wav", "@/pcm.lnk"},
         "--wav @/pcm.lnk and --rom-path @/roms/ash-pcm2.bin are the same file"},
        {{"--wav", "@/out/../b.wav", "--record", "@/b.wav"},
         "--wav @/out/../b.wav and --record @/b.wav are the same file"},
        {{"--dump-misses", "@/outlink/m.txt", "--screenshot", "1:@/out/m.txt"},
         "--screenshot @/out/m.txt and --dump-misses @/outlink/m.txt are the same file"},
        {{"--rom-path", "@/out/../roms", "--input", "@/script.txt", "--wav", "@/roms/./ash-pcm2.bin"},
         "--wav @/roms/./ash-pcm2.bin and --rom-path @/out/../roms/ash-pcm2.bin are the same file"},
        // The system ROM named by --bios, in its folder.
        {{"--bios-path", "@/sys", "--bios", "custom.bin", "--wav", "@/sys/custom.bin"},
         "--wav and --bios-path both name @/sys/custom.bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        EXPECT_EQ(check(c.args), std::make_pair(1, in_folder(std::string("error: ") + c.said + "\n")));
    }
}

TEST_F(RunFiles, DistinctFilesSharedInputsAndSpecialFilesPass) {
    const std::vector<std::string> cases[] = {
        {"--rom-path", "@/roms", "--bios-path", "@/sys", "--wav", "@/a.wav", "--screenshot", "1:@/s.png",
         "--screenshot", "1:@/t.png", "--dump-misses", "@/m.txt", "--record", "@/r.mp4", "--input", "@/script.txt"},
        // Inputs may share a file: the script is a ROM file, the system files lie among the game's.
        {"--rom-path", "@/roms", "--input", "@/roms/ash-prog1.bin", "--bios", "ash-pcm2.bin"},
        // Devices and pipes may be named any number of times.
        {"--wav", "/dev/null", "--screenshot", "1:/dev/null", "--dump-misses", "/dev/null", "--record", "/dev/null"},
        {"--wav", "@/fifo", "--screenshot", "1:@/fifo", "--input", "@/fifo"},
        // Same names in other folders.
        {"--wav", "@/out/a.wav", "--screenshot", "1:@/a.wav", "--dump-misses", "@/nowhere/a.wav"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[1] + " " + args[3]);
        EXPECT_EQ(check(args), std::make_pair(0, std::string()));
    }
}

}  // namespace
