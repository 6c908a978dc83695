#!/usr/bin/env python3
"""Builds the cartridge's sound ROM ash-snd.bin: the driver's code (z80asm output) in the
fixed area, and above 64 KB the data it reaches through its banked windows: the song, FM
patches, the sample directory and the effects, in the event format that z80/ash-snd.z80
describes. The page numbers here and in the driver must agree.

  mksnd.py DRIVER.raw ash-pcm1.bin OUT.bin
"""
import os
import sys

ROM_SIZE = 0x20000
CODE_MAX = 0x8000

SONG_PAGES = (0x04, 0x05)   # 16 KB pages of the window at 0x8000
PATCH_PAGE = 0x0C           # 8 KB page of the window at 0xC000
SAMPLE_PAGE = 0x1A          # 4 KB page of the window at 0xE000
FX_PAGE = 0x38              # 2 KB page of the window at 0xF000

TEMPO = 0xE2                # 8.64 ms a tick
BAR = 224                   # ticks: 4 beats of 56 (124 beats a minute)
BEAT = 56

SAMPLES = {name: i for i, name in enumerate(['kick', 'snare', 'hat', 'chime', 'sweep',
                                              'voice'])}
NOTES = {'C': 0, 'C#': 1, 'D': 2, 'D#': 3, 'E': 4, 'F': 5, 'F#': 6, 'G': 7, 'G#': 8,
         'A': 9, 'A#': 10, 'B': 11}


def note(name):
    """'C5' -> octave x 16 + semitone."""
    return int(name[-1]) * 16 + NOTES[name[:-1]]


# ------------------------------------------------------------------ FM patches

def op(mul, tl, ar=31, dr=0, sr=0, sl=0, rr=7, dt=0, ks=0):
    return dict(mul=mul, tl=tl, ar=ar, dr=dr, sr=sr, sl=sl, rr=rr, dt=dt, ks=ks)


# name: (algorithm, feedback, operators 1-4). The carriers' TLs set the FM side of the mix
# (see the README): the lead's solo bar sits with the SSG's, about -23.5 dBFS.
PATCHES = [
    ('lead', 4, 5, [op(1, 38, dr=5, sl=2, rr=10), op(1, 6, dr=3, sr=1, sl=2, rr=10),
                    op(2, 46, dr=6, sl=3, rr=10), op(1, 12, dr=3, sr=1, sl=2, rr=10)]),
    ('bass', 4, 6, [op(1, 30, dr=8, sl=3, rr=8), op(1, 4, dr=6, sr=2, sl=3, rr=8),
                    op(1, 40, dr=8, sl=4, rr=8), op(2, 22, dr=6, sr=2, sl=3, rr=8)]),
    ('bell', 4, 0, [op(3, 40, dr=7, sl=4, rr=4), op(1, 10, dr=3, sr=2, sl=5, rr=4),
                    op(7, 52, dr=9, sl=5, rr=4), op(1, 18, dr=4, sr=2, sl=5, rr=4)]),
    ('blip', 7, 0, [op(1, 127), op(1, 127), op(1, 127), op(1, 4, dr=2, sl=1, rr=9)]),
]
PATCH = {p[0]: i for i, p in enumerate(PATCHES)}


def patch_bytes(alg, fb, ops):
    order = (0, 2, 1, 3)   # registers address the slots as operators 1, 3, 2, 4
    out = bytearray()
    for field in range(7):
        for slot in order:
            o = ops[slot]
            out.append([(o['dt'] << 4) | o['mul'], o['tl'], (o['ks'] << 6) | o['ar'],
                        o['dr'], o['sr'], (o['sl'] << 4) | o['rr'], 0][field])
    out += bytes([(fb << 3) | alg, 0xC0, 0, 0])
    assert len(out) == 32
    return out


# ------------------------------------------------------------------ event streams

class Timeline:
    """Events by tick, turned into an event stream with waits between them."""

    def __init__(self):
        self.events = {}

    def at(self, tick, *data):
        self.events.setdefault(tick, bytearray()).extend(data)

    def fm(self, tick, ch, name, length):
        self.at(tick, 0x10 + ch, note(name))
        self.at(tick + length, 0x14 + ch)

    def patch(self, tick, ch, name):
        self.at(tick, 0x18 + ch, PATCH[name])

    def ssg(self, tick, ch, name, level, length):
        self.at(tick, 0x20 + ch, note(name), level)
        self.at(tick + length, 0x28 + ch)

    def noise(self, tick, period, env):
        """The noise shifts every 2 x period SSG steps of 4 us; the envelope falls one of its
        32 levels every env x 128 steps."""
        self.at(tick, 0x24, period, env)

    def rhythm(self, tick, ch, sample, level):
        self.at(tick, 0x30 + ch, SAMPLES[sample], level)

    def delta_t(self, tick, sample, level):
        self.at(tick, 0x38, SAMPLES[sample], level)

    def stream(self, length, tail):
        """The events up to `length` ticks, then the bytes of `tail`."""
        out, now = bytearray(), 0
        for tick in sorted(self.events):
            assert tick < length
            out += waits(tick - now) + self.events[tick]
            now = tick
        return out + waits(length - now) + bytes(tail)


def waits(n):
    out = bytearray()
    while n > 0:
        w = min(n, 128)
        out.append(0x80 | (w & 0x7F))
        n -= w
    return out


# ------------------------------------------------------------------ the song

