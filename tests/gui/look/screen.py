#!/usr/bin/env python3
"""What the screen judge does on the X display itself.

  screen.py windows PROCESS            the process's mapped windows larger than
                                       1x1, one line each: "x y w h title"
  screen.py click X Y                  a left click there (XTest: real input)
  screen.py black SHOT.png WINDOWS     each window of the list painted: fails
                                       for one whose pixels in the screenshot
                                       are nearly all black
  screen.py stable                     waits until two readings of the screen
                                       a second apart are equal (at most 30 s)
  screen.py move X Y                   the pointer there (XTest), no click
  screen.py text LANG KEY              the text of KEY in the language file
  screen.py texts TRACE                the texts the program drew (Wine's
                                       "text" channel in TRACE): fails on a
                                       size or count with a colon but no word
                                       before it (": 200.00MB"), and when no
                                       text "word : number" was drawn at all
  screen.py columns SHOT HEADER LANG TRACE
                                       each column of the header (zxpeek's
                                       lines: index, screen rectangle, key)
                                       has a text in the language file, that
                                       text was drawn, and the screenshot
                                       shows ink in the column's place
  screen.py badge X Y BADGES COUNT     reads the Apply badge whose top left
                                       is at X Y: waits (at most 10 s) until
                                       the screen there shows COUNT as the
                                       program draws it (BADGES: zxpeek's
                                       renderings, one per count), and names
                                       the count it shows
"""

