// Uncovered entry points, the interpreted-entry profile, the exit report and the miss file.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include "cpu/core.h"
#include "tests/cpu/fake_board.h"
#include "tests/cpu/fake_interp.h"
#include "tests/scratch_dir.h"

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
        unlink(path.c_str());
        rmdir(dir.c_str());
        unsetenv("VT_PROFILE");
    }
    void write_file(const std::string &text) { std::ofstream(path) << text; }
    std::string read_file() {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<uint32_t> listed() const { return {miss_list, miss_list + miss_count}; }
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

TEST_F(Report, MissFileThatCannotBeWrittenWholeKeepsEveryOldEntry) {
    // A file size limit stands in for a full disk: the merged list (longer than the old one)
    // cannot be written whole, so the old file stays exactly as it was, and no temporary file
    // is left beside it.
    std::string old;
    for (uint32_t i = 0; i < 20478; i++) {
        char line[16];
        snprintf(line, sizeof line, "%06X\n", 0x400000 + 2 * i);
        old += line;
    }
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

TEST(CompareU32, OrdersAsUnsigned) {
    struct {
        uint32_t a, b;
        int want;
    } cases[] = {{1, 2, -1}, {2, 1, 1}, {7, 7, 0}, {0x80000000u, 1, 1}, {0, 0xFFFFFFFFu, -1}};
    for (const auto &c : cases) EXPECT_EQ(compare_u32(&c.a, &c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
