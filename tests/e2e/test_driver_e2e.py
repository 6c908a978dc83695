#!/usr/bin/env python3
"""End-to-end checks of the program body: a ROM-set fixture made here, the binary run headless."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from fixture import make_roms, stand_in_ffmpeg

QUORVIX = None
QUORVIX_EMPTY_TABLE = None        # built from no usable ROM set: an empty entry table
QUORVIX_NO_DISPATCH_MEMORY = None  # its dispatch tables cannot be allocated
FRAME_BYTES = 320 * 224 * 4
EXEC_NOTHING = ("[exec] native blocks 0, native instructions 0, interpreted instructions 0 (0.00% native), "
                "0 uncovered entry points\n")
USAGE = """usage: %s [options]
  --rom-path DIR        game ROM files (default: roms)
  --bios-path DIR       system ROM files (default: the ROM path)
  --bios FILE           system ROM (default: vt-sys2.bin, Zorva Asia/Europe)
  --headless            no window; run as fast as possible
  --record FILE.mp4     pipe frames to ffmpeg
  --frames N            stop after N frames
  --screenshot N:FILE   save frame N as PNG (repeatable)
  --input FILE          scripted input (see docs/running.md)
  --interp              run everything in the interpreter
  --verify              re-run every recompiled block in the interpreter and compare
  --dump-misses FILE    write interpreted entry points for the recompiler
  --scale N             window scale (default 3)
  --fullscreen          fullscreen, 4:3 letterboxed
  --wav FILE            write the audio to a WAV file
  --mute                no sound from the window
