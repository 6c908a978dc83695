#!/usr/bin/env python3
"""The demo in a real window, driven as a player drives it: run under tests/host/with_xvfb.sh,
on an X server with no window manager (as on a kiosk or a cabinet), with SDL left to choose
its video driver.

  window_e2e.py --quorvix BIN --roms DIR --work DIR [--env NAME=value ...]

Keys go in through the X server (xdotool, XTEST) and the picture is read back from the window
(xwd), never from the program's own outputs. Checks, on the bare server:
  - the window opens at the scale's size (--scale 2: 640 x 448);
  - the game's input row (fix row 27, "P1 FF ...") shows a held Right arrow as P1 F7 and
    goes back to FF when it is released;
  - F11 covers the whole screen and shows the whole letterboxed picture (bars above and
    below, the input row readable in it); F11 again gives back the 640 x 448 window with
    the picture filling it;
  - Escape ends the run with exit code 0 and a finished WAV file.
Then, when openbox is installed, under that window manager: a --fullscreen start covers the
screen with the letterboxed picture, F11 gives the scale's 640 x 448 window, F11 again the
screen; Escape, exit code and WAV as before.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (the demo's fonts and the checker)

TITLE = 'Ashvale Saga'
SCALE = 2
INPUT_ROW = 27          # fix row of "P1 xx P2 xx SA xx SB xx TS xx", from column 1
WAIT = 20.0             # seconds any one change may take (the sanitizer build is slow)


def xdotool(*args):
    return subprocess.run(['xdotool'] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=WAIT).stdout


def geometry(wid):
    """(x, y, width, height) of the window as the X server has it."""
    out = xdotool('getwindowgeometry', '--shell', wid)
    g = dict(line.split('=', 1) for line in out.split() if '=' in line)
    return tuple(int(g.get(k, -1)) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))


def grab(wid):
    """The window's pixels from the X server: (width, height, rows of RGB bytes)."""
    raw = subprocess.run(['xwd', '-silent', '-id', str(wid)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=WAIT).stdout
    if len(raw) < 100:
        return 0, 0, []
    h = struct.unpack('>25I', raw[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bpp, stride = h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    if bpp != 32:
        raise ValueError('xwd: %d bits per pixel' % bpp)
    pos = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    fmt = '<' if byte_order == 0 else '>'
    rows = []
    for y in range(height):
        line = struct.unpack_from('%s%dI' % (fmt, width), raw, pos + y * stride)
        rows.append(bytes(c for p in line
                          for c in ((p & masks[0]) >> shifts[0], (p & masks[1]) >> shifts[1],
                                    (p & masks[2]) >> shifts[2])))
    return width, height, rows


def picture(rows, dest):
    """The 320 x 224 frame as it shows in the rectangle dest = (x, y, w, h) of the window:
    each frame pixel read at the centre of the window pixels it covers."""
    dx, dy, dw, dh = dest
    out = []
    for y in range(224):
        row = rows[dy + (2 * y + 1) * dh // 448]
        out.append(bytes(b for x in range(320)
                         for b in row[3 * (dx + (2 * x + 1) * dw // 640):][:3]))
    return out


def letterbox(w, h):
    """Where fullscreen puts the picture: the largest centred 4:3 rectangle."""
    c = 4 * h // 3
    if w >= c:
        return (w - c) // 2, 0, c, h
    n = 3 * w // 4
    return 0, (h - n) // 2, w, n


def wait_for(probe, want):
    """Calls probe until it returns want or WAIT seconds pass; returns the last value."""
    end = time.monotonic() + WAIT
    seen = None
    while time.monotonic() < end:
        seen = probe()
        if seen == want:
            break
        time.sleep(0.05)
    return seen


class Stop(Exception):
    """The window is not where a session can go on."""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--quorvix', required=True)
    ap.add_argument('--roms', required=True)
    ap.add_argument('--work', required=True)
    ap.add_argument('--env', nargs='*', default=[],
                    help='NAME=value entries for the program\'s environment (the sanitizers\' settings)')
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    if 'DISPLAY' not in os.environ:
        print('window_e2e: run me under tests/host/with_xvfb.sh')
        return 1
    ck = e2e.Checker()
    font = e2e.load_font(os.path.join(args.roms, 'ash-fix.bin'))
    run(args, ck, font, 'bare', [], bare_x_session)
    wm = shutil.which('openbox')
    if wm:
        # The system's openbox settings, not those in the home folder of whoever runs the tests.
        config = os.path.join(args.work, 'config')
        os.makedirs(config, exist_ok=True)
        manager = subprocess.Popen([wm, '--sm-disable'], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=dict(os.environ, XDG_CONFIG_HOME=config))
        try:
            # The manager is up once it has announced itself on the root window.
            wait_for(lambda: 'WINDOW' in subprocess.run(
                ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True).stdout, True)
            run(args, ck, font, 'manager', ['--fullscreen'], window_manager_session)
        finally:
            manager.terminate()
            manager.wait()
    else:
        print('SKIPPED: the run under a window manager (no openbox)')
    if ck.failures:
        print('%d check(s) failed' % len(ck.failures))
        return 1
    return 0


def run(args, ck, font, tag, extra, session):
    """One run of the program, driven by `session`, then its exit code, WAV and messages."""
    wav = os.path.join(args.work, tag + '.wav')
    log = os.path.join(args.work, tag + '.log')
    for f in (wav, log):
        if os.path.exists(f):
            os.remove(f)
    env = dict(os.environ, SDL_AUDIODRIVER='dummy')
    env.pop('SDL_VIDEODRIVER', None)        # SDL picks the driver itself, as for a player
    env.update(e.split('=', 1) for e in args.env)
    with open(log, 'w') as err:
        proc = subprocess.Popen([args.quorvix, '--rom-path', args.roms, '--scale', str(SCALE),
                                 '--wav', wav] + extra, stdout=subprocess.DEVNULL, stderr=err,
                                env=env)
    try:
        wid = find_window(ck, proc, tag)
        if wid:
            session(ck, wid, font, tag)
            xdotool('key', 'Escape')
            proc.wait(timeout=WAIT)
    except (Stop, subprocess.TimeoutExpired):
        pass
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    ck.check(proc.returncode == 0, '%s: Escape ends the run with exit code 0 (got %s)' %
             (tag, proc.returncode))
    check_wav(ck, tag, wav)
    with open(log) as f:
        text = f.read()
    clean = not re.search(r'^(error|warning: no sound)', text, re.M) and 'Sanitizer' not in text
    if not clean:
        sys.stderr.write(text[-4000:])
    ck.check(clean, '%s: the run reports no error and no leak' % tag)


def find_window(ck, proc, tag):
    """The program's window, once it has stayed the same for half a second: SDL may make the
    window again when it sets up its renderer."""
    end = time.monotonic() + WAIT
    wid, since = None, 0.0
    while time.monotonic() < end and proc.poll() is None:
        ids = xdotool('search', '--onlyvisible', '--name', '^%s$' % TITLE).split()
        now = ids[-1] if len(ids) == 1 and geometry(ids[-1])[2] > 0 else None
        if now != wid:
            wid, since = now, time.monotonic()
        elif wid and time.monotonic() - since > 0.5:
            break
        time.sleep(0.05)
    ck.check(wid is not None, '%s: the window "%s" opens' % (tag, TITLE))
    return wid


def input_row(wid, font, dest=None):
    """The start of the game's input row as the window shows it ('?' for a space)."""
    w, h, rows = grab(wid)
    if not rows:
        return ''
    return e2e.read_text(picture(rows, dest or (0, 0, w, h)), font, 1, INPUT_ROW, 5)


def check_fullscreen(ck, wid, font, tag, what):
    screen = tuple(int(v) for v in xdotool('getdisplaygeometry').split())
    g = wait_for(lambda: geometry(wid), (0, 0) + screen)
    ck.check(g == (0, 0) + screen, '%s: %s covers the %dx%d screen (X server: %s)' %
             ((tag, what) + screen + (g,)))
    if g != (0, 0) + screen:
        raise Stop()
    dest = letterbox(*screen)
    seen = wait_for(lambda: input_row(wid, font, dest), 'P1?FF')
    ck.check(seen == 'P1?FF', '%s: %s shows the whole picture in the letterbox %s, its input '
             'row readable ("%s")' % (tag, what, dest, seen))
    w, h, rows = grab(wid)
    bars = [rows[y] for y in range(dest[1])] + [rows[y] for y in range(dest[1] + dest[3], h)] \
        if rows else [b'x']
    ck.check(bool(bars) and all(not any(r) for r in bars), '%s: %s: the bars are black' % (tag, what))


def check_windowed(ck, wid, font, tag, what):
    windowed = (SCALE * 320, SCALE * 224)
    g = wait_for(lambda: geometry(wid)[2:], windowed)
    ck.check(g == windowed, '%s: %s the scale\'s size %dx%d (X server: %dx%d)' %
             ((tag, what) + windowed + g))
    if g != windowed:
        raise Stop()
    seen = wait_for(lambda: input_row(wid, font), 'P1?FF')
    ck.check(seen == 'P1?FF', '%s: %s: the picture fills the window, input row in place ("%s")' %
             (tag, what, seen))


def bare_x_session(ck, wid, font, tag):
    """No window manager, as on a kiosk: a windowed start, a held key, F11 there and back."""
    check_windowed(ck, wid, font, tag, 'the window opens at')
    xdotool('mousemove', '--window', wid, 10, 10)      # no window manager: focus follows the pointer
    xdotool('keydown', 'Right')
    seen = wait_for(lambda: input_row(wid, font), 'P1?F7')
    xdotool('keyup', 'Right')
    ck.check(seen == 'P1?F7', '%s: a held Right arrow shows as P1 F7 in the window ("%s")' % (tag, seen))
    seen = wait_for(lambda: input_row(wid, font), 'P1?FF')
    ck.check(seen == 'P1?FF', '%s: released, the row shows FF again ("%s")' % (tag, seen))
    xdotool('key', 'F11')
    check_fullscreen(ck, wid, font, tag, 'F11')
    xdotool('key', 'F11')
    check_windowed(ck, wid, font, tag, 'F11 again gives back')


def window_manager_session(ck, wid, font, tag):
    """Under a window manager, started with --fullscreen: F11 gives the scale's window."""
    check_fullscreen(ck, wid, font, tag, 'the fullscreen start')
    xdotool('windowactivate', '--sync', wid)
    xdotool('key', 'F11')
    check_windowed(ck, wid, font, tag, 'F11 gives')
    xdotool('key', 'F11')
    check_fullscreen(ck, wid, font, tag, 'F11 again')


def check_wav(ck, tag, path):
    """A finished WAV file: the sizes in its header patched to what the file holds."""
    data = open(path, 'rb').read() if os.path.exists(path) else b''
    ok = len(data) > 44
    if ok:
        riff, size, wave, fmt, _, coding, channels, rate = struct.unpack('<4sI4s4sIHHI', data[:28])
        bits = struct.unpack('<H', data[34:36])[0]
        chunk, data_size = struct.unpack('<4sI', data[36:44])
        ok = (riff, wave, fmt, chunk) == (b'RIFF', b'WAVE', b'fmt ', b'data') and \
            (coding, channels, rate, bits) == (1, 2, 55555, 16) and size == len(data) - 8 and \
            data_size == len(data) - 44 and data_size > 0 and data_size % 4 == 0
    ck.check(ok, '%s: the WAV file is finished: 55,555 Hz 16-bit stereo, its sizes patched to '
             'its %d bytes' % (tag, len(data)))


if __name__ == '__main__':
    sys.exit(main())
