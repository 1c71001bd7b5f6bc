#!/usr/bin/env python3
"""Draws the user interface's bitmaps (caption-button strips, push-button
slices and faces, the main window's caption icon) as 24-bit BMP files.

Usage: genbitmaps.py OUTDIR

Every picture is drawn here from a few shapes and colours, so the looks stay
consistent and nothing binary lives in the repository. Sizes and frame
counts are the ones the skins lay out by: caption strips 3 frames of 32 x 32,
push-button slices 19 pixels high, fixed-look faces 140 x 32, the picture
button strip 4 frames of 76 x 32; for the disk views usage-bar pieces 4 x 14,
markers 12 x 12, disk heads 24 x 24 and 19 x 12, size-bar grips 15 x 15 on a
pure blue key, message-box end caps 6 x 77; for the tool bar image buttons
70 x 60 in four states, the badge 21 x 21, separators 1 x 60 and 7 x 46,
background tiles 1 x 60 and 19 x 50; for the block view block icons 21 x 18,
info icons 13 x 13 and the close box 21 x 22; side-bar icons 16 x 16; for the
partition list the usage ring 220 x 220, disk icons 16 x 16 and header
buttons 21 x 22; the note panel's frame pieces 4 x 84; the menus' icon strip
(61 icons of 16 x 16), the caption menu's entry icons (two frames of 24 x 24)
and the anchored menu's top band 200 x 8; the SMART page's status pictures
120 x 120 and its warning mark 24 x 24. It also draws the
size bar's two cursors (32 x 32, black with a white rim): the resize cursor
(a two-headed horizontal arrow) and the move cursor (four arrows).

For the app mover: the list header's part-ticked box (12 x 12), its sort
arrows and their blank (10 x 6), the rows' remove buttons (16 x 16) and the
rows' icon (a 16 x 16 icon file), and the PNG pictures with alpha of its
image buttons: the close button 32 x 32 (normal and hover) and four 27 x 27
buttons (two pictures, each normal and hover).
"""
import os
import struct
import sys
import zlib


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


def glyph_menu(img, x0, c):
    # three lines over a small down arrow: the program menu
    for y in (9, 13, 17):
        img.fill(x0 + 10, y, x0 + 22, y + 2, c)
    for i in range(4):
        img.fill(x0 + 12 + i, 21 + i, x0 + 20 - i, 22 + i, c)


def glyph_reload(img, x0, c):
    # an open circle with an arrow head at its top end
    for y in range(9, 24):
        for x in range(9, 24):
            d = ((x - 16) ** 2 + (y - 16) ** 2) ** 0.5
            if 5.5 <= d <= 7.2 and not (x > 16 and y < 14):
                img.set(x0 + x, y, c)
    img.fill(x0 + 17, 8, x0 + 23, 10, c)
    img.fill(x0 + 21, 8, x0 + 23, 14, c)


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


# ---- Disk views: usage-bar pieces (4 x 14), markers (12 x 12), disk heads ----

ROW_GROUND = (230, 240, 255)
SELECTED_GROUND = (193, 247, 200)
HOVER_GROUND = (234, 253, 237)


def bar_piece(kind, border, fill, light):
    """A 4 x 14 piece: border along the top and bottom rows (and the outer
    column of a cap), a light line inside, the rest filled."""
    img = Image(4, 14, fill)
    img.fill(0, 0, 4, 1, border)
    img.fill(0, 13, 4, 14, border)
    img.fill(0, 1, 4, 2, light)
    if kind == "left":
        img.fill(0, 0, 1, 14, border)
    elif kind == "right":
        img.fill(3, 0, 4, 14, border)
    return img


def bar_set(ids, border, used, free, light):
    left, right, free_id, used_id = ids
    out = {left: bar_piece("left", border, used, light), right: bar_piece("right", border, free, light),
           free_id: bar_piece("body", border, free, light)}
    if used_id:
        out[used_id] = bar_piece("body", border, used, light)
    return out


def marker(ground):
    img = Image(12, 12, ground)
    blue = (40, 110, 220)
    img.fill(5, 2, 7, 10, blue)
    img.fill(2, 5, 10, 7, blue)
    return img


