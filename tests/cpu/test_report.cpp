// Uncovered entry points, the interpreted-entry profile, the exit report and the miss file.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include "base/stop_request.h"
#include "cpu/core.h"
#include "tests/cpu/fake_board.h"
#include "tests/cpu/fake_interp.h"
#include "tests/scratch_dir.h"
#include "tests/unprivileged.h"

// flock as a file system without locks answers it, when a test sets flock_fails_with (test_cpu
// is linked with flock wrapped).
int flock_fails_with = 0;
extern "C" int __real_flock(int fd, int operation);
extern "C" int __wrap_flock(int fd, int operation) {
    if (!flock_fails_with) return __real_flock(fd, operation);
    errno = flock_fails_with;
    return -1;
}

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        fake_core_clear();
        fake_interp_clear();
        dispatch_install(nullptr, 0, 0);
        fake_core_clear();
        unsetenv("VT_PROFILE");
        dir = scratch_dir_make("quorvix-misses");
        ASSERT_FALSE(dir.empty()) << "no scratch directory: " << strerror(errno);
        path = dir + "/misses.txt";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        unsetenv("VT_PROFILE");
    }
    void write_file(const std::string &text) { std::ofstream(path) << text; }
    std::string read_file(const std::string &name = "") {
        std::ifstream in(name.empty() ? path : name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<uint32_t> listed() const { return {miss_list, miss_list + miss_count}; }
    // The miss file with `text` in it, locked as another run merging into it would hold it: the
    // descriptor that holds the lock, or -1.
    int hold_miss_file(const std::string &text) {
        write_file(text);
        int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (held >= 0 && flock(held, LOCK_EX) != 0) {
            close(held);
            held = -1;
        }
        return held;
    }
    std::string dir, path;
};

TEST_F(Report, UncoveredEntriesAreListedOnceAndMirrorsShareBits) {
    // An odd PC is listed as its even address, also when it comes first.
    for (uint32_t pc : {0x000801u, 0x001000u, 0x001000u, 0xC00100u, 0xC20100u, 0x400000u, 0x001001u, 0x2FFFFEu,
                        0x100000u, 0x000800u, 0xC00203u})
        note_uncovered_entry(pc);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{0x000800, 0x001000, 0xC00100, 0x2FFFFE, 0xC00202}));
}

TEST_F(Report, FullListKeepsItsBitsAndStopsListing) {
    for (uint32_t i = 0; i < miss_list_size; i++) note_uncovered_entry(i * 2);
    EXPECT_EQ(miss_count, miss_list_size);
    note_uncovered_entry(0x0F0000);
    EXPECT_EQ(miss_count, miss_list_size);
    EXPECT_EQ(miss_list[miss_list_size - 1], uint32_t(miss_list_size - 1) * 2);
}

TEST_F(Report, ProfileAddsUpAndListsLargestFirst) {
    profile_add(0x003000, 7);
    profile_add(0x003000, 5);
    profile_add(0x000100, 3);
    profile_add(0xC00400, 3);
    profile_add(0x002000, 0);  // nothing interpreted: no slot taken
    int used = 0;
    for (const profile_slot &s : profile_table) used += s.count != 0;
    EXPECT_EQ(used, 3);

    // Equal counts are listed in slot order.
    auto slot_of = [](uint32_t pc) { return (pc * 0x9E3779B1u) & 0xFFF; };
    bool low_first = slot_of(0x000100) < slot_of(0xC00400);
    setenv("VT_PROFILE", "", 1);
    CaptureStderr();
    print_run_stats();
    std::string out = GetCapturedStderr();
    std::string a = "[profile]          3 interpreted from $000100  op000100\n";
    std::string b = "[profile]          3 interpreted from $C00400  opC00400\n";
    EXPECT_EQ(out, "[profile]         12 interpreted from $003000  op003000\n" + (low_first ? a + b : b + a) +
                       "[exec] native blocks 0, native instructions 0, interpreted instructions 0 (0.00% native), "
                       "0 uncovered entry points\n");
    for (const profile_slot &s : profile_table) EXPECT_EQ(s.count, 0u);  // the listing consumes the table
}

