#!/usr/bin/env python3
"""Draws the pictures of the about box and its hidden game into ui/about/res/:
deck.png (42 tile faces of 34 x 50 pixels and a blank back, at the cell
positions the game reads them from), frame.png (a tile's edge and shadow,
41 x 57, black is transparent) and logo.png (57 x 49). Pure Python, no
imaging library. Run it again after changing a picture and commit the files.

  tools/make_about_pictures.py
"""
import os
import struct
import zlib

from picture_canvas import Canvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "about", "res")

IVORY = (244, 238, 220)
EDGE = (150, 140, 118)
SUITS = {  # face range -> ink
    "dots": (28, 92, 170),
    "bamboo": (30, 130, 60),
    "chars": (180, 30, 30),
    "winds": (40, 40, 40),
    "dragons": (120, 40, 140),
    "flowers": (200, 100, 20),
    "seasons": (20, 140, 150),
}

DIGITS = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
}


class Picture(Canvas):
    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.set(x, y0, c)
            self.set(x, y1 - 1, c)
        for y in range(y0, y1):
            self.set(x0, y, c)
            self.set(x1 - 1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def text(self, x, y, s, c, scale):
        for ch in s:
            for row, bits in enumerate(DIGITS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c)
            x += 4 * scale

    def save(self, name):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png)


def face_cell(face):
    if 1 <= face <= 9:
        return (face - 1) * 34, 50, "dots", face
    if 10 <= face <= 18:
        return (face - 10) * 34, 0, "bamboo", face - 9
    if 19 <= face <= 27:
        return (face - 19) * 34, 100, "chars", face - 18
    if 28 <= face <= 31:
        return 136 + (face - 28) * 34, 150, "winds", face - 27
    if 32 <= face <= 34:
        return 136 + (face - 32) * 34, 200, "dragons", face - 31
    if 35 <= face <= 38:
        return (face - 35) * 34, 150, "flowers", face - 34
    return (face - 39) * 34, 200, "seasons", face - 38


def deck():
    p = Picture(306, 250, (0, 0, 0))
    for face in range(1, 43):
        x, y, suit, n = face_cell(face)
        ink = SUITS[suit]
        p.rect(x, y, x + 34, y + 50, IVORY)
        p.frame(x, y, x + 34, y + 50, EDGE)
        p.rect(x + 3, y + 3, x + 31, y + 8, ink)          # the suit's band
        p.text(x + 12, y + 13, str(n), ink, 3)            # the rank
        if suit in ("flowers", "seasons"):                # the bonus tiles carry a blossom
            p.disc(x + 17, y + 39, 5, ink)
            p.disc(x + 17, y + 39, 2, IVORY)
        else:
            for i in range(min(n, 9)):                    # one pip per rank
                p.disc(x + 7 + (i % 5) * 5, y + 35 + (i // 5) * 6, 1, ink)
    # The blank back of face 0.
    p.rect(238, 200, 272, 250, (40, 110, 70))
    p.frame(238, 200, 272, 250, EDGE)
    p.save("deck.png")


def frame():
    p = Picture(41, 57, (0, 0, 0))
    p.rect(0, 6, 36, 57, (60, 52, 40))      # shadow, left and below
    p.rect(2, 3, 38, 55, (196, 180, 140))   # the tile's side
    p.frame(2, 3, 38, 55, (110, 96, 70))
    p.save("frame.png")


def logo():
    p = Picture(57, 49, (255, 0, 255))
    p.rect(4, 4, 53, 38, (30, 34, 44))
    p.frame(4, 4, 53, 38, (120, 130, 150))
    p.rect(8, 8, 49, 34, (40, 130, 230))
    p.disc(28, 21, 9, (255, 255, 255))
    p.disc(28, 21, 5, (40, 130, 230))
    p.rect(22, 38, 35, 42, (120, 130, 150))
    p.rect(14, 42, 43, 45, (120, 130, 150))
    p.save("logo.png")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    deck()
    frame()
    logo()
