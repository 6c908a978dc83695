#!/usr/bin/env python3
"""Runs a recompiled build on its ROM set under verification and checks that every native block
agreed with the interpreter, and that the run was native rather than interpreted.

With --report SOURCE the program is the instruction corpus assembled from SOURCE: it shows a
report on the fix layer when its last section has run, and the test reads that report from a
screenshot (end marker, sections run, shift-table failures) and checks every figure of the
verification line against the corpus's own tallies of the instructions whose cycle counts
native code and interpreter are documented to differ on."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
import e2e  # noqa: E402  the demo's screenshot and font readers

BINARY = None
ROMS = None
SECOND = None  # the same ROM set translated again with the first build's miss file
REPORT = None  # the corpus source, whose program shows a report
VERIFY = re.compile(r"^\[verify\] (\d+) blocks checked, (\d+) mismatches(?:, (\d+) cycle-count differences)?$", re.M)
DELTA = re.compile(r"^\[verify\] cycle delta in block at \$([0-9A-F]{6}): native (\d+) interp (\d+)$", re.M)
# interpreter minus native, per kind
DOCUMENTED_DELTAS = {"true Scc into a register": 2, "zero divide": 4, "trapping CHK": 6}
EXEC = re.compile(r"^\[exec\] native blocks \d+, native instructions (\d+), interpreted instructions (\d+) "
                  r"\(([\d.]+)% native\), (\d+) uncovered entry points$", re.M)


def run(*args, binary=None):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    p = subprocess.run([binary or BINARY, "--rom-path", ROMS, "--headless", *args], capture_output=True, text=True,
                       env=env, timeout=600)
    return p.returncode, p.stderr


def verify_line(case, err):
    """(blocks, mismatches, cycle-count differences) of the one verification totals line."""
    lines = VERIFY.findall(err)
    case.assertEqual(len(lines), 1, err[-3000:])
    blocks, mismatches, differences = lines[0]
    # no stray text: every [verify] line is the totals line or a cycle-delta line
    for line in re.findall(r"^\[verify\].*$", err, re.M):
        case.assertTrue(VERIFY.match(line) or DELTA.match(line), line)
    return int(blocks), int(mismatches), int(differences or 0)


def read_report(path):
    """The corpus's report: {label: value} and whether the end marker is shown."""
    _, _, rows = e2e.read_png(path)
    font = e2e.load_font(os.path.join(ROMS, "vt-fix.bin"))
    text = [e2e.read_text(rows, font, 2, row, 20).replace("?", " ") for row in range(4, 11)]
    values = {}
    for line in text[1:]:
        m = re.fullmatch(r"([A-Z ]+?) +([0-9A-F]{8})", line.strip())
        if m:
            values[m.group(1)] = int(m.group(2), 16)
    return text[0].strip() == "CORPUS END", values, text


