#!/usr/bin/env python3
"""Writes seeds for platform/media's decoder input fuzz target from the PES
fixtures: a kind byte (the target's table), an empty format block, then the
first PES payloads, each as flags (1 = timed), 16-bit length, bytes."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "../../platform/media/tests/fixtures")
out = os.path.join(here, "../../platform/media/fuzz/corpus/DecoderInput_fuzz")
os.makedirs(out, exist_ok=True)

for kind, name, count in [(0, "mpeg2", 3), (2, "h264", 4), (4, "mp2", 2), (5, "ac3", 2), (6, "adts", 3), (7, "latm", 3)]:
    data = open(os.path.join(fixtures, name + ".pes"), "rb").read()
    seed = bytearray([kind, 0, 0])
    pos = 0
    for _ in range(count):
        size, flags, _pts = struct.unpack_from("<IBQ", data, pos)
        pos += 13
        payload = data[pos:pos + min(size, 6000)]
        pos += size
        seed += struct.pack("<BH", flags & 1, len(payload)) + payload
    with open(os.path.join(out, name), "wb") as f:
        f.write(seed)
