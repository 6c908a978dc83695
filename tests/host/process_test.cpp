// The host layer driven as the program body drives it (through host_harness), as separate
// processes: the recording pipe with a real ffmpeg and with stand-ins, the WAV copy of the
// audio, screenshots, and the start-up failures with their exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/host/test_util.h"

namespace {

const std::string harness = QUORVIX_HOST_HARNESS;

// A display that certainly does not answer, whatever X servers the machine runs: a socket in
// our own folder, bound and closed again, named by path (a connection is refused at once; an
// Xlib that takes no path refuses the name itself).
std::string silent_display(const std::string &dir) {
    std::string path = dir + "/X";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0) {
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {}
        close(fd);
    }
    return path;
}

// A PATH that holds only the stand-in "ffmpeg" in `dir` and the shell's own tools.
std::string path_with(const std::string &dir) { return "PATH=" + dir + ":/usr/bin:/bin"; }

TEST(Recording, RealFfmpegWritesTenFramesOfH264) {
    std::string dir = make_scratch_dir();
    std::string out = dir + "/rec.mp4";
    run_result r = run_program({harness, "--headless", "--record", out, "--frames", "10"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    run_result probe = run_program({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                    "csv=p=0", out});
    EXPECT_EQ(probe.out, "h264,640,448,10\n") << probe.err;
}

TEST(Recording, PathReachesFfmpegAsOneArgument) {
    // A stand-in ffmpeg records its arguments and counts the bytes it is sent; the path holds
    // everything a shell would act on.
    std::string dir = make_scratch_dir();
    write_file(dir + "/ffmpeg",
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
               "wc -c > \"$(dirname \"$0\")/bytes\"\n",
               0755);
    std::string weird = dir + "/my clip 'one' \"two\" $HOME `x` ;&|.mp4";
    run_result r = run_program({harness, "--headless", "--record", weird, "--frames", "10"}, {path_with(dir)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string args = read_file(dir + "/args");
    EXPECT_EQ(args,
              "-loglevel\nerror\n-y\n-f\nrawvideo\n-pix_fmt\nbgra\n-s\n320x224\n-r\n59.185606\n-i\n-\n-vf\n"
              "scale=640:448:flags=neighbor\n-c:v\nlibx264\n-pix_fmt\nyuv420p\n-crf\n18\nfile:" + weird + "\n");
    EXPECT_EQ(atol(read_file(dir + "/bytes").c_str()), 10L * 286720);
}

TEST(Recording, RealFfmpegWritesExactlyTheOddPath) {
    std::string dir = make_scratch_dir();
    std::string weird = dir + "/a b 'c' \"d\" $e.mp4";
    run_result r = run_program({harness, "--headless", "--record", weird, "--frames", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(file_exists(weird));
    run_result ls = run_program({"ls", "-A", dir});
    EXPECT_EQ(ls.out, "a b 'c' \"d\" $e.mp4\n");
}

TEST(Recording, RealFfmpegTakesRelativeNamesLiterally) {
    // Relative names that ffmpeg would otherwise read as an option or as a protocol.
    std::string dir = make_scratch_dir();
    for (std::string name : {"-y.mp4", "clip:1 $HOME.mp4"}) {
        run_result r = run_program({harness, "--headless", "--record", name, "--frames", "2"}, {}, dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(file_exists(dir + "/" + name)) << name << ": " << r.err;
    }
}

TEST(Recording, FfmpegThatQuitsEarlyFailsTheRunButDoesNotKillIt) {
    // ffmpeg reads a little, then quits: the run goes on to its end (the WAV is whole), one line
    // names the recording and the reason, and the exit code says that an output failed.
    std::string dir = make_scratch_dir();
    write_file(dir + "/ffmpeg", "#!/bin/sh\nhead -c 1000 > /dev/null\nexit 1\n", 0755);
    run_result r = run_program({harness, "--headless", "--record", dir + "/x.mp4", "--wav", dir + "/a.wav",
                                "--frames", "30"},
                               {path_with(dir)});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "error: cannot write " + dir + "/x.mp4: ffmpeg stopped reading (Broken pipe)\n");
    std::string f = read_file(dir + "/a.wav");
    EXPECT_EQ(f.size(), 44u + 4u * (15 * 939 + 15 * 940));
    EXPECT_EQ(le32(f, 40), f.size() - 44);
}

TEST(Recording, FfmpegThatFailsAtTheEndIsReported) {
    // Reads everything, then fails: no write failed, but the file may be unusable.
    std::string dir = make_scratch_dir();
    write_file(dir + "/ffmpeg", "#!/bin/sh\ncat > /dev/null\nexit 3\n", 0755);
    run_result r = run_program({harness, "--headless", "--record", dir + "/x.mp4", "--frames", "4"},
                               {path_with(dir)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: cannot write " + dir + "/x.mp4: ffmpeg exited with status 3\n");
    write_file(dir + "/ffmpeg", "#!/bin/sh\ncat > /dev/null\nkill -TERM $$\n", 0755);
    r = run_program({harness, "--headless", "--record", dir + "/x.mp4", "--frames", "4"}, {path_with(dir)});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: cannot write " + dir + "/x.mp4: ffmpeg ended by signal 15\n");
}

TEST(Recording, FfmpegRunsInAProcessGroupOfItsOwn) {
    // Ctrl-C at the terminal signals the foreground group: ffmpeg must not be in ours, so that it
    // finishes the file after our shutdown instead of dying with us.
    std::string dir = make_scratch_dir();
    write_file(dir + "/ffmpeg",
               "#!/bin/sh\n"
               "cut -d' ' -f5 /proc/$$/stat > \"$(dirname \"$0\")/groups\"\n"
               "cut -d' ' -f5 /proc/$PPID/stat >> \"$(dirname \"$0\")/groups\"\n"
               "echo $$ >> \"$(dirname \"$0\")/groups\"\n"
               "cat > /dev/null\n",
               0755);
    run_result r = run_program({harness, "--headless", "--record", dir + "/x.mp4", "--frames", "2"},
                               {path_with(dir)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string groups = read_file(dir + "/groups");
    long own = 0, parent = 0, pid = 0;
    ASSERT_EQ(sscanf(groups.c_str(), "%ld %ld %ld", &own, &parent, &pid), 3) << groups;
    EXPECT_EQ(own, pid);  // the leader of its own group
    EXPECT_NE(own, parent);
}

TEST(Recording, MissingFfmpegFailsStartUp) {
    std::string dir = make_scratch_dir();  // empty: no ffmpeg on this PATH
    run_result r = run_program({harness, "--headless", "--record", dir + "/x.mp4", "--frames", "3"},
                               {"PATH=" + dir});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "error: cannot start ffmpeg for --record\n");
    EXPECT_FALSE(file_exists(dir + "/x.mp4"));
}

TEST(HostLayer, HeadlessMutedWavGetsEveryFrame) {
    std::string dir = make_scratch_dir();
    run_result r = run_program({harness, "--headless", "--mute", "--wav", dir + "/a.wav", "--frames", "60"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string f = read_file(dir + "/a.wav");
    const uint32_t data = (30 * 939 + 30 * 940) * 4;
    ASSERT_EQ(f.size(), 44u + data);
    EXPECT_EQ(le32(f, 4), 36u + data);
    EXPECT_EQ(le32(f, 40), data);
}

TEST(HostLayer, WavHeaderIsTrueAfterAnExitFromInsideALibrary) {
    // Xlib ends the process with exit(1) when the display goes away: no shutdown runs.
    std::string dir = make_scratch_dir();
    run_result r = run_program({harness, "--headless", "--wav", dir + "/a.wav", "--frames", "-1", "--exit-at", "99"});
    EXPECT_EQ(r.exit_code, 1);
    std::string f = read_file(dir + "/a.wav");
    const uint32_t data = (50 * 939 + 50 * 940) * 4;  // not a whole number of seconds
    ASSERT_EQ(f.size(), 44u + data);
    EXPECT_EQ(le32(f, 4), 36u + data);
    EXPECT_EQ(le32(f, 40), data);
}

TEST(HostLayer, ZeroFrameRunLeavesBareWav) {
    std::string dir = make_scratch_dir();
    run_result r = run_program({harness, "--headless", "--wav", dir + "/a.wav", "--frames", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string f = read_file(dir + "/a.wav");
    ASSERT_EQ(f.size(), 44u);
    EXPECT_EQ(le32(f, 4), 36u);
}

TEST(HostLayer, SoftwareRendererWhenNothingIsAccelerated) {
    // SDL's dummy video driver has only the software renderer.
    run_result r = run_program({harness, "--frames", "3"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.rfind("warning: no accelerated renderer (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("), using software\n"), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
}

TEST(HostLayer, StartUpFailuresAndTheirExitCodes) {
    std::string dir = make_scratch_dir();
    struct { std::vector<std::string> args, env; int code; std::string err_start; } cases[] = {
        {{"--headless", "--wav", dir + "/none/a.wav", "--frames", "2"}, {}, 1,
         "error: cannot write " + dir + "/none/a.wav: No such file or directory\n"},
        // No X server to talk to: SDL cannot start its video subsystem.
        {{"--frames", "2"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"}, 1, "error: SDL_Init: "},
        // A screenshot that cannot be written is reported with its reason; the run goes on to
        // its end and then exits with 1.
        {{"--headless", "--screenshot", "1:" + dir + "/none/s.png", "--frames", "3"}, {}, 1,
         "error: cannot write " + dir + "/none/s.png: No such file or directory\n"},
        {{"--headless", "--screenshot", "1:" + dir + "/s.png", "--frames", "3"}, {}, 0,
         "[quorvix] frame 1 -> " + dir + "/s.png\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {harness};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_result r = run_program(argv, c.env);
        EXPECT_EQ(r.exit_code, c.code) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
    }
    EXPECT_EQ(read_file(dir + "/s.png").size(), 215347u);
}

TEST(HostLayer, NoDisplayStopsAtOnceWithOneLine) {
    // Without a display SDL would fall back to a driver that shows nothing and run on unseen
    // (--frames only keeps a broken run from going on forever). A driver named in
    // SDL_VIDEODRIVER is still taken as it is (the table above and every dummy-driver test).
    std::string dir = make_scratch_dir();
    const std::string hint = " (use --headless to run without a window)\n";
    const std::string silent = silent_display(dir);
    struct { std::vector<std::string> env; std::string err; } cases[] = {
        {{"DISPLAY", "XDG_RUNTIME_DIR"}, "error: no display: DISPLAY is not set" + hint},
        {{"DISPLAY=", "XDG_RUNTIME_DIR=" + dir}, "error: no display: DISPLAY is not set" + hint},
        {{"DISPLAY=" + silent, "XDG_RUNTIME_DIR"},
         "error: no display: cannot connect to the X server at DISPLAY=" + silent + hint},
    };
    for (auto c : cases) {
        for (const char *name : {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) c.env.push_back(name);
        run_result r = run_program({harness, "--frames", "200"}, c.env);
        EXPECT_EQ(r.exit_code, 1) << c.env[0];
        EXPECT_EQ(r.err, c.err) << c.env[0];
    }
}

}  // namespace
