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
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
