#!/usr/bin/env python3
"""Writes core/res/DIVIDER.bmp: the etched divider line the user interface
draws between groups (300 x 2, 24 bits, a dark line over a light one)."""
import os
import struct

W, H = 300, 2
rows = {0: (160, 160, 160), 1: (255, 255, 255)}  # top row dark, bottom row light (r, g, b)
pixels = b""
for y in range(H - 1, -1, -1):  # bottom-up
    r, g, b = rows[y]
    row = bytes([b, g, r]) * W
    pixels += row + b"\0" * (-len(row) % 4)
header = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
data = b"BM" + struct.pack("<IHHI", 14 + 40 + len(pixels), 0, 0, 54) + header + pixels
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core", "res", "DIVIDER.bmp")
os.makedirs(os.path.dirname(out), exist_ok=True)
with open(out, "wb") as f:
    f.write(data)
