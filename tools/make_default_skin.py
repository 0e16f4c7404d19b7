#!/usr/bin/env python3
"""Draws the built-in skin (resource "DEFAULT" of type "SKIN") and packs it
into ui/res/default.skin with make_skin_pack.py: skin.ini (main window frame,
title and control rows), controlbar.ini (the full-screen control bar) and the
24-bit bitmaps they name. $FF00FF is the colour key (cut out of windows and
buttons). Run it again after changing a picture and commit the pack.

  tools/make_default_skin.py
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

from picture_canvas import Canvas

KEY = (255, 0, 255)
FACE = (34, 36, 42)
FACE_LIGHT = (58, 62, 72)
EDGE = (14, 15, 18)
INK = (213, 213, 213)
HOT = (255, 255, 255)
DOWN = (120, 170, 255)
OFF = (90, 92, 98)
RED = (220, 40, 40)
RED_HOT = (255, 90, 90)
ACCENT = (40, 130, 230)


class Picture(Canvas):
    def __init__(self, w, h, fill=FACE):
        super().__init__(w, h, fill)

    def vgradient(self, top, bottom, x0=0, x1=None):
        x1 = self.w if x1 is None else x1
        for y in range(self.h):
            t = y / max(self.h - 1, 1)
            c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            for x in range(x0, x1):
                self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.px[y][x] = c

    def polygon(self, points, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(points, x + 0.5, y + 0.5):
                    self.px[y][x] = c

    def bmp(self):
        rows = b""
        for y in range(self.h - 1, -1, -1):  # bottom-up
            row = b"".join(bytes([b, g, r]) for r, g, b in self.px[y])
            rows += row + b"\0" * (-len(row) % 4)
        header = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        return b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + header + rows


def inside(points, x, y):
    hit = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def round_button(size, ring, glyph):
    p = Picture(size, size, KEY)
    c = size / 2
    p.disc(c, c, c, EDGE)
    p.disc(c, c, c - 1, ring)
    p.disc(c, c, c - 3, FACE)
    glyph(p, c)
    return p


def square_button(w, h, back, glyph):
    p = Picture(w, h, back)
    glyph(p)
    return p


# ---- glyphs, each drawn in one colour ----
def play(colour):
    return lambda p, c: p.polygon([(c - 6, c - 9), (c + 9, c), (c - 6, c + 9)], colour)


def pause(colour):
    return lambda p, c: (p.rect(int(c - 7), int(c - 8), int(c - 2), int(c + 8), colour),
                         p.rect(int(c + 2), int(c - 8), int(c + 7), int(c + 8), colour))


def stop(colour):
    return lambda p, c: p.rect(int(c - 6), int(c - 6), int(c + 6), int(c + 6), colour)


def record(colour):
    return lambda p, c: p.disc(c, c, 7, colour)


def speaker(colour, crossed=False):
    def draw(p, c):
        p.rect(int(c - 8), int(c - 3), int(c - 4), int(c + 3), colour)
        p.polygon([(c - 4, c - 3), (c + 2, c - 8), (c + 2, c + 8), (c - 4, c + 3)], colour)
        if crossed:
            for i in range(-4, 5):
                p.set(int(c + 6 + i / 2), int(c + i), RED)
                p.set(int(c + 6 - i / 2), int(c + i), RED)
        else:
            for a in range(-40, 41, 8):
                t = math.radians(a)
                p.set(int(c + 4 + 5 * math.cos(t)), int(c + 5 * math.sin(t)), colour)
    return draw


def menu_icon(kind, colour):
    def draw(p):
        w, h = p.w, p.h
        if kind == "lumivarta":  # the program's mark: a screen
            p.rect(4, 5, w - 4, h - 7, colour)
            p.rect(6, 7, w - 6, h - 9, FACE)
            p.rect(w // 2 - 3, h - 6, w // 2 + 3, h - 4, colour)
        elif kind == "channel":  # a list
            for y in (6, 10, 14):
                p.rect(5, y, w - 5, y + 2, colour)
        elif kind == "view":  # a window with a title band
            p.rect(4, 5, w - 4, h - 5, colour)
            p.rect(6, 9, w - 6, h - 7, FACE)
        elif kind == "settings":  # a cog
            p.disc(w / 2, h / 2, 7, colour)
            p.disc(w / 2, h / 2, 3, FACE)
            for a in range(0, 360, 45):
                t = math.radians(a)
                p.rect(int(w / 2 + 8 * math.cos(t)) - 1, int(h / 2 + 8 * math.sin(t)) - 1,
                       int(w / 2 + 8 * math.cos(t)) + 2, int(h / 2 + 8 * math.sin(t)) + 2, colour)
        elif kind == "help":  # a question mark
            p.rect(8, 5, 14, 7, colour)
            p.rect(13, 6, 15, 11, colour)
            p.rect(10, 10, 14, 12, colour)
            p.rect(10, 11, 12, 14, colour)
            p.rect(10, 16, 12, 18, colour)
    return draw


def title_icon(kind, colour):
    def draw(p):
        if kind == "minimize":
            p.rect(5, 12, 15, 14, colour)
        elif kind == "maximize":
            p.rect(5, 4, 15, 14, colour)
            p.rect(6, 7, 14, 13, FACE)
        elif kind == "close":
            for i in range(10):
                for d in (0, 1):
                    p.set(5 + i + d, 4 + i, colour)
                    p.set(14 - i + d, 4 + i, colour)
    return draw


def draw_all():
    files = {}

    def put(name, picture):
        files[name] = picture.bmp()

    # Frame of the main window: title band on top, thin edges elsewhere,
    # rounded outer corners cut by the key.
    top = Picture(32, 26)
    top.vgradient(FACE_LIGHT, FACE)
    top.rect(0, 0, 32, 1, EDGE)
    put("top.bmp", top)
    for name, flip in (("topleft.bmp", False), ("topright.bmp", True)):
        p = Picture(24, 26)
        p.vgradient(FACE_LIGHT, FACE)
        p.rect(0, 0, 24, 1, EDGE)
        for y in range(4):
            for x in range(4 - y):
                p.set(23 - x if flip else x, y, KEY)
        p.rect(23 if flip else 0, 0, 24 if flip else 1, 26, EDGE)
        put(name, p)
    left = Picture(6, 16)
    left.rect(0, 0, 1, 16, EDGE)
    put("left.bmp", left)
    right = Picture(6, 16)
    right.rect(5, 0, 6, 16, EDGE)
    put("right.bmp", right)
    bottom = Picture(32, 8)
    bottom.rect(0, 7, 32, 8, EDGE)
    put("bottom.bmp", bottom)
    for name, flip, grip in (("bottomleft.bmp", False, False), ("bottomright.bmp", True, True)):
        p = Picture(24, 8)
        p.rect(0, 7, 24, 8, EDGE)
        p.rect(23 if flip else 0, 0, 24 if flip else 1, 8, EDGE)
        for y in range(4):
            for x in range(4 - y):
                p.set(23 - x if flip else x, 7 - y, KEY)
        if grip:  # three dots of the size grip
            for i in range(3):
                p.rect(18 - 4 * i, 3, 20 - 4 * i, 5, INK)
        put(name, p)

    # Logo of the title band.
    for name, colour in (("logo.bmp", ACCENT), ("logo_highlight.bmp", HOT)):
        p = Picture(30, 24, KEY)
        p.disc(12, 12, 9, colour)
        p.disc(12, 12, 5, FACE)
        p.polygon([(19, 6), (29, 12), (19, 18)], colour)
        put(name, p)

    # Menu buttons of the bottom row.
    for stem in ("lumivarta", "channel", "view", "settings", "help"):
        for suffix, colour, back in (("normal", INK, FACE), ("pressed", DOWN, EDGE), ("highlight", HOT, FACE_LIGHT)):
            put(f"{stem}_{suffix}.bmp", square_button(22, 22, back, menu_icon(stem, colour)))

    # Playback buttons.
    looks = {"normal": (FACE_LIGHT, INK), "pressed": (ACCENT, DOWN), "highlight": (HOT, HOT),
             "disabled": (EDGE, OFF), "down": (RED, RED_HOT), "downhighlight": (RED_HOT, HOT)}
    buttons = {
        "record": (40, lambda c, latched: record(RED_HOT if latched else (RED if c != OFF else OFF)),
                   ("normal", "pressed", "highlight", "disabled", "down", "downhighlight")),
        "play": (50, lambda c, latched: play(c), ("normal", "pressed", "highlight", "disabled")),
        "pause": (50, lambda c, latched: pause(c), ("normal", "pressed", "highlight", "disabled")),
        "stop": (40, lambda c, latched: stop(c), ("normal", "pressed", "highlight", "disabled")),
        "mute": (40, lambda c, latched: speaker(c, latched), ("normal", "pressed", "highlight", "disabled", "down")),
    }
    for stem, (size, glyph, suffixes) in buttons.items():
        for suffix in suffixes:
            ring, ink = looks[suffix]
            latched = suffix in ("down", "downhighlight")
            put(f"{stem}_{suffix}.bmp", round_button(size, ring, glyph(ink, latched)))

    # Title buttons.
    for stem in ("minimize", "maximize", "close"):
        for suffix, colour, back in (("normal", INK, FACE), ("highlight", HOT, RED if stem == "close" else FACE_LIGHT)):
            put(f"{stem}_{suffix}.bmp", square_button(20, 18, back, title_icon(stem, colour)))

    # Sliders: an empty groove and its filled look.
    for stem, w, h in (("volume", 80, 10), ("position", 400, 8)):
        empty = Picture(w, h, EDGE)
        empty.rect(1, 1, w - 1, h - 1, (24, 25, 30))
        full = Picture(w, h, EDGE)
        full.vgradient((90, 170, 255), (30, 100, 200), 1, w - 1)
        full.rect(0, 0, w, 1, EDGE)
        full.rect(0, h - 1, w, h, EDGE)
        put(f"{stem}_empty.bmp", empty)
        put(f"{stem}_full.bmp", full)

    # The control bar: rounded ends (no key: the bar has no window region) and a stretched middle.
    middle = Picture(2, 110)
    middle.vgradient(FACE_LIGHT, EDGE)
    put("cb_middle.bmp", middle)
    for name, flip in (("cb_left.bmp", False), ("cb_right.bmp", True)):
        p = Picture(16, 110)
        p.vgradient(FACE_LIGHT, EDGE)
        for y in range(110):
            for x in range(16):
                dx = (15 - x) if flip else x
                r = 12
                if y < r and dx < r and (r - dx) ** 2 + (r - y) ** 2 > r * r:
                    p.set(x, y, EDGE)
                if y > 109 - r and dx < r and (r - dx) ** 2 + (y - (109 - r)) ** 2 > r * r:
                    p.set(x, y, EDGE)
        put(name, p)
    return files


# stem, type, action, skin.ini (Left, Top), controlbar.ini (Left, Top) or None, images
OBJECTS = [
    ("lumivarta", "button", 11000, (56, -46), (50, -46), ("normal", "pressed", "highlight")),
    ("channel", "button", 11001, (83, -46), (76, -46), ("normal", "pressed", "highlight")),
    ("view", "button", 11002, (107, -46), (100, -46), ("normal", "pressed", "highlight")),
    ("settings", "button", 11003, (133, -46), (125, -46), ("normal", "pressed", "highlight")),
    ("help", "button", 11004, (155, -46), (148, -46), ("normal", "pressed", "highlight")),
    ("record", "button", 34, (-315, -58), (-295, -58),
     ("normal", "pressed", "highlight", "disabled", "down", "downhighlight")),
    ("play", "button", 92, (-270, -67), (-250, -67), ("normal", "pressed", "highlight", "disabled")),
    ("stop", "button", 93, (-205, -57), (-185, -57), ("normal", "pressed", "highlight", "disabled")),
    ("mute", "button", 25, (-165, -58), (-145, -58), ("normal", "pressed", "highlight", "disabled", "down")),
    ("volume", "slider", 12000, (-120, -42), (-100, -42), ()),
    ("position", "slider", 12001, (26, -94), (20, -93), ()),
    ("pause", "button", 0, (-270, -67), (-250, -67), ("normal", "pressed", "highlight", "disabled")),
    ("minimize", "button", 14001, (-107, 1), None, ("normal", "highlight")),
    ("maximize", "button", 14000, (-81, 1), None, ("normal", "highlight")),
    ("close", "button", 6, (-55, 1), None, ("normal", "highlight")),
    ("logo", "button", 111, (20, 0), None, ()),
]
KEYS = {"normal": "Normal", "pressed": "Pressed", "highlight": "Highlight", "disabled": "Disabled",
        "down": "Down", "downhighlight": "DownHighlight"}


def object_lines(stem, kind, action, place):
    lines = [f"Type={kind}", f"Action={action}", f"Left={place[0]}", f"Top={place[1]}"]
    return lines


def ini(controlbar):
    out = []
    if controlbar:
        out += ["[Frame]", "SkinWidth=550", "SkinHeight=110", "Left=cb_left.bmp", "Right=cb_right.bmp",
                "Middle=cb_middle.bmp", ""]
        order = [o for o in OBJECTS if o[4] is not None]
    else:
        out += ["[Frame]", "SkinWidth=550", "SkinHeight=55", "TopLeft=topleft.bmp", "Top=top.bmp",
                "TopRight=topright.bmp", "Left=left.bmp", "Right=right.bmp", "Bottomleft=bottomleft.bmp",
                "Bottom=bottom.bmp", "Bottomright=bottomright.bmp", "BottomRightHighlight=Bottomright.bmp", "",
                "[Divider]", "Textcolor=$424242", "",
                "[OSD]", "Gradient=1", "StartColor=$272727", "EndColor=$000000", "FontColor=$d5d5d5", "Alpha=190", ""]
        order = list(OBJECTS)
    # pause follows the title row in skin.ini (Object15) and the mute button in controlbar.ini (Object11)
    pause = next(o for o in order if o[0] == "pause")
    order.remove(pause)
    order.insert(15 if not controlbar else 11, pause)
    for n, (stem, kind, action, main, bar, images) in enumerate(order):
        out.append(f"[Object{n}]")
        out += object_lines(stem, kind, action, bar if controlbar else main)
        if stem == "logo":
            out += ["Normal=logo.bmp", "Highlight=logo_highlight.bmp"]
        for suffix in images:
            out.append(f"{KEYS[suffix]}={stem}_{suffix}.bmp")
        if kind == "slider":
            out += [f"Empty={stem}_empty.bmp", f"Full={stem}_full.bmp", "Vertical=0",
                    f"Stretch={1 if stem == 'position' else 0}"]
        out.append("")
    return "\r\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "ui", "res", "default.skin")
    with tempfile.TemporaryDirectory() as folder:
        for name, data in draw_all().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        for name, text in (("skin.ini", ini(False)), ("controlbar.ini", ini(True))):
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write(text)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        subprocess.run([sys.executable, os.path.join(here, "make_skin_pack.py"), out, folder], check=True)


if __name__ == "__main__":
    main()