"""
BANNER = re.compile(r"^\[quorvix\] ashvale: (\d+) recompiled entry points(, interpreter only)?$", re.M)
MISSING = "error: missing ROM files; see docs/running.md for the expected set\n"


class ProgramBody(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvix_e2e_")
        self.roms = os.path.join(self.dir, "roms")
        make_roms(self.roms)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_quorvix(self, *args, program=None, pass_fds=(), **env_extra):
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", **env_extra)
        p = subprocess.run([program or QUORVIX, *args], capture_output=True, text=True, env=env, cwd=self.dir,
                           timeout=60, pass_fds=pass_fds)
        return p.returncode, p.stderr

    def run_size_cases(self, cases):
        # (FILE=SIZE[,FILE=SIZE...], exit code, whole standard error or None): one run each.
        for size, want_code, want_err in cases:
            with self.subTest(size=size):
                make_roms(self.roms, *[a for one in size.split(",") for a in ("--size", one)])
                code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
                self.assertEqual(code, want_code, err)
                if want_err is not None:
                    self.assertEqual(err, want_err)
                make_roms(self.roms)

    def test_headless_frames_and_banner(self):
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "5")
        self.assertEqual(code, 0, err)
        self.assertEqual(len(BANNER.findall(err)), 1, err)

    def test_zero_frames_goes_straight_to_shutdown(self):
        for frames in ("0", "none"):  # no digits counts as 0
            code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", frames)
            self.assertEqual(code, 0, err)
            self.assertTrue(BANNER.search(err), err)
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "0", "--interp")
        self.assertIn(" recompiled entry points, interpreter only\n", err)

    def test_three_missing_files_each_report_then_one_summary(self):
        make_roms(self.roms, "--omit", "ash-prog2.bin", "--omit", "vt-zoom.bin", "--omit", "ash-snd.bin")
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual(code, 1)
        self.assertEqual(err, "error: cannot open %s/ash-prog2.bin\n" % self.roms
                         + "error: cannot open %s/vt-zoom.bin\n" % self.roms
                         + "error: cannot open %s/ash-snd.bin\n" % self.roms + MISSING)

    def test_separate_system_directory(self):
        bios = os.path.join(self.dir, "bios")
        os.makedirs(bios)
        for name in ("vt-sys2.bin", "vt-fix.bin", "vt-snd.bin", "vt-zoom.bin"):
            shutil.move(os.path.join(self.roms, name), bios)
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual(code, 1)
        self.assertTrue(err.endswith(MISSING))
        code, err = self.run_quorvix("--rom-path", self.roms, "--bios-path", bios, "--headless", "--frames", "1")
        self.assertEqual(code, 0, err)

    def test_short_and_long_files(self):
        cases = [
            ("vt-sys2.bin=0x1FFFF", 1, "error: vt-sys2.bin is not a 128 KB system ROM\n"),
            ("vt-sys2.bin=0x40000", 0, None),
            ("ash-prog1.bin=0xFFFFF", 1, "error: ash-prog1.bin is smaller than the layout expects\n" + MISSING),
            ("ash-spr3.bin=0x80000", 1, "error: ash-spr3.bin is 524288 bytes and ash-spr4.bin 1048576; "
                                        "the two files of a sprite pair must be one size\n" + MISSING),
            ("vt-zoom.bin=0x8000", 1, "error: vt-zoom.bin is 32768 bytes; it must hold at least 65536\n"),
            ("vt-fix.bin=0x100", 1, "error: vt-fix.bin is 256 bytes; it must hold at least 131072\n"),
            ("vt-snd.bin=0x7FFF", 1, "error: vt-snd.bin is 32767 bytes; it must hold at least 32768\n"),
            # Every short system file reports itself.
            ("vt-fix.bin=0x100,vt-zoom.bin=0x8000", 1,
             "error: vt-fix.bin is 256 bytes; it must hold at least 131072\n"
             "error: vt-zoom.bin is 32768 bytes; it must hold at least 65536\n"),
            ("vt-sys2.bin=0x1FFFF,vt-snd.bin=0,vt-zoom.bin=1", 1,
             "error: vt-sys2.bin is not a 128 KB system ROM\n"
             "error: vt-snd.bin is 0 bytes; it must hold at least 32768\n"
             "error: vt-zoom.bin is 1 bytes; it must hold at least 65536\n"),
        ]
        self.run_size_cases(cases)

    def test_missing_sample_rom_ends_the_run(self):
        make_roms(self.roms, "--omit", "ash-pcm2.bin")
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual(code, 1)
        self.assertEqual(err, "error: cannot open %s/ash-pcm2.bin\n" % self.roms)

    def test_every_missing_rom_file_is_named(self):
        # The first and the last of each group: none hides another.
        omit = ("ash-prog1.bin", "ash-prog2.bin", "vt-sys2.bin", "ash-spr1.bin", "ash-spr6.bin", "ash-snd.bin")
        make_roms(self.roms, *[a for name in omit for a in ("--omit", name)])
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual((code, err), (1, "".join("error: cannot open %s/%s\n" % (self.roms, name) for name in omit)
                                       + MISSING))
        make_roms(self.roms, "--omit", "ash-pcm1.bin", "--omit", "ash-pcm2.bin")
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual((code, err), (1, "error: cannot open %s/ash-pcm1.bin\n" % self.roms
                                       + "error: cannot open %s/ash-pcm2.bin\n" % self.roms))

    def test_a_sample_rom_that_reads_short_is_named_with_where_it_ended(self):
        # A sysfs file claims a page and gives a few bytes.
        sysfs = "/sys/kernel/mm/transparent_hugepage/enabled"
        if not os.path.isfile(sysfs) or os.path.getsize(sysfs) == 0:
            self.skipTest("no sysfs")
        os.remove(os.path.join(self.roms, "ash-pcm1.bin"))
        os.symlink(sysfs, os.path.join(self.roms, "ash-pcm1.bin"))
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual(code, 1)
        self.assertRegex(err, r"^error: cannot read %s/ash-pcm1\.bin: it ends after [1-9]\d* of %d bytes\n$"
                         % (re.escape(self.roms), os.path.getsize(sysfs)))

    def test_rom_files_too_large_for_their_room_are_refused_unread(self):
        cases = [
            ("ash-fix.bin=0x80000", 0, None),
            ("ash-fix.bin=0x80001", 1, "error: ash-fix.bin is 524289 bytes; it may hold at most 524288\n" + MISSING),
            ("vt-zoom.bin=0x100001", 1, "error: vt-zoom.bin is 1048577 bytes; it may hold at most 1048576\n" + MISSING),
            ("ash-spr5.bin=0x300001,ash-spr6.bin=0x300001", 1,
             "error: ash-spr5.bin is 3145729 bytes; it may hold at most 3145728\n"
             "error: ash-spr6.bin is 3145729 bytes; it may hold at most 3145728\n" + MISSING),
            ("ash-spr5.bin=0x300000,ash-spr6.bin=0x300000", 0, None),
            # The sample ROMs share the 16 MB sample space.
            ("ash-pcm1.bin=0xFF0000", 0, None),
            ("ash-pcm1.bin=0xFF0001", 1, "error: ash-pcm2.bin is 65536 bytes; it may hold at most 65535\n"),
        ]
        self.run_size_cases(cases)
        # 4 GB sparse files: refused on their size, not read (which would take minutes and gigabytes).
        for name in ("ash-fix.bin", "vt-sys2.bin"):
            with open(os.path.join(self.roms, name), "r+b") as f:
                f.truncate(1 << 32)
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual((code, err), (1, "error: vt-sys2.bin is 4294967296 bytes; it may hold at most 1048576\n"
                                       "error: ash-fix.bin is 4294967296 bytes; it may hold at most 524288\n"
                                       + MISSING))

    def test_command_line_outcomes(self):
        cases = [
            (["--rom-path"], 2), (["--bogus"], 2), (["--screenshot", "5"], 2), (["-help"], 2),
            (["--headless", "--help"], 0), (["-h"], 0),
            ([a for i in range(64) for a in ("--screenshot", "1:a%d.png" % i)]
             + ["--frames", "0", "--headless", "--rom-path", self.roms], 0),
            ([a for i in range(65) for a in ("--screenshot", "1:a%d.png" % i)], 2),
            # A window needs a scale of at least 1 that fits in 32 bits.
            (["--scale", "0"], 2), (["--scale", "-1"], 2), (["--scale", "abc"], 2), (["--scale", "4294967298"], 2),
            (["--scale", "2", "--frames", "0", "--headless", "--rom-path", self.roms], 0),
        ]
        for args, want in cases:
            with self.subTest(args=args[:4]):
                code, err = self.run_quorvix(*args)
                self.assertEqual(code, want, err)
                if want == 2 or args[-1] in ("--help", "-h"):
                    self.assertEqual(err, USAGE % QUORVIX)

    def test_files_named_twice_are_refused_before_any_is_touched(self):
        # Each case names one file twice, once as an output: nothing is read or written, and one
        # line says which options and which file. A device may still be named more than once.
        files = {"old.wav": b"old WAV", "script.txt": b"0-9 start\n"}
        for name, data in files.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        rom = os.path.join(self.roms, "ash-prog1.bin")
        os.symlink(rom, os.path.join(self.dir, "link.wav"))
        tools = stand_in_ffmpeg(self.dir, "cat > /dev/null\n")  # takes the frames
        with open(rom, "rb") as f:
            rom_bytes = f.read()
        cases = [
            (["--wav", "old.wav", "--screenshot", "1:old.wav"], "error: --wav and --screenshot both name old.wav\n"),
            (["--wav", "old.wav", "--dump-misses", "./old.wav"],
             "error: --wav old.wav and --dump-misses ./old.wav are the same file\n"),
            (["--input", "script.txt", "--wav", "script.txt"], "error: --wav and --input both name script.txt\n"),
            (["--wav", "link.wav"], "error: --wav link.wav and --rom-path %s are the same file\n" % rom),
            (["--wav", "/dev/null", "--screenshot", "1:/dev/null", "--record", "/dev/null"], None),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "2", *args,
                                             PATH=tools + ":/usr/bin:/bin")
                if line is None:
                    self.assertEqual(code, 0, err)
                    self.assertIn("[quorvix] frame 1 -> /dev/null\n", err)
                    continue
                self.assertEqual((code, err), (2, line))
                for name, data in files.items():
                    with open(os.path.join(self.dir, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)
                with open(rom, "rb") as f:
                    self.assertTrue(f.read() == rom_bytes, "the ROM file changed")
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.wav", "old.wav", "roms", "script.txt", "tools"])

    def test_scripted_input_errors_come_before_roms(self):
        script = os.path.join(self.dir, "in.txt")
        with open(script, "w") as f:
            f.write("# warm-up\n10 start\n20 Start\n")
        code, err = self.run_quorvix("--rom-path", "/nonexistent", "--input", script)
        self.assertEqual((code, err), (1, "%s:3: unknown button 'Start'\n" % script))
        code, err = self.run_quorvix("--rom-path", "/nonexistent", "--input", "/nonexistent/in.txt")
        self.assertEqual((code, err), (1, "error: cannot open /nonexistent/in.txt\n"))
        # Names from the file and the command line reach the terminal with their control bytes escaped.
        with open(script, "w") as f:
            f.write("10 start+\x1b[2J\n")
        code, err = self.run_quorvix("--rom-path", "/nonexistent", "--input", script)
        self.assertEqual((code, err), (1, "%s:1: unknown button '\\x1B[2J'\n" % script))
        code, err = self.run_quorvix("--rom-path", "/nonexistent/\x1b]0;x\x07", "--headless")
        self.assertEqual(code, 1)
        self.assertNotIn("\x1b", err)
        self.assertIn("error: cannot open /nonexistent/\\x1B]0;x\\x07/ash-prog1.bin\n", err)

    def test_rom_paths_that_are_not_files_are_refused_without_blocking(self):
        # A pipe with no writer would block a plain open; a directory has no size to read.
        os.remove(os.path.join(self.roms, "vt-zoom.bin"))
        os.mkdir(os.path.join(self.roms, "vt-zoom.bin"))
        os.remove(os.path.join(self.roms, "ash-fix.bin"))
        os.mkfifo(os.path.join(self.roms, "ash-fix.bin"))
        # The program and sprite files are read by another path (in ranges with pread, where the
        # other files are read whole): it must refuse them too.
        for name in ("ash-prog2.bin", "ash-spr5.bin"):
            os.remove(os.path.join(self.roms, name))
            os.mkfifo(os.path.join(self.roms, name))
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "1")
        self.assertEqual((code, err), (1, "error: %s/ash-prog2.bin is a pipe, not a ROM file\n" % self.roms
                                       + "error: %s/vt-zoom.bin is a directory, not a ROM file\n" % self.roms
                                       + "error: %s/ash-spr5.bin is a pipe, not a ROM file\n" % self.roms
                                       + "error: %s/ash-fix.bin is a pipe, not a ROM file\n" % self.roms + MISSING))
        code, err = self.run_quorvix("--rom-path", self.roms, "--bios-path", "/dev", "--bios", "zero",
                                     "--headless", "--frames", "1")
        self.assertEqual(code, 1)
        self.assertIn("error: /dev/zero is a device, not a ROM file\n", err)

    def test_scripted_input_from_pipes_directories_and_endless_sources(self):
        read_end, write_end = os.pipe()
        os.write(write_end, b"0-2 start\n")
        os.close(write_end)
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "2",
                                     "--input", "/dev/fd/%d" % read_end, pass_fds=(read_end,))
        os.close(read_end)
        self.assertEqual(code, 0, err)
        self.assertTrue(BANNER.search(err), err)

        code, err = self.run_quorvix("--rom-path", self.roms, "--input", self.dir)
        self.assertEqual((code, err), (1, "error: %s is a directory, not a scripted-input file\n" % self.dir))
        code, err = self.run_quorvix("--rom-path", self.roms, "--input", "/dev/zero")
        self.assertEqual((code, err), (1, "error: /dev/zero is longer than 16 MB; not a scripted-input file\n"))

        endless = subprocess.Popen(["yes", "10 start"], stdout=subprocess.PIPE)
        fd = endless.stdout.fileno()
        code, err = self.run_quorvix("--rom-path", self.roms, "--input", "/dev/fd/%d" % fd, pass_fds=(fd,))
        endless.stdout.close()
        endless.wait()
        self.assertEqual((code, err), (1, "error: /dev/fd/%d is longer than 16 MB; not a scripted-input file\n" % fd))

    def test_miss_paths_that_are_not_files_are_left_alone(self):
        # Neither read nor written; the failure names the path and the exit code says so.
        fifo = os.path.join(self.dir, "misses.fifo")
        os.mkfifo(fifo)
        for target in ("/dev/full", "/dev/zero", fifo, self.dir):
            with self.subTest(target=target):
                code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "2",
                                             "--dump-misses", target)
                self.assertEqual(code, 1, err)
                self.assertTrue(err.endswith("error: cannot write %s: not a regular file\n" % target), err)
        self.assertTrue(os.path.exists(fifo))

    def test_shutdown_reports_then_merges_the_miss_file(self):
        misses = os.path.join(self.dir, "misses.txt")
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "3", "--dump-misses", misses)
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        banner = [i for i, line in enumerate(lines) if BANNER.match(line)]
        report = [i for i, line in enumerate(lines) if line.startswith("[exec] native blocks ")]
        merged = [i for i, line in enumerate(lines) if re.match(r"^\[exec\] \d+ new entry points; %s now lists \d+$"
                                                               % re.escape(misses), line)]
        self.assertEqual((len(banner), len(report), len(merged)), (1, 1, 1), err)
        self.assertLess(banner[0], report[0])
        self.assertEqual(merged[0], report[0] + 1, err)
        self.assertEqual(merged[0], len(lines) - 1, err)

    def test_recording_gets_every_frame_including_the_last(self):
        # A stand-in ffmpeg counts the bytes it is sent; the final present at shutdown sends frame 10.
        tools = stand_in_ffmpeg(self.dir, 'wc -c > "$(dirname "$0")/bytes"\n')
        for frames in (10, 1):
            with self.subTest(frames=frames):
                code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", str(frames),
                                             "--record", os.path.join(self.dir, "out.mp4"),
                                             PATH=tools + ":/usr/bin:/bin")
                self.assertEqual(code, 0, err)
                with open(os.path.join(tools, "bytes")) as f:
                    self.assertEqual(int(f.read()), frames * FRAME_BYTES)

    def test_empty_entry_table_runs_interpreter_only(self):
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "3",
                                     program=QUORVIX_EMPTY_TABLE)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "[quorvix] ashvale: 0 recompiled entry points, interpreter only\n" + EXEC_NOTHING)

    def test_dispatch_without_memory_runs_and_says_interpreter_only(self):
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "3",
                                     program=QUORVIX_NO_DISPATCH_MEMORY)
        self.assertEqual(code, 0, err)
        lines = err.splitlines(keepends=True)
        self.assertEqual(len(lines), 4, err)
        # The fixture set is not the one the program was translated from: every routine is off.
        off = re.match(r"^warning: (\d+) of (\d+) recompiled routines turned off, ", lines[0])
        self.assertTrue(off and off.group(1) == off.group(2), err)
        self.assertEqual(lines[1], "warning: no memory for the dispatch tables; running interpreter-only\n")
        match = BANNER.match(lines[2])
        self.assertTrue(match, err)
        self.assertGreater(int(match.group(1)), 0)
        self.assertEqual(match.group(2), ", interpreter only")
        self.assertEqual(lines[3], EXEC_NOTHING)

    def test_screenshots(self):
        shot = os.path.join(self.dir, "shot.png")
        code, err = self.run_quorvix("--rom-path", self.roms, "--headless", "--frames", "3",
                                     "--screenshot", "1:" + shot, "--screenshot", "1:/nonexistent/x.png",
                                     "--screenshot", "9:" + shot + ".never")
        self.assertEqual(code, 1, err)
        self.assertIn("[quorvix] frame 1 -> %s\n" % shot, err)
        self.assertIn("error: cannot write /nonexistent/x.png: No such file or directory\n", err)
        self.assertLess(err.index("frame 1 -> "), err.index("cannot write"))
        self.assertEqual(os.path.getsize(shot), 215347)
        self.assertFalse(os.path.exists(shot + ".never"))


if __name__ == "__main__":
    QUORVIX = os.path.abspath(sys.argv.pop(1))
    QUORVIX_EMPTY_TABLE = os.path.abspath(sys.argv.pop(1))
    QUORVIX_NO_DISPATCH_MEMORY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