def song_intro():
    """Bars 1-4, each part alone: FM lead, SSG tone, rhythm samples, the delta-T phrase."""
    t = Timeline()
    t.patch(0, 0, 'lead')
    for i, n in enumerate(['C5', 'E5', 'G5', 'C6']):
        t.fm(i * BEAT, 0, n, 44)
    for i, n in enumerate(['A4', 'D5', 'F5', 'A5']):
        t.ssg(BAR + i * BEAT, 0, n, 12, 44)
    drums = [(0, 0, 'kick', 31), (28, 2, 'hat', 24), (56, 1, 'snare', 30), (84, 2, 'hat', 24),
             (112, 0, 'kick', 31), (140, 0, 'kick', 28), (168, 1, 'snare', 30),
             (196, 2, 'hat', 24)]
    for tick, ch, s, lv in drums:
        t.rhythm(2 * BAR + tick, ch, s, lv)
    t.delta_t(3 * BAR, 'voice', 255)
    return t


def song_main():
    """Bars 5-6, all parts together; the song loops here."""
    t = Timeline()
    t.patch(0, 0, 'lead')
    t.patch(0, 1, 'bass')
    t.patch(0, 2, 'bell')
    melody = ['E5', 'G5', 'A5', 'G5', 'E5', 'D5', 'C5', 'D5',
              'E5', 'E5', 'D5', 'C5', 'B4', 'C5', 'D5', 'G4']
    for i, n in enumerate(melody):
        t.fm(i * 28, 0, n, 24)
    for i, (b, p) in enumerate([('C3', 'E4'), ('A2', 'C4'), ('F2', 'A3'), ('G2', 'B3')]):
        t.fm(i * 112, 1, b, 100)
        t.fm(i * 112, 2, p, 104)
    for i, n in enumerate(['G5', 'E5', 'C5', 'E5', 'A5', 'F5', 'D5', 'B4']):
        t.ssg(i * BEAT, 0, n, 7, 40)
    for i in range(16):
        t.noise(i * 28 + 14, 1, 3)
    for bar in range(2):
        for beat in range(4):
            tick = bar * BAR + beat * BEAT
            if beat % 2 == 0:
                t.rhythm(tick, 0, 'kick', 31)
            else:
                t.rhythm(tick, 1, 'snare', 28)
    t.rhythm(BAR + 3 * BEAT + 28, 0, 'kick', 26)
    return t


def effects():
    """Effect 0 jump (SSG B), 1 day/night (the tone sweep), 2 test mode (FM 3)."""
    jump = Timeline()
    for i, n in enumerate(['E6', 'A6', 'E7']):
        jump.at(i * 4, 0x21, note(n), 11)
    jump.at(16, 0x29)
    day = Timeline()
    day.rhythm(0, 5, 'sweep', 23)
    test = Timeline()
    test.patch(0, 3, 'blip')
    test.fm(0, 3, 'A5', 10)
    test.fm(12, 3, 'E6', 20)
    return [jump.stream(17, [0x0A]), day.stream(1, [0x0A]), test.stream(33, [0x0A])]


# ------------------------------------------------------------------ the ROM

def page_offset(page, size):
    return page * size


def sample_directory(pcm1):
    if pcm1[:4] != b'SMPL':
        sys.exit('mksnd.py: ash-pcm1.bin has no sample directory')
    count = int.from_bytes(pcm1[4:6], 'big')
    out = bytearray()
    for i in range(count):
        e = pcm1[6 + 8 * i:14 + 8 * i]
        start, end = int.from_bytes(e[0:2], 'big'), int.from_bytes(e[2:4], 'big')
        delta_n = int.from_bytes(e[6:8], 'big')
        out += start.to_bytes(2, 'little') + end.to_bytes(2, 'little')
        out += delta_n.to_bytes(2, 'little') + bytes([e[4], 0])
    return out


def build(code, pcm1):
    if len(code) > CODE_MAX:
        sys.exit('mksnd.py: the driver is %d bytes, more than the fixed area' % len(code))
    rom = bytearray(b'\xFF' * ROM_SIZE)
    rom[:len(code)] = code

    def put(offset, data, room):
        assert len(data) <= room, 'data overflows its page'
        rom[offset:offset + len(data)] = data

    # Song directory: count, then tempo, start page and address, loop page and address.
    p1, p2 = SONG_PAGES
    header = bytes([1, TEMPO, p1, 0x08, 0x80, p2, 0x00, 0x80])
    intro = song_intro().stream(4 * BAR, [0x08, p2, 0x00, 0x80])
    main = song_main().stream(2 * BAR, [0x09])
    put(page_offset(p1, 0x4000), header + intro, 0x4000)
    put(page_offset(p2, 0x4000), main, 0x4000)

    patches = b''.join(patch_bytes(alg, fb, ops) for _, alg, fb, ops in PATCHES)
    put(page_offset(PATCH_PAGE, 0x2000), patches, 0x2000)
    put(page_offset(SAMPLE_PAGE, 0x1000), sample_directory(pcm1), 0x1000)

    fx = effects()
    table = bytearray([len(fx)])
    addr = 0xF000 + 1 + 2 * len(fx)
    body = bytearray()
    for stream in fx:
        table += (addr + len(body)).to_bytes(2, 'little')
        body += stream
    put(page_offset(FX_PAGE, 0x800), table + body, 0x800)
    return rom


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: mksnd.py DRIVER.raw ash-pcm1.bin OUT.bin')
    with open(sys.argv[1], 'rb') as f:
        code = f.read()
    with open(sys.argv[2], 'rb') as f:
        pcm1 = f.read(0x1000)
    rom = build(code, pcm1)
    with open(sys.argv[3], 'wb') as f:
        f.write(rom)


if __name__ == '__main__':
    main()
