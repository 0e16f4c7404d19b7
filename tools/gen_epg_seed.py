#!/usr/bin/env python3
"""Writes the seed inputs of the epg.dat fuzz target: a plain file with two
services (one event with components and a rating) and the same in the ZLIB
container. Times lie far in the future so the loader keeps them."""
import struct, sys, zlib, os

def s(b):
    return struct.pack('<i', len(b)) + b

def event(eid, start, dur, title, comps=(), ratings=()):
    rest = struct.pack('<i', len(comps))
    for tag, typ, sc, lang, text in comps:
        rest += bytes([tag, typ, sc]) + lang + s(text)
    rest += struct.pack('<i', len(ratings))
    for r, country in ratings:
        rest += bytes([r]) + country
    rest += struct.pack('<i', 0)
    return (struct.pack('<idd', eid, start, dur) + s(title) + s(b'short') + s(b'<ger>Text<eng>text')
            + bytes([0, 0x20]) + struct.pack('<i', len(rest)) + rest)

def plain():
    out = struct.pack('<Hd', 264, 1 / 24)
    key_a = struct.pack('<HHHBB', 100, 1, 1, 2, 0)
    key_b = struct.pack('<HHHBB', 200, 1, 1, 2, 0)
    ev = [event(1, 80000.5, 1 / 24, b'News', [(1, 3, 1, b'deu', b'Stereo')], [(12, b'deu')]),
          event(2, 80000.5 + 1 / 24, 1 / 48, b'Weather')]
    out += key_a + struct.pack('<i', len(ev)) + b''.join(ev)
    out += key_b + struct.pack('<i', 1) + event(-5, 80001.0, 1 / 16, b'Late')
    return out

folder = sys.argv[1] if len(sys.argv) > 1 else 'dvbdata/fuzz/corpus/EpgFile_fuzz'
os.makedirs(folder, exist_ok=True)
p = plain()
open(os.path.join(folder, 'plain.dat'), 'wb').write(p)
open(os.path.join(folder, 'zlib.dat'), 'wb').write(b'ZLIB' + struct.pack('<i', len(p)) + zlib.compress(p))