TEST_F(Report, ExecLineShareAndNoVerifyLineWithoutVerify) {
    native_blocks = 2;
    native_instructions = 3;
    interpreted_instructions = 1;
    note_uncovered_entry(0x1234);
    CaptureStderr();
    print_run_stats();
    EXPECT_EQ(GetCapturedStderr(), "[exec] native blocks 2, native instructions 3, interpreted instructions 1 "
                                   "(75.00% native), 1 uncovered entry points\n");
    verify_enable(1);
    CaptureStderr();
    print_run_stats();
    EXPECT_EQ(GetCapturedStderr().rfind("[verify] 0 blocks checked, 0 mismatches\n[exec] ", 0), 0u);
}

TEST_F(Report, MissFileMergeSortsAndDropsRepeats) {
    write_file("00c00010\n  0x100\n# note\n\n000100\n");
    note_uncovered_entry(0x000100);
    note_uncovered_entry(0x200000);
    CaptureStderr();
    EXPECT_EQ(update_miss_file(path.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), "[exec] 2 new entry points; " + path + " now lists 3\n");
    EXPECT_EQ(read_file(), "000100\n200000\nC00010\n");
}

TEST_F(Report, MissFileWithGarbageHugeAndNegativeLines) {
    // Every line whose start parses as hex counts, cut to 32 bits; a line over 63 characters is
    // read in pieces, each a line of its own (here "0ab" and then "c").
    write_file("zzz\n-1\n123456789ABCDEF0123\n+0x2A\n\t \n" + std::string(60, ' ') + "0abc\nDEADBEEF\nxyz 12\n");
    note_uncovered_entry(0x000020);
    CaptureStderr();
    EXPECT_EQ(update_miss_file(path.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), "[exec] 1 new entry points; " + path + " now lists 6\n");
    EXPECT_EQ(read_file(), "00000C\n000020\n00002A\n0000AB\nDEADBEEF\nFFFFFFFF\n");
}

TEST_F(Report, MissingFileIsCreatedAndUnwritableOneNamedWithItsReason) {
    note_uncovered_entry(0x000400);
    CaptureStderr();
    EXPECT_EQ(update_miss_file(path.c_str()), 0);
    GetCapturedStderr();
    EXPECT_EQ(read_file(), "000400\n");

    std::string missing = dir + "/no/such/dir/misses.txt";
    CaptureStderr();
    EXPECT_EQ(update_miss_file(missing.c_str()), -1);
    EXPECT_EQ(GetCapturedStderr(), "error: cannot write " + missing + ": No such file or directory\n");
    EXPECT_NE(access((dir + "/no").c_str(), F_OK), 0);

    // A file that opens but cannot be read whole is not replaced from what was read of it.
    CaptureStderr();
    EXPECT_EQ(update_miss_file("/proc/self/mem"), -1);
    EXPECT_EQ(GetCapturedStderr(), "error: cannot read /proc/self/mem: Input/output error\n");
}

TEST_F(Report, MissPathThatIsNoRegularFileIsLeftAloneAndNamed) {
    // Devices that read without end, a pipe with no writer (the open must not wait for one) and a
    // directory: none is read or written.
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    note_uncovered_entry(0x000400);
    alarm(60);  // an endless read or a blocking open would otherwise hang the test instead of failing it
    for (const std::string &target : {std::string("/dev/full"), std::string("/dev/zero"), fifo, dir}) {
        CaptureStderr();
        EXPECT_EQ(update_miss_file(target.c_str()), -1) << target;
        EXPECT_EQ(GetCapturedStderr(), "error: cannot write " + target + ": not a regular file\n");
    }
    alarm(0);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(fifo.c_str());
}

// The old list of the large miss file tests: 20,478 entries from $400000 on.
std::string large_miss_list() {
    std::string old;
    for (uint32_t i = 0; i < 20478; i++) {
        char line[16];
        snprintf(line, sizeof line, "%06X\n", 0x400000 + 2 * i);
        old += line;
    }
    return old;
}