class Native(unittest.TestCase):
    def test_every_block_agrees_with_the_interpreter(self):
        code, err = run("--frames", "60", "--verify")
        self.assertEqual(code, 0, err[-3000:])
        blocks, mismatches, differences = verify_line(self, err)
        self.assertGreater(blocks, 1000)
        self.assertEqual(mismatches, 0, err[:6000])
        self.assertNotIn("MISMATCH", err)
        if not REPORT:
            # nothing here whose cycle count differs by design
            self.assertEqual(differences, 0, err[-3000:])
            self.assertEqual(DELTA.findall(err), [])

    def test_corpus_runs_every_section_with_only_the_documented_deltas(self):
        if not REPORT:
            self.skipTest("not the instruction corpus")
        with open(REPORT) as f:
            source = f.read()
        sections = len(re.findall(r"^\s+section\s+\w+\s*$", source, re.M))
        shift_cases = len(re.findall(r"^\s+shcase\s", source, re.M))
        self.assertGreater(sections, 5)
        with tempfile.TemporaryDirectory() as d:
            shot = os.path.join(d, "report.png")
            code, err = run("--frames", "60", "--verify", "--screenshot", "59:" + shot)
            self.assertEqual(code, 0, err[-3000:])
            ended, tally, text = read_report(shot)
        self.assertTrue(ended, text)
        self.assertEqual(tally.get("SECTIONS"), sections, text)
        self.assertEqual(tally.get("SHIFT CASES"), shift_cases, text)
        self.assertEqual(tally.get("SHIFT FAILS"), 0, text)
        kinds = {"zero divide": tally.get("ZERO DIVIDE"), "trapping CHK": tally.get("CHK TRAP"),
                 "true Scc into a register": tally.get("SCC TRUE")}
        for kind, n in kinds.items():
            self.assertIsNotNone(n, text)
            self.assertGreater(n, 0, kind)

        blocks, mismatches, differences = verify_line(self, err)
        self.assertEqual(mismatches, 0, err[:6000])
        self.assertNotIn("MISMATCH", err)
        # Every instruction ran natively, so every one was verified.
        run_line = EXEC.search(err)
        self.assertIsNotNone(run_line, err[-3000:])
        self.assertEqual((int(run_line.group(2)), int(run_line.group(4))), (0, 0), run_line.group(0))
        # Each of these instructions ends its block or runs in a block of its own, so every one
        # is one block whose cycle count differs, and no other block differs.
        self.assertEqual(differences, sum(kinds.values()), "%s\n%s" % (kinds, err[-3000:]))
        # The first section runs one of each kind in this order; only five lines are printed.
        deltas = [int(i) - int(n) for _, n, i in DELTA.findall(err)]
        self.assertEqual(len(deltas), min(5, differences), err[-3000:])
        order = ["true Scc into a register", "zero divide", "trapping CHK"]
        self.assertEqual(deltas[:3], [DOCUMENTED_DELTAS[k] for k in order], err[-3000:])
        for delta in deltas:
            self.assertIn(delta, DOCUMENTED_DELTAS.values(), err[-3000:])

    def test_runs_natively(self):
        code, err = run("--frames", "30")
        self.assertEqual(code, 0, err[-3000:])
        banner = re.search(r"^\[quorvix\] ashvale: (\d+) recompiled entry points$", err, re.M)
        self.assertIsNotNone(banner, err)
        self.assertGreater(int(banner.group(1)), 0)

    def test_miss_file_lists_interpreted_entries(self):
        with tempfile.TemporaryDirectory() as d:
            misses = os.path.join(d, "misses.txt")
            code, err = run("--frames", "10", "--dump-misses", misses)
            self.assertEqual(code, 0, err[-3000:])
            with open(misses) as f:
                lines = f.read().split()
            for line in lines:
                self.assertRegex(line, r"^[0-9A-F]{6,}$")
            self.assertEqual(lines, sorted(set(lines), key=lambda x: int(x, 16)))


    def test_a_miss_loop_round_covers_more(self):
        if not SECOND:
            self.skipTest("no second translation for this ROM set")
        _, first = run("--frames", "30")
        code, second = run("--frames", "30", "--verify", binary=SECOND)
        self.assertEqual(code, 0, second[-3000:])
        self.assertEqual(verify_line(self, second)[1:], (0, 0), second[-3000:])
        a, b = EXEC.search(first), EXEC.search(second)
        self.assertIsNotNone(a, first)
        self.assertIsNotNone(b, second)
        self.assertLess(int(b.group(4)), int(a.group(4)))
        self.assertGreater(float(b.group(3)), float(a.group(3)))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    ROMS = os.path.abspath(sys.argv.pop(1))
    while len(sys.argv) > 2 and sys.argv[1] in ("--second", "--report"):
        if sys.argv[1] == "--second":
            SECOND = os.path.abspath(sys.argv[2])
        else:
            REPORT = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    unittest.main(verbosity=2)
