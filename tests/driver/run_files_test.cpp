// The check of a run's files against one another: outputs that are one file, with each other or
// with an input, are refused; links count as the files they name, new files by where they would be.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
        // Links to files not made yet: a relative one, an absolute one, one in the linked folder,
        // a chain of two whose second hop is read from its own folder, and a loop.
        for (const char *sub : {"/roms", "/sys", "/out"}) ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
        for (const char *name : {"/roms/ash-prog1.bin", "/roms/ash-pcm2.bin", "/sys/vt-zoom.bin", "/sys/custom.bin",
                                 "/script.txt", "/a.wav"})
            make_file(dir + name);
        ASSERT_EQ(link((dir + "/a.wav").c_str(), (dir + "/hard.wav").c_str()), 0);
        ASSERT_EQ(symlink((dir + "/roms/ash-pcm2.bin").c_str(), (dir + "/pcm.lnk").c_str()), 0);
        ASSERT_EQ(symlink("out", (dir + "/outlink").c_str()), 0);
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
        const std::pair<const char *, std::string> links[] = {
            {"/dl", "nx.out"},        {"/abs.lnk", dir + "/out/abs.out"}, {"/out/dl", "nx.out"},
            {"/chain", "out/chain2"}, {"/out/chain2", "chain.out"},       {"/loop", "loop"},
        };
        for (const auto &[name, target] : links) ASSERT_EQ(symlink(target.c_str(), (dir + name).c_str()), 0) << name;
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

    // The options of a command line, with @ standing for the folder; they point into args.
    run_options parse(std::vector<std::string> &args) const {
        args.insert(args.begin(), "quorvix");
        std::vector<char *> argv;
        for (std::string &a : args) {
            a = in_folder(a);
            argv.push_back(a.data());
        }
        run_options options;
        EXPECT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), options), options_ok);
        return options;
    }

    // The check's result and what it said for a command line, with @ standing for the folder.
    std::pair<int, std::string> check(std::vector<std::string> args) {
        const run_options options = parse(args);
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
        // Links to files not made yet count as the file the write would make through them.
        {{"--wav", "@/dl", "--screenshot", "5:@/nx.out"}, "--wav @/dl and --screenshot @/nx.out are the same file"},
        {{"--wav", "@/abs.lnk", "--record", "@/out/abs.out"},
         "--wav @/abs.lnk and --record @/out/abs.out are the same file"},
        {{"--wav", "@/outlink/dl", "--screenshot", "5:@/out/nx.out"},
         "--wav @/outlink/dl and --screenshot @/out/nx.out are the same file"},
        {{"--dump-misses", "@/chain", "--input", "@/out/chain.out"},
         "--dump-misses @/chain and --input @/out/chain.out are the same file"},
        {{"--screenshot", "1:@/out/chain.out", "--record", "@/out/chain2"},
         "--screenshot @/out/chain.out and --record @/out/chain2 are the same file"},
        // A loop has no end to find: the name stands as written.
        {{"--wav", "@/loop", "--screenshot", "1:@/loop"}, "--wav and --screenshot both name @/loop"},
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
        // Same names in other folders, and links to them.
        {"--wav", "@/out/a.wav", "--screenshot", "1:@/a.wav", "--dump-misses", "@/nowhere/a.wav"},
        {"--wav", "@/out/dl", "--screenshot", "1:@/nx.out", "--record", "@/out/chain.out"},
        {"--wav", "@/loop", "--screenshot", "1:@/loop.out"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args[1] + " " + args[3]);
        EXPECT_EQ(check(args), std::make_pair(0, std::string()));
    }
}

// The kernel follows 40 links in one open: a chain of 40 reaches the file, one more fails with
// ELOOP and is left as written.
TEST_F(RunFiles, ALinkChainIsFollowedAsFarAsTheKernelFollowsIt) {
    ASSERT_EQ(mkdir((dir + "/long").c_str(), 0755), 0);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(symlink(std::to_string(i + 1).c_str(), (dir + "/long/" + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(symlink("../far.out", (dir + "/long/40").c_str()), 0);
    const int fd = open((dir + "/long/0").c_str(), O_WRONLY | O_CREAT, 0644);
    const int error = errno;
    ASSERT_LT(fd, 0) << "the kernel followed 41 links";
    EXPECT_EQ(error, ELOOP) << strerror(error);

    EXPECT_EQ(check({"--wav", "@/long/1", "--screenshot", "1:@/far.out"}),
              std::make_pair(1, in_folder("error: --wav @/long/1 and --screenshot @/far.out are the same file\n")));
    EXPECT_EQ(check({"--wav", "@/long/0", "--screenshot", "1:@/far.out"}), std::make_pair(0, std::string()));
}

// A child's exit status when it could not set the bind mount up.
enum { bind_no_namespace = 100, bind_no_mount = 101, bind_not_seen = 102 };

// @/dst a bind mount of @/src: one folder under two paths. The check runs in a child with a mount
// namespace of its own, so the mount is seen by no one else and goes with the child; the child's
// exit status is the check's result and what it said comes back through a pipe.
TEST_F(RunFiles, ABindMountedFolderIsTheFolderItShows) {
    if (geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    ASSERT_EQ(mkdir((dir + "/src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/dst").c_str(), 0755), 0);
    make_file(dir + "/src/old");
    const struct {
        std::vector<std::string> args;
        int result;
        const char *said;  // with @ for the folder
    } cases[] = {
        {{"--wav", "@/src/new", "--screenshot", "5:@/dst/new"}, 1,
         "error: --wav @/src/new and --screenshot @/dst/new are the same file\n"},
        {{"--wav", "@/src/old", "--screenshot", "5:@/dst/old"}, 1,
         "error: --wav @/src/old and --screenshot @/dst/old are the same file\n"},
        {{"--wav", "@/src/new", "--screenshot", "5:@/dst/other"}, 0, ""},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        const run_options options = parse(c.args);
        const std::string src = dir + "/src", dst = dir + "/dst", seen = dst + "/old";
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(out[0]);
            dup2(out[1], STDERR_FILENO);
            if (unshare(CLONE_NEWNS) != 0) _exit(bind_no_namespace);
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(src.c_str(), dst.c_str(), nullptr, MS_BIND, nullptr) != 0)
                _exit(bind_no_mount);
            if (access(seen.c_str(), F_OK) != 0) _exit(bind_not_seen);
            _exit(run_files_check(options, ashvale_descriptor, system_files, 3));
        }
        close(out[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == bind_no_namespace) GTEST_SKIP() << "no mount namespace here (unshare refused)";
        if (WEXITSTATUS(status) == bind_no_mount) GTEST_SKIP() << "no bind mount here (mount refused)";
        ASSERT_NE(WEXITSTATUS(status), bind_not_seen) << "the bind mount does not show the folder";
        EXPECT_EQ(std::make_pair(WEXITSTATUS(status), said), std::make_pair(c.result, in_folder(c.said)));
    }
    EXPECT_NE(access((dir + "/dst/old").c_str(), F_OK), 0) << "the mount outlived the child";
}

}  // namespace