TEST_F(Report, MissFileThatCannotBeWrittenWholeKeepsEveryOldEntry) {
    // A file size limit stands in for a full disk: the merged list (longer than the old one)
    // cannot be written whole, so the old file stays exactly as it was, and no temporary file
    // is left beside it.
    const std::string old = large_miss_list();
    write_file(old);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    note_uncovered_entry(0x000400);
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = old.size();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CaptureStderr();
    int result = update_miss_file(path.c_str());
    std::string err = GetCapturedStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "error: cannot write " + path + ": File too large\n");
    EXPECT_TRUE(read_file() == old);  // (a diff of two 143 KB texts would take minutes to print)

    // With room, the merged list replaces it: old and new entries, the old file's permissions.
    CaptureStderr();
    EXPECT_EQ(update_miss_file(path.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), "[exec] 1 new entry points; " + path + " now lists 20479\n");
    EXPECT_TRUE(read_file() == "000400\n" + old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int others = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) others += entry.path() != path;
    EXPECT_EQ(others, 0);
}

TEST_F(Report, MissFileBehindALinkIsReplacedAndTheLinkKept) {
    std::string real = dir + "/real.txt";
    { std::ofstream(real) << "000200\n"; }
    ASSERT_EQ(symlink("real.txt", path.c_str()), 0);
    note_uncovered_entry(0x000100);
    CaptureStderr();
    EXPECT_EQ(update_miss_file(path.c_str()), 0);
    GetCapturedStderr();
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(), "000100\n000200\n");
    unlink(real.c_str());
}

// Forks a run that merges into the miss file with its standard error going to `err`; the child
// answers 0 when every merge succeeded. A gate (a pipe, or {-1, -1}) holds it back until the
// parent closes the writing end, so that runs started one after another merge at once. The child
// closes `unshared`, a descriptor of the parent's whose lock it must not hold with it.
pid_t fork_run(const std::string &err, const int gate[2], int unshared, const std::function<int()> &run) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(120);  // a run that never gets the lock fails the test instead of hanging it
        if (unshared >= 0) close(unshared);
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(3);
        char byte;
        if (gate[1] >= 0) close(gate[1]);
        if (gate[0] >= 0 && read(gate[0], &byte, 1) != 0) _exit(4);
        _exit(run());
    }
    return pid;
}

int exit_code_of(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Report, RunsMergingAtOnceKeepEveryEntry) {
    // Processes merging their own entries into one large file, all at once, each as several runs
    // one after another with entries of their own: the file ends with every entry of every run,
    // and each report line is true of it.
    const std::string old = large_miss_list();
    write_file(old);
    const int runs = 8, rounds = 8, per_round = 4;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int r = 0; r < runs; r++) {
        pids.push_back(fork_run(dir + "/err" + std::to_string(r), gate, -1, [&] {
            int failed = 0;
            for (int k = 0; k < rounds; k++) {
                fake_core_clear();
                for (int e = 0; e < per_round; e++)
                    note_uncovered_entry(0x001000 + 0x100 * r + 2 * (k * per_round + e));
                failed |= update_miss_file(path.c_str()) != 0;
            }
            return failed;
        }));
        ASSERT_GT(pids.back(), 0);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : pids) EXPECT_EQ(exit_code_of(pid), 0);

    const size_t old_count = 20478, total = old_count + runs * rounds * per_round;
    std::string want;
    for (int r = 0; r < runs; r++)
        for (int i = 0; i < rounds * per_round; i++) {
            char line[16];
            snprintf(line, sizeof line, "%06X\n", 0x001000 + 0x100 * r + 2 * i);
            want += line;
        }
    std::string got = read_file();
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), long(total));
    EXPECT_TRUE(got == want + old) << "entries lost";  // (a diff of two 143 KB texts would take minutes)
    const std::string waiting = "[exec] waiting for another run to finish writing " + path;
    for (int r = 0; r < runs; r++) {
        std::istringstream err(read_file(dir + "/err" + std::to_string(r)));
        int k = 0;
        for (std::string line; std::getline(err, line);) {
            if (line == waiting) continue;
            size_t listed = 0;
            char tail = 0;
            std::string head = "[exec] " + std::to_string(per_round) + " new entry points; " + path + " now lists ";
            ASSERT_EQ(line.rfind(head, 0), 0u) << "run " << r << ": " << line;
            ASSERT_EQ(sscanf(line.c_str() + head.size(), "%zu%c", &listed, &tail), 1) << line;
            // At least the old list and this process's entries so far, at most every entry.
            EXPECT_GE(listed, old_count + per_round * (k + 1)) << line;
            EXPECT_LE(listed, total) << line;
            k++;
        }
        EXPECT_EQ(k, rounds) << "run " << r;
    }
    int others = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        others += entry.path().filename().string().rfind("err", 0) != 0 && entry.path() != path;
    EXPECT_EQ(others, 0);
}

