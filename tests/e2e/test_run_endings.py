#!/usr/bin/env python3
"""Outputs that survive every way a run ends, and failures that say so.

The program runs headless on the fixture ROM set and is ended by real signals, also while it
waits on a FIFO nobody reads or on a miss file another run holds; by a pipe whose reader quits,
by /dev/full and by a small tmpfs that fills up; and in a window on a private Xvfb that ends, or
whose connection to us another client kills. Each case checks the WAV header against the file's
size, the miss file's entries old and new, the exit code and the lines.

  test_run_endings.py QUORVIX
"""
import fcntl
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from fixture import make_roms, stand_in_ffmpeg

QUORVIX = None
FRAME_BYTES = 320 * 224 * 4
SECOND = 55555 * 4            # one second of audio in bytes: the header is never further behind
FRAME_AUDIO = 940 * 4         # one frame's audio at most
REPORT = re.compile(r"^\[exec\] native blocks \d+, .* (\d+) uncovered entry points$", re.M)
LOST = re.compile(r"^error: lost the display DISPLAY=(:\d+): (.+)$", re.M)
# Another client destroys the window named by argv[1], as a desktop's "close" by force would.
DESTROY_WINDOW = """
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
sys.exit(display is None or x.XDestroyWindow(display, int(sys.argv[1])) == 0 or x.XSync(display, 0) == 0)
"""
STOPPED = re.compile(r"^\[quorvix\] (SIG[A-Z]+): stopping after (\d+) frames$", re.M)
# Old entries of a miss file: addresses this run never misses, and one it does.
OLD_MISSES = ["000100", "0FFFFE", "2FFFFE", "C0FFF0"]


def wav_sizes(data):
    """(RIFF size, data size) of a 44-byte header."""
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and data[36:40] == b"data", data[:44]
    return struct.unpack("<I", data[4:8])[0], struct.unpack("<I", data[40:44])[0]


def env():
    return dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


