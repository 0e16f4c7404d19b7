#!/usr/bin/env python3
"""Writes core/res/RADIO.png and core/res/LOADING.png, the program's own
overlay pictures: the radio picture (720 x 576, a dark blue field with a
loudspeaker and sound arcs) and the loading animation (an 8-frame strip of
64 x 64 frames, a ring of eight dots with the bright one moving on). Pixels of
RGB(22, 22, 22) are drawn see-through by the scene."""
import math
import os
import struct
import zlib


def png(width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def radio(x, y):
    w, h = 720, 576
    # Vertical gradient, dark blue.
    t = y / (h - 1)
    r, g, b = round(18 + 10 * t), round(40 + 20 * t), round(88 - 30 * t)
    cx, cy = w // 2 - 60, h // 2
    # Loudspeaker: a box and a cone.
    if cx - 60 <= x < cx - 20 and cy - 30 <= y < cy + 30:
        return (230, 230, 235)
    if cx - 20 <= x < cx + 30:
        spread = 30 + (x - (cx - 20)) * 50 // 50
        if abs(y - cy) < spread:
            return (230, 230, 235)
    # Three sound arcs.
    dx, dy = x - (cx + 30), y - cy
    if dx > 0:
        d = math.hypot(dx, dy)
        ang = abs(math.atan2(dy, dx))
        for radius in (60, 100, 140):
            if abs(d - radius) < 7 and ang < math.radians(45):
                return (200, 215, 240)
    return (r, g, b)


FRAMES, SIDE = 8, 64


def loading(x, y):
    frame, fx = divmod(x, SIDE)
    for dot in range(FRAMES):
        a = 2 * math.pi * dot / FRAMES - math.pi / 2
        px, py = SIDE / 2 + 22 * math.cos(a), SIDE / 2 + 22 * math.sin(a)
        if math.hypot(fx + 0.5 - px, y + 0.5 - py) < 6:
            age = (frame - dot) % FRAMES
            level = max(70, 255 - age * 40)
            return (level, level, level)
    return (22, 22, 22)


out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core", "res")
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "RADIO.png"), "wb") as f:
    f.write(png(720, 576, radio))
with open(os.path.join(out, "LOADING.png"), "wb") as f:
    f.write(png(FRAMES * SIDE, SIDE, loading))