def disk_picture(ground, body, w=24, h=24, badge=None, usb=False):
    """A disk seen from the front on the row's ground: a rounded body with a
    light slot and an activity light; a USB picture gets a plug."""
    img = Image(w, h, ground)
    top = 5 if not usb else 3
    img.fill(2, top, w - 2, h - 5, body)
    img.fill(3, top - 1, w - 3, top, body)
    img.fill(3, h - 5, w - 3, h - 4, body)
    img.fill(5, top + 3, w - 5, top + 5, mix(body, WHITE, 0.7))
    img.fill(w - 7, h - 9, w - 5, h - 7, (70, 220, 90))
    if usb:
        img.fill(w // 2 - 3, h - 4, w // 2 + 3, h - 1, (120, 120, 130))
    if badge:
        img.fill(1, h - 8, 8, h - 1, badge)
    return img


def head_pictures():
    grounds = (ROW_GROUND, SELECTED_GROUND, HOVER_GROUND)
    sets = [
        ((5074, 5075, 5459), dict(body=(120, 130, 150))),
        ((5394, 5395, 5461), dict(body=(60, 120, 200), w=24, usb=True)),
        ((5396, 5397, 5460), dict(body=(80, 100, 140), usb=True)),
        ((5429, 5428, 5463), dict(body=(150, 90, 170))),
        ((5431, 5430, 5462), dict(body=(160, 160, 160), badge=(200, 60, 60))),
        ((5571, 5572, 5573), dict(body=(120, 130, 150), badge=(218, 38, 39))),
        ((5607, 5608, 5609), dict(body=(120, 130, 150), badge=(240, 190, 40))),
    ]
    out = {}
    # Ids in the order normal, selected, hover.
    for ids, kw in sets:
        for pid, ground in zip(ids, grounds):
            out[pid] = disk_picture(ground, **kw)
    return out


def small_disk(ground):
    img = Image(19, 12, ground)
    img.fill(2, 2, 17, 10, (90, 100, 130))
    img.fill(4, 4, 15, 5, (200, 210, 230))
    img.fill(13, 7, 15, 9, (70, 220, 90))
    return img


def grip(fill, arrows=False):
    key = (0, 0, 255)
    img = Image(15, 15, key)
    for y in range(15):
        for x in range(15):
            d = (x - 7) ** 2 + (y - 7) ** 2
            if d <= 49:
                img.set(x, y, (112, 208, 122) if d > 36 else fill)
    if arrows:
        green = (40, 160, 60)
        for i in range(3):
            img.fill(2 + i, 7 - i, 3 + i, 8 + i, green)
            img.fill(12 - i, 7 - i, 13 - i, 8 + i, green)
    return img


def end_cap(outer, inner, right=False):
    img = Image(6, 77, WHITE)
    for x in range(6):
        img.set(x, 0, outer)
        img.set(x, 1, inner)
        img.set(x, 76, outer)
        img.set(x, 75, inner)
    col = 5 if right else 0
    img.fill(col, 0, col + 1, 77, outer)
    return img


def disk_view_pictures():
    out = {}
    out.update(bar_set((371, 381, 379, 380), (181, 229, 193), (58, 222, 99), WHITE, (253, 255, 253)))
    out.update(bar_set((5267, 5268, 5266, 5265), (220, 121, 102), (218, 38, 39), WHITE, WHITE))
    out.update(bar_set((375, 373, 374, 0), (188, 193, 201), (230, 233, 239), (230, 233, 239), WHITE))
    # The size bar's set for logical partitions: the same pieces, a deeper green.
    out.update(bar_set((378, 377, 376, 372), (170, 215, 185), (40, 190, 90), WHITE, (250, 255, 250)))
    out[5051] = marker(WHITE)
    out[5052] = marker((148, 240, 105))
    out.update(head_pictures())
    out[357] = small_disk((182, 203, 246))
    out[384] = small_disk((138, 164, 221))
    out[427] = grip(WHITE)
    out[428] = grip(WHITE, arrows=True)
    out[429] = grip((58, 222, 99))
    out[363] = end_cap((165, 175, 210), (208, 211, 228))
    out[367] = end_cap((165, 175, 210), (208, 211, 228), right=True)
    out[5080] = end_cap((161, 222, 176), (193, 247, 200))
    out[5081] = end_cap((161, 222, 176), (193, 247, 200), right=True)
    return out



# ---- Tool bar: image buttons (70 x 60, four states), the badge (21 x 21),
# separators and background tiles ----

def badge(c):
    img = Image(21, 21, (46, 141, 230))
    for y in range(21):
        for x in range(21):
            if (x - 10) ** 2 + (y - 8) ** 2 <= 64:
                img.set(x, y, c)
    return img


def tool_button(ground, ink):
    """A check-mark in a rounded square on the bar's ground."""
    img = Image(70, 60, ground)
    for y in range(6, 28):
        for x in range(24, 46):
            if min(x - 24, 45 - x, y - 6, 27 - y) >= 0:
                if x in (24, 45) or y in (6, 27):
                    img.set(x, y, ink)
    for i in range(6):
        img.fill(28 + i, 16 + i, 30 + i, 18 + i, ink)
    for i in range(10):
        img.fill(33 + i, 21 - i, 35 + i, 23 - i, ink)
    return img


def shading(w, h, edge, inner):
    img = Image(w, h)
    for y in range(h):
        t = 1 - abs((y - (h - 1) / 2) / ((h - 1) / 2))
        img.fill(0, y, w, y + 1, mix(edge, inner, t))
    return img


def tool_bar_pictures():
    bar = (46, 141, 230)
    out = {
        5467: badge((218, 38, 39)),
        5468: badge((240, 90, 90)),
        5034: Image(1, 60, (120, 180, 240)),
        201: Image(7, 46, (200, 220, 245)),
        5032: shading(1, 60, (46, 141, 231), (103, 173, 235)),
        276: shading(19, 50, (200, 220, 245), (230, 240, 252)),
        5581: tool_button(bar, WHITE),
        5584: tool_button((60, 155, 244), WHITE),
        5582: tool_button((24, 118, 206), WHITE),
        5583: tool_button(bar, (130, 187, 240)),
    }
    out[201].fill(3, 4, 4, 42, (150, 180, 220))
    return out



def glyph_pixels(kind):
    """A 22 x 22 outline picture of a tool-bar command, as pixel offsets."""
    pts = set()

    def line(x0, y0, x1, y1, w=2):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i // n
            y = y0 + (y1 - y0) * i // n
            for a in range(w):
                for b in range(w):
                    pts.add((x + a, y + b))

    def box(x0, y0, x1, y1):
        line(x0, y0, x1, y0, 1)
        line(x0, y1, x1, y1, 1)
        line(x0, y0, x0, y1, 1)
        line(x1, y0, x1, y1, 1)

    if kind == "apply":
        line(3, 11, 8, 17)
        line(8, 17, 19, 4)
    elif kind == "discard":
        line(4, 4, 18, 18)
        line(18, 4, 4, 18)
    elif kind in ("undo", "redo"):
        line(4, 11, 18, 11)
        line(4, 11, 10, 5)
        line(4, 11, 10, 17)
        if kind == "redo":
            pts = {(21 - x, y) for (x, y) in pts}
    elif kind == "migrate":
        box(1, 3, 9, 19)
        box(13, 3, 21, 19)
        line(6, 11, 16, 11)
        line(13, 8, 16, 11)
        line(13, 14, 16, 11)
    elif kind == "copy":
        box(1, 1, 14, 14)
        box(7, 7, 20, 20)
    elif kind == "wipe":
        box(3, 3, 19, 19)
        line(6, 16, 16, 6)
        line(9, 18, 18, 9)
    elif kind == "convert":
        line(3, 7, 17, 7)
        line(14, 4, 17, 7)
        line(4, 15, 18, 15)
        line(4, 15, 7, 18)
    elif kind == "book":
        box(2, 3, 10, 19)
        box(11, 3, 19, 19)
    elif kind == "web":
        box(2, 2, 19, 19)
        line(2, 10, 19, 10, 1)
        line(10, 2, 10, 19, 1)
    elif kind == "win":
        for (x, y) in ((2, 2), (12, 2), (2, 12), (12, 12)):
            for a in range(8):
                for b in range(8):
                    pts.add((x + a, y + b))
    elif kind == "tools":
        line(4, 18, 15, 7, 3)
        box(14, 2, 19, 7)
    else:   # a speech bubble: feedback and forum
        box(2, 3, 19, 14)
        line(6, 14, 4, 19)
    return pts


def command_button(ground, ink, kind, w=70, h=60):
    img = Image(w, h, ground)
    ox, oy = (w - 22) // 2, 6
    for (x, y) in glyph_pixels(kind):
        if 0 <= x < 22 and 0 <= y < 22:
            img.set(ox + x, oy + y, ink)
    return img


def main_tool_bar_pictures():
    """The main window's tool-bar buttons: normal, hover, pressed and
    disabled pictures of each command, in the new style (blue bar, 70 x 60)
    and the classic one (light bar, 70 x 46)."""
    bar = (46, 141, 230)
    new = [("apply", 5054, 5061, 5059, 5060), ("discard", 5055, 5064, 5062, 5063),
           ("undo", 5053, 5058, 5071, 5072), ("redo", 5056, 5067, 5065, 5066),
           ("migrate", 5219, 5218, 5220, None), ("copy", 5487, 5490, 5488, 5489),
           ("wipe", 5223, 5222, 5221, 5234), ("convert", 5476, 5479, 5477, 5478),
           ("book", 5088, 5091, 5090, 5089), ("web", 5126, 5125, 5124, None),
           ("forum", 5436, 5439, 5437, 5438), ("win", 5585, 5586, 5580, 5579),
           ("tools", 5273, 5276, 5274, 5372)]
    out = {}
    for kind, n, hv, pr, di in new:
        out[n] = command_button(bar, WHITE, kind)
        out[hv] = command_button((60, 155, 244), WHITE, kind)
        out[pr] = command_button((24, 118, 206), WHITE, kind)
        if di:
            out[di] = command_button(bar, (130, 187, 240), kind)
    light = (200, 220, 245)
    ink = (40, 70, 120)
    classic = [("apply", 133, 132, 143, 131), ("discard", 136, 135, 144, 134),
               ("undo", 142, 141, 146, 140), ("redo", 139, 138, 145, 137),
               ("book", 454, 453, 452, 451), ("feedback", 5084, 5087, 5086, 5085),
               ("web", 5121, 5123, 5122, None), ("forum", 5196, 5198, 5197, None)]
    for kind, n, hv, pr, di in classic:
        out[n] = command_button(light, ink, kind, 70, 46)
        out[hv] = command_button((220, 234, 250), ink, kind, 70, 46)
        out[pr] = command_button((170, 200, 235), ink, kind, 70, 46)
        if di:
            # disabled: grey on a grey ground, unlike the blue of the others
            out[di] = command_button((228, 230, 234), (168, 172, 180), kind, 70, 46)
    return out



def splash_picture():
    """The start screen, 560 x 380: a blue ground that lightens towards the
    middle band where the title and the status line are written, and a row
    of disk shapes above it."""
    top, band = (38, 132, 203), (70, 160, 225)
    img = Image(560, 380, top)
    for y in range(380):
        t = max(0.0, 1 - abs(y - 250) / 130)
        img.fill(0, y, 560, y + 1, mix(top, band, t))
    for i in range(5):
        x0 = 110 + i * 72
        img.fill(x0, 120, x0 + 50, 170, (230, 240, 252))
        img.fill(x0 + 4, 124, x0 + 46, 160, (120, 170, 225))
        img.fill(x0 + 34, 163, x0 + 44, 166, (58, 222, 99))
    return img


# ---- Block view: block icons (21 x 18), info icons (13 x 13), close (21 x 22) ----

def block_icon(ground, body, mark=None):
    img = Image(21, 18, ground)
    img.fill(2, 3, 19, 15, body)
    img.fill(4, 6, 17, 8, mix(body, WHITE, 0.7))
    img.fill(14, 10, 16, 12, (70, 220, 90))
    if mark:
        img.fill(1, 11, 7, 17, mark)
    return img


def info_icon(ground):
    img = Image(13, 13, ground)
    blue = (46, 141, 230)
    for y in range(13):
        for x in range(13):
            if (x - 6) ** 2 + (y - 6) ** 2 <= 36:
                img.set(x, y, blue)
    img.fill(6, 3, 7, 4, WHITE)
    img.fill(6, 5, 7, 10, WHITE)
    return img


def close_box(ink):
    img = Image(21, 22, WHITE)
    for i in range(9):
        img.fill(6 + i, 6 + i, 8 + i, 7 + i, ink)
        img.fill(14 - i, 6 + i, 16 - i, 7 + i, ink)
    return img


def block_view_pictures():
    sel = (238, 243, 249)
    return {
        5417: block_icon(WHITE, (120, 130, 150)),
        5418: block_icon(sel, (120, 130, 150)),
        5434: block_icon(WHITE, (46, 141, 230), (240, 190, 40)),
        5433: block_icon(sel, (46, 141, 230), (240, 190, 40)),
        5425: block_icon(WHITE, (160, 160, 160), (200, 60, 60)),
        5426: block_icon(WHITE, (150, 90, 170)),
        5423: info_icon(sel),
        5435: info_icon(WHITE),
        5419: close_box((150, 160, 180)),
        5420: close_box((232, 17, 35)),
    }


# ---- Side bar: command icons, 16 x 16 on white, normal / hover / gray ----

SIDE_ICONS = [
    (7005, 5345, 5346), (7004, 5347, 5348), (5113, 5349, 5350), (5132, 5132, 5132), (5558, 5559, 5560),
    (5381, 5383, 5382), (331, 332, 5270), (445, 5271, 5272), (446, 5275, 5281), (474, 5282, 5284),
    (5531, 5534, 5533), (325, 326, 5307), (322, 323, 5308), (336, 316, 5309), (318, 319, 5310),
    (304, 305, 5311), (5155, 5312, 5313), (310, 311, 5314), (313, 314, 5315), (5388, 5387, 5386),
    (5440, 5447, 5442), (307, 308, 5320), (7002, 5321, 5322), (469, 5318, 5319), (321, 334, 5323),
    (466, 5326, 5327), (470, 5328, 5329), (468, 5330, 5331), (472, 5332, 5333), (467, 5334, 5335),
    (328, 329, 5336), (7001, 5339, 5340), (7006, 5337, 5338), (7003, 5316, 5317), (5659, 5661, 5660),
    (5545, 5547, 5546), (5590, 5592, 5591), (471, 5341, 5342),
]


# The program's own 16 x 16 command icons: an outline in the ink colour and
# an accent in the command's own colour, on white (the transparent colour).
GREEN, RED, ORANGE, AMBER, PURPLE = (40, 160, 70), (210, 50, 40), (230, 120, 30), (230, 170, 20), (140, 80, 180)


def icon16_points(kind):
    """(outline, accent) pixel sets of a 16 x 16 command picture."""
    ink, acc = set(), set()

    def line(x0, y0, x1, y1, pts=None):
        pts = ink if pts is None else pts
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            pts.add((x0 + (x1 - x0) * i // n, y0 + (y1 - y0) * i // n))

    def box(x0, y0, x1, y1, pts=None):
        line(x0, y0, x1, y0, pts)
        line(x0, y1, x1, y1, pts)
        line(x0, y0, x0, y1, pts)
        line(x1, y0, x1, y1, pts)

    def fill(x0, y0, x1, y1, pts=None):
        pts = acc if pts is None else pts
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                pts.add((x, y))

    def drive():
        box(1, 4, 14, 11)
        fill(11, 9, 12, 9, ink)

    def circle(cx, cy, r, pts=None):
        pts = ink if pts is None else pts
        for y in range(16):
            for x in range(16):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if r * r - r <= d <= r * r + r:
                    pts.add((x, y))

    if kind == "create":
        drive()
        fill(7, 5, 8, 10)
        fill(5, 7, 10, 8)
    elif kind == "delete":
        drive()
        for k in range(6):
            acc.update({(5 + k, 5 + k), (6 + k, 5 + k), (10 - k, 5 + k), (11 - k, 5 + k)})
    elif kind == "format":
        drive()
        for y in (6, 8):
            line(3, y, 9, y, acc)
    elif kind == "resize":
        line(1, 3, 1, 12)
        line(14, 3, 14, 12)
        line(3, 7, 12, 7, acc)
        line(3, 8, 12, 8, acc)
        for k in range(3):
            acc.update({(4 + k, 7 - k - 1), (4 + k, 8 + k + 1), (11 - k, 7 - k - 1), (11 - k, 8 + k + 1)})
    elif kind == "move":
        line(7, 1, 7, 14, acc)
        line(1, 7, 14, 7, acc)
        for k in range(3):
            acc.update({(7 - k, 2 + k), (7 + k, 2 + k), (7 - k, 13 - k), (7 + k, 13 - k),
                        (2 + k, 7 - k), (2 + k, 7 + k), (13 - k, 7 - k), (13 - k, 7 + k)})
    elif kind == "merge":
        box(1, 3, 6, 12)
        box(9, 3, 14, 12)
        fill(2, 4, 5, 11)
        line(8, 7, 11, 7, acc)
        acc.update({(9, 6), (9, 8), (10, 5), (10, 9)})
    elif kind == "split":
        box(1, 3, 14, 12)
        for y in range(4, 12, 2):
            ink.add((7, y))
            ink.add((8, y))
        fill(2, 4, 6, 11)
    elif kind == "allocate":
        drive()
        fill(9, 5, 13, 10)
        line(2, 7, 7, 7, acc)
        acc.update({(6, 6), (6, 8), (5, 5), (5, 9)})
    elif kind == "copy":
        box(1, 1, 10, 10)
        box(5, 5, 14, 14)
        fill(6, 6, 13, 13)
    elif kind == "wipe":
        box(1, 2, 14, 13)
        for k in range(0, 12, 3):
            line(2 + k, 12, 2 + k + 9 if 2 + k + 9 < 14 else 13, 12 - (9 if 2 + k + 9 < 14 else 13 - 2 - k), acc)
    elif kind == "check":
        drive()
        line(4, 7, 6, 9, acc)
        line(6, 9, 11, 4, acc)
        line(4, 8, 6, 10, acc)
        line(6, 10, 11, 5, acc)
    elif kind == "disk":
        drive()
        line(3, 6, 9, 6)
    elif kind == "mbr":
        drive()
        fill(2, 5, 13, 6)
    elif kind == "convert":
        line(2, 5, 13, 5, acc)
        line(2, 10, 13, 10, acc)
        for k in range(3):
            acc.update({(12 - k, 5 - k - 1), (12 - k, 5 + k + 1), (3 + k, 10 - k - 1), (3 + k, 10 + k + 1)})
    elif kind == "label":
        line(1, 5, 10, 5)
        line(1, 11, 10, 11)
        line(1, 5, 1, 11)
        line(10, 5, 14, 8)
        line(10, 11, 14, 8)
        fill(2, 6, 9, 10)
        ink.add((11, 8))
    elif kind == "letter":
        line(3, 3, 10, 3)
        line(2, 4, 2, 11)
        line(3, 12, 10, 12)
        line(3, 4, 3, 11, acc)
        acc.update({(13, 6), (13, 7), (13, 10), (13, 11)})
    elif kind == "hide":
        for x in range(1, 15):
            h = 3 - abs(x - 7) * 3 // 7
            ink.add((x, 8 - h))
            ink.add((x, 8 + h))
        fill(6, 6, 9, 10)
        line(2, 14, 13, 1, acc)
    elif kind == "active":
        line(3, 1, 3, 14)
        fill(4, 2, 12, 7)
        line(4, 8, 12, 8)
    elif kind == "id":
        line(5, 2, 4, 13, acc)
        line(11, 2, 10, 13, acc)
        line(1, 5, 14, 5, acc)
        line(1, 10, 14, 10, acc)
    elif kind == "align":
        for x in (1, 5, 9, 13):
            for y in range(1, 15, 2):
                ink.add((x, y))
        box(5, 5, 13, 10)
        fill(6, 6, 12, 9)
    elif kind == "speed":
        circle(7, 9, 6)
        for (x, y) in list(ink):
            if y > 9:
                ink.discard((x, y))
        line(7, 9, 11, 4, acc)
        fill(6, 8, 8, 10)
    elif kind == "defrag":
        for i, (x, y) in enumerate((a, b) for b in (1, 6, 11) for a in (1, 6, 11)):
            if i % 2 == 0:
                fill(x, y, x + 3, y + 3)
            else:
                box(x, y, x + 3, y + 3)
    elif kind == "info":
        circle(7, 7, 6)
        fill(7, 4, 8, 5)
        fill(7, 7, 8, 11)
    elif kind == "recover":
        circle(6, 6, 4)
        line(9, 9, 14, 14, acc)
        line(10, 9, 14, 13, acc)
        fill(5, 5, 7, 7)
    elif kind == "usb":
        box(4, 1, 11, 6)
        fill(6, 2, 7, 3)
        fill(9, 2, 10, 3)
        box(3, 6, 12, 14)
        fill(4, 7, 11, 13)
    elif kind == "win":
        for (x, y) in ((1, 1), (8, 1), (1, 8), (8, 8)):
            fill(x, y, x + 5, y + 5)
    elif kind == "tools":
        line(2, 13, 10, 5, acc)
        line(3, 13, 11, 5, acc)
        box(10, 1, 14, 5)
    elif kind == "quick":
        line(9, 1, 4, 8, acc)
        line(4, 8, 10, 8, acc)
        line(10, 8, 5, 14, acc)
        line(10, 1, 5, 8, acc)
    elif kind == "migrate":
        box(1, 3, 6, 12)
        box(9, 3, 14, 12)
        line(3, 7, 12, 7, acc)
        line(3, 8, 12, 8, acc)
        acc.update({(11, 6), (11, 9), (10, 5), (10, 10)})
    elif kind == "backup":
        drive()
        line(7, 0, 7, 7, acc)
        line(8, 0, 8, 7, acc)
        acc.update({(6, 6), (9, 6), (5, 5), (10, 5)})
    elif kind == "refresh":
        circle(7, 8, 5)
        for (x, y) in list(ink):
            if x > 7 and y < 8:
                ink.discard((x, y))
        acc.update({(12, 4), (11, 4), (12, 5), (12, 6), (10, 4)})
    elif kind == "apply":
        line(2, 8, 6, 12, acc)
        line(6, 12, 13, 3, acc)
        line(2, 9, 6, 13, acc)
        line(6, 13, 13, 4, acc)
    elif kind == "discard":
        line(3, 3, 12, 12, acc)
        line(12, 3, 3, 12, acc)
        line(4, 3, 12, 11, acc)
        line(11, 3, 3, 11, acc)
    elif kind in ("undo", "redo"):
        line(2, 8, 13, 8, acc)
        line(2, 8, 6, 4, acc)
        line(2, 8, 6, 12, acc)
        if kind == "redo":
            acc = {(15 - x, y) for (x, y) in acc}
    elif kind == "web":
        circle(7, 7, 6)
        line(1, 7, 13, 7)
        line(7, 1, 7, 13)
    elif kind == "book":
        box(1, 2, 7, 13)
        box(8, 2, 14, 13)
        fill(2, 3, 6, 12)
    else:   # a speech bubble
        box(1, 2, 14, 10)
        line(4, 10, 2, 14)
        fill(2, 3, 13, 9)
    return ink, acc


ICON_ACCENT = {
    "create": GREEN, "check": GREEN, "apply": GREEN, "delete": RED, "discard": RED, "wipe": ORANGE,
    "hide": RED, "active": AMBER, "quick": AMBER, "label": AMBER, "backup": GREEN, "recover": PURPLE,
    "speed": GREEN, "win": (46, 141, 230),
}


def icon16(kind, look="normal"):
    """16 x 16 on white: the outline in blue, the accent in the kind's
    colour (a lighter blue for most); hover a brighter blue, gray washed out."""
    img = Image(16, 16, WHITE)
    ink, acc = icon16_points(kind)
    ink_c = {"normal": (40, 90, 160), "hover": (24, 118, 206), "gray": (175, 175, 175)}[look]
    acc_c = ICON_ACCENT.get(kind, (92, 158, 250))
    if look == "hover":
        acc_c = mix(acc_c, (24, 118, 206), 0.3)
    elif look == "gray":
        acc_c = (200, 200, 200)
    for (x, y) in acc:
        img.set(x, y, acc_c)
    for (x, y) in ink:
        img.set(x, y, ink_c)
    return img


# The side bar's rows by their normal picture: what each shows.
SIDE_ICON_KINDS = {
    7005: "migrate", 7004: "recover", 5113: "usb", 5132: "win", 5558: "usb", 5381: "tools", 331: "resize",
    445: "merge", 446: "split", 474: "allocate", 5531: "move", 325: "copy", 322: "create", 336: "delete",
    318: "format", 304: "copy", 5155: "quick", 310: "wipe", 313: "check", 5388: "disk", 5440: "mbr",
    307: "delete", 7002: "convert", 469: "label", 321: "wipe", 466: "letter", 470: "convert", 468: "hide",
    472: "active", 467: "convert", 328: "check", 7001: "id", 7006: "id", 7003: "align", 5659: "speed",
    5545: "defrag", 5590: "info", 471: "info",
}


def side_icon(normal, look):
    return icon16(SIDE_ICON_KINDS.get(normal, "disk"), look)


def arrow(c):
    img = Image(12, 12, WHITE)
    for i in range(4):
        img.fill(4 + i, 2 + i, 5 + i, 10 - i, c)
    return img


def side_bar_pictures():
    out = {}
    for normal, hover, gray in SIDE_ICONS:
        for pid, look in ((normal, "normal"), (hover, "hover"), (gray, "gray")):
            out.setdefault(pid, side_icon(normal, look))
    out[5391] = arrow((150, 150, 150))
    out[5392] = arrow((24, 118, 206))
    out[5393] = arrow((46, 141, 230))
    return out


def side_bar_ids():
    ids = set()
    for t in SIDE_ICONS:
        ids.update(t)
    return sorted(ids | {5391, 5392, 5393})


# ---- Partition list: usage ring (220 x 220), disk icons (16 x 16) on the row
# grounds of their states, header buttons (21 x 22) ----

def ring(c, ground=(250, 252, 255)):
    img = Image(220, 220, ground)
    for y in range(220):
        for x in range(220):
            d = (x - 109.5) ** 2 + (y - 109.5) ** 2
            if 70 ** 2 <= d <= 108 ** 2:
                img.set(x, y, c)
    return img


def small_disk_icon(ground, body):
    img = Image(16, 16, ground)
    img.fill(1, 4, 15, 12, body)
    img.fill(3, 6, 13, 7, mix(body, WHITE, 0.7))
    img.fill(11, 9, 13, 11, (70, 220, 90))
    return img


def header_button(symbol, hot):
    ground = (243, 246, 250)
    img = Image(21, 22, mix(ground, (46, 141, 230), 0.25) if hot else ground)
    ink = (46, 107, 230) if hot else (110, 120, 140)
    if symbol == "list":
        for y in (6, 10, 14):
            img.fill(5, y, 16, y + 2, ink)
    else:
        for i in range(5):
            for x0 in (5, 10):
                if symbol == "collapse":
                    img.fill(x0 + 4 - i, 6 + i, x0 + 5 - i, 7 + i, ink)
                    img.fill(x0 + 4 - i, 15 - i, x0 + 5 - i, 16 - i, ink)
                else:
                    img.fill(x0 + i, 6 + i, x0 + 1 + i, 7 + i, ink)
                    img.fill(x0 + i, 15 - i, x0 + 1 + i, 16 - i, ink)
    return img


def list_pictures():
    focused, unfocused, hover, plain = (222, 236, 255), (205, 226, 255), (233, 244, 255), WHITE
    stick, external, internal = (60, 120, 200), (80, 100, 140), (120, 130, 150)
    out = {
        5451: ring((214, 228, 246)),
        5452: ring((77, 152, 254)),
        5399: small_disk_icon(focused, stick), 5402: small_disk_icon(hover, stick),
        5403: small_disk_icon(plain, stick),
        5404: small_disk_icon(focused, external), 5405: small_disk_icon(hover, external),
        5398: small_disk_icon(plain, external),
        5306: small_disk_icon(focused, internal), 5304: small_disk_icon(unfocused, internal),
        5457: small_disk_icon(hover, internal), 5305: small_disk_icon(plain, internal),
        5421: header_button("list", False), 5422: header_button("list", True),
        5455: header_button("collapse", False), 5454: header_button("collapse", True),
        5453: header_button("expand", False), 5456: header_button("expand", True),
    }
    return out


# ---- Note panel frame with the size bar: left and right edges and the
# tiled middle, 4 x 84, shades of blue ----

def note_frame_pictures():
    top, bottom = (182, 204, 245), (160, 186, 236)
    left = Image(4, 84)
    right = Image(4, 84)
    tile = Image(4, 84)
    for y in range(84):
        c = mix(top, bottom, y / 83)
        tile.fill(0, y, 4, y + 1, c)
        left.fill(0, y, 4, y + 1, c)
        right.fill(0, y, 4, y + 1, c)
    left.fill(0, 0, 1, 84, (120, 150, 210))
    right.fill(3, 0, 4, 84, (120, 150, 210))
    return {360: left, 358: right, 359: tile}


# ---- Operation dialogs: header pictures, 32 x 32 on the header band's blue ----

HEADER_BLUE = (0x52, 0xA1, 0xF2)


def header_picture(kind):
    """A disk drawn as a white box with a coloured partition; the kind adds
    its mark: "create" a plus, "format" a stack of lines, "delete" a cross,
    "wipe" a row of dots. The delete and wipe pictures sit on white (the
    older dialogs' plain header), with a grey outline for the disk."""
    plain = kind in ("delete", "wipe")
    img = Image(32, 32, WHITE if plain else HEADER_BLUE)
    if plain:
        img.fill(2, 7, 30, 25, (120, 130, 150))
    img.fill(3, 8, 29, 24, WHITE)
    img.fill(5, 10, 15, 22, (92, 158, 250))
    img.fill(17, 10, 27, 22, (230, 236, 244))
    ink = {"create": (40, 120, 60), "format": (60, 80, 120), "delete": (200, 50, 40), "wipe": (60, 80, 120),
           "resize": (40, 90, 170), "move": (40, 90, 170), "allocate": (40, 120, 60), "align": (40, 90, 170),
           "merge": (40, 120, 60), "split": (40, 120, 60), "convert": (40, 90, 170), "prilog": (40, 90, 170)}[kind]
    if kind == "resize":
        # The partition widened: a double arrow across its border.
        img.fill(10, 15, 26, 17, ink)
        for k in range(4):
            img.fill(10 + k, 12 + k, 11 + k, 20 - k, ink)
            img.fill(25 - k, 12 + k, 26 - k, 20 - k, ink)
    elif kind == "merge":
        # The two parts become one: the border between them goes.
        img.fill(5, 10, 27, 22, (92, 158, 250))
        img.fill(14, 15, 18, 17, WHITE)
    elif kind == "split":
        # One partition becomes two: a white cut through the blue part, the
        # grey part blue as well.
        img.fill(17, 10, 27, 22, (92, 158, 250))
        img.fill(15, 8, 17, 24, WHITE)
        img.fill(15, 5, 17, 7, ink)
        img.fill(15, 25, 17, 27, ink)
    elif kind == "convert":
        # The table style turned round: two arrows, one each way.
        img.fill(18, 12, 27, 13, ink)
        for k in range(3):
            img.fill(24 + k, 10 + k, 25 + k, 15 - k, ink)
        img.fill(18, 19, 27, 20, ink)
        for k in range(3):
            img.fill(20 - k, 17 + k, 21 - k, 22 - k, ink)
    elif kind == "prilog":
        # The partition taken into a frame of its own: the extended box.
        img.fill(4, 9, 16, 10, (40, 90, 170))
        img.fill(4, 22, 16, 23, (40, 90, 170))
        img.fill(4, 9, 5, 23, (40, 90, 170))
        img.fill(15, 9, 16, 23, (40, 90, 170))
        img.fill(19, 15, 27, 17, ink)
        for k in range(3):
            img.fill(19 + k, 12 + k, 20 + k, 20 - k, ink)
    elif kind == "align":
        # The partition's start on a ruler's mark.
        for x in (18, 21, 24):
            img.fill(x, 12, x + 1, 15, ink)
        img.fill(17, 15, 27, 16, ink)
        img.fill(18, 17, 19, 21, ink)
    elif kind == "allocate":
        # Space carried from the grey part into the blue one: an arrow to the left.
        img.fill(14, 15, 26, 17, ink)
        for k in range(4):
            img.fill(10 + k, 12 + k, 11 + k, 20 - k, ink)
    elif kind == "move":
        # The partition carried to the right: one arrow.
        img.fill(8, 15, 24, 17, ink)
        for k in range(4):
            img.fill(25 - k, 12 + k, 26 - k, 20 - k, ink)
    elif kind == "create":
        img.fill(21, 12, 23, 20, ink)
        img.fill(18, 15, 26, 17, ink)
    elif kind == "delete":
        for k in range(7):
            img.fill(19 + k, 12 + k, 21 + k, 14 + k, ink)
            img.fill(25 - k, 12 + k, 27 - k, 14 + k, ink)
    elif kind == "wipe":
        for x in (18, 21, 24):
            for y in (12, 16, 20):
                img.fill(x, y, x + 2, y + 2, ink)
    else:
        for y in (12, 15, 18):
            img.fill(19, y, 26, y + 2, ink)
    return img


def fold_pictures():
    """The resize dialog's 16 x 16 pictures that unfold (a chevron to the
    right, 5473, under the pointer 5470) and fold (a chevron to the left,
    5471, under the pointer 5472) its free-space fields."""
    out = {}
    for pid, left, hot in ((5473, False, False), (5470, False, True), (5471, True, False), (5472, True, True)):
        img = Image(16, 16, (222, 235, 255) if hot else WHITE)
        ink = (24, 118, 206) if hot else (106, 148, 212)
        img.fill(0, 0, 16, 1, ink)
        img.fill(0, 15, 16, 16, ink)
        img.fill(0, 0, 1, 16, ink)
        img.fill(15, 0, 16, 16, ink)
        for k in range(4):
            for x0 in (4, 8):
                x = x0 + (3 - k if left else k)
                img.fill(x, 4 + k, x + 1, 5 + k, ink)
                img.fill(x, 11 - k, x + 1, 12 - k, ink)
        out[pid] = img
    return out


# ---- The small controls of the dialogs: the drop-down list's arrow (four
# frames of 17 x 20), the spin's up and down arrows (four frames of 16 x 10
# each) and the check box (eight frames of 13 x 13); frames in state order
# normal, hover, pressed, disabled (the check box: unchecked, then checked) ----

CTL_GROUNDS = ((255, 255, 255), (243, 248, 255), (222, 235, 255), (238, 238, 238))
CTL_INKS = ((106, 148, 212), (46, 141, 230), (24, 118, 206), (196, 196, 196))


def triangle(img, x0, cx, cy, down, c):
    """A filled triangle of three rows, 7 pixels wide at its base."""
    for k in range(4):
        y = cy + (k if down else -k)
        half = 3 - k
        img.fill(x0 + cx - half, y, x0 + cx + half + 1, y + 1, c)


def small_control_pictures():
    out = {}
    combo = Image(68, 20)
    for i, (g, ink) in enumerate(zip(CTL_GROUNDS, CTL_INKS)):
        combo.fill(17 * i, 0, 17 * i + 17, 20, g)
        triangle(combo, 17 * i, 8, 8, True, ink)
    out[5280] = combo
    for pid, down in ((5277, False), (5278, True)):
        spin = Image(64, 10)
        for i, (g, ink) in enumerate(zip(CTL_GROUNDS, CTL_INKS)):
            spin.fill(16 * i, 0, 16 * i + 16, 10, g)
            spin.fill(16 * i, 0, 16 * i + 16, 1, ink) if not down else spin.fill(16 * i, 9, 16 * i + 16, 10, ink)
            spin.fill(16 * i, 0, 16 * i + 1, 10, ink)
            spin.fill(16 * i + 15, 0, 16 * i + 16, 10, ink)
            triangle(spin, 16 * i, 7, 3 if down else 6, down, ink)
        out[pid] = spin
    box = Image(104, 13)
    for i in range(8):
        checked = i >= 4
        state = i % 4
        x0 = 13 * i
        border = CTL_INKS[state]
        box.fill(x0, 0, x0 + 13, 13, border)
        box.fill(x0 + 1, 1, x0 + 12, 12, CTL_GROUNDS[state])
        if checked:
            tick = (46, 141, 230) if state != 3 else (184, 184, 184)
            for (x, y) in ((3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4)):
                box.fill(x0 + x, y, x0 + x + 1, y + 2, tick)
    out[5279] = box
    return out


# ---- Menus: the item icons (strip 274) and the anchored menu's top band ----

# The commands whose icons the strip holds, in strip order (32869 twice).
MENU_ICON_COMMANDS = [
    32828, 32792, 32822, 32946, 32813, 32797, 32827, 32794, 32799, 32795, 32825, 32800, 32833,
    32831, 32819, 32793, 32783, 32784, 32781, 32782, 32776, 57665, 32803, 32804, 32815, 32805,
    32798, 32796, 32806, 32810, 57664, 32779, 32777, 32808, 32780, 32852, 32849, 32851, 32857,
    32858, 32909, 32879, 32891, 32902, 32866, 32861, 32862, 32905, 32910, 32923, 32926, 32930,
    32927, 33935, 32869, 32881, 32869, 32949, 32983, 32986, 32989,
]
MENU_OUTLINE = (185, 198, 216)


MENU_ICON_KINDS = {
    32828: "copy", 32792: "delete", 32822: "wipe", 32946: "align", 32813: "check", 32797: "resize",
    32827: "copy", 32794: "create", 32799: "format", 32795: "delete", 32825: "wipe", 32800: "check",
    32833: "copy", 32831: "copy", 32819: "resize", 32793: "info", 32783: "apply", 32784: "discard",
    32781: "undo", 32782: "redo", 32776: "refresh", 57665: "discard", 32803: "info", 32804: "letter",
    32815: "convert", 32805: "hide", 32798: "label", 32796: "move", 32806: "active", 32810: "wipe",
    57664: "info", 32779: "web", 32777: "book", 32808: "book", 32780: "bubble", 32852: "merge",
    32849: "split", 32851: "convert", 32857: "web", 32858: "allocate", 32909: "recover", 32879: "mbr",
    32891: "migrate", 32902: "convert", 32866: "align", 32861: "id", 32862: "id", 32905: "disk",
    32910: "disk", 32923: "usb", 32926: "quick", 32930: "tools", 32927: "disk", 33935: "win",
    32869: "backup", 32881: "backup", 32949: "move", 32983: "defrag", 32986: "info", 32989: "speed",
}


def menu_icon(cmd):
    """16 x 16 on white (the transparent colour): the command's own picture."""
    return icon16(MENU_ICON_KINDS.get(cmd, "disk"))


# The caption menu's entries: two frames of 24 x 24 (normal on white, under
# the pointer on the row's hot colour), an outline picture each.
CAPTION_MENU_ICONS = {
    5291: "web", 5287: "book", 5289: "book", 5416: "bubble", 5285: "web", 5288: "bubble",
    5577: "convert", 5286: "win",
}
MENU_ROW_HOT = (0xE2, 0xE8, 0xEE)


def caption_menu_icon(kind):
    img = Image(48, 24, WHITE)
    img.fill(24, 0, 48, 24, MENU_ROW_HOT)
    for frame, ink in ((0, (46, 141, 230)), (1, (24, 118, 206))):
        for (x, y) in glyph_pixels(kind):
            if 0 <= x < 22 and 0 <= y < 22:
                img.set(24 * frame + 1 + x, 1 + y, ink)
    return img


def menu_pictures():
    out = {}
    for pid, kind in CAPTION_MENU_ICONS.items():
        out[pid] = caption_menu_icon(kind)
    strip = Image(16 * len(MENU_ICON_COMMANDS), 16)
    for i, cmd in enumerate(MENU_ICON_COMMANDS):
        strip.paste(menu_icon(cmd), 16 * i)
    out[274] = strip
    # 200 x 8: white, the top line at row 7 broken from 91 to 109 by a notch
    # whose tip (row 0, column 100) points at the caption button.
    band = Image(200, 8)
    band.fill(0, 7, 92, 8, MENU_OUTLINE)
    band.fill(109, 7, 200, 8, MENU_OUTLINE)
    for k in range(8):
        band.set(100 - k - (1 if k == 7 else 0), k, MENU_OUTLINE)
        band.set(100 + k + (1 if k == 7 else 0), k, MENU_OUTLINE)
    out[5283] = band
    return out


# ---- Tools panel: the tiles' icons, two frames of 40 x 40 (normal on the
# panel's ground, under the pointer on the lit tile's) ----

TOOL_TILE_ICONS = {
    5296: "win", 5297: "migrate", 5302: "win", 5492: "wipe", 5549: "tools", 5292: "copy", 5299: "copy",
    5294: "convert", 5300: "undo", 5544: "apply", 5658: "web", 5664: "book", 5946: "copy", 5525: "migrate",
    5298: "convert", 5293: "convert", 5301: "book", 5295: "tools", 5432: "bubble",
}
TOOL_BACK, TOOL_HOT = (235, 243, 253), (223, 231, 242)


def tool_tile_icon(kind):
    img = Image(80, 40, TOOL_BACK)
    img.fill(40, 0, 80, 40, TOOL_HOT)
    for frame, ink in ((0, (46, 141, 230)), (1, (24, 118, 206))):
        for (x, y) in glyph_pixels(kind):
            if 0 <= x < 22 and 0 <= y < 22:
                img.set(40 * frame + 9 + x, 9 + y, ink)
    return img


def tool_panel_pictures():
    return {pid: tool_tile_icon(kind) for pid, kind in TOOL_TILE_ICONS.items()}


# ---- Wizards: the disk list's drive pictures (19 x 13, plain and selected
# ground), the found list's check boxes (12 x 12: greyed, empty, ticked) and
# the header picture (48 x 48 on the band's blue) ----

def drive_picture(ground):
    img = Image(19, 13, ground)
    body, edge = (150, 160, 178), (96, 106, 124)
    img.fill(1, 2, 18, 11, body)
    img.fill(1, 2, 18, 3, edge)
    img.fill(1, 10, 18, 11, edge)
    img.fill(1, 2, 2, 11, edge)
    img.fill(17, 2, 18, 11, edge)
    img.fill(3, 6, 12, 7, mix(body, WHITE, 0.6))
    img.fill(14, 7, 16, 9, (70, 220, 90))
    return img


def check_box(frame, tick=None):
    img = Image(12, 12, WHITE)
    img.fill(0, 0, 12, 1, frame)
    img.fill(0, 11, 12, 12, frame)
    img.fill(0, 0, 1, 12, frame)
    img.fill(11, 0, 12, 12, frame)
    if tick:
        for (x, y) in ((2, 6), (3, 7), (4, 8), (5, 7), (6, 6), (7, 5), (8, 4), (9, 3)):
            img.fill(x, y - 1, x + 1, y + 1, tick)
    return img


def wizard_header_picture():
    band = (82, 161, 242)
    img = Image(48, 48, band)
    img.fill(6, 14, 42, 34, WHITE)
    img.fill(8, 16, 22, 32, (92, 158, 250))
    img.fill(24, 16, 40, 32, (112, 208, 122))
    img.fill(28, 36, 44, 40, WHITE)
    return img


def backup_product_picture():
    """The backup product's picture, 76 x 70: a disk with a copy behind it."""
    img = Image(76, 70, WHITE)
    img.fill(18, 8, 70, 48, (150, 190, 240))
    img.fill(6, 20, 58, 60, (46, 141, 230))
    img.fill(12, 28, 52, 30, WHITE)
    img.fill(44, 48, 52, 54, (112, 208, 122))
    return img


def copy_method_picture(sectors, chosen):
    """The copy methods' pictures, 48 x 48 on their panel's colour: a source
    disk above its copy. The quick copy carries the used blocks only (the
    copy's blocks closer together), the sector-by-sector copy every block in
    place. The chosen panel's picture is in colour, the other one grey."""
    ground = (0xD1, 0xE9, 0xFF) if chosen else (0xF1, 0xF4, 0xF8)
    img = Image(48, 48, ground)
    frame = (96, 106, 124) if chosen else (160, 166, 176)
    used = (46, 141, 230) if chosen else (170, 176, 186)
    free = WHITE
    copy = (112, 208, 122) if chosen else (186, 192, 200)
    for top in (4, 28):
        img.fill(2, top, 46, top + 16, frame)
        img.fill(3, top + 1, 45, top + 15, free)
    # The source: three used blocks with free space between them.
    for x0, x1 in ((5, 13), (18, 24), (31, 41)):
        img.fill(x0, 7, x1, 17, used)
    if sectors:
        for x0, x1 in ((5, 13), (18, 24), (31, 41)):
            img.fill(x0, 31, x1, 41, copy)
        # Every sector, free ones too: the gaps are marked as copied.
        for x in range(13, 18, 2):
            img.fill(x, 35, x + 1, 37, copy)
        for x in range(24, 31, 2):
            img.fill(x, 35, x + 1, 37, copy)
    else:
        for x0, x1 in ((5, 13), (14, 20), (21, 31)):
            img.fill(x0, 31, x1, 41, copy)
    # The arrow from the source to the copy.
    arrow = frame
    img.fill(23, 21, 25, 26, arrow)
    for k in range(3):
        img.fill(21 + k, 24 + k, 27 - k, 25 + k, arrow)
    return img


def migration_header_picture():
    """The migration wizard's header picture, 48 x 48 on the band: the
    system's window panes moving from one disk to another."""
    band = (82, 161, 242)
    img = Image(48, 48, band)
    img.fill(2, 24, 22, 40, WHITE)
    img.fill(26, 24, 46, 40, WHITE)
    img.fill(4, 26, 20, 38, (150, 160, 178))
    img.fill(28, 26, 44, 38, (112, 208, 122))
    # four panes above the disks
    for x, y, c in ((8, 6, (240, 90, 60)), (16, 6, (120, 200, 70)), (8, 14, (40, 150, 240)), (16, 14, (250, 200, 40))):
        img.fill(x, y, x + 7, y + 7, c)
    # an arrow from the left disk to the right one
    img.fill(28, 12, 38, 14, WHITE)
    for k in range(4):
        img.fill(37 - k, 9 + k, 39 - k, 17 - k, WHITE)
    return img


def wizard_pictures():
    return {
        5407: copy_method_picture(True, False),
        5408: copy_method_picture(False, True),
        5409: copy_method_picture(False, False),
        5410: copy_method_picture(True, True),
        7007: migration_header_picture(),
        271: drive_picture(WHITE),
        272: drive_picture((222, 236, 255)),
        436: check_box((190, 190, 190)),
        437: check_box((0, 0, 0)),
        438: check_box((0, 0, 0), (30, 160, 60)),
        6042: wizard_header_picture(),
        5259: backup_product_picture(),
    }

def progress_header():
    """The progress dialog's picture, 48 x 48 on white: a disk with a blue
    partition and the green arrows of work going on."""
    img = Image(48, 48, WHITE)
    img.fill(3, 12, 45, 38, (120, 130, 150))
    img.fill(4, 13, 44, 37, WHITE)
    img.fill(7, 16, 24, 34, (92, 158, 250))
    img.fill(26, 16, 41, 34, (230, 236, 244))
    green = (58, 190, 90)
    # two arrows over the free part: data going out and coming in
    img.fill(28, 19, 39, 21, green)
    img.fill(29, 29, 40, 31, green)
    for k in range(5):
        img.fill(38 - k, 19 - k, 40 - k, 20 - k, green)
        img.fill(38 - k, 20 + k, 40 - k, 21 + k, green)
        img.fill(28 + k, 29 - k, 30 + k, 30 - k, green)
        img.fill(28 + k, 30 + k, 30 + k, 31 + k, green)
    return img


def globe_face(w, h, c):
    """A picture-button frame with a white globe in its middle."""
    img = rounded_face(w, h, c, darker(c))
    cx, cy, r = w // 2, h // 2, 10
    for y in range(h):
        for x in range(w):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if r * r - 2 * r <= d <= r * r + r:
                img.set(x, y, WHITE)
    img.fill(cx - r, cy, cx + r + 1, cy + 1, WHITE)
    img.fill(cx, cy - r, cx + 1, cy + r + 1, WHITE)
    for y in range(cy - r + 2, cy + r - 1):
        dx = int(round(((r * r - (y - cy) ** 2) ** 0.5) * 0.5))
        img.set(cx - dx, y, WHITE)
        img.set(cx + dx, y, WHITE)
    return img


def scroll_skin_pictures():
    """The painted scroll bar: three frames (normal, under the pointer,
    pressed) of 20 pixels each for the up and down arrows (20 high), the
    thumb and the track (4 high, repeated down their length)."""
    grounds = ((243, 246, 250), (226, 236, 250), (205, 222, 246))
    inks = ((120, 140, 170), (46, 141, 230), (24, 118, 206))
    out = {}
    for pid, down in ((5166, False), (5167, True)):
        img = Image(60, 20, WHITE)
        for f in range(3):
            img.fill(20 * f + 1, 1, 20 * f + 19, 19, grounds[f])
            triangle(img, 20 * f, 9, 11 if down else 8, down, inks[f])
        out[pid] = img
    thumb = Image(60, 4, WHITE)
    for f, c in enumerate(((190, 204, 224), (150, 185, 235), (46, 141, 230))):
        thumb.fill(20 * f + 4, 0, 20 * f + 16, 4, c)
    out[5168] = thumb
    track = Image(60, 4, (248, 249, 251))
    for f in range(3):
        track.fill(20 * f + 9, 0, 20 * f + 11, 4, (232, 236, 242))
    out[5169] = track
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    pictures = {
        5258: caption_strip(glyph_close, CLOSE_HOVER, CLOSE_PRESSED),
        5260: caption_strip(glyph_max, CAPTION_HOVER, CAPTION_PRESSED),
        5261: caption_strip(glyph_restore, CAPTION_HOVER, CAPTION_PRESSED),
        5263: caption_strip(glyph_min, CAPTION_HOVER, CAPTION_PRESSED),
        5264: caption_strip(glyph_help, CAPTION_HOVER, CAPTION_PRESSED),
        5262: caption_strip(glyph_menu, CAPTION_HOVER, CAPTION_PRESSED),
        5400: caption_strip(glyph_reload, CAPTION_HOVER, CAPTION_PRESSED),
        5401: main_icon(),
        184: header_picture("create"),
        188: header_picture("format"),
        183: header_picture("delete"),
        200: header_picture("wipe"),
        189: header_picture("resize"),
        190: header_picture("move"),
        458: header_picture("allocate"),
        817: header_picture("align"),
        449: header_picture("merge"),
        448: header_picture("split"),
        816: header_picture("convert"),
        456: header_picture("convert"),
        191: header_picture("prilog"),
    }
    pictures.update(fold_pictures())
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
    for i, c in enumerate(((46, 141, 230), (60, 155, 244), (24, 118, 206), (190, 200, 214))):
        strip.paste(globe_face(76, 32, c), 76 * i)
    pictures[5379] = strip
    pictures[5165] = progress_header()
    pictures.update(scroll_skin_pictures())
    two = Image(80, 24)
    for i, c in enumerate(((255, 255, 255), (60, 155, 244))):
        two.paste(rounded_face(40, 24, c, (141, 173, 216)), 40 * i)
    pictures[5916] = two

    pictures.update(disk_view_pictures())
    pictures.update(tool_bar_pictures())
    pictures.update(main_tool_bar_pictures())
    pictures[169] = splash_picture()
    pictures.update(health_pictures())
    pictures.update(small_control_pictures())
    pictures.update(block_view_pictures())
    pictures.update(side_bar_pictures())
    pictures.update(list_pictures())
    pictures.update(note_frame_pictures())
    pictures.update(menu_pictures())
    pictures.update(tool_panel_pictures())
    pictures.update(wizard_pictures())
    pictures.update(app_mover_pictures(out))
    pictures.update(common_list_pictures())

    for pid, pic in sorted(pictures.items()):
        pic.save(os.path.join(out, "bmp%d.bmp" % pid))
    cursors(out)


def save_cursor(path, black, hot):
    """A monochrome 32 x 32 cursor file: the pixels of `black` in black, a
    one-pixel white rim around them, the rest transparent."""
    white = set()
    for (x, y) in black:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if p not in black and 0 <= p[0] < 32 and 0 <= p[1] < 32:
                    white.add(p)
    xor = bytearray()
    mask = bytearray()
    for y in range(31, -1, -1):
        xrow = 0
        arow = 0
        for x in range(32):
            bit = 1 << (31 - x)
            if (x, y) in white:
                xrow |= bit
            elif (x, y) not in black:
                arow |= bit
        xor += struct.pack(">I", xrow)
        mask += struct.pack(">I", arow)
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = info + palette + xor + mask
    head = struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, hot[0], hot[1], len(image), 22)
    with open(path, "wb") as f:
        f.write(head + image)


def health_picture(ring, mark):
    """A SMART status picture, 120 x 120: a drive under a round badge in the
    verdict's colour with its sign (tick, exclamation, cross or question)."""
    img = Image(120, 120)
    img.fill(18, 52, 102, 104, (150, 160, 172))
    img.fill(20, 54, 100, 102, (214, 220, 228))
    img.fill(26, 92, 40, 96, (80, 90, 104))
    for y in range(120):
        for x in range(120):
            dx, dy = x - 78, y - 42
            d = dx * dx + dy * dy
            if d <= 34 * 34:
                img.set(x, y, darker(ring) if d > 31 * 31 else ring)
    white = (255, 255, 255)
    if mark == "tick":
        for i in range(0, 11):
            img.fill(62 + i - 3, 42 + i - 3, 62 + i + 3, 42 + i + 3, white)
        for i in range(0, 21):
            img.fill(72 + i - 3, 52 - i - 3, 72 + i + 3, 52 - i + 3, white)
    elif mark == "bang":
        img.fill(74, 20, 83, 50, white)
        img.fill(74, 56, 83, 65, white)
    elif mark == "cross":
        for i in range(-16, 17):
            img.fill(78 + i - 3, 42 + i - 3, 78 + i + 3, 42 + i + 3, white)
            img.fill(78 + i - 3, 42 - i - 3, 78 + i + 3, 42 - i + 3, white)
    else:
        img.fill(70, 22, 88, 28, white)
        img.fill(82, 22, 88, 42, white)
        img.fill(74, 36, 88, 42, white)
        img.fill(74, 36, 80, 50, white)
        img.fill(74, 56, 80, 62, white)
    return img


def health_pictures():
    out = {
        5620: health_picture((40, 170, 70), "tick"),
        5621: health_picture((245, 150, 27), "bang"),
        5622: health_picture((220, 40, 40), "cross"),
        5623: health_picture((150, 160, 172), "question"),
    }
    mark = Image(24, 24)
    for y in range(24):
        half = y // 2
        mark.fill(12 - half, y, 12 + half + 1, y + 1, (245, 150, 27))
    mark.fill(11, 8, 14, 17, (255, 255, 255))
    mark.fill(11, 19, 14, 22, (255, 255, 255))
    out[5624] = mark
    return out


def arrow_pixels(cx, cy, dx, dy, length):
    """A shaft from the centre outwards along (dx, dy) with a head at its end."""
    pts = set()
    for i in range(2, length):
        x, y = cx + dx * i, cy + dy * i
        pts.add((x, y))
    tip = length
    for k in range(0, 4):
        # the head: a widening triangle pointing outwards
        for w in range(-k, k + 1):
            x = cx + dx * (tip - k) + (w if dx == 0 else 0)
            y = cy + dy * (tip - k) + (w if dy == 0 else 0)
            pts.add((x, y))
    return pts


def cursors(out):
    c = 15
    resize = set()
    for d in (-1, 1):
        resize |= arrow_pixels(c, c, d, 0, 10)
    for y in range(c - 7, c + 8):
        resize.add((c, y))
    move = set()
    for (dx, dy) in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        move |= arrow_pixels(c, c, dx, dy, 11)
    move.add((c, c))
    save_cursor(os.path.join(out, "cur426.cur"), resize, (c, c))
    save_cursor(os.path.join(out, "cur153.cur"), move, (c, c))


# ---- The app mover's pictures ----

APP_HEADER_GROUND = (243, 246, 250)


def some_box():
    """The header's box while some rows are ticked: a filled square inside."""
    img = check_box((0, 0, 0))
    img.fill(3, 3, 9, 9, (30, 160, 60))
    return img


def sort_arrow(up, blank=False):
    img = Image(10, 6, APP_HEADER_GROUND)
    if blank:
        return img
    for k in range(5):
        y = k if up else 5 - k
        img.fill(4 - k, y, 6 + k, y + 1, (110, 120, 135))
    return img


def remove_button(ground, ink):
    img = Image(16, 16, ground)
    for y in range(16):
        for x in range(16):
            dx, dy = x - 7.5, y - 7.5
            if dx * dx + dy * dy <= 7.5 * 7.5:
                img.set(x, y, ink)
    for i in range(4, 12):
        img.fill(i, i, i + 1, i + 1, ground)
        img.fill(i, 15 - i, i + 1, 16 - i, ground)
    return img


class Rgba:
    """A picture with alpha, saved as a PNG file."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def fill(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                if dx * dx + dy * dy <= r * r:
                    self.px[y][x] = c

    def save(self, path):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for (r, g, b, a) in row:
                raw += bytes((r, g, b, a))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)

    def save_icon(self, path):
        """A 32-bit icon file of the picture (its alpha as the icon's)."""
        xor = bytearray()
        for y in range(self.h - 1, -1, -1):
            for (r, g, b, a) in self.px[y]:
                xor += bytes((b, g, r, a))
        stride = ((self.w + 31) // 32) * 4
        mask = bytearray()
        for y in range(self.h - 1, -1, -1):
            bits = bytearray(stride)
            for x in range(self.w):
                if self.px[y][x][3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        image = info + xor + mask
        head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", self.w, self.h, 0, 0, 1, 32, len(image), 22)
        with open(path, "wb") as f:
            f.write(head + image)


def close_png(hover):
    """The close button, 32 x 32: a white cross, on a red disc while hovered."""
    img = Rgba(32, 32)
    if hover:
        img.disc(16, 16, 13, (232, 17, 35, 255))
    ink = (255, 255, 255, 255) if hover else (120, 130, 145, 255)
    for i in range(10, 22):
        img.fill(i, i, i + 2, i + 2, ink)
        img.fill(i, 30 - i, i + 2, 32 - i, ink)
    return img


def round_png(hover, kind):
    """A 27 x 27 round button: a folder or a list sign, lighter while hovered."""
    img = Rgba(27, 27)
    img.disc(13.5, 13.5, 13, (60, 155, 244, 255) if hover else (46, 141, 230, 255))
    white = (255, 255, 255, 255)
    if kind == "folder":
        img.fill(7, 9, 13, 11, white)
        img.fill(7, 11, 20, 19, white)
    else:
        for y in (8, 13, 18):
            img.fill(7, y, 20, y + 2, white)
    return img


def app_icon():
    """The rows' icon, 16 x 16: a small program window."""
    img = Rgba(16, 16)
    img.fill(1, 2, 15, 14, (60, 127, 177, 255))
    img.fill(2, 5, 14, 13, (255, 255, 255, 255))
    img.fill(3, 7, 9, 8, (46, 141, 230, 255))
    img.fill(3, 9, 12, 10, (150, 160, 172, 255))
    img.fill(3, 11, 10, 12, (150, 160, 172, 255))
    return img


def choice_tile(kind, chosen):
    """The wizard's first-page choices, 260 x 140: a framed tile with a
    picture in its upper part (the caption is drawn 85 pixels down, the
    description below it). The hovered or pressed tile is tinted."""
    ground = (0xD1, 0xE9, 0xFF) if chosen else WHITE
    edge = (46, 141, 230) if chosen else (0xDF, 0xE4, 0xEC)
    img = Image(260, 140, edge)
    img.fill(1, 1, 259, 139, ground)
    blue = (46, 141, 230)
    if kind == "apps":
        # a program window with a title bar and two lines of content
        img.fill(106, 16, 154, 58, (60, 127, 177))
        img.fill(108, 24, 152, 56, WHITE)
        img.fill(112, 30, 130, 34, blue)
        img.fill(112, 38, 146, 41, (150, 160, 172))
        img.fill(112, 45, 140, 48, (150, 160, 172))
        img.fill(148, 18, 152, 22, WHITE)
    else:
        # a folder: its tab and its body
        yellow = (242, 188, 64)
        img.fill(104, 18, 124, 24, yellow)
        img.fill(104, 24, 156, 58, yellow)
        img.fill(106, 30, 154, 56, (250, 208, 100))
    return img


def app_mover_pictures(out):
    pictures = {
        5652: choice_tile("apps", False),
        5657: choice_tile("apps", True),
        5654: choice_tile("folders", False),
        5656: choice_tile("folders", True),
        5530: some_box(),
        5538: sort_arrow(True),
        5539: sort_arrow(False),
        5541: sort_arrow(True, blank=True),
        5650: remove_button((19, 85, 143), (255, 255, 255)),
        5651: remove_button((233, 244, 255), (120, 130, 145)),
    }
    pngs = {
        5517: close_png(True),
        5518: close_png(False),
        5519: round_png(False, "folder"),
        5520: round_png(True, "folder"),
        5521: round_png(False, "list"),
        5522: round_png(True, "list"),
    }
    for pid, pic in pngs.items():
        pic.save(os.path.join(out, "png%d.png" % pid))
    app_icon().save_icon(os.path.join(out, "ico5512.ico"))
    return pictures


def hot_box(tick=None, some=False):
    """A header state box under the pointer: the box with a blue frame."""
    img = check_box((46, 141, 230), tick)
    if some:
        img.fill(3, 3, 9, 9, (30, 160, 60))
    return img


def action_button(hot):
    """The hovered row's action button, 15 x 18: a right-pointing arrow on a
    round face, darker under the pointer."""
    ground = (233, 244, 255)
    face = (19, 85, 143) if hot else (120, 150, 190)
    img = Image(15, 18, ground)
    for y in range(18):
        for x in range(15):
            dx, dy = x - 7, y - 8.5
            if dx * dx + dy * dy <= 7 * 7:
                img.set(x, y, face)
    for k in range(4):
        img.fill(5 + k, 5 + k, 7 + k, 6 + k, WHITE)
        img.fill(5 + k, 12 - k, 7 + k, 13 - k, WHITE)
    return img


def folder_picture(hot):
    """A tile's folder, 16 x 16: its tab and its body, brighter when hot."""
    body = (250, 200, 80) if hot else (242, 188, 64)
    inner = (255, 222, 130) if hot else (250, 208, 100)
    img = Image(16, 16, (234, 242, 249) if hot else WHITE)
    img.fill(1, 2, 7, 4, body)
    img.fill(1, 4, 15, 14, body)
    img.fill(2, 6, 14, 13, inner)
    return img


def chevron(down, look):
    """A group's collapse / expand toggle, 16 x 16: a chevron pointing up
    (the group is open) or down; a light ring while the row is hovered, a
    blue disc under the pointer."""
    ground = WHITE if look == "normal" else (237, 245, 255)
    img = Image(16, 16, ground)
    ink = (110, 110, 110)
    if look != "normal":
        ring = (46, 141, 230) if look == "hot" else (190, 205, 225)
        for y in range(16):
            for x in range(16):
                dx, dy = x - 7.5, y - 7.5
                d = dx * dx + dy * dy
                if look == "hot" and d <= 7.5 * 7.5:
                    img.set(x, y, ring)
                elif look == "hover" and 6.2 * 6.2 <= d <= 7.5 * 7.5:
                    img.set(x, y, ring)
        if look == "hot":
            ink = WHITE
    for k in range(4):
        y = (6 + k) if down else (9 - k)
        img.fill(4 + k, y, 6 + k, y + 1, ink)
        img.fill(10 - k, y, 12 - k, y + 1, ink)
    return img


def common_list_pictures():
    """The checkable list's header boxes under the pointer and its action
    button, the tile view's folders and the groups' toggles."""
    return {
        5700: hot_box(),
        5701: hot_box((30, 160, 60)),
        5702: hot_box(some=True),
        5703: action_button(False),
        5704: action_button(True),
        5705: folder_picture(False),
        5706: folder_picture(True),
        5710: chevron(False, "normal"),
        5711: chevron(False, "hover"),
        5712: chevron(False, "hot"),
        5713: chevron(True, "normal"),
        5714: chevron(True, "hover"),
        5715: chevron(True, "hot"),
    }


if __name__ == "__main__":
    main()