class RunEndings(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvix_endings_")
        # Cleanups run last first: the runs a test started are ended before their folder goes.
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.roms = os.path.join(self.dir, "roms")
        make_roms(self.roms)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_quorvix(self, *args, **kw):
        p = subprocess.run([QUORVIX, "--rom-path", self.roms, "--headless", *args], capture_output=True,
                           env=env(), cwd=self.dir, timeout=120, **kw)
        return p.returncode, p.stderr.decode(), p.stdout

    def start(self, args, run_env, **kw):
        """A run in the background, its standard error going to the file stderr_of_started reads;
        killed at the end of the test if it is still running then."""
        with open(self.path("stderr"), "wb") as err:
            proc = subprocess.Popen([QUORVIX, "--rom-path", self.roms, *args], stderr=err,
                                    stdout=subprocess.DEVNULL, env=run_env, cwd=self.dir, **kw)
        self.addCleanup(self.stop_if_running, proc)
        return proc

    @staticmethod
    def stop_if_running(proc):
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    def start_reading_script_fifo(self, fifo):
        """A run whose script comes from a new FIFO, asleep in its read after the first line; answers
        the run and the writing end (an unbuffered file, closed at the end of the test)."""
        os.mkfifo(fifo)
        p = self.start_quorvix("--frames", "-1", "--input", fifo)
        writer = os.fdopen(self.open_script_writer(fifo, p), "wb", buffering=0)
        self.addCleanup(writer.close)
        writer.write(b"0-2 start\n")
        self.wait_blocked_on_pipe(p, writer.fileno(), full=False)
        return p, writer

    def start_quorvix(self, *args, **kw):
        return self.start(["--headless", *args], env(), **kw)

    def wait_for_size(self, path, size, proc):
        deadline = time.monotonic() + 60
        while not (os.path.exists(path) and os.path.getsize(path) >= size):
            self.assertIsNone(proc.poll(), "the run ended early")
            self.assertLess(time.monotonic(), deadline, "%s never reached %d bytes" % (path, size))
            time.sleep(0.02)

    def stderr_of_started(self):
        with open(self.path("stderr")) as f:
            return f.read()

    def pipe_bytes(self, fd):
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]

    def sleeping_in(self, proc, places):
        """Whether the run sleeps in a kernel function whose name holds one of places."""
        with open("/proc/%d/stat" % proc.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/wchan" % proc.pid) as f:
            wchan = f.read()
        # Kernels that hide wchan show 0.
        return state == "S" and (wchan == "0" or any(place in wchan for place in places))

    def wait_sleeping_in(self, proc, places):
        """Until the run has slept in one of places at a few looks in a row: a run that is busy
        only passes through a sleep."""
        deadline, looks = time.monotonic() + 60, 0
        while looks < 3:
            self.assertIsNone(proc.poll(), "the run ended early: " + self.stderr_of_started())
            self.assertLess(time.monotonic(), deadline, "the run never slept in %s" % (places,))
            looks = looks + 1 if self.sleeping_in(proc, places) else 0
            time.sleep(0.02)

    def wait_blocked_on_pipe(self, proc, fd, full):
        """Until the run sleeps on the pipe behind fd: writing to it full, or reading it empty."""
        # A blocked write leaves less room than one of its pieces (the WAV writes 16 KB at most).
        room = fcntl.fcntl(fd, fcntl.F_GETPIPE_SZ) - 16384 if full else 0
        # Outputs wait for room in poll; a blocking write would sleep in the pipe itself.
        places = ("poll", "pipe_write") if full else ("pipe_read",)
        deadline = time.monotonic() + 60
        while True:
            self.assertIsNone(proc.poll(), "the run ended early: " + self.stderr_of_started())
            self.assertLess(time.monotonic(), deadline, "the run never blocked on the pipe")
            held = self.pipe_bytes(fd)
            if ((held > room) if full else (held == 0)) and self.sleeping_in(proc, places):
                return
            time.sleep(0.02)

    def wait_caught(self, proc, sig):
        """Until the handler has taken sig and the run sleeps again. A caught signal stays pending
        until it is delivered; the handler never sleeps, so a sleep after that is past it."""
        deadline = time.monotonic() + 60
        while True:
            self.assertIsNone(proc.poll(), "the first signal ended the run: " + self.stderr_of_started())
            with open("/proc/%d/status" % proc.pid) as f:
                status = f.read()
            pending = 0
            for mask in ("SigPnd", "ShdPnd"):
                pending |= int(re.search(r"^%s:\s*([0-9a-f]+)$" % mask, status, re.M).group(1), 16)
            state = re.search(r"^State:\s*(\S)", status, re.M).group(1)
            if not pending & 1 << (sig - 1) and state == "S":
                return
            self.assertLess(time.monotonic(), deadline, "%s never reached its handler" % sig.name)
            time.sleep(0.02)

    def open_script_writer(self, fifo, proc):
        """A blocking descriptor writing into the FIFO, once the run has opened it to read its script."""
        while True:
            try:
                writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # no reader yet
                self.assertIsNone(proc.poll(), self.stderr_of_started())
                time.sleep(0.02)
        fcntl.fcntl(writer, fcntl.F_SETFL, 0)
        return writer

    def wait_for_line(self, line, proc):
        deadline = time.monotonic() + 60
        while line not in self.stderr_of_started():
            self.assertIsNone(proc.poll(), "the run ended early: " + self.stderr_of_started())
            self.assertLess(time.monotonic(), deadline, "never said: " + line)
            time.sleep(0.02)

    def wait_after_signal(self, proc, seconds):
        """The exit code of a run that was sent a signal; fails when it still runs after seconds."""
        try:
            return proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.fail("still running %g s after the signal: %s" % (seconds, self.stderr_of_started()))

    def assert_true_header(self, wav):
        with open(wav, "rb") as f:
            data = f.read()
        riff, size = wav_sizes(data)
        self.assertEqual(size, len(data) - 44, "data size against the file")
        self.assertEqual(riff, len(data) - 8, "RIFF size against the file")
        self.assertEqual(size % 4, 0)
        return size

    def write_old_misses(self, path, entries=OLD_MISSES):
        with open(path, "w") as f:
            f.write("".join(e + "\n" for e in entries))

    def assert_merged_misses(self, path, err):
        """The file holds every old entry and this run's new ones, sorted, once each."""
        with open(path) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines, sorted(set(lines), key=lambda x: int(x, 16)))
        self.assertTrue(set(OLD_MISSES) <= set(lines), lines)
        new = int(REPORT.search(err).group(1))
        self.assertGreater(new, 0, err)
        merged = re.search(r"^\[exec\] %d new entry points; %s now lists (\d+)$" % (new, re.escape(path)), err,
                           re.M)
        self.assertTrue(merged, err)
        self.assertEqual(int(merged.group(1)), len(lines))
        self.assertGreater(len(lines), len(OLD_MISSES))

    # --- signals -------------------------------------------------------------------------------

    def test_stop_signals_end_the_run_through_its_shutdown(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                wav, misses = self.path(sig.name + ".wav"), self.path(sig.name + ".txt")
                self.write_old_misses(misses)
                p = self.start_quorvix("--frames", "-1", "--wav", wav, "--dump-misses", misses)
                self.wait_for_size(wav, 44 + 2 * SECOND + 1, p)  # past two header updates
                p.send_signal(sig)
                self.assertEqual(p.wait(timeout=60), 128 + sig)
                err = self.stderr_of_started()
                stopped = STOPPED.search(err)
                self.assertTrue(stopped, err)
                self.assertEqual(stopped.group(1), sig.name)
                frames = int(stopped.group(2))
                # The exit report and the merge come after the stop, and nothing fails.
                self.assertLess(stopped.start(), REPORT.search(err).start(), err)
                self.assertNotIn("error", err)
                self.assert_true_header(wav)
                self.assert_merged_misses(misses, err)
                # Every frame run is in the WAV: it is the WAV of a run of that many frames.
                same = self.path("same.wav")
                code, err, _ = self.run_quorvix("--frames", str(frames), "--wav", same)
                self.assertEqual(code, 0, err)
                with open(wav, "rb") as a, open(same, "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the WAV of %d frames" % frames)

    def test_after_one_stop_signal_another_kind_kills_a_stuck_run(self):
        # The script comes from a FIFO whose writer sent one line and then nothing: the run sleeps
        # in a read that goes on after the first signal. The second, of another kind, kills it.
        stops = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
        for first in stops:
            for second in stops:
                if second == first:
                    continue
                with self.subTest(first=first.name, second=second.name):
                    p, _ = self.start_reading_script_fifo(self.path("%s-%s.fifo" % (first.name, second.name)))
                    p.send_signal(first)
                    self.wait_caught(p, first)
                    p.send_signal(second)
                    self.assertEqual(self.wait_after_signal(p, 10), -second, self.stderr_of_started())

    def test_stop_signal_while_the_input_script_is_read_from_a_fifo(self):
        # The signal comes while the run sleeps in a read of its script; then the writer sends
        # the rest, over a megabyte, and closes. The read goes on: the whole script is read (a
        # wrong button on its last line shows it), and the run stops through its shutdown.
        rest = "".join("%d-%d coin\n" % (i, i) for i in range(100000))
        lines = 1 + rest.count("\n")
        cases = [(signal.SIGINT, ""), (signal.SIGTERM, ""), (signal.SIGHUP, ""), (signal.SIGTERM, "9 Coin\n")]
        for sig, last in cases:
            with self.subTest(signal=sig.name, last=last):
                fifo = self.path("script-%s-%d.fifo" % (sig.name, len(last)))
                p, writer = self.start_reading_script_fifo(fifo)
                p.send_signal(sig)
                self.wait_caught(p, sig)
                data = (rest + last).encode()
                while data:
                    data = data[writer.write(data):]
                writer.close()
                code = p.wait(timeout=60)
                err = self.stderr_of_started()
                self.assertNotIn("cannot read", err)
                if last:
                    self.assertEqual((code, err), (1, "%s:%d: unknown button 'Coin'\n" % (fifo, lines + 1)))
                    continue
                self.assertEqual(code, 128 + sig, err)
                self.assertNotIn("error", err)
                stopped = STOPPED.search(err)
                self.assertTrue(stopped, err)
                self.assertEqual(stopped.groups(), (sig.name, "0"))
                self.assertLess(stopped.start(), REPORT.search(err).start(), err)

    def test_stop_signal_gives_up_an_output_nobody_takes(self):
        # An output into a FIFO whose reader never comes, or came and stopped reading, holds the
        # run only until it is asked to stop: about half a second later the output is given up in
        # one line naming it as given, and the run ends through its shutdown as any stopped run.
        cases = [
            # output, signal, arguments ({} is the FIFO), a reader that opens it, frames run
            ("wav nobody opens", signal.SIGTERM, ["--frames", "60", "--wav", "{}"], False, 0),
            ("wav nobody reads", signal.SIGHUP, ["--frames", "-1", "--wav", "{}"], True, None),
            ("screenshot nobody opens", signal.SIGINT, ["--frames", "60", "--screenshot", "3:{}"], False, 4),
        ]
        for name, sig, args, opened, frames in cases:
            with self.subTest(output=name, signal=sig.name):
                # Relative to the run's folder: the line names the path as it was given.
                fifo = name.replace(" ", "-") + ".fifo"
                os.mkfifo(self.path(fifo))
                reader = os.open(self.path(fifo), os.O_RDONLY | os.O_NONBLOCK) if opened else None
                p = self.start_quorvix(*[a.format(fifo) for a in args])
                try:
                    if opened:
                        self.wait_blocked_on_pipe(p, reader, full=True)
                    else:
                        # Waits for a reader in poll; a blocking open would wait for its partner.
                        self.wait_sleeping_in(p, ("poll", "wait_for_partner"))
                    p.send_signal(sig)
                    code = self.wait_after_signal(p, 5)
                finally:
                    if reader is not None:
                        os.close(reader)
                err = self.stderr_of_started()
                self.assertEqual(code, 128 + sig, err)
                self.assertNotIn("error", err)
                gave_up = "[quorvix] %s: gave up %s: nothing was reading it\n" % (sig.name, fifo)
                self.assertEqual(err.count("gave up"), 1, err)
                self.assertIn(gave_up, err)
                self.assertLess(err.index(gave_up), REPORT.search(err).start(), err)
                stopped = STOPPED.search(err)
                self.assertTrue(stopped, err)
                self.assertEqual(stopped.group(1), sig.name)
                if frames is None:
                    self.assertGreater(int(stopped.group(2)), 0, err)
                else:
                    self.assertEqual(int(stopped.group(2)), frames, err)
                # Written in place, never replaced by a file of the same name.
                self.assertTrue(stat.S_ISFIFO(os.stat(self.path(fifo)).st_mode))
                self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(fifo)], [fifo])

    def test_stop_signal_gives_up_a_recording_that_ffmpeg_does_not_take(self):
        # An ffmpeg that stops reading (here: never reads) holds the run only until it is asked to
        # stop; the recording is given up in one line, ffmpeg is not waited for past the same
        # grace, and the WAV is finished as in any stopped run.
        tools = stand_in_ffmpeg(self.dir, 'echo $$ > "$(dirname "$0")/pid"\nexec sleep 120\n')
        wav = self.path("rec.wav")
        p = self.start(["--headless", "--frames", "-1", "--wav", wav, "--record", "out.mp4"],
                       dict(env(), PATH=tools + ":/usr/bin:/bin"))
        stand_in = None
        try:
            self.wait_sleeping_in(p, ("poll",))
            # The pipe may be full before the stand-in has said who it is.
            self.wait_for_size(os.path.join(tools, "pid"), 2, p)
            with open(os.path.join(tools, "pid")) as f:
                stand_in = int(f.read())
            p.send_signal(signal.SIGTERM)
            code = self.wait_after_signal(p, 5)
        finally:
            if stand_in is not None:
                os.kill(stand_in, signal.SIGKILL)
        err = self.stderr_of_started()
        self.assertEqual(code, 128 + signal.SIGTERM, err)
        self.assertNotIn("error", err)
        gave_up = "[quorvix] SIGTERM: gave up out.mp4: nothing was reading it\n"
        self.assertEqual(err.count("gave up"), 1, err)
        self.assertLess(err.index(gave_up), REPORT.search(err).start(), err)
        self.assertEqual(STOPPED.search(err).group(1), "SIGTERM")
        self.assert_true_header(wav)

    def test_stop_signal_leaves_a_locked_miss_file_to_the_run_that_holds_it(self):
        # Another run holds the miss file's lock and does not let go: ours waits, says so, and
        # once asked to stop leaves the file as it was and says how many entries it kept back.
        misses = self.path("misses.txt")
        self.write_old_misses(misses)
        with open(misses, "rb") as f:
            old = f.read()
        waiting = "[exec] waiting for another run to finish writing %s\n" % misses
        # Held to the end of the test, after the run is ended: let go earlier, it would merge.
        holder = os.open(misses, os.O_RDONLY)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX)
        p = self.start_quorvix("--frames", "5", "--dump-misses", misses)
        self.wait_for_line(waiting, p)
        p.send_signal(signal.SIGHUP)
        code = self.wait_after_signal(p, 5)
        err = self.stderr_of_started()
        self.assertEqual(code, 128 + signal.SIGHUP, err)
        self.assertNotIn("error", err)
        report = REPORT.search(err)
        self.assertTrue(report, err)
        new = int(report.group(1))
        self.assertGreater(new, 0, err)
        kept_back = "[exec] SIGHUP: %d new entry points not merged into %s, which another run holds\n" % (new, misses)
        self.assertIn(kept_back, err)
        self.assertEqual(err.count(waiting), 1, err)
        self.assertLess(report.start(), err.index(waiting))
        self.assertLess(err.index(waiting), err.index(kept_back))
        with open(misses, "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(sorted(os.listdir(self.dir)), ["misses.txt", "roms", "stderr"])

    def test_stop_signal_leaves_a_slow_wav_reader_every_frame(self):
        # The reader of a FIFO takes the WAV slower than the run makes it, so the run mostly waits
        # for room. A stop that comes then waits with it: the reader gets every frame run, as a
        # file would, and nothing is given up.
        fifo = self.path("slow.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        taken, done = bytearray(), threading.Event()

        def drain():
            poller = select.poll()
            poller.register(reader, select.POLLIN)
            while not done.is_set():
                if not poller.poll(100):
                    continue
                try:
                    piece = os.read(reader, 4096)
                except BlockingIOError:
                    continue
                if not piece:
                    return
                taken.extend(piece)
                time.sleep(0.02)

        drainer = threading.Thread(target=drain, daemon=True)
        p = self.start_quorvix("--frames", "-1", "--wav", fifo)
        drainer.start()
        try:
            self.wait_blocked_on_pipe(p, reader, full=True)
            p.send_signal(signal.SIGINT)
            code = p.wait(timeout=60)
            drainer.join(timeout=60)
            self.assertFalse(drainer.is_alive(), "the reader never saw the end of the WAV")
        finally:
            done.set()
            self.stop_if_running(p)
            drainer.join(timeout=5)
            os.close(reader)
        err = self.stderr_of_started()
        self.assertEqual(code, 130, err)
        self.assertNotIn("error", err)
        self.assertNotIn("gave up", err)
        stopped = STOPPED.search(err)
        self.assertTrue(stopped, err)
        self.assertEqual(stopped.group(1), "SIGINT")
        self.assertLess(stopped.start(), REPORT.search(err).start(), err)
        frames = int(stopped.group(2))
        same = self.path("same.wav")
        code, err, _ = self.run_quorvix("--frames", str(frames), "--wav", same)
        self.assertEqual(code, 0, err)
        with open(same, "rb") as f:
            regular = f.read()
        self.assertEqual(wav_sizes(bytes(taken)), (0xFFFFFFFF, 0xFFFFFFFF))
        self.assertEqual(taken[8:36], regular[8:36])
        self.assertTrue(taken[44:] == regular[44:], "the audio of %d frames" % frames)

    def test_second_signal_during_the_miss_file_merge_leaves_no_temporary_file(self):
        # The merged list is written to a temporary file beside the miss file and renamed over it.
        # A list this long keeps that file there for a while: a second signal that comes then kills
        # the run, and the temporary file goes with it; the miss file keeps its old contents.
        misses, wav = self.path("misses.txt"), self.path("a.wav")
        self.write_old_misses(misses, ["%06X" % (0x400000 + 2 * i) for i in range(2600000)])
        with open(misses, "rb") as f:
            old = f.read()
        temporary = re.compile(r"^misses\.txt\.[A-Za-z0-9]{6}$")
        before = os.listdir(self.dir)
        p = self.start_quorvix("--frames", "-1", "--wav", wav, "--dump-misses", misses)
        self.wait_for_size(wav, 44 + SECOND, p)
        p.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + 60
        while not any(temporary.match(n) for n in os.listdir(self.dir)):
            self.assertIsNone(p.poll(), "the run ended before its temporary file was seen: "
                              + self.stderr_of_started())
            self.assertLess(time.monotonic(), deadline, "no temporary file beside the miss file")
            time.sleep(0.001)
        p.send_signal(signal.SIGINT)
        code = self.wait_after_signal(p, 10)
        err = self.stderr_of_started()
        self.assertEqual(code, -signal.SIGINT, err)
        # The first signal stopped the run and the merge had begun: its report came before it.
        stopped = STOPPED.search(err)
        self.assertTrue(stopped, err)
        self.assertEqual(stopped.group(1), "SIGTERM")
        self.assertLess(stopped.start(), REPORT.search(err).start(), err)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(before + ["a.wav", "stderr"]))
        with open(misses, "rb") as f:
            self.assertTrue(f.read() == old, "the miss file is as it was")

    def test_killed_run_leaves_a_header_at_most_a_second_behind(self):
        wav = self.path("killed.wav")
        p = self.start_quorvix("--frames", "-1", "--wav", wav)
        self.wait_for_size(wav, 44 + 3 * SECOND, p)
        p.kill()
        p.wait(timeout=60)
        with open(wav, "rb") as f:
            data = f.read()
        riff, size = wav_sizes(data)
        self.assertEqual(riff, size + 36)
        self.assertGreaterEqual(size, 2 * SECOND)
        self.assertLessEqual(size, len(data) - 44)
        self.assertLess(len(data) - 44 - size, SECOND + 4096 * 4)

    def test_ctrl_c_at_the_terminal_leaves_ffmpeg_to_finish_the_recording(self):
        # The terminal signals the whole foreground group. A stand-in ffmpeg counts what it is
        # sent; in our group it would die with us and count nothing.
        tools = stand_in_ffmpeg(self.dir, 'wc -c > "$(dirname "$0")/bytes"\n')
        wav = self.path("rec.wav")
        p = self.start(["--headless", "--frames", "-1", "--wav", wav, "--record", self.path("out.mp4")],
                       dict(env(), PATH=tools + ":/usr/bin:/bin"), start_new_session=True)
        self.wait_for_size(wav, 44 + SECOND, p)
        os.killpg(p.pid, signal.SIGINT)
        self.assertEqual(p.wait(timeout=60), 130)
        err = self.stderr_of_started()
        frames = int(STOPPED.search(err).group(2))
        self.assertNotIn("error", err)
        with open(os.path.join(tools, "bytes")) as f:
            self.assertEqual(int(f.read()), frames * FRAME_BYTES)
        self.assert_true_header(wav)

    # --- pipes ---------------------------------------------------------------------------------

    def test_wav_into_a_pipe_has_one_streaming_header(self):
        # As --wav /dev/stdout | cat: the same audio as a file's, behind a header of unknown
        # sizes, and no second header after it.
        code, err, out = self.run_quorvix("--frames", "30", "--wav", "/dev/stdout")
        self.assertEqual(code, 0, err)
        code, err, _ = self.run_quorvix("--frames", "30", "--wav", self.path("file.wav"))
        self.assertEqual(code, 0, err)
        with open(self.path("file.wav"), "rb") as f:
            regular = f.read()
        self.assertEqual(wav_sizes(out), (0xFFFFFFFF, 0xFFFFFFFF))
        self.assertEqual(out[8:36], regular[8:36])
        self.assertEqual(out[44:], regular[44:])
        self.assertEqual(out.count(b"RIFF"), 1)

    def test_wav_reader_that_quits_is_a_failed_output(self):
        p = subprocess.Popen([QUORVIX, "--rom-path", self.roms, "--headless", "--frames", "120", "--wav",
                              "/dev/stdout"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env(), cwd=self.dir)
        head = p.stdout.read(10000)
        p.stdout.close()
        err = p.stderr.read().decode()
        p.stderr.close()
        self.assertEqual(p.wait(timeout=60), 1, err)
        self.assertEqual(wav_sizes(head), (0xFFFFFFFF, 0xFFFFFFFF))
        self.assertEqual(err.count("error: "), 1, err)
        self.assertIn("error: cannot write /dev/stdout: Broken pipe\n", err)
        self.assertTrue(REPORT.search(err), "the run went on to its end: " + err)

    def test_stderr_reader_that_quits_does_not_end_the_run(self):
        # As quorvix ... 2>&1 | head -1: the reports are lost, the outputs are whole.
        wav = self.path("p.wav")
        p = subprocess.Popen([QUORVIX, "--rom-path", self.roms, "--headless", "--frames", "120", "--wav", wav,
                              "--screenshot", "100:" + self.path("s.png")],
                             stderr=subprocess.PIPE, env=env(), cwd=self.dir)
        first = p.stderr.readline()
        p.stderr.close()
        self.assertEqual(p.wait(timeout=60), 0)
        # The fixture set is not the one the build translated, so the line that turns its routines
        # off may come before the banner.
        self.assertTrue(first.startswith(b"[quorvix] ashvale: ")
                        or first.startswith(b"warning: 108 of 108 recompiled routines turned off"), first)
        size = self.assert_true_header(wav)
        code, err, _ = self.run_quorvix("--frames", "120", "--wav", self.path("same.wav"))
        self.assertEqual(code, 0, err)
        self.assertEqual(os.path.getsize(self.path("same.wav")), 44 + size)
        self.assertEqual(os.path.getsize(self.path("s.png")), 215347)

    # --- full devices and disks ----------------------------------------------------------------

    def test_outputs_on_dev_full(self):
        cases = [
            (["--wav", "/dev/full"], "error: cannot write /dev/full: No space left on device\n"),
            (["--screenshot", "2:/dev/full"], "error: cannot write /dev/full: No space left on device\n"),
            (["--dump-misses", "/dev/full"], "error: cannot write /dev/full: not a regular file\n"),
            (["--dump-misses", "/proc/self/mem"], "error: cannot read /proc/self/mem: Input/output error\n"),
            (["--dump-misses", self.path("no/such/dir/m.txt")],
             "error: cannot write %s: No such file or directory\n" % self.path("no/such/dir/m.txt")),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                code, err, _ = self.run_quorvix("--frames", "5", *args)
                self.assertEqual(code, 1, err)
                self.assertEqual(err.count("error: "), 1, err)
                self.assertIn(line, err)
                self.assertTrue(REPORT.search(err), "the run went on to its end: " + err)
        self.assertFalse(os.path.exists(self.path("no")))

    def test_wav_that_cannot_be_opened_ends_the_run_at_its_start(self):
        os.mkdir(self.path("folder"))
        for path, reason in ((self.path("folder"), "Is a directory"),
                             (self.path("no/such/dir/a.wav"), "No such file or directory")):
            with self.subTest(path=path):
                code, err, _ = self.run_quorvix("--frames", "5", "--wav", path)
                self.assertEqual(code, 1, err)
                self.assertEqual(err.count("error"), 1, err)
                self.assertIn("error: cannot write %s: %s\n" % (path, reason), err)
                self.assertNotIn("recompiled entry points", err, "the run never began")
                self.assertIsNone(REPORT.search(err), err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "roms"])
        self.assertEqual(os.listdir(self.path("folder")), [])

    def test_full_disk_keeps_every_output_whole(self):
        # A 1 MB tmpfs holding a miss file of 20,478 entries: the WAV fills it, a later
        # screenshot and the merged miss file no longer fit. Each failure says so; the WAV keeps
        # its whole frames under a true header, no cut PNG or temporary file is left, and the
        # miss file keeps every old entry.
        if shutil.which("unshare") is None:
            self.skipTest("no unshare program to mount a private tmpfs with")
        probe = subprocess.run(["unshare", "--mount", "--map-root-user", "sh", "-c",
                                'mount -t tmpfs -o size=64k tmpfs "$1"', "sh", self.dir], capture_output=True,
                               text=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount a private tmpfs here: " + probe.stderr.strip())
        disk, kept = self.path("disk"), self.path("kept")
        os.mkdir(disk)
        os.mkdir(kept)
        old = ["%06X" % (0x400000 + 2 * i) for i in range(20478)]
        self.write_old_misses(self.path("old.txt"), old)
        script = ('mount -t tmpfs -o size=1m tmpfs "$1" && cp "$2" "$1/misses.txt" || exit 99\n'
                  'shift 3; "$@"; rc=$?\n'
                  'cp -a "$0"/. "$KEPT"/ && ls -A "$0" > "$KEPT.ls"; exit $rc\n')
        cmd = ["unshare", "--mount", "--map-root-user", "sh", "-c", script, disk, disk, self.path("old.txt"), "-",
               QUORVIX, "--rom-path", self.roms, "--headless", "--frames", "400", "--wav", disk + "/a.wav",
               "--screenshot", "350:" + disk + "/late.png", "--dump-misses", disk + "/misses.txt"]
        p = subprocess.run(cmd, capture_output=True, text=True, env=dict(env(), KEPT=kept), timeout=120)
        err = p.stderr
        self.assertEqual(p.returncode, 1, err)
        self.assertEqual(err.count("error: "), 3, err)
        full = "No space left on device"
        self.assertIn("error: cannot write %s/a.wav: %s\n" % (disk, full), err)
        self.assertIn("error: cannot write %s/late.png: %s\n" % (disk, full), err)
        self.assertIn("error: cannot write %s/misses.txt: %s\n" % (disk, full), err)
        self.assertTrue(REPORT.search(err), err)
        with open(self.path("kept.ls")) as f:
            self.assertEqual(sorted(f.read().split()), ["a.wav", "misses.txt"])
        size = self.assert_true_header(os.path.join(kept, "a.wav"))
        self.assertGreater(size, 3 * SECOND)
        self.assertLess(size // 4, 350 * 202752 // 216)
        with open(os.path.join(kept, "misses.txt")) as f:
            self.assertEqual(f.read().splitlines(), old)

    # --- a lost display ------------------------------------------------------------------------

    def start_windowed(self, display, tools, *args):
        """A run in a window on `display`, which it must find alone (no Wayland of our session),
        with the programs in `tools` first on its PATH."""
        e = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", PATH=tools + ":/usr/bin:/bin")
        for name in ("SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"):
            e.pop(name, None)
        return self.start(args, e)

    def window_of(self, display, pid):
        found = subprocess.run(["xdotool", "search", "--pid", str(pid)], capture_output=True, text=True,
                               env=dict(os.environ, DISPLAY=display)).stdout.split()
        self.assertTrue(found, "the window of the run is found")
        return found[-1]

    def test_lost_display_ends_the_run_through_its_shutdown(self):
        # The X server ends under a running window, another client kills our connection to it
        # (as xkill does) or destroys our window: one line names the display, and the run still
        # reports, merges the miss file, finishes the recording and leaves a WAV with a true header.
        if shutil.which("Xvfb") is None:
            self.skipTest("no Xvfb")
        broke = "the connection to the X server broke"
        ways = {"server ends": (broke, lambda server, display, pid: server.kill())}
        if shutil.which("xdotool"):
            ways["client killed"] = (broke, lambda server, display, pid: subprocess.run(
                ["xdotool", "windowkill", self.window_of(display, pid)], check=True,
                env=dict(os.environ, DISPLAY=display)))
            ways["window destroyed"] = ("X error Bad", lambda server, display, pid: subprocess.run(
                [sys.executable, "-c", DESTROY_WINDOW, self.window_of(display, pid)], check=True,
                env=dict(os.environ, DISPLAY=display)))
        # The stand-in ffmpeg writes the count of bytes it was sent as the "recording", and takes
        # its time to finish: the file is there at the end of the run only if the run waited.
        tools = stand_in_ffmpeg(self.dir,
                                'for a; do out=$a; done\nn=$(wc -c) && sleep 0.5 && echo "$n" > "${out#file:}"\n')
        for way, (reason, end) in ways.items():
            with self.subTest(way=way):
                wav, misses, recording = self.path(way + ".wav"), self.path(way + ".txt"), self.path(way + ".mp4")
                self.write_old_misses(misses)
                # The server picks a free display itself and tells its number through -displayfd.
                server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten",
                                           "tcp", "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                          text=True)
                try:
                    display = ":" + server.stdout.readline().strip()
                    p = self.start_windowed(display, tools, "--frames", "-1", "--wav", wav, "--dump-misses",
                                            misses, "--record", recording)
                    # Half-way between header updates: the header on disk is then behind.
                    self.wait_for_size(wav, 44 + 2 * SECOND + SECOND // 2, p)
                    end(server, display, p.pid)
                    code = p.wait(timeout=60)
                    recorded = os.path.exists(recording)
                finally:
                    if server.poll() is None:
                        server.kill()
                    server.wait()
                    server.stdout.close()
                err = self.stderr_of_started()
                self.assertEqual(code, 1, err)
                lost = LOST.search(err)
                self.assertTrue(lost, err)
                self.assertEqual(lost.group(1), display)
                self.assertTrue(lost.group(2).startswith(reason), lost.group(0))
                self.assertEqual(err.count("error: "), 1, err)
                self.assertLess(lost.start(), REPORT.search(err).start(), err)
                self.assert_merged_misses(misses, err)
                self.assertGreater(self.assert_true_header(wav), 2 * SECOND)
                self.assertTrue(recorded, "the run waited for ffmpeg to finish")
                with open(recording) as f:
                    sent = int(f.read())
                self.assertGreater(sent, 0)
                self.assertEqual(sent % FRAME_BYTES, 0)


if __name__ == "__main__":
    QUORVIX = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
