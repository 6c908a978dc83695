// WAV and PNG writers: the bytes field by field, and the files read back by Python's standard
// readers (the wave module and Pillow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/host.h"
#include "host/host_internal.h"
#include "tests/host/test_util.h"
#include "tests/unprivileged.h"

namespace {

std::string python_check(const std::string &script, const std::string &path) {
    run_result r = run_program({QUORVIX_PYTHON, "-c", script, path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

TEST(Wav, HeaderFieldsBeforeAndAfterCompletion) {
    std::string path = make_scratch_dir() + "/a.wav";
    ASSERT_EQ(wav_open(path.c_str()), 0);
    // The provisional header is on disk at once, claiming no data.
    fflush(nullptr);
    std::string h = read_file(path);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(le32(h, 4), 36u);
    EXPECT_EQ(le32(h, 40), 0u);
    std::vector<stereo_frame> frames = {{1, -1}, {32767, -32768}, {0, 256}};
    wav_append(frames.data(), frames.size());
    wav_append(frames.data(), 0);
    wav_complete();
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 44u + 12u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(f, 4), 36u + 12u);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(le16(f, 20), 1u);
    EXPECT_EQ(le16(f, 22), 2u);
    EXPECT_EQ(le32(f, 24), 55555u);
    EXPECT_EQ(le32(f, 28), 222220u);
    EXPECT_EQ(le16(f, 32), 4u);
    EXPECT_EQ(le16(f, 34), 16u);
    EXPECT_EQ(f.substr(36, 4), "data");
    EXPECT_EQ(le32(f, 40), 12u);
    const unsigned char samples[] = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(memcmp(f.data() + 44, samples, sizeof samples), 0);
}

TEST(Wav, EmptyRunGivesBareHeader) {
    std::string path = make_scratch_dir() + "/empty.wav";
    ASSERT_EQ(wav_open(path.c_str()), 0);
    wav_complete();
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(le32(f, 4), 36u);
    EXPECT_EQ(le32(f, 40), 0u);
    // Completion closes the file: later audio goes nowhere.
    stereo_frame s{5, 5};
    wav_append(&s, 1);
    EXPECT_EQ(read_file(path).size(), 44u);
}

TEST(Wav, StandardReaderAgreesWithManyFrames) {
    std::string path = make_scratch_dir() + "/long.wav";
    ASSERT_EQ(wav_open(path.c_str()), 0);
    // More than one internal chunk in a single call, then small calls.
    std::vector<stereo_frame> frames(10000);
    for (size_t i = 0; i < frames.size(); i++)
        frames[i] = {static_cast<int16_t>(i * 7), static_cast<int16_t>(-static_cast<int>(i))};
    wav_append(frames.data(), frames.size());
    wav_append(frames.data(), 5);
    wav_complete();
    std::string out = python_check(
        "import sys, wave, struct\n"
        "w = wave.open(sys.argv[1])\n"
        "d = w.readframes(w.getnframes())\n"
        "s = struct.unpack('<%dh' % (len(d) // 2), d)\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), s[2*9999], s[2*9999+1], s[-2])\n",
        path);
    EXPECT_EQ(out, "2 2 55555 10005 4457 -9999 28\n");  // 9999*7 = 69993 wraps to 4457
}

TEST(Wav, SizesStopShortOfWrapping) {
    const uint32_t last_whole = 4294967256u;  // largest multiple of 4 with 36 + size in 32 bits
    struct { uint32_t written; uint64_t asked, fits; } cases[] = {
        {0, 939, 939},
        {last_whole - 8, 939, 2},
        {last_whole - 4, 1, 1},
        {last_whole, 1, 0},
        {last_whole, 0, 0},
        {UINT32_MAX, 5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wav_frames_that_fit(c.written, c.asked), c.fits) << c.written << " + " << c.asked;
    EXPECT_LE(36ull + last_whole, 0xFFFFFFFFull);
}

TEST(Wav, HeaderKeepsUpWithTheFileOnceASecond) {
    // After each append the header on disk claims whole data that is on disk, at most one second
    // behind it, so a run killed at any moment leaves a file readers take up to that second.
    std::string path = make_scratch_dir() + "/grow.wav";
    ASSERT_EQ(wav_open(path.c_str()), 0);
    std::vector<stereo_frame> frames(4096, stereo_frame{100, -100});
    const uint32_t second = wav_header_interval;
    ASSERT_EQ(second, 222220u);
    struct { uint64_t frames; uint32_t header; } steps[] = {
        {939, 0},
        {55555 - 939 - 1, 0},        // one frame short of a second
        {1, second},                 // the second is complete: the header catches up
        {4096, second},
        {55555 - 4096 - 1, second},
        {2, 2 * second + 4},         // the next second, passed by one frame
        {939, 2 * second + 4},
    };
    uint64_t total = 0;
    for (const auto &step : steps) {
        for (uint64_t done = 0; done < step.frames;) {
            uint64_t piece = std::min<uint64_t>(step.frames - done, frames.size());
            wav_append(frames.data(), piece);
            done += piece;
        }
        total += step.frames;
        std::string f = read_file(path);
        ASSERT_EQ(f.size(), 44 + 4 * total);
        EXPECT_EQ(le32(f, 40), step.header) << "after " << total << " frames";
        EXPECT_EQ(le32(f, 4), 36 + step.header) << "after " << total << " frames";
    }
    EXPECT_EQ(wav_complete(), 0);
    std::string f = read_file(path);
    EXPECT_EQ(le32(f, 40), 4 * total);
    EXPECT_EQ(le32(f, 4), 36 + 4 * total);
}

TEST(Wav, OutputThatCannotSeekGetsOneStreamingHeader) {
    // A pipe (as --wav /dev/stdout | cat): sizes "unknown" and nothing after the audio.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string path = "/dev/fd/" + std::to_string(fds[1]);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    close(fds[1]);
    std::vector<stereo_frame> frames(1000, stereo_frame{1, -1});
    wav_append(frames.data(), frames.size());
    wav_append(frames.data(), 200);
    EXPECT_EQ(wav_complete(), 0);
    std::string f;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) f.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    ASSERT_EQ(f.size(), 44u + 4800u);
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(f, 4), 0xFFFFFFFFu);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(f, 24), 55555u);
    EXPECT_EQ(f.substr(36, 4), "data");
    EXPECT_EQ(le32(f, 40), 0xFFFFFFFFu);
    EXPECT_EQ(count_of(f, "RIFF"), 1);
    EXPECT_EQ(f.substr(f.size() - 4), std::string("\x01\x00\xFF\xFF", 4));
}

TEST(Wav, FailedWritesNameTheFileAndStopTheCopy) {
    signal(SIGPIPE, SIG_IGN);  // as the program does
    std::vector<stereo_frame> frames(5000, stereo_frame{7, 7});

    // /dev/full opens but takes no bytes: the header itself fails.
    testing::internal::CaptureStderr();
    ASSERT_EQ(wav_open("/dev/full"), 0);
    wav_append(frames.data(), frames.size());
    EXPECT_EQ(wav_complete(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write /dev/full: No space left on device\n");

    // A pipe whose reader has gone: reported once, however much audio follows.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string path = "/dev/fd/" + std::to_string(fds[1]);
    ASSERT_EQ(wav_open(path.c_str()), 0);
    close(fds[1]);
    close(fds[0]);
    testing::internal::CaptureStderr();
    wav_append(frames.data(), frames.size());
    wav_append(frames.data(), frames.size());
    EXPECT_EQ(wav_complete(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write " + path + ": Broken pipe\n");
}

TEST(Wav, FileThatCannotGrowKeepsItsWholeFramesAndATrueHeader) {
    // A file size limit stands in for a full disk: the write that crosses it is cut short in
    // the middle of a frame.
    signal(SIGXFSZ, SIG_IGN);
    std::string path = make_scratch_dir() + "/full.wav";
    ASSERT_EQ(wav_open(path.c_str()), 0);
    std::vector<stereo_frame> frames(5000, stereo_frame{3, 4});
    wav_append(frames.data(), 100);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 44 + 10002;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    wav_append(frames.data(), frames.size());
    wav_append(frames.data(), 10);
    int done = wav_complete();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(done, -1);
    EXPECT_EQ(err, "error: cannot write " + path + ": File too large\n");
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 44u + 10000u);
    EXPECT_EQ(le32(f, 40), 10000u);
    EXPECT_EQ(le32(f, 4), 36u + 10000u);
}

TEST(Wav, HeaderThatCannotBeWrittenWholeLeavesAnEmptyFile) {
    // A file size limit of 20 bytes cuts the first header short: no cut header is left.
    signal(SIGXFSZ, SIG_IGN);
    std::string path = make_scratch_dir() + "/cut.wav";
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 20;
    // The message goes into a pipe, which the limit does not cut as it would a captured file.
    int pipe_fds[2], saved_stderr = dup(2);
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_GE(dup2(pipe_fds[1], 2), 0);
    close(pipe_fds[1]);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int opened = wav_open(path.c_str());
    std::vector<stereo_frame> frames(100, stereo_frame{1, 1});
    wav_append(frames.data(), frames.size());
    int done = wav_complete();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(pipe_fds[0]);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(done, -1);
    EXPECT_EQ(err, "error: cannot write " + path + ": File too large\n");
    ASSERT_TRUE(file_exists(path));
    EXPECT_EQ(read_file(path).size(), 0u);
}

TEST(Wav, UnwritablePathFailsWithItsReason) {
    // A socket cannot be opened at all; unlike a FIFO it is not waited for.
    const std::string dir = make_scratch_dir();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = dir + "/socket";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const struct {
        std::string path, reason;
    } cases[] = {
        {"/nonexistent-dir/x.wav", "No such file or directory"},
        {dir, "Is a directory"},
        {socket_path, "No such device or address"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(wav_open(c.path.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write " + c.path + ": " + c.reason + "\n");
    }
    close(listener);
}

std::vector<uint32_t> pattern(int w, int h, uint32_t alpha) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[static_cast<size_t>(y) * w + x] = alpha | (x * 3 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x ^ y) & 0xFF);
    return px;
}

// Walks the stored deflate blocks of a PNG written by png_write and answers their lengths,
// checking each block's framing on the way.
std::vector<uint32_t> stored_blocks(const std::string &f, uint32_t idat_len) {
    std::vector<uint32_t> lens;
    size_t p = 41 + 2;
    while (p < 41 + idat_len - 4) {
        uint8_t head = static_cast<uint8_t>(f[p]);
        uint16_t len = le16(f, p + 1), nlen = le16(f, p + 3);
        EXPECT_EQ(static_cast<uint16_t>(~len), nlen);
        lens.push_back(len);
        p += 5 + len;
        EXPECT_EQ(head, p == 41 + idat_len - 4 ? 0x01 : 0x00) << "block " << lens.size();
    }
    EXPECT_EQ(p, 41 + idat_len - 4);
    return lens;
}

TEST(Png, FullFrameLayout) {
    std::string path = make_scratch_dir() + "/frame.png";
    auto px = pattern(320, 224, 0xFF000000u);
    ASSERT_EQ(png_write(path.c_str(), px.data(), 320, 224), 0);
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 215347u);
    EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(f, 8), 13u);
    EXPECT_EQ(f.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(f, 16), 320u);
    EXPECT_EQ(be32(f, 20), 224u);
    EXPECT_EQ(f.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
    EXPECT_EQ(be32(f, 33), 215290u);
    EXPECT_EQ(f.substr(37, 4), "IDAT");
    EXPECT_EQ(f.substr(41, 2), "\x78\x01");
    EXPECT_EQ(stored_blocks(f, 215290), (std::vector<uint32_t>{65535, 65535, 65535, 18659}));
    EXPECT_EQ(f.substr(f.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

TEST(Png, StandardReaderAcceptsChecksumsAndPixels) {
    std::string path = make_scratch_dir() + "/frame.png";
    auto px = pattern(320, 224, 0xFF000000u);
    ASSERT_EQ(png_write(path.c_str(), px.data(), 320, 224), 0);
    // Python's zlib checks the Adler-32; the chunk CRCs are recomputed here; Pillow decodes.
    std::string out = python_check(
        "import sys, struct, zlib\n"
        "from PIL import Image\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "p, ok = 8, True\n"
        "while p < len(d):\n"
        "    n = struct.unpack('>I', d[p:p+4])[0]\n"
        "    ok &= struct.unpack('>I', d[p+8+n:p+12+n])[0] == zlib.crc32(d[p+4:p+8+n])\n"
        "    if d[p+4:p+8] == b'IDAT': raw = zlib.decompress(d[p+8:p+8+n])\n"
        "    p += 12 + n\n"
        "im = Image.open(sys.argv[1]); im.load()\n"
        "print(ok, len(raw), im.mode, im.size, im.getpixel((0, 0)), im.getpixel((319, 223)), im.getpixel((100, 50)))\n",
        path);
    // (319*3)&255 = 189, (223*5)&255 = 91, 319^223 = 0x1E0 -> 0xE0
    EXPECT_EQ(out, "True 215264 RGB (320, 224) (0, 0, 0) (189, 91, 224) (44, 250, 86)\n");
}

TEST(Png, AlphaIsIgnored) {
    std::string dir = make_scratch_dir();
    auto opaque = pattern(32, 8, 0xFF000000u), clear = pattern(32, 8, 0);
    ASSERT_EQ(png_write((dir + "/a.png").c_str(), opaque.data(), 32, 8), 0);
    ASSERT_EQ(png_write((dir + "/b.png").c_str(), clear.data(), 32, 8), 0);
    EXPECT_EQ(read_file(dir + "/a.png"), read_file(dir + "/b.png"));
}

TEST(Png, StoredBlockBoundaries) {
    // (3w + 1) x h raw bytes: 85 x 771 = 65,535 (one final block); 256 x 256 = 65,536.
    struct { int w, h; std::vector<uint32_t> blocks; } cases[] = {
        {28, 771, {65535}},
        {85, 256, {65535, 1}},
        {1, 1, {4}},
    };
    std::string dir = make_scratch_dir();
    for (const auto &c : cases) {
        std::string path = dir + "/b.png";
        auto px = pattern(c.w, c.h, 0);
        ASSERT_EQ(png_write(path.c_str(), px.data(), c.w, c.h), 0);
        std::string f = read_file(path);
        uint32_t idat = be32(f, 33);
        EXPECT_EQ(stored_blocks(f, idat), c.blocks) << c.w << "x" << c.h;
        EXPECT_EQ(f.size(), 57u + idat);
        char size[32];
        snprintf(size, sizeof size, "(%d, %d)\n", c.w, c.h);
        EXPECT_EQ(python_check("import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                               "print(im.size)", path),
                  size);
    }
}

TEST(Png, UnwritablePaths) {
    std::string dir = make_scratch_dir();
    auto px = pattern(4, 4, 0);
    EXPECT_EQ(png_write((dir + "/missing/x.png").c_str(), px.data(), 4, 4), -1);
    EXPECT_FALSE(file_exists(dir + "/missing"));
    EXPECT_EQ(png_write("", px.data(), 4, 4), -1);
    // A device that takes no bytes: the failed writes are not reported as a saved screenshot.
    errno = 0;
    EXPECT_EQ(png_write("/dev/full", px.data(), 4, 4), -1);
    EXPECT_EQ(errno, ENOSPC);
}

TEST(Png, ScreenshotThatCannotBeWrittenWholeLeavesNothingBehind) {
    // A file size limit stands in for a full disk. A new file is not left cut, and an old
    // screenshot of the same name stays as it was; the folder holds no temporary file.
    signal(SIGXFSZ, SIG_IGN);
    std::string dir = make_scratch_dir();
    auto px = pattern(320, 224, 0);
    write_file(dir + "/old.png", "old screenshot", 0640);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    int fresh = png_write((dir + "/new.png").c_str(), px.data(), 320, 224);
    int fresh_errno = errno;
    int over = png_write((dir + "/old.png").c_str(), px.data(), 320, 224);
    int over_errno = errno;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(fresh, -1);
    EXPECT_EQ(fresh_errno, EFBIG);
    EXPECT_EQ(over, -1);
    EXPECT_EQ(over_errno, EFBIG);
    EXPECT_FALSE(file_exists(dir + "/new.png"));
    EXPECT_EQ(read_file(dir + "/old.png"), "old screenshot");
    run_result ls = run_program({"ls", "-A", dir});
    EXPECT_EQ(ls.out, "old.png\n");

    // Written whole, the new file replaces the old one and keeps its permissions.
    ASSERT_EQ(png_write((dir + "/old.png").c_str(), px.data(), 320, 224), 0);
    EXPECT_EQ(read_file(dir + "/old.png").size(), 215347u);
    struct stat st;
    ASSERT_EQ(stat((dir + "/old.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(run_program({"ls", "-A", dir}).out, "old.png\n");
}

// The mode, owner, group, inode and link count of a file, as one line to compare.
std::string identity(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "missing";
    char text[128];
    snprintf(text, sizeof text, "%s %o %u:%u ino %llu links %u", S_ISLNK(st.st_mode) ? "link" : "file",
             unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid),
             (unsigned long long)st.st_ino, unsigned(st.st_nlink));
    return text;
}

// A PNG written by an unprivileged child: its result and errno's text.
std::string png_write_as(const test_user &u, const std::string &path) {
    return run_as(u, [&] {
        auto px = pattern(32, 8, 0);
        errno = 0;
        int r = png_write(path.c_str(), px.data(), 32, 8);
        return std::to_string(r) + " " + (r ? strerror(errno) : "");
    });
}

TEST(Png, NewFileTakesItsModeFromTheUmask) {
    std::string dir = make_scratch_dir();
    auto px = pattern(4, 4, 0);
    struct { mode_t mask, want; } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
    for (const auto &c : cases) {
        std::string path = dir + "/m" + std::to_string(c.mask) + ".png";
        mode_t saved = umask(c.mask);
        int r = png_write(path.c_str(), px.data(), 4, 4);
        umask(saved);
        ASSERT_EQ(r, 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << "umask " << std::oct << c.mask;
    }
}

TEST(Png, ReplacementKeepsLinksAndTheirTargets) {
    std::string dir = make_scratch_dir();
    auto px = pattern(32, 8, 0);
    std::string want_size = std::to_string(57 + 2 + (3 * 32 + 1) * 8 + 5 + 4);

    // A dangling link: the file it names is created and the link stays.
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/notyet.png", (dir + "/m.png").c_str()), 0);
    ASSERT_EQ(png_write((dir + "/m.png").c_str(), px.data(), 32, 8), 0);
    EXPECT_EQ(identity(dir + "/m.png").substr(0, 4), "link");
    EXPECT_EQ(std::to_string(read_file(dir + "/sub/notyet.png").size()), want_size);
    EXPECT_EQ(run_program({"ls", "-A", dir + "/sub"}).out, "notyet.png\n");

    // A file with a second name: both names show the new picture, one file as before.
    write_file(dir + "/a.png", "old", 0644);
    ASSERT_EQ(link((dir + "/a.png").c_str(), (dir + "/b.png").c_str()), 0);
    std::string before = identity(dir + "/a.png");
    ASSERT_EQ(png_write((dir + "/a.png").c_str(), px.data(), 32, 8), 0);
    EXPECT_EQ(identity(dir + "/a.png"), before);
    EXPECT_EQ(std::to_string(read_file(dir + "/b.png").size()), want_size);
    EXPECT_EQ(read_file(dir + "/b.png"), read_file(dir + "/a.png"));
    EXPECT_EQ(run_program({"ls", "-A", dir}).out, "a.png\nb.png\nm.png\nsub\n");
}

TEST(Png, RootRewritingAUsersFileKeepsItsOwnerGroupAndMode) {
    test_user u = unprivileged_user();
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    if (!u.missing.empty()) GTEST_SKIP() << u.missing;
    std::string dir = make_scratch_dir();
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // A change of owner clears the set-ID bits: they must come back with the mode.
    for (mode_t mode : {0640, 04755, 02755, 06750}) {
        SCOPED_TRACE(std::to_string(mode));
        std::string path = dir + "/theirs.png";
        write_file(path, "theirs", 0640);
        ASSERT_EQ(chown(path.c_str(), u.uid, u.gid), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        auto px = pattern(32, 8, 0);
        ASSERT_EQ(png_write(path.c_str(), px.data(), 32, 8), 0);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, u.uid);
        EXPECT_EQ(st.st_gid, u.gid);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(run_program({"ls", "-A", dir}).out, "theirs.png\n");
        // Its owner can still read it.
        std::string seen = run_as(u, [&] { return std::to_string(read_file(path).size()); });
        EXPECT_EQ(seen, std::to_string(st.st_size));
        EXPECT_GT(st.st_size, 6);
    }
}

// A chain of `count` links in dir, link0 -> link1 -> ... -> the last one naming `end`.
void make_chain(const std::string &dir, int count, const std::string &end) {
    for (int i = 0; i < count; i++) {
        std::string to = i + 1 < count ? "link" + std::to_string(i + 1) : end;
        ASSERT_EQ(symlink(to.c_str(), (dir + "/link" + std::to_string(i)).c_str()), 0);
    }
}

TEST(Png, ChainsOfLinksAreFollowedToTheirEndOrRefused) {
    // Every link of a chain stays a link: the file at its end is written, or created when it is
    // missing. A chain longer than the system follows in one path (40 links) is refused as
    // opening it would be, with nothing changed.
    auto px = pattern(32, 8, 0);
    const std::string want_size = std::to_string(57 + 2 + (3 * 32 + 1) * 8 + 5 + 4);
    const struct {
        int links;
        bool end_exists;
        int result, error;  // png_write's result, and errno when it fails
    } cases[] = {{2, true, 0, 0}, {2, false, 0, 0}, {40, true, 0, 0}, {41, true, -1, ELOOP}, {41, false, -1, ELOOP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.links) + (c.end_exists ? " links to a file" : " links to no file"));
        std::string dir = make_scratch_dir();
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
        if (c.end_exists) write_file(dir + "/sub/end.png", "old", 0640);
        make_chain(dir, c.links, "sub/end.png");
        errno = 0;
        EXPECT_EQ(png_write((dir + "/link0").c_str(), px.data(), 32, 8), c.result);
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error);
        }
        for (int i = 0; i < c.links; i++)
            EXPECT_EQ(identity(dir + "/link" + std::to_string(i)).substr(0, 4), "link") << i;
        if (c.result == 0)
            EXPECT_EQ(std::to_string(read_file(dir + "/sub/end.png").size()), want_size);
        else if (c.end_exists)
            EXPECT_EQ(read_file(dir + "/sub/end.png"), "old");
        else
            EXPECT_EQ(identity(dir + "/sub/end.png"), "missing");
        EXPECT_EQ(run_program({"ls", "-A", dir + "/sub"}).out, c.end_exists || c.result == 0 ? "end.png\n" : "");
    }
}

// A file's ACL as getfacl prints it, without the name line; "" when there is no getfacl.
std::string acl_of(const std::string &path) {
    run_result r = run_program({"getfacl", "-cp", path});
    return r.exit_code == 0 ? r.out : "";
}

// The value of one extended attribute, or "none".
std::string xattr_of(const std::string &path, const char *name) {
    char value[256];
    ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "none" : std::string(value, size_t(n));
}

TEST(Png, ReplacementKeepsTheAclAndExtendedAttributesAndWidensNothing) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/probe", "", 0640);
    run_result probe = run_program({"setfacl", "-m", "u:nobody:rw", dir + "/probe"});
    if (probe.exit_code != 0) GTEST_SKIP() << "no ACLs here (setfacl from the acl package): " << probe.err;
    auto px = pattern(32, 8, 0);

    // A 0640 file that gives one more user write access, with a note of the user's own: the new
    // file carries both, the group keeps read only.
    std::string shared = dir + "/shared.png";
    write_file(shared, "old", 0640);
    ASSERT_EQ(run_program({"setfacl", "-m", "u:nobody:rw", shared}).exit_code, 0);
    ASSERT_EQ(setxattr(shared.c_str(), "user.note", "kept", 4, 0), 0);
    const std::string acl = acl_of(shared);
    ASSERT_NE(acl.find("user:nobody:rw-"), std::string::npos) << acl;
    ASSERT_NE(acl.find("group::r--"), std::string::npos) << acl;
    const std::string before = identity(shared);
    ASSERT_EQ(png_write(shared.c_str(), px.data(), 32, 8), 0);
    EXPECT_EQ(acl_of(shared), acl);
    EXPECT_EQ(xattr_of(shared, "user.note"), "kept");
    EXPECT_NE(identity(shared), before) << "replaced whole, not written in place";
    EXPECT_EQ(identity(shared).substr(0, 9), before.substr(0, 9)) << "the same mode";

    // In a folder whose default ACL new files inherit: a file without an ACL gets none, and a new
    // file gets what creating it directly would give.
    std::string inherit = dir + "/inherit";
    ASSERT_EQ(mkdir(inherit.c_str(), 0755), 0);
    write_file(inherit + "/plain.png", "old", 0640);
    ASSERT_EQ(run_program({"setfacl", "-d", "-m", "u:nobody:rwx", inherit}).exit_code, 0);
    const std::string plain_acl = acl_of(inherit + "/plain.png");
    ASSERT_EQ(plain_acl.find("nobody"), std::string::npos) << plain_acl;
    ASSERT_EQ(png_write((inherit + "/plain.png").c_str(), px.data(), 32, 8), 0);
    EXPECT_EQ(acl_of(inherit + "/plain.png"), plain_acl);
    for (mode_t mask : {022, 002}) {
        mode_t saved = umask(mask);
        int fd = open((inherit + "/direct").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        int written = png_write((inherit + "/new.png").c_str(), px.data(), 32, 8);
        umask(saved);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(written, 0);
        const std::string direct = acl_of(inherit + "/direct");
        EXPECT_NE(direct.find("user:nobody:rwx"), std::string::npos) << direct;
        EXPECT_EQ(acl_of(inherit + "/new.png"), direct) << "umask " << std::oct << mask;
        unlink((inherit + "/direct").c_str());
        unlink((inherit + "/new.png").c_str());
    }
    EXPECT_EQ(run_program({"ls", "-A", inherit}).out, "plain.png\n");
}

TEST(Png, UnprivilegedWritesFollowTheFileNotItsFolder) {
    // Run as an ordinary user (a child dropped from root under CI): the file's own permissions
    // decide, whatever its folder allows.
    test_user u = unprivileged_user();
    if (!u.missing.empty()) GTEST_SKIP() << u.missing;
    std::string top = make_scratch_dir();
    ASSERT_EQ(chmod(top.c_str(), 0755), 0);

    // A file we may not write is not replaced through a folder we may write.
    std::string open_dir = top + "/open";
    ASSERT_EQ(mkdir(open_dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(open_dir.c_str(), u.uid, u.gid), 0);
    std::string locked = open_dir + "/locked.png";
    write_file(locked, "locked", 0444);
    ASSERT_EQ(chown(locked.c_str(), u.uid, u.gid), 0);
    EXPECT_EQ(png_write_as(u, locked), "-1 Permission denied");
    EXPECT_EQ(read_file(locked), "locked");

    // A file we may write, owned by another user (root, when there is one to run as): its
    // owner cannot be given to a new file, so it is written in place and keeps its owner.
    if (geteuid() == 0) {
        std::string shared = open_dir + "/shared.png";
        write_file(shared, "shared", 0666);
        ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
        std::string before = identity(shared);
        EXPECT_EQ(png_write_as(u, shared), "0 ");
        EXPECT_EQ(identity(shared), before);
        EXPECT_EQ(read_file(shared).substr(1, 3), "PNG");
    }
    EXPECT_EQ(run_program({"ls", "-A", open_dir}).out, geteuid() == 0 ? "locked.png\nshared.png\n" : "locked.png\n");

    // A file we may write in a folder we may not create files in is written in place.
    std::string closed_dir = top + "/closed";
    ASSERT_EQ(mkdir(closed_dir.c_str(), 0755), 0);
    std::string mine = closed_dir + "/mine.png";
    write_file(mine, "mine", 0644);
    ASSERT_EQ(chown(mine.c_str(), u.uid, u.gid), 0);
    ASSERT_EQ(chmod(closed_dir.c_str(), 0555), 0);
    std::string before = identity(mine);
    EXPECT_EQ(png_write_as(u, mine), "0 ");
    EXPECT_EQ(identity(mine), before);
    EXPECT_EQ(read_file(mine).substr(1, 3), "PNG");
    EXPECT_EQ(run_program({"ls", "-A", closed_dir}).out, "mine.png\n");
    // Nor is a file created there.
    EXPECT_EQ(png_write_as(u, closed_dir + "/new.png"), "-1 Permission denied");
    chmod(closed_dir.c_str(), 0755);
}

}  // namespace
