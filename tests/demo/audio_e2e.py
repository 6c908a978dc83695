#!/usr/bin/env python3
"""End-to-end checks of the demo's sound, from the 68000's commands to the WAV file and the
SDL device.

  audio_e2e.py PART --quorvix BIN --roms DIR --work DIR

PART is one of:
  music    headless run with --wav: the boot screen's sound answer, the driver's replies,
           the song's notes measured at their ticks (FM, then SSG), the balance of the
           solo bars, the rhythm samples at their hits, the delta-T phrase (which crosses
           from ash-pcm1 into ash-pcm2) and its end, the loop; the same audio under
           --verify, which finds no mismatch.
  effects  runs that differ from a plain run only by one scripted input: each effect starts
           at the frame of its command and sounds as designed; music off falls silent.
  sdl      a run in a window under Xvfb with SDL's disk audio driver: the device plays the
           audio the WAV holds, frame for frame and in order, all of it but what the program
           trimmed (each jump matched by a stall in the trace) and what was still queued at
           the end; silence added while the queue ran dry (a loaded machine) is allowed.

The song's timing: one tick of the driver is timer B's period, (256 - 0xE2) x 1152 sound
clocks of 4 MHz (8.64 ms); a bar is 224 ticks. Bar 1: FM lead C5 E5 G5 C6, bar 2: SSG tone
A4 D5 F5 A5 (one note a beat, 44 ticks long), bar 3: rhythm samples, bar 4: the delta-T
phrase, bars 5-6: everything, then back to bar 5. Plain Python throughout: a Goertzel
filter measures single frequencies.
"""
import argparse
import array
import math
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (picture reading and the checker)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'demo', 'tools'))
import adpcm  # noqa: E402  (our decoder of the sample data)

RATE = 4000000 / 72                 # output frames a second of emulated time
FRAME = 202752 / 3 / 72             # output frames per video frame
TICK = 34560 / 72                   # output frames per driver tick
BAR = 224 * TICK
BEAT = 56 * TICK


# ------------------------------------------------------------------ runs and files

def run(args, tag, frames, extra=(), inputs=None, env=None):
    """Runs quorvix headless with --wav and the audio trace; returns (result, samples)."""
    wav = os.path.join(args.work, tag + '.wav')
    cmd = [args.quorvix, '--rom-path', args.roms, '--headless', '--frames', str(frames),
           '--wav', wav] + list(extra)
    if inputs:
        path = os.path.join(args.work, tag + '.input')
        with open(path, 'w') as f:
            f.write(inputs)
        cmd += ['--input', path]
    e = dict(os.environ, VT_AUDIO_TRACE='1', ASAN_OPTIONS='detect_leaks=0')
    e.update(env or {})
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=300, env=e)
    return done, read_wav(wav) if os.path.exists(wav) else []


def read_wav(path):
    """Mono (left + right) / 2 of a 16-bit stereo WAV file, as a list of floats."""
    return mono(wav_data(path))


def wav_data(path):
    """The bytes of a WAV file's data chunk."""
    with open(path, 'rb') as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], 'little')
        if kind == b'data':
            return data[pos + 8:pos + 8 + size]
        pos += 8 + size
    return b''


