#!/usr/bin/env python3
# Two 720x576 RGBA subtitle pictures (a.png, b.png) with a few colours and
# transparent gaps, written without imaging libraries.
import struct, zlib, sys
def png(path, w, h, pix):  # pix(x,y) -> (r,g,b,a)
    raw = b''.join(b'\x00' + b''.join(bytes(pix(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    open(path, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
                           chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
T = (0, 0, 0, 0); W = (255, 255, 255, 255); K = (0, 0, 0, 255); R = (255, 0, 0, 255)
def first(x, y):
    if 480 <= y < 520 and 100 <= x < 620:
        if 486 <= y < 514 and 110 <= x < 610 and ((x // 12) + (y // 7)) % 3 == 0: return W
        return K if (x + y) % 17 else T
    return T
def second(x, y):
    if 440 <= y < 470 and 200 <= x < 400: return R if (x // 5) % 2 else W
    if 500 <= y < 530 and 150 <= x < 500: return W if (x * y) % 7 < 3 else K
    return T
png('a.png', 720, 576, first)
png('b.png', 720, 576, second)