double seconds_since(const timespec &start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// A run merging into the miss file while another holds its lock (`held`, which the run does not
// keep): started with its standard error going to `err`, and waited for until it says anything.
// Answers its pid and the seconds it took to speak.
std::pair<pid_t, double> start_waiting_run(const std::string &err, int held, const std::function<int()> &run) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int no_gate[2] = {-1, -1};
    pid_t pid = fork_run(err, no_gate, held, run);
    double waited = 0;
    while (pid > 0 && std::ifstream(err).peek() == EOF && waited < 60) {
        usleep(20000);
        waited = seconds_since(start);
    }
    return {pid, waited};
}

TEST_F(Report, RunWaitingForAnotherSaysSoAndMergesIntoWhatItLeft) {
    // The file is held by another run, which then replaces it: the waiting run says so after a
    // second, then merges into the new file rather than the one it found.
    int held = hold_miss_file("000200\n");
    ASSERT_GE(held, 0);
    note_uncovered_entry(0x000100);
    std::string err = dir + "/err";
    auto [pid, waited] = start_waiting_run(err, held, [&] { return update_miss_file(path.c_str()) == 0 ? 0 : 1; });
    ASSERT_GT(pid, 0);
    const std::string waiting = "[exec] waiting for another run to finish writing " + path + "\n";
    EXPECT_EQ(read_file(err), waiting);
    EXPECT_GE(waited, 1.0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run did not wait for the lock";
    EXPECT_EQ(read_file(), "000200\n");

    std::string next = dir + "/next";
    { std::ofstream(next) << "000300\n"; }
    ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
    close(held);
    EXPECT_EQ(exit_code_of(pid), 0);
    EXPECT_EQ(read_file(err), waiting + "[exec] 1 new entry points; " + path + " now lists 2\n");
    EXPECT_EQ(read_file(), "000100\n000300\n");
}

TEST_F(Report, RunWaitingForAnotherGivesUpOnAStopAndLeavesTheFileToIt) {
    // A stop signal while the run waits: within a second it leaves the file, untouched, to the run
    // that holds it and says how many of its entries were not merged. Not a failure: the run was
    // asked to end.
    int held = hold_miss_file("000200\n");
    ASSERT_GE(held, 0);
    note_uncovered_entry(0x000100);
    note_uncovered_entry(0x000300);
    std::string err = dir + "/err";
    auto [pid, waited] = start_waiting_run(err, held, [&] {
        signal(SIGTERM, stop_request);
        return update_miss_file(path.c_str()) == 0 ? 0 : 1;
    });
    ASSERT_GT(pid, 0);
    const std::string waiting = "[exec] waiting for another run to finish writing " + path + "\n";
    ASSERT_EQ(read_file(err), waiting) << "after " << waited << " s";
    timespec sent;
    clock_gettime(CLOCK_MONOTONIC, &sent);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(exit_code_of(pid), 0);
    EXPECT_LT(seconds_since(sent), 5.0);
    close(held);
    EXPECT_EQ(read_file(err), waiting + "[exec] SIGTERM: 2 new entry points not merged into " + path +
                                  ", which another run holds\n");
    EXPECT_EQ(read_file(), "000200\n");
}

TEST_F(Report, WithoutLocksTheMergeGoesOnAndSaysSo) {
    // A file system that gives no locks (flock fails as on some network file systems): the merge
    // is still made, and one line says that runs ending together may lose entries.
    write_file("000200\n");
    note_uncovered_entry(0x000100);
    for (int reason : {ENOLCK, EOPNOTSUPP}) {
        flock_fails_with = reason;
        CaptureStderr();
        int r = update_miss_file(path.c_str());
        std::string err = GetCapturedStderr();
        flock_fails_with = 0;
        EXPECT_EQ(r, 0);
        EXPECT_EQ(err, "warning: cannot lock " + path + " (" + strerror(reason) +
                           "): merging without a lock; a run ending at the same time may lose its entries\n"
                           "[exec] 1 new entry points; " + path + " now lists 2\n");
        EXPECT_EQ(read_file(), "000100\n000200\n");
    }
}

TEST_F(Report, NewMissFileThatCannotBeWrittenIsNotLeftBehind) {
    // The run makes the list empty at once (so that another run ending now merges into it); when
    // it then cannot write it (a full disk, here a file size limit), the empty file goes again.
    // 40 entries make a list of 280 bytes; the error line still fits.
    for (uint32_t pc = 0x000100; pc < 0x000100 + 80; pc += 2) note_uncovered_entry(pc);
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            small.rlim_cur = small.rlim_max = 200;
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) exit(3);
            exit(update_miss_file(path.c_str()) == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^error: cannot write " + path + ": File too large\n$");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().string());
    EXPECT_EQ(names, std::vector<std::string>{});
}

TEST_F(Report, NewMissFileTakesItsModeFromTheUmask) {
    note_uncovered_entry(0x000100);
    struct { mode_t mask, want; } cases[] = {{022, 0644}, {027, 0640}};
    for (const auto &c : cases) {
        std::string made = dir + "/m" + std::to_string(c.mask) + ".txt";
        mode_t saved = umask(c.mask);
        CaptureStderr();
        int r = update_miss_file(made.c_str());
        std::string err = GetCapturedStderr();
        umask(saved);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(err, "[exec] 1 new entry points; " + made + " now lists 1\n");
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << "umask " << std::oct << c.mask;
    }
}

TEST_F(Report, MissFileBehindADanglingLinkIsCreatedThroughIt) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/notyet.txt", path.c_str()), 0);
    note_uncovered_entry(0x000100);
    CaptureStderr();
    EXPECT_EQ(update_miss_file(path.c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), "[exec] 1 new entry points; " + path + " now lists 1\n");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir + "/sub/notyet.txt"), "000100\n");
    int others = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir + "/sub"))
        others += entry.path().filename() != "notyet.txt";
    EXPECT_EQ(others, 0);
}