def mono(raw):
    a = array.array('h')
    a.frombytes(raw[:len(raw) // 4 * 4])
    if sys.byteorder != 'little':
        a.byteswap()
    return [(a[i] + a[i + 1]) * 0.5 for i in range(0, len(a), 2)]


def commands(stderr):
    """[(command, frame)] from the audio trace."""
    return [(int(m.group(1), 16), int(m.group(2)))
            for m in re.finditer(r'^\[audio\] cmd ([0-9A-F]{2}) frame (\d+)', stderr, re.M)]


def banks(stderr):
    """The set of bank offsets each window showed at the trace's status lines, windows
    0xF000, 0xE000, 0xC000, 0x8000 in that order."""
    seen = [set(), set(), set(), set()]
    for m in re.finditer(r'^\[audio\] f=\d+ .*banks=(\w+)/(\w+)/(\w+)/(\w+)', stderr, re.M):
        for w in range(4):
            seen[w].add(int(m.group(w + 1), 16))
    return seen


def replies(stderr):
    """{frame: reply} from the trace's status lines (every 60 frames)."""
    return {int(m.group(1)): int(m.group(2), 16)
            for m in re.finditer(r'^\[audio\] f=(\d+) .* rpy=([0-9A-F]{2})', stderr, re.M)}


# ------------------------------------------------------------------ measuring

def rms(x, a, b):
    a, b = max(0, int(a)), min(len(x), int(b))
    if b <= a:
        return 0.0
    return math.sqrt(sum(v * v for v in x[a:b]) / (b - a))


def goertzel(seg, freq, rate):
    """Power of one frequency in a Hann-windowed segment."""
    n = len(seg)
    w = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for i, v in enumerate(seg):
        s0 = v * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) + w * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - w * s1 * s2


def decimate(x, a, b, k=4):
    """Samples a..b averaged in groups of k (a gentle low-pass), with their rate."""
    a, b = int(a), int(b)
    return [sum(x[i:i + k]) / k for i in range(a, b - k + 1, k)], RATE / k


def pitch(x, a, b, expected):
    """(cents off `expected` of the strongest frequency within a semitone of it, in 10-cent
    steps; power there over the power a whole tone away on either side)."""
    seg, rate = decimate(x, a, b)
    mean = sum(seg) / len(seg)
    seg = [v - mean for v in seg]
    scan = {c: goertzel(seg, expected * 2 ** (c / 1200), rate) for c in range(-100, 101, 10)}
    best = max(scan, key=scan.get)
    side = max(goertzel(seg, expected * 2 ** (c / 1200), rate) for c in (-200, 200))
    return best, scan[best] / max(side, 1e-9)


def octave_margin(x, a, b, freq):
    """Power at freq over the larger of the powers an octave below and above: a note played an
    octave off can still have its strongest component within a semitone of freq."""
    seg, rate = decimate(x, a, b)
    mean = sum(seg) / len(seg)
    seg = [v - mean for v in seg]
    off = max(goertzel(seg, freq / 2, rate), goertzel(seg, freq * 2, rate))
    return goertzel(seg, freq, rate) / max(off, 1e-9)


def dominant(x, a, b, freqs):
    seg, rate = decimate(x, a, b)
    return max(freqs, key=lambda f: goertzel(seg, f, rate))


def onset(x, start, level=200):
    for i in range(int(start), len(x)):
        if abs(x[i]) > level:
            return i
    return None


def envelope(x, block):
    return [rms(x, i, i + block) for i in range(0, len(x) - block + 1, block)]


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    num = sum((p - ma) * (q - mb) for p, q in zip(a, b))
    den = math.sqrt(sum((p - ma) ** 2 for p in a) * sum((q - mb) ** 2 for q in b))
    return num / den if den else 0.0


def song_start(ck, x, trace):
    """The first sound after the boot's silence, checked against the frame of command 0x01."""
    music = [f for c, f in commands(trace) if c == 0x01]
    ck.check(len(music) == 1, 'the cartridge sends music command 0x01 once (%s)' % music)
    t0 = onset(x, 0)
    if not music or t0 is None:
        return None
    lo, hi = music[0] * FRAME, (music[0] + 1) * FRAME + TICK
    ck.check(lo <= t0 <= hi, 'the music starts within a tick of its command (frame %d, '
             'sound at frame %.2f)' % (music[0], t0 / FRAME))
    ck.check(rms(x, 0, music[0] * FRAME) == 0.0, 'nothing sounds before the music command')
    return t0


# ------------------------------------------------------------------ parts

FM_NOTES = [('C5', 523.25), ('E5', 659.26), ('G5', 783.99), ('C6', 1046.50)]
SSG_NOTES = [('A4', 440.00), ('D5', 587.33), ('F5', 698.46), ('A5', 880.00)]
# Bar 3: (tick, sample) of the rhythm hits.
HITS = [(0, 'kick'), (28, 'hat'), (56, 'snare'), (84, 'hat'), (112, 'kick'), (140, 'kick'),
        (168, 'snare'), (196, 'hat')]


def sample_directory(roms):
    """{number: (start byte, end byte, delta-N)} from the head of ash-pcm1.bin."""
    with open(os.path.join(roms, 'ash-pcm1.bin'), 'rb') as f:
        head = f.read(256)
    count = int.from_bytes(head[4:6], 'big')
    out = {}
    for i in range(count):
        e = head[6 + 8 * i:14 + 8 * i]
        out[i] = (int.from_bytes(e[0:2], 'big') << 8, (int.from_bytes(e[2:4], 'big') << 8) | 255,
                  int.from_bytes(e[6:8], 'big'))
    return out


def part_music(args, ck):
    frames = 1000
    shot = os.path.join(args.work, 'music-boot.png')
    done, x = run(args, 'music', frames, ['--screenshot', '60:' + shot])
    ck.check(done.returncode == 0 and len(x) >= int(frames * FRAME) - 1,
             'headless run with --wav writes %d frames of audio (got %d)' % (frames, len(x)))
    if done.returncode != 0 or not x:
        sys.stderr.write(done.stderr[-3000:])
        return

    font = e2e.load_font(os.path.join(args.roms, 'vt-fix.bin'))
    boot = e2e.read_text(e2e.read_png(shot)[2], font, 18, 13, 2) if os.path.exists(shot) else ''
    ck.check(boot == 'OK', 'the boot screen reports the sound CPU\'s answer ("%s")' % boot)

    rp = replies(done.stderr)
    ck.check(rp.get(60) == 0x1E, 'the system driver answered the boot ping 0xE1 with 0x1E')
    ck.check(rp.get(120) == 0x41, 'the cartridge driver replied 0x41 to music command 0x01')

    # The song's data lies above 64 KB: the 16 KB window (moved by IN A,(n)) shows the song's
    # two pages in turn, the 8 KB and 4 KB windows (moved by IN r,(C)) the patches and the
    # sample directory.
    seen = banks(done.stderr)
    ck.check({0x10000, 0x14000} <= seen[3] and 0x18000 in seen[2] and 0x1A000 in seen[1],
             'the driver reads through its banked windows (%s)' %
             ' / '.join(','.join('%05X' % b for b in sorted(w)) for w in seen))

    t0 = song_start(ck, x, done.stderr)
    if t0 is None:
        return
    ck.check(max(abs(v) for v in x) < 32767, 'the mix never clips')

    # The balance of the solo bars 1-4, in dB against the FM lead's bar: the SSG tone with
    # the lead, the drums and the phrase a little under it, neither lost nor on top.
    solo = [rms(x, t0 + b * BAR, t0 + (b + 1) * BAR) for b in range(4)]
    rel = [20 * math.log10(max(v, 1e-9) / max(solo[0], 1e-9)) for v in solo]
    ck.check(solo[0] > 0 and abs(rel[1]) <= 3 and -8 <= rel[2] <= -1.5 and -8 <= rel[3] <= 0,
             'the mix: FM lead bar at %.1f dBFS; SSG %+.1f dB, rhythm %+.1f dB, phrase %+.1f dB '
             'against it' % (20 * math.log10(max(solo[0], 1e-9) / 32768), rel[1], rel[2], rel[3]))

    # Bars 1 and 2: each note alone, measured from 5 to 40 ticks into it.
    for bar, notes, what in ((0, FM_NOTES, 'FM'), (1, SSG_NOTES, 'SSG')):
        for i, (name, freq) in enumerate(notes):
            a = t0 + bar * BAR + i * BEAT
            cents, ratio = pitch(x, a + 5 * TICK, a + 40 * TICK, freq)
            octave = octave_margin(x, a + 5 * TICK, a + 40 * TICK, freq)
            ck.check(abs(cents) <= 20 and ratio > 20 and octave > 5,
                     '%s %s: %.1f Hz measured %+d cents off, %.0fx a tone away, %.0fx an '
                     'octave away' % (what, name, freq, cents, ratio, octave))
        # Between notes only the release tail: the next note's onset is where the tick says.
        a = t0 + bar * BAR + BEAT
        ck.check(rms(x, a + 0.1 * TICK, a + 3 * TICK) > 2 * rms(x, a - 4 * TICK, a - TICK),
                 '%s: the second note starts on its tick' % what)

    # Bar 3: rhythm samples alone; each hit is louder than the moment before it.
    # (The hats are told from the kick's tail by their high frequencies.)
    start = t0 + 2 * BAR
    hp = [0.0] + [x[i] - x[i - 1] for i in range(1, len(x))]
    late = []
    for tick, name in HITS:
        a = start + tick * TICK
        y = hp if name == 'hat' else x
        if rms(y, a, a + 0.02 * RATE) < 2 * rms(y, a - 0.02 * RATE, a) + 50:
            late.append((tick, name))
    ck.check(not late and rms(x, start, start + BAR) > 300,
             'ADPCM-A: the rhythm bar is audible (rms %.0f) with each hit on its tick%s' %
             (rms(x, start, start + BAR), ' (missing %s)' % late if late else ''))

    # Bar 4: the delta-T phrase, which runs from ash-pcm1 into ash-pcm2, then silence.
    start = t0 + 3 * BAR
    first, last, delta_n = sample_directory(args.roms)[5]
    nibble_rate = RATE * delta_n / 65536
    length = (last - first + 1) * 2 / nibble_rate * RATE
    cross = (0x80000 - first) * 2 / nibble_rate * RATE
    ck.check(first < 0x80000 <= last, 'the phrase crosses from ash-pcm1 into ash-pcm2')
    whole = rms(x, start + 0.02 * RATE, start + length)
    second = rms(x, start + cross, start + length)
    after = rms(x, start + length + 0.05 * RATE, t0 + 4 * BAR - 0.01 * RATE)
    ck.check(whole > 400 and second > 200 and after < 30,
             'ADPCM-B: the phrase is audible (rms %.0f; %.0f after the join of the files) and '
             'stops at its end (%.1f after)' % (whole, second, after))
    # What sounds after the join is what ash-pcm2.bin holds: its envelope follows the phrase
    # decoded from the ROM files (10 ms blocks).
    space = b''
    for name in ('ash-pcm1.bin', 'ash-pcm2.bin'):
        with open(os.path.join(args.roms, name), 'rb') as f:
            space += f.read()
    ref = adpcm.decode_b(space[first:last + 1])
    k = int(cross / RATE * 100) + 1
    ours = envelope(x[int(start):int(start + length)], int(RATE / 100))[k:]
    theirs = envelope(ref, int(nibble_rate / 100))[k:]
    c = correlation(ours, theirs)
    ck.check(c > 0.9, 'ADPCM-B: after the join the phrase follows the ROM data (envelopes '
             'correlate %.3f)' % c)

    # Bars 5-6 play everything and loop: the second pass has the first one's envelope.
    first_pass = envelope(x[int(t0 + 4 * BAR):int(t0 + 6 * BAR)], int(TICK))
    second_pass = envelope(x[int(t0 + 6 * BAR):int(t0 + 8 * BAR)], int(TICK))
    c = correlation(first_pass, second_pass)
    ck.check(len(second_pass) > 0.6 * len(first_pass) and c > 0.9 and
             rms(x, t0 + 4 * BAR, t0 + 6 * BAR) > 2000,
             'bars 5-6 sound with all parts and repeat after the loop (envelopes correlate %.3f)' % c)

    # The same run under --verify: every native block matches and the audio is the same.
    done_v, xv = run(args, 'verify', frames, ['--verify'])
    ck.check(bool(re.search(r'^\[verify\] [1-9]\d* blocks checked, 0 mismatches$',
                            done_v.stderr, re.M)), '--verify finds no mismatch')
    ck.check(xv == x, '--verify writes the same audio as the plain run')


def part_effects(args, ck):
    """Each effect in a run of its own, compared with a plain run of the same length."""
    cases = [
        # (input, command, what, check of the difference)
        ('150 b\n', 0x11, 'day/night: the tone sweep on a rhythm channel', 'sweep'),
        ('300 a\n', 0x10, 'jump: SSG B from E6', 1315.8),
        ('420 test\n', 0x12, 'test mode: FM blip A5', 880.0),
    ]
    frames = 640
    base_done, base = run(args, 'plain', frames)
    ck.check(base_done.returncode == 0 and base, 'plain run for comparison')
    if not base:
        return
    for inputs, cmd, what, signature in cases:
        tag = 'fx%02x' % cmd
        shot = os.path.join(args.work, tag + '.png')
        done, x = run(args, tag, frames, ['--screenshot', '460:' + shot], inputs=inputs)
        sent = [f for c, f in commands(done.stderr) if c == cmd]
        if done.returncode != 0 or not sent or len(x) != len(base):
            ck.check(False, '%s: run with its input sends command 0x%02X' % (what, cmd))
            continue
        diff = [p - q for p, q in zip(x, base)]
        first = next((i for i, v in enumerate(diff) if v), None)
        lo, hi = sent[0] * FRAME, (sent[0] + 1) * FRAME + 1.2 * TICK
        ok = first is not None and lo <= first <= hi
        ck.check(ok, '%s: the audio changes at the command\'s frame %d (first change at frame '
                 '%s)' % (what, sent[0], '%.2f' % (first / FRAME) if first else '-'))
        if not ok:
            continue
        if signature == 'sweep':
            cands = [200 * 2 ** (k / 4) for k in range(14)]
            low = dominant(diff, first + 0.02 * RATE, first + 0.1 * RATE, cands)
            high = dominant(diff, first + 0.45 * RATE, first + 0.55 * RATE, cands)
            ck.check(low < 400 and high > 1200,
                     '%s: rises from %.0f Hz to %.0f Hz' % (what, low, high))
        else:
            cents, ratio = pitch(diff, first + 0.002 * RATE, first + 0.03 * RATE, signature)
            ck.check(abs(cents) <= 30 and ratio > 10, '%s: %.1f Hz %+d cents, %.0fx' %
                     (what, signature, cents, ratio))
        ck.check(0x1C000 in banks(done.stderr)[0],
                 '%s: the effect streams come through the 2 KB window' % what)
        rp = replies(done.stderr)
        later = [rp[f] for f in sorted(rp) if f > sent[0]]
        if cmd != 0x12:
            ck.check(later[:1] == [0x40 | cmd], '%s: the driver replied 0x%02X' % (what, 0x40 | cmd))
        else:
            # Test mode shows the reply it found before pinging the driver (which replies last).
            font = e2e.load_font(os.path.join(args.roms, 'ash-fix.bin'))
            seen = e2e.read_text(e2e.read_png(shot)[2], font, 20, 11, 8) \
                if os.path.exists(shot) else ''
            ck.check(seen == 'REPLY?52', '%s: test mode shows the driver\'s reply ("%s")' %
                     (what, seen))

    # Music off (start + select also stops the watchdog kicks; the reset follows).
    done, x = run(args, 'stop', frames, inputs='600-610 start+select\n')
    sent = [f for c, f in commands(done.stderr) if c == 0x02]
    # (The watchdog's reset empties the sample ring, so this WAV is shorter from there on.)
    a = (sent[0] + 1) * FRAME + TICK if sent else len(x)
    if len(x) < a + 4 * FRAME:
        ck.check(False, 'music off: command 0x02 is sent')
        return
    ck.check(rms(x, a, a + 4 * FRAME) < 20 < rms(base, a, a + 4 * FRAME),
             'music off: silence within a tick of the command (rms %.1f, plain run %.0f)' %
             (rms(x, a, a + 4 * FRAME), rms(base, a, a + 4 * FRAME)))


def part_sdl(args, ck):
    """A windowed run, paced at the board's frame rate, into SDL's disk audio driver."""
    xvfb = shutil.which('Xvfb')
    if not xvfb:
        print('SKIPPED: no Xvfb')
        return
    frames = 415     # the trace's last queue line (every 55,555 frames fed) comes with the last frame
    disk = os.path.join(args.work, 'sdl-disk.raw')
    if os.path.exists(disk):
        os.remove(disk)
    # Xvfb picks a free display itself and tells its number through -displayfd.
    server = subprocess.Popen([xvfb, '-displayfd', '1', '-screen', '0', '1024x768x24',
                               '-nolisten', 'tcp', '-noreset'], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        display = ':' + server.stdout.readline().strip()
        e = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=disk,
                 VT_AUDIO_TRACE='1', ASAN_OPTIONS='detect_leaks=0')
        # The private server only: no Wayland display of the session the test runs in.
        for name in ('SDL_VIDEODRIVER', 'WAYLAND_DISPLAY', 'WAYLAND_SOCKET', 'XDG_RUNTIME_DIR'):
            e.pop(name, None)
        wav = os.path.join(args.work, 'sdl.wav')
        done = subprocess.run([args.quorvix, '--rom-path', args.roms, '--frames', str(frames),
                               '--wav', wav], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=120, env=e)
    finally:
        server.terminate()
        server.wait()
    ck.check(done.returncode == 0, 'windowed run exits with 0 (got %d)' % done.returncode)
    device = device_format(done.stderr)
    if done.returncode != 0 or not device or not os.path.exists(disk) or not os.path.exists(wav):
        sys.stderr.write(done.stderr[-3000:])
        ck.check(False, 'the disk audio driver opened and wrote %s' % disk)
        return
    # SDL's disk driver takes the source format as it is, so what it played is the WAV's own
    # frames, bit for bit, in order. A loaded machine changes only when they play: the queue
    # runs dry while the window's pacing slips (the driver writes silence then) and a burst
    # after it can pass 150 ms and be trimmed (a jump forward, counted in the trace's stalls).
    ck.check(device == (55555, 2, 16), 'the disk driver took the source format (%d Hz, %d ch, '
             '%d-bit)' % device)
    if device != (55555, 2, 16):
        return
    source, played = frames_of(wav_data(wav)), frames_of(open(disk, 'rb').read())
    lined = line_up(played, source)
    traced = re.findall(r'^\[audio-sdl\] fed (\d+) frames, .* stalls (\d+)$', done.stderr, re.M)
    fed, stalls = (int(traced[-1][0]), int(traced[-1][1])) if traced else (0, 0)
    ck.check(fed == len(source), 'the trace\'s last stall count covers the whole run (%d frames '
             'fed then, %d in the WAV)' % (fed, len(source)))
    # Audio dropped before the device took any (the start-up backlog) is a jump too.
    early = re.search(r'^\[audio-sdl\] device took its first audio at \d+ frames fed; '
                      r'([\d.]+) ms dropped', done.stderr, re.M)
    allowed = stalls + (1 if early and float(early.group(1)) > 0 else 0)
    ck.check(lined['strays'] == 0 and lined['jumps'] <= allowed,
             'every frame the device played is the WAV\'s, in order: %d matched, %d of silence '
             'added while the queue ran dry, %d jumps forward over %d frames (the program '
             'trimmed %d times), %d that match nothing' %
             (lined['matched'], lined['added'], lined['jumps'], lined['skipped'], stalls,
              lined['strays']))
    # It played the WAV through, all but what was still queued at the end (at most 150 ms).
    reached = lined['matched'] + lined['skipped']
    ck.check(reached >= len(source) - 0.15 * RATE - 1024 and lined['matched'] >= 0.8 * len(source),
             'the device played the WAV to within %.0f ms of its end (%.2f s of %.2f s)' %
             ((len(source) - reached) * 1000 / RATE, reached / RATE, len(source) / RATE))


def device_format(stderr):
    """(rate, channels, bits) of the device from the driver's trace line."""
    m = re.search(r'^\[audio-sdl\] device (\d+) Hz, (\d+) ch, (\d+)-bit', stderr, re.M)
    return tuple(int(g) for g in m.groups()) if m else None


def frames_of(raw):
    """16-bit stereo bytes as one 32-bit number per frame (0 is a frame of silence)."""
    a = array.array('I')
    a.frombytes(raw[:len(raw) // 4 * 4])
    return a


def line_up(played, source):
    """Follows the device's frames through the WAV's. A frame that is the WAV's next one
    matches; a silent frame that is not was added while the queue ran dry; any other frame
    starts a jump forward (a trim) to where the frames played from there stand in the WAV,
    or, found nowhere ahead, is a stray. A steady tone repeats itself exactly, so of the
    places ahead that the next 256 played frames fit, the jump takes the one that goes on
    fitting longest."""
    src = source.tobytes()
    out = dict(matched=0, added=0, jumps=0, skipped=0, strays=0)
    i = pos = 0
    while i < len(played):
        v = played[i]
        if pos < len(source) and v == source[pos]:
            out['matched'] += 1
            pos += 1
            i += 1
        elif v == 0:
            out['added'] += 1
            i += 1
        else:
            at = best_place(played, source, src, i, pos)
            if at is None:
                out['strays'] += 1
                i += 1
            else:
                out['jumps'] += 1
                out['skipped'] += at - pos
                pos = at
    return out


def best_place(played, source, src, i, pos):
    """The frame of the WAV, from pos on, where played[i:] fits longest (None: nowhere)."""
    key = played[i:i + 256].tobytes()
    best, best_len = None, -1
    at = src.find(key, pos * 4)
    for _ in range(4000):
        if at < 0:
            break
        if at % 4 == 0:
            n = 256
            while played[i + n:i + n + 256] and played[i + n:i + n + 256] == source[at // 4 + n:at // 4 + n + 256]:
                n += 256
            if n > best_len:
                best, best_len = at // 4, n
        at = src.find(key, at + 1)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('part', choices=['music', 'effects', 'sdl'])
    ap.add_argument('--quorvix', required=True)
    ap.add_argument('--roms', required=True)
    ap.add_argument('--work', required=True)
    args = ap.parse_args()
    args.work = os.path.join(args.work, args.part)
    os.makedirs(args.work, exist_ok=True)
    ck = e2e.Checker()
    {'music': part_music, 'effects': part_effects, 'sdl': part_sdl}[args.part](args, ck)
    if ck.failures:
        print('%d check(s) failed' % len(ck.failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
