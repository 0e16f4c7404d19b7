#!/usr/bin/env bash
# Regenerates the picture fixtures of platform/gdi/tests/data: small BMP, PNG,
# JPEG, GIF, TIFF and Targa files, each with the picture that ffmpeg decodes from it as raw
# BGRA (<name>.bgra), the independent decode the tests compare against.
# Needs ffmpeg and python3. Run from anywhere; the output is committed.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/platform/gdi/tests/data"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# 13 x 7: odd width, so BMP rows need padding.
pattern="testsrc=size=13x7:rate=1"
smooth="gradients=size=24x16:rate=1:seed=3"

ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt rgb24 png_rgb.png
ff -f lavfi -i "$pattern" -frames:v 1 -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*19+Y*3'" png_rgba.png
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt gray png_gray.png
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt pal8 png_pal.png
ff -f lavfi -i "$smooth" -frames:v 1 -pix_fmt yuvj444p -q:v 2 jpeg_color.jpg
ff -f lavfi -i "$smooth" -frames:v 1 -pix_fmt gray -q:v 2 jpeg_gray.jpg
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt bgr24 bmp_24.bmp
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt bgra bmp_32.bmp
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt pal8 bmp_8.bmp
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt monob bmp_1.bmp
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt rgb555le bmp_555.bmp
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt rgb565le bmp_565.bmp
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt pal8 gif_pal.gif
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt rgb24 tiff_rgb.tif
ff -f lavfi -i "$pattern" -frames:v 1 -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*19+Y*3'" \
  -compression_algo deflate tiff_rgba.tiff
ff -f lavfi -i "$pattern" -frames:v 1 -pix_fmt bgr24 tga_24.tga
ff -f lavfi -i "$pattern" -frames:v 1 -vf "format=bgra,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*19+Y*3'" tga_32.tga

# Encodings ffmpeg does not write: RLE8, RLE4, top-down, the 12-byte core header.
python3 - <<'PY'
import struct

W, H = 13, 7
pal = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (255, 255, 255),
       (128, 0, 0), (0, 128, 0), (0, 0, 128), (128, 128, 0), (0, 128, 128), (128, 0, 128), (128, 128, 128), (64, 64, 64)]

def index(x, y):  # rows counted from the top
    return (x // 3 + y * 5) % 16

def palette(entry=4):
    return b"".join(struct.pack("BBB", b, g, r) + (b"\0" if entry == 4 else b"") for (r, g, b) in pal)

def info(w, h, bpp, comp, size, colours):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, comp, size, 2835, 2835, colours, 0)

def filehdr(total, offset):
    return b"BM" + struct.pack("<IHHI", total, 0, 0, offset)

def packed_rows(bpp, top_down):
    rows = []
    for y in (range(H) if top_down else range(H - 1, -1, -1)):
        idx = [index(x, y) for x in range(W)]
        if bpp == 8:
            row = bytes(idx)
        else:
            row = bytes((idx[i] << 4) | (idx[i + 1] if i + 1 < W else 0) for i in range(0, W, 2))
        rows.append(row + b"\0" * (-len(row) % 4))
    return b"".join(rows)

def write(name, header, pal_bytes, pixels):
    offset = 14 + len(header) + len(pal_bytes)
    open(name, "wb").write(filehdr(offset + len(pixels), offset) + header + pal_bytes + pixels)

def rle(bpp):
    out = bytearray()
    for y in range(H - 1, -1, -1):
        idx = [index(x, y) for x in range(W)]
        x = 0
        if y == 3:  # one absolute run, the rest encoded runs
            n = 5
            out += bytes([0, n])
            if bpp == 8:
                run = bytes(idx[:n])
            else:
                run = bytes((idx[i] << 4) | (idx[i + 1] if i + 1 < n else 0) for i in range(0, n, 2))
            out += run + b"\0" * (len(run) % 2)
            x = n
        while x < W:
            if bpp == 8:
                n = 1
                while x + n < W and idx[x + n] == idx[x]:
                    n += 1
                out += bytes([n, idx[x]])
            else:  # pairs of alternating nibbles
                n = 1
                while x + n < W and idx[x + n] == idx[x + (n % 2)] and n < 255:
                    n += 1
                second = idx[x + 1] if x + 1 < W else 0
                out += bytes([n, (idx[x] << 4) | second])
            x += n
        out += b"\0\0"
    out += b"\0\1"
    return bytes(out)

for bpp, comp, name in ((8, 1, "bmp_rle8.bmp"), (4, 2, "bmp_rle4.bmp")):
    px = rle(bpp)
    write(name, info(W, H, bpp, comp, len(px), 16), palette(), px)

px = packed_rows(8, True)
write("bmp_topdown.bmp", info(W, -H, 8, 0, len(px), 16), palette(), px)

px = packed_rows(4, False)
write("bmp_core.bmp", struct.pack("<IHHHH", 12, W, H, 1, 4), palette(3), px)
PY

for f in *.png *.jpg *.bmp *.gif *.tif *.tiff *.tga; do
  ff -i "$f" -f rawvideo -pix_fmt bgra "${f%.*}.bgra"
done