import ctypes
import os
import re
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def load_xshot():
    import importlib.machinery
    import importlib.util
    path = os.path.join(HERE, "..", "..", "..", "scripts", "xshot")
    loader = importlib.machinery.SourceFileLoader("xshot", path)
    spec = importlib.util.spec_from_loader("xshot", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def windows(process):
    """Mapped top-level windows of a process, from xwininfo's tree."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith("0x") or '("%s"' % process not in line.lower():
            continue
        title = line.split('"')[1] if line.count('"') >= 2 else ""
        geometry = re.search(r"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", line)
        if not geometry:
            continue
        w, h, x, y = (int(v) for v in geometry.groups())
        if w > 1 and h > 1:
            found.append((x, y, w, h, title))
    return found


def read_png(path):
    data = open(path, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            w, h = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = w * 3
    rows = [raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)] for y in range(h)]
    if any(raw[y * (stride + 1)] != 0 for y in range(h)):
        sys.exit("screen.py: only xshot's unfiltered PNG files are read")
    return w, h, rows


def black(shot, listing):
    w, h, rows = read_png(shot)
    bad = False
    for line in open(listing):
        parts = line.rstrip("\n").split(" ", 4)
        x, y, cx, cy = (int(v) for v in parts[:4])
        title = parts[4] if len(parts) > 4 else ""
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + cx, w), min(y + cy, h)
        total = dark = 0
        for row in rows[y0:y1]:
            pixels = row[x0 * 3:x1 * 3]
            for i in range(0, len(pixels), 3 * 7):         # every 7th pixel
                total += 1
                dark += pixels[i] < 8 and pixels[i + 1] < 8 and pixels[i + 2] < 8
        share = dark / total if total else 1.0
        verdict = "FAIL" if share > 0.9 else "ok"
        bad |= verdict == "FAIL"
        print("%s: %s: window \"%s\" %dx%d+%d+%d is %.0f%% black" % (verdict, os.path.basename(shot), title, cx, cy,
                                                                     x, y, share * 100))
    return not bad


def click(x, y):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XSync(display, 0)
    time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XSync(display, 0)


def stable():
    xshot = load_xshot()
    last = None
    end = time.time() + 30
    while time.time() < end:
        now = xshot.grab(None)[2]
        if now == last:
            return True
        last = now
        time.sleep(1)
    return False


def move(x, y):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)


def lang_texts(path):
    """key -> text of a UTF-16LE language file ("NNNN=text" lines)."""
    texts = {}
    for line in open(path, "rb").read().decode("utf-16-le").lstrip("\ufeff").splitlines():
        line = line.lstrip("\ufeff")
        if len(line) > 4 and line[4] == "=" and line[:4] not in texts:
            texts[line[:4]] = line[5:]
    return texts


TRACE_LINE = re.compile(r'DrawTextExW L"((?:[^"\\]|\\.)*)", -?\d+, \[[^\]]*\] ([0-9a-f]+)')
DT_CALCRECT = 0x400


def drawn_texts(trace):
    """The texts drawn (not only measured), as Wine's trace quotes them."""
    found = []
    with open(trace, "rb") as f:
        for raw in f:
            m = TRACE_LINE.search(raw.decode("utf-8", "replace"))
            if m and not int(m.group(2), 16) & DT_CALCRECT:
                found.append(m.group(1).replace('\\"', '"'))
    return found


def texts(trace):
    drawn = drawn_texts(trace)
    wordless = sorted({t for t in drawn if re.match(r"^\W*:\s*\d", t)})
    worded = sorted({t for t in drawn if re.search(r"\w\s*:\s*\d", t)})
    for t in wordless:
        print('FAIL: the program drew "%s": a number without its word' % t)
    if not worded:
        print("FAIL: no text \"word : number\" was drawn (%d texts traced)" % len(drawn))
    elif not wordless:
        print('ok: %d texts drawn, %d of them "word : number" (e.g. "%s"), none without its word' %
              (len(set(drawn)), len(worded), worded[0]))
    return worded and not wordless


def columns(shot, header, lang, trace):
    w, h, rows = read_png(shot)
    texts_of = lang_texts(lang)
    drawn = set(drawn_texts(trace))
    ok = True
    seen = 0
    for line in open(header):
        parts = line.split()
        if len(parts) < 5:
            continue
        index, x0, y0, x1, y1 = (int(v) for v in parts[:5])
        key = parts[5] if len(parts) > 5 else ""
        if x1 - x0 < 16:
            continue                        # a column too narrow for any caption
        seen += 1
        caption = texts_of.get(key, "")
        ink = 0
        for row in rows[max(y0, 0):min(y1, h)]:
            for x in range(max(x0 + 2, 0), min(x1 - 2, w)):
                r, g, b = row[x * 3:x * 3 + 3]
                ink += r < 110 and g < 110 and b < 110
        if not caption:
            print("FAIL: column %d (key %s) has no text in the language file" % (index, key or "none"))
            ok = False
        elif caption not in drawn:
            print('FAIL: column %d: its caption "%s" was never drawn' % (index, caption))
            ok = False
        elif ink < 4:
            print('FAIL: column %d "%s" at %d,%d-%d,%d shows no text in %s' % (index, caption, x0, y0, x1, y1,
                                                                             os.path.basename(shot)))
            ok = False
        else:
            print('ok: column %d "%s" drawn (%d dark pixels)' % (index, caption, ink))
    if not seen:
        print("FAIL: the header has no column")
    return ok and seen > 0


def badge(x, y, renderings, count):
    xshot = load_xshot()
    drawn = {}
    for line in open(renderings):
        n, cx, cy, pixels = line.split()
        drawn[int(n)] = (int(cx), int(cy), bytes.fromhex(pixels))
    cx, cy, _ = drawn[count]
    reading = None
    end = time.time() + 10
    while True:
        rows = xshot.grab((x, y, cx, cy))[2]
        shown = b"".join(rows)
        reading = [n for n, (_, _, px) in drawn.items() if px == shown]
        if reading == [count] or time.time() > end:
            break
        time.sleep(0.1)
    if reading == [count]:
        print("ok: the badge shows %02d" % count)
        return True
    near = min(drawn, key=lambda n: sum(a != b for a, b in zip(drawn[n][2], shown)))
    print("FAIL: the badge should show %02d; it shows %s (closest: %02d)" %
          (count, "%02d" % reading[0] if reading else "no count drawn as the program draws it", near))
    return False


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "windows":
        for x, y, w, h, title in windows(sys.argv[2]):
            print(x, y, w, h, title)
    elif len(sys.argv) == 4 and sys.argv[1] == "click":
        click(int(sys.argv[2]), int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "black":
        sys.exit(0 if black(sys.argv[2], sys.argv[3]) else 1)
    elif len(sys.argv) == 2 and sys.argv[1] == "stable":
        sys.exit(0 if stable() else 1)
    elif len(sys.argv) == 4 and sys.argv[1] == "move":
        move(int(sys.argv[2]), int(sys.argv[3]))
    elif len(sys.argv) == 4 and sys.argv[1] == "text":
        print(lang_texts(sys.argv[2]).get(sys.argv[3], ""))
    elif len(sys.argv) == 3 and sys.argv[1] == "texts":
        sys.exit(0 if texts(sys.argv[2]) else 1)
    elif len(sys.argv) == 6 and sys.argv[1] == "columns":
        sys.exit(0 if columns(*sys.argv[2:]) else 1)
    elif len(sys.argv) == 6 and sys.argv[1] == "badge":
        sys.exit(0 if badge(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])) else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
