#!/usr/bin/env python3
"""A program ROM that differs from the one the build translated runs as the interpreter runs it.

Two changed copies of the demo set, each run headless with the calendar on a fixed date:
  zeroed   ash-prog1.bin zeroed from 0x400 on (the header stays, the cartridge's code is gone);
  patched  two functions zeroed, one in the first MB (hud_update) and one in the bank window
           (gem_move), so that only the routines over them change.
For each, the native run must:
  - say on one line how many of the build's routines it turned off, per region, and these must
    be exactly the routines whose source span (entry_table.cpp) holds a changed byte;
  - still run natively elsewhere (native blocks in the exit report);
  - draw the same screens as --interp, byte for byte, and differ from the unchanged set's;
  - send the same sound commands at the same frames as --interp and give the same audio, up to
    the shift that the interpreter's timing makes: the interpreter adds an instruction's cycles
    when its call returns, so a sound command it writes reaches the Z80 up to a line (768
    cycles) early, and the sound driver may take it a tick (8.64 ms) sooner; so each video
    frame's loudness must match --interp's at that frame or a neighbour, to 5%;
  - under --verify, report blocks checked and 0 mismatches, with the same screens.
The unchanged set says nothing of routines turned off.

  changed_rom.py --quorvix BIN --roms DIR --table FILE --elf FILE --nm PROGRAM --input FILE --work DIR

BIN is quorvix_fixed_clock; FILE (--table) the build's generated entry_table.cpp; --elf the
cartridge's linked ELF, whose symbols place the functions the patched copy zeroes.
"""
import argparse
import array
import math
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (the checker, ROM set copies, PNG reading)

FRAMES = 300
SHOTS = [60, 150, 240, 299]
FRAME_OUTPUT = 202752 / 3 / 72  # output frames per video frame
WARNING = re.compile(r'^warning: (\d+) of (\d+) recompiled routines turned off, their bytes in the loaded ROMs '
                     r'differ from the translated ones \(program ROM (\d+), bank window (\d+), system ROM (\d+)\); '
                     r'they run in the interpreter$')
EXEC = re.compile(r'^\[exec\] native blocks (\d+), native instructions (\d+), interpreted instructions (\d+) ')
VERIFY = re.compile(r'^\[verify\] (\d+) blocks checked, (\d+) mismatches$')


def sources(path):
    """[(pc, length)] of the generated routines."""
    with open(path) as f:
        text = f.read()
    return [(int(pc, 16), int(n, 16)) for pc, n in
            re.findall(r'\{routine_[0-9A-F]+, 0x([0-9A-F]+)u, 0x([0-9A-F]+)u, 0x[0-9A-F]+ull\}', text)]


def symbol(args, name):
    out = subprocess.run([args.nm, args.elf], stdout=subprocess.PIPE, text=True, check=True).stdout
    addresses = sorted(int(m.group(1), 16) for m in re.finditer(r'^([0-9a-f]{8}) [tT] \w+$', out, re.M))
    m = re.search(r'^([0-9a-f]{8}) [tT] %s$' % name, out, re.M)
    start = int(m.group(1), 16)
    return start, min(a for a in addresses if a > start)


def changed_addresses(args, copy):
    """68000 addresses whose byte differs between the demo set and a copy: ash-prog1.bin holds
    0x000000-0x0FFFFF and ash-prog2.bin the window's 0x200000-0x2FFFFF, each word low byte first."""
    changed = set()
    for name, base in (('ash-prog1.bin', 0), ('ash-prog2.bin', 0x200000)):
        with open(os.path.join(args.roms, name), 'rb') as f:
            old = f.read()
        with open(os.path.join(copy, name), 'rb') as f:
            new = f.read()
        changed.update(base + (i ^ 1) for i in range(len(old)) if old[i] != new[i])
    return changed


def expected_off(routines, changed):
    """(program ROM, bank window, system ROM) counts of the routines over a changed byte."""
    counts = [0, 0, 0]
    for pc, n in routines:
        if any(a in changed for a in range(pc, pc + n)):
            counts[0 if pc < 0x100000 else 1 if pc < 0x300000 else 2] += 1
    return counts


def run(args, roms, tag, extra=()):
    wav = os.path.join(args.work, tag + '.wav')
    shots = {f: os.path.join(args.work, '%s-%d.png' % (tag, f)) for f in SHOTS}
    for p in list(shots.values()) + [wav]:
        if os.path.exists(p):
            os.remove(p)
    cmd = [args.quorvix, '--rom-path', roms, '--headless', '--frames', str(FRAMES), '--input', args.input,
           '--wav', wav] + list(extra)
    for f, p in shots.items():
        cmd += ['--screenshot', '%d:%s' % (f, p)]
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', TZ='UTC', VT_AUDIO_TRACE='1',
               ASAN_OPTIONS='detect_leaks=0')
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600, env=env)
    pictures = {f: open(p, 'rb').read() if os.path.exists(p) else None for f, p in shots.items()}
    samples = array.array('h')
    if os.path.exists(wav):
        with open(wav, 'rb') as f:
            samples.frombytes(f.read()[44:])
        if sys.byteorder != 'little':
            samples.byteswap()
    mono = [samples[i] + samples[i + 1] for i in range(0, len(samples) - 1, 2)]
    commands = re.findall(r'^\[audio\] cmd [0-9A-F]{2} frame \d+', done.stderr, re.M)
    return done, pictures, mono, commands


