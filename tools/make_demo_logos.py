#!/usr/bin/env python3
"""Draws the logos of the demo world's twelve channels (43 x 32, the size the
favourites pop-up shows) into ui/res/logos/, one PNG per channel named as the
channel, plus dummy.png for channels without one, and packs those whose names
a pack member can hold (Latin-1) into ui/res/logos.pak with make_skin_pack.py.

  tools/make_demo_logos.py
"""
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "ui", "res", "logos")
PACK = os.path.join(HERE, "..", "ui", "res", "logos.pak")
W, H = 43, 32

# 5 x 7 glyphs of the letters the logos use.
GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
}

# Channel name, letters, background, ink.
LOGOS = [
    ("Orvanta Eins", "O1", (200, 30, 40), (255, 255, 255)),
    ("Orvanta Zwei", "O2", (30, 90, 200), (255, 255, 255)),
    ("Orvanta Radio", "OR", (240, 160, 20), (20, 20, 20)),
    ("Orvanta HD", "HD", (20, 20, 20), (240, 200, 40)),
    ("Кино Орванта", "KO", (110, 30, 130), (255, 255, 255)),
    ("Orvanta Premium", "OP", (160, 130, 40), (20, 20, 20)),
    ("Stadtkanal", "SK", (30, 140, 70), (255, 255, 255)),
    ("Cable News", "CN", (180, 20, 20), (255, 255, 255)),
    ("Orvanta Terra", "OT", (120, 80, 40), (255, 255, 255)),
    ("Terra Radio", "TR", (60, 160, 180), (20, 20, 20)),
    ("ORVA-HD", "A1", (40, 40, 90), (255, 255, 255)),
    ("ORVA-2", "A2", (90, 40, 40), (255, 255, 255)),
    ("dummy", "TV", (110, 110, 110), (230, 230, 230)),
]


def draw(letters, back, ink):
    px = [[back] * W for _ in range(H)]
    # A lighter frame line, then the letters twice the glyph size, centred.
    for x in range(W):
        px[1][x] = px[H - 2][x] = ink
    scale = 2
    width = len(letters) * 5 * scale + (len(letters) - 1) * scale
    x0, y0 = (W - width) // 2, (H - 7 * scale) // 2
    for i, ch in enumerate(letters):
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            px[y0 + row * scale + dy][x0 + i * 6 * scale + col * scale + dx] = ink
    return px


def png(px):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    os.makedirs(OUT, exist_ok=True)
    packed = []
    for name, letters, back, ink in LOGOS:
        path = os.path.join(OUT, name + ".png")
        with open(path, "wb") as f:
            f.write(png(draw(letters, back, ink)))
        try:
            (name + ".png").encode("latin-1")
            packed.append(path)
        except UnicodeEncodeError:
            pass  # the folder alone carries it
    subprocess.run([sys.executable, os.path.join(HERE, "make_skin_pack.py"), PACK] + packed, check=True)


if __name__ == "__main__":
    main()
