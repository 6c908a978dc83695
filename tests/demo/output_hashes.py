#!/usr/bin/env python3
"""The demo scene's outputs, byte for byte.

Runs the scene (scene.input) headless with a fixed calendar date, writing screenshots at
frames that show every part of the demo and the WAV of the whole run, and compares the
SHA-256 of each file with expected_outputs.txt. Any change to what the renderer draws or
the sound side produces, down to one pixel or one sample, changes a hash; a change that is
meant to change the output is followed by refresh_outputs.sh.

  output_hashes.py --quorvix BIN --roms DIR --input FILE --expected FILE --work DIR [--refresh]

BIN is quorvix_fixed_clock (quorvix with the calendar held on one date).
"""
import argparse
import hashlib
import os
import re
import subprocess
import sys

FRAMES = 1800
SHOTS = [('boot', 60), ('game', 120), ('jump', 178), ('night', 215), ('test', 300),
         ('back', 360), ('watchdog', 405), ('reboot', 440), ('again', 610), ('last', 1799)]


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--quorvix', required=True)
    ap.add_argument('--roms', required=True)
    ap.add_argument('--input', required=True)
    ap.add_argument('--expected', required=True)
    ap.add_argument('--work', required=True)
    ap.add_argument('--refresh', action='store_true')
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)

    paths = {name: os.path.join(args.work, '%s.png' % name) for name, _ in SHOTS}
    paths['wav'] = os.path.join(args.work, 'scene.wav')
    for p in paths.values():
        if os.path.exists(p):
            os.remove(p)
    cmd = [args.quorvix, '--rom-path', args.roms, '--headless', '--frames', str(FRAMES),
           '--input', args.input, '--wav', paths['wav']]
    for name, frame in SHOTS:
        cmd += ['--screenshot', '%d:%s' % (frame, paths[name])]
    env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy', TZ='UTC')
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=600, env=env)

    failures = []

    def check(ok, what):
        print('%s: %s' % ('ok' if ok else 'FAILED', what))
        if not ok:
            failures.append(what)

    lines = done.stderr.splitlines()
    check(done.returncode == 0, 'the run exits with 0 (got %d)' % done.returncode)
    for name, frame in SHOTS:
        check('[quorvix] frame %d -> %s' % (frame, paths[name]) in lines,
              'frame %d is reported written' % frame)
    # The exit report is the run's last word: the frame loop ran to its end.
    check(any(re.match(r'^\[exec\] native blocks \d+', l) for l in lines), 'the exit report is printed')
    # 1800 frames of 202,752 cycles make 1,800 x 202,752 / 3 / 72 = 1,689,600 stereo frames,
    # less what the watchdog reset drops from the sample ring (under one frame's 939).
    stereo_frames = -1
    if os.path.exists(paths['wav']):
        with open(paths['wav'], 'rb') as f:
            header = f.read(44)
        size = os.path.getsize(paths['wav'])
        if header[:4] == b'RIFF' and header[36:40] == b'data' and \
                int.from_bytes(header[40:44], 'little') == size - 44:
            stereo_frames = (size - 44) // 4
    check(1689600 - 939 <= stereo_frames <= 1689600,
          'the WAV holds the whole run (%d stereo frames)' % stereo_frames)

    hashes = {name: sha256(p) for name, p in paths.items() if os.path.exists(p)}
    order = [name for name, _ in SHOTS] + ['wav']
    if args.refresh:
        if failures:
            print('not refreshed: the run itself failed')
            return 1
        with open(args.expected, 'w') as f:
            f.write('# SHA-256 of the demo scene\'s outputs (tests/demo/output_hashes.py): the screenshots\n')
            f.write('# and the WAV of a %d-frame run with the calendar on a fixed date.\n' % FRAMES)
            f.write('# Rewritten by tests/demo/refresh_outputs.sh.\n')
            for name in order:
                f.write('%-9s %s\n' % (name, hashes[name]))
        print('expected hashes rewritten: %s' % args.expected)
        return 0

    expected = {}
    with open(args.expected) as f:
        for line in f:
            parts = line.split()
            if parts and not parts[0].startswith('#'):
                expected[parts[0]] = parts[1]
    check(sorted(expected) == sorted(order), 'the expected file lists every output')
    for name in order:
        what = 'the WAV' if name == 'wav' else 'frame %d (%s)' % (dict(SHOTS)[name], name)
        check(name in hashes and hashes[name] == expected.get(name), '%s is byte for byte as expected' % what)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
