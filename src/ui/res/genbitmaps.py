#!/usr/bin/env python3
"""Draws the user interface's bitmaps (caption-button strips, push-button
slices and faces, the main window's caption icon) as 24-bit BMP files.

Usage: genbitmaps.py OUTDIR

Every picture is drawn here from a few shapes and colours, so the looks stay
consistent and nothing binary lives in the repository. Sizes and frame
counts are the ones the skins lay out by: caption strips 3 frames of 32 x 32,
push-button slices 19 pixels high, fixed-look faces 140 x 32, the picture
button strip 4 frames of 76 x 32.
"""
import os
import struct
import sys


class Image:
    def __init__(self, w, h, color=(255, 255, 255)):
        self.w, self.h = w, h
        self.px = [[color] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def fill(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def crop(self, x0, w):
        out = Image(w, self.h)
        for y in range(self.h):
            out.px[y] = self.px[y][x0:x0 + w]
        return out

    def paste(self, other, x0):
        for y in range(min(self.h, other.h)):
            for x in range(other.w):
                self.set(x0 + x, y, other.px[y][x])

    def save(self, path):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for (r, g, b) in self.px[y]:
                line += bytes((b, g, r))
            line += b"\0" * (row - len(line))
            data += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# ---- Caption buttons: three frames (normal, hover, pressed) of 32 x 32 ----

CAPTION = (46, 141, 230)
CAPTION_HOVER = (60, 155, 244)
CAPTION_PRESSED = (24, 118, 206)
CLOSE_HOVER = (232, 17, 35)
CLOSE_PRESSED = (190, 20, 35)
WHITE = (255, 255, 255)
FRAME = 32


def glyph_close(img, x0, c):
    for i in range(10):
        for t in (0, 1):
            img.set(x0 + 11 + i + t, 11 + i, c)
            img.set(x0 + 20 - i + t, 11 + i, c)


def glyph_max(img, x0, c):
    img.fill(x0 + 11, 11, x0 + 21, 13, c)
    img.fill(x0 + 11, 20, x0 + 21, 21, c)
    img.fill(x0 + 11, 11, x0 + 12, 21, c)
    img.fill(x0 + 20, 11, x0 + 21, 21, c)


def glyph_restore(img, x0, c):
    # the back window, then the front one over it
    img.fill(x0 + 13, 9, x0 + 23, 10, c)
    img.fill(x0 + 22, 9, x0 + 23, 19, c)
    img.fill(x0 + 9, 13, x0 + 19, 15, c)
    img.fill(x0 + 9, 22, x0 + 19, 23, c)
    img.fill(x0 + 9, 13, x0 + 10, 23, c)
    img.fill(x0 + 18, 13, x0 + 19, 23, c)
    img.fill(x0 + 13, 10, x0 + 14, 13, c)
    img.fill(x0 + 19, 18, x0 + 22, 19, c)


def glyph_min(img, x0, c):
    img.fill(x0 + 11, 20, x0 + 21, 22, c)


QUESTION = [
    "..####..",
    ".##..##.",
    ".....##.",
    "....##..",
    "...##...",
    "...##...",
    "........",
    "...##...",
    "...##...",
]


def glyph_help(img, x0, c):
    for y, row in enumerate(QUESTION):
        for x, ch in enumerate(row):
            if ch == "#":
                img.set(x0 + 12 + x, 11 + y, c)


def caption_strip(glyph, hover, pressed):
    img = Image(FRAME * 3, FRAME, CAPTION)
    for i, bg in enumerate((CAPTION, hover, pressed)):
        img.fill(i * FRAME, 0, (i + 1) * FRAME, FRAME, bg)
        glyph(img, i * FRAME, WHITE)
    return img


# ---- The main window's caption icon: a small disk with two partitions ----

def main_icon():
    img = Image(16, 16, CAPTION)
    img.fill(1, 3, 15, 13, WHITE)
    img.fill(2, 4, 8, 12, (92, 158, 250))
    img.fill(9, 4, 14, 12, (112, 208, 122))
    return img


# ---- Push-button faces (19 pixels high) ----

H = 19


def face(w, outline, top, bottom, inner=None, dotted=False, dot=(40, 40, 40)):
    """A whole button face w pixels wide; slices are cut from it."""
    img = Image(w, H)
    for y in range(H):
        c = mix(top, bottom, y / (H - 1)) if top != bottom else top
        img.fill(0, y, w, y + 1, c)
    # outline with softened corners
    img.fill(0, 0, w, 1, outline)
    img.fill(0, H - 1, w, H, outline)
    img.fill(0, 0, 1, H, outline)
    img.fill(w - 1, 0, w, H, outline)
    for (x, y) in ((0, 0), (w - 1, 0), (0, H - 1), (w - 1, H - 1)):
        img.set(x, y, mix(outline, top, 0.6))
    if inner:
        img.fill(1, 1, w - 1, 2, inner)
        img.fill(1, H - 2, w - 1, H - 1, inner)
        img.fill(1, 1, 2, H - 1, inner)
        img.fill(w - 2, 1, w - 1, H - 1, inner)
    if dotted:
        # every other pixel, two pixels inside the edge
        for x in range(2, w - 2):
            if x % 2 == 0:
                img.set(x, 2, dot)
                img.set(x, H - 3, dot)
        for y in range(2, H - 2):
            if y % 2 == 0:
                img.set(2, y, dot)
                img.set(w - 3, y, dot)
    return img


def slices(img, left, mid, right, mid_start):
    """Left cap, middle slice (cut where the pattern repeats), right cap."""
    return img.crop(0, left), img.crop(mid_start, mid), img.crop(img.w - right, right)


GREY_OUT = (112, 112, 112)
GREY_TOP, GREY_BOTTOM = (241, 241, 241), (210, 210, 210)
BLUE_OUT = (60, 127, 177)
HOVER_TOP, HOVER_BOTTOM = (230, 245, 253), (172, 220, 247)
CYAN = (72, 216, 251)
PRESSED_OUT = (44, 98, 139)
PRESSED_TOP, PRESSED_BOTTOM = (225, 242, 251), (120, 189, 226)
DISABLED_OUT = (173, 178, 181)
DISABLED_FACE = (244, 244, 244)

# id of left cap, middle, right cap; widths; where the middle is cut (its
# parity matches the columns it is drawn at).
SLICE_SETS = [
    ("normal", (406, 405, 404), (3, 1, 3), 8, lambda w: face(w, GREY_OUT, GREY_TOP, GREY_BOTTOM)),
    ("hover", (412, 411, 410), (3, 1, 3), 8, lambda w: face(w, BLUE_OUT, HOVER_TOP, HOVER_BOTTOM)),
    ("focus", (400, 414, 413), (4, 2, 4), 8,
     lambda w: face(w, BLUE_OUT, GREY_TOP, GREY_BOTTOM, inner=CYAN, dotted=True)),
    ("focus-hover", (409, 408, 407), (3, 2, 4), 9,
     lambda w: face(w, BLUE_OUT, HOVER_TOP, HOVER_BOTTOM, inner=CYAN, dotted=True)),
    ("pressed", (403, 402, 401), (3, 2, 3), 9,
     lambda w: face(w, PRESSED_OUT, PRESSED_TOP, PRESSED_BOTTOM, dotted=True)),
    ("disabled", (432, 431, 430), (4, 2, 4), 8, lambda w: face(w, DISABLED_OUT, DISABLED_FACE, DISABLED_FACE)),
]


def rounded_face(w, h, c, border):
    img = Image(w, h, c)
    img.fill(0, 0, w, 1, border)
    img.fill(0, h - 1, w, h, border)
    img.fill(0, 0, 1, h, border)
    img.fill(w - 1, 0, w, h, border)
    for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        img.set(x, y, WHITE)
    return img


def darker(c, f=0.85):
    return tuple(int(v * f) for v in c)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    pictures = {
        5258: caption_strip(glyph_close, CLOSE_HOVER, CLOSE_PRESSED),
        5260: caption_strip(glyph_max, CAPTION_HOVER, CAPTION_PRESSED),
        5261: caption_strip(glyph_restore, CAPTION_HOVER, CAPTION_PRESSED),
        5263: caption_strip(glyph_min, CAPTION_HOVER, CAPTION_PRESSED),
        5264: caption_strip(glyph_help, CAPTION_HOVER, CAPTION_PRESSED),
        5401: main_icon(),
    }
    for _, ids, widths, mid_start, make in SLICE_SETS:
        whole = make(40)
        for pid, pic in zip(ids, slices(whole, widths[0], widths[1], widths[2], mid_start)):
            pictures[pid] = pic

    # The fixed 140 x 32 look: flat faces.
    for pid, c in ((5446, (101, 176, 255)), (5445, (76, 163, 255)), (5444, (71, 151, 237))):
        pictures[pid] = Image(140, 32, c)

    # Picture button strips: four frames (normal, hover, pressed, disabled) of
    # 76 x 32, and a two-frame one of 40 x 24 (normal, hover-and-pressed).
    strip = Image(76 * 4, 32)
    for i, c in enumerate(((46, 141, 230), (60, 155, 244), (24, 118, 206), (226, 231, 238))):
        strip.paste(rounded_face(76, 32, c, darker(c)), 76 * i)
    pictures[5379] = strip
    two = Image(80, 24)
    for i, c in enumerate(((255, 255, 255), (60, 155, 244))):
        two.paste(rounded_face(40, 24, c, (141, 173, 216)), 40 * i)
    pictures[5916] = two

    for pid, pic in sorted(pictures.items()):
        pic.save(os.path.join(out, "bmp%d.bmp" % pid))


if __name__ == "__main__":
    main()