def loudness(mono):
    """RMS of each video frame's stretch of output frames."""
    out = []
    for f in range(int(len(mono) / FRAME_OUTPUT)):
        a, b = int(f * FRAME_OUTPUT), int((f + 1) * FRAME_OUTPUT)
        out.append(math.sqrt(sum(v * v for v in mono[a:b]) / (b - a)))
    return out


def same_audio_up_to_shift(a, b):
    """The first video frame whose loudness in a matches b's at none of that frame and its two
    neighbours to 5% (and 2 units over silence), or None."""
    if abs(len(a) - len(b)) > 939 or not a:
        return 'lengths %d and %d' % (len(a), len(b))
    la, lb = loudness(a), loudness(b)
    n = min(len(la), len(lb))
    for f in range(n):
        off = min(abs(la[f] - lb[g]) for g in range(max(0, f - 1), min(n, f + 2)))
        if off > la[f] * 0.05 + 2:
            return 'frame %d: loudness %.0f, --interp %.0f' % (f, la[f], lb[f])
    return None


def main():
    ap = argparse.ArgumentParser()
    for name in ('quorvix', 'roms', 'table', 'elf', 'nm', 'input', 'work'):
        ap.add_argument('--' + name, required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    ck = e2e.Checker()
    routines = sources(args.table)
    ck.check(len(routines) > 50, 'the build lists its routines with their sources (%d)' % len(routines))

    plain, plain_pictures, _, _ = run(args, args.roms, 'unchanged')
    ck.check(plain.returncode == 0, 'the unchanged set runs (exit %d)' % plain.returncode)
    ck.check('turned off' not in plain.stderr, 'the unchanged set turns no routine off')

    with open(os.path.join(args.roms, 'ash-prog1.bin'), 'rb') as f:
        prog1 = f.read()
    hud, hud_end = symbol(args, 'hud_update')
    gem, gem_end = symbol(args, 'gem_move')
    variants = {
        'zeroed': {'ash-prog1.bin': [(0x400, bytes(len(prog1) - 0x400))]},
        'patched': {'ash-prog1.bin': [(hud, bytes(hud_end - hud))],
                    'ash-prog2.bin': [(gem - 0x200000, bytes(gem_end - gem))]},
    }
    for name, patches in variants.items():
        copy = e2e.variant(args, name, patches)
        want = expected_off(routines, changed_addresses(args, copy))
        ck.check(sum(want) > 0, '%s: the change touches routines (%s)' % (name, want))
        if name == 'patched':
            ck.check(want[0] > 0 and want[1] > 0 and sum(want) < len(routines) // 4,
                     'patched: some routines of the first MB and of the window, no more (%s)' % want)

        done, pictures, audio, commands = run(args, copy, name)
        ck.check(done.returncode == 0, '%s: native run exits with 0 (got %d)' % (name, done.returncode))
        lines = [WARNING.match(l) for l in done.stderr.splitlines()]
        lines = [m for m in lines if m]
        figures = [int(g) for g in lines[0].groups()] if len(lines) == 1 else None
        ck.check(figures == [sum(want), len(routines)] + want,
                 '%s: one line says %d of %d routines are off, %s by region (%s)' %
                 (name, sum(want), len(routines), want, figures))
        report = [EXEC.match(l) for l in done.stderr.splitlines()]
        report = [m for m in report if m]
        ck.check(len(report) == 1 and int(report[0].group(1)) > 0 and int(report[0].group(3)) > 0,
                 '%s: the run is native where the bytes match and interpreted elsewhere' % name)

        interp, interp_pictures, interp_audio, interp_commands = run(args, copy, name + '-interp', ['--interp'])
        ck.check(interp.returncode == 0, '%s: --interp run exits with 0' % name)
        for f in SHOTS:
            ck.check(pictures[f] is not None and pictures[f] == interp_pictures[f],
                     '%s: frame %d as --interp draws it' % (name, f))
        ck.check(any(pictures[f] != plain_pictures[f] for f in SHOTS), '%s: the change shows on screen' % name)
        ck.check(len(commands) > 0 and commands == interp_commands,
                 '%s: the same %d sound commands at the same frames as --interp' % (name, len(commands)))
        fault = same_audio_up_to_shift(audio, interp_audio)
        ck.check(fault is None, '%s: the audio is --interp\'s up to its timing shift (%s)' % (name, fault))

        verify, verify_pictures, _, _ = run(args, copy, name + '-verify', ['--verify'])
        totals = [VERIFY.match(l) for l in verify.stderr.splitlines()]
        totals = [m for m in totals if m]
        ck.check(verify.returncode == 0 and len(totals) == 1 and int(totals[0].group(1)) > 0 and
                 totals[0].group(2) == '0', '%s: --verify checks blocks and finds 0 mismatches (%s)' %
                 (name, totals[0].group(0) if totals else verify.stderr[-500:]))
        ck.check(all(verify_pictures[f] == interp_pictures[f] for f in SHOTS),
                 '%s: --verify draws the same frames' % name)

    if ck.failures:
        print('%d check(s) failed' % len(ck.failures))
        return 1
    print('all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
