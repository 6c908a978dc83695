#!/usr/bin/env python3
"""The demo set translated by the build: 3,000 frames of its scripted scene under verification
agree with the interpreter, both for the first translation and for the program's own (made after
one round of the miss loop), and after that round at least 99% of the instructions the demo runs
are native.

The whole verification line is read: besides 0 mismatches, no cycle-count differences and no
cycle-delta lines. Native and interpreted counts differ only on a true Scc into a register, a
trapping CHK and a zero divide, and the demo's code has none of them: its only division is by
the constant 10, its only Scc writes memory, and it has no CHK."""
import os
import re
import subprocess
import sys
import unittest

FIRST = QUORVIX = ROMS = SCENE = None
VERIFY = re.compile(r"^\[verify\] (\d+) blocks checked, (\d+) mismatches(?:, (\d+) cycle-count differences)?$", re.M)
EXEC = re.compile(r"^\[exec\] native blocks \d+, native instructions (\d+), interpreted instructions (\d+) "
                  r"\(([\d.]+)% native\), (\d+) uncovered entry points$", re.M)


def run(binary, *args):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    p = subprocess.run([binary, "--rom-path", ROMS, "--headless", "--input", SCENE, *args], capture_output=True,
                       text=True, env=env, timeout=800)
    return p.returncode, p.stderr


class DemoNative(unittest.TestCase):
    def verified_share(self, binary):
        code, err = run(binary, "--frames", "3000", "--verify")
        self.assertEqual(code, 0, err[-3000:])
        lines = VERIFY.findall(err)
        self.assertEqual(len(lines), 1, err[-3000:])
        blocks, mismatches, differences = lines[0]
        self.assertGreater(int(blocks), 0)
        self.assertEqual(int(mismatches), 0, err[:6000])
        self.assertEqual(differences, "", "cycle-count differences: " + err[-3000:])
        self.assertEqual(re.findall(r"(?m)^\[verify\].*$", err), [VERIFY.search(err).group(0)], err[-3000:])
        self.assertNotIn("MISMATCH", err)
        m = EXEC.search(err)
        self.assertIsNotNone(m, err[-3000:])
        return float(m.group(3)), m.group(0)

    def test_one_miss_round_is_nearly_all_native(self):
        first, _ = self.verified_share(FIRST)
        share, line = self.verified_share(QUORVIX)
        self.assertGreaterEqual(share, 99.0, line)
        self.assertGreaterEqual(share, first)


if __name__ == "__main__":
    FIRST, QUORVIX, ROMS, SCENE = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main(verbosity=2)