TEST_F(Report, MissFileInAFolderWeMayNotCreateFilesInIsWrittenInPlace) {
    // Run as an ordinary user (a child dropped from root under CI).
    test_user u = unprivileged_user();
    if (!u.missing.empty()) GTEST_SKIP() << u.missing;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string closed = dir + "/closed", mine = closed + "/misses.txt";
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    { std::ofstream(mine) << "000200\n"; }
    ASSERT_EQ(chown(mine.c_str(), u.uid, u.gid), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    struct stat before, after;
    ASSERT_EQ(stat(mine.c_str(), &before), 0);
    auto merge_as_user = [&](const std::string &target) {
        return run_as(u, [&] {
            note_uncovered_entry(0x000100);
            CaptureStderr();
            int r = update_miss_file(target.c_str());
            return std::to_string(r) + " " + GetCapturedStderr();
        });
    };
    EXPECT_EQ(merge_as_user(mine), "0 [exec] 1 new entry points; " + mine + " now lists 2\n");
    EXPECT_EQ(read_file(mine), "000100\n000200\n");
    ASSERT_EQ(stat(mine.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, u.uid);
    // A new file cannot be made there: said as before, and nothing is left.
    std::string fresh = closed + "/new.txt";
    EXPECT_EQ(merge_as_user(fresh), "-1 error: cannot write " + fresh + ": Permission denied\n");
    int names = 0;
    for (const auto &entry : std::filesystem::directory_iterator(closed)) names += entry.path() != mine;
    EXPECT_EQ(names, 0);
    chmod(closed.c_str(), 0755);
}

TEST(CompareU32, OrdersAsUnsigned) {
    struct {
        uint32_t a, b;
        int want;
    } cases[] = {{1, 2, -1}, {2, 1, 1}, {7, 7, 0}, {0x80000000u, 1, 1}, {0, 0xFFFFFFFFu, -1}};
    for (const auto &c : cases) EXPECT_EQ(compare_u32(&c.a, &c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
