#!/bin/sh
# Regenerates the caption cross-check fixtures in dvbdata/tests/fixtures/cc:
# for each caption script here, an MPEG-2 video stream (ffmpeg) with the
# captions written in as GA94 user data (cc_insert), muxed to TS (ffmpeg), the
# line-21 pairs per picture, and the screens ffmpeg's own caption decoder shows
# (lavfi subcc), one screen per block, rows on lines.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../dvbdata/tests/fixtures/cc
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

g++ -std=c++20 -O2 -Wall -Wextra -I "$here/../.." -o "$tmp/cc_insert" "$here/cc_insert.cpp" "$here/../../testing/CaptionBuilder.cpp"
ffmpeg -v error -y -f lavfi -i "color=c=black:s=64x64:r=30000/1001" -t 8 \
  -c:v mpeg2video -bf 2 -g 15 -b:v 50k -f mpeg2video "$tmp/plain.m2v"

for name in popon rollup; do
  "$tmp/cc_insert" "$here/$name.txt" "$tmp/plain.m2v" "$tmp/$name.m2v" "$out/${name}_pairs.txt"
  ffmpeg -v error -y -fflags +genpts -r 30000/1001 -f mpegvideo -i "$tmp/$name.m2v" \
    -c copy -f mpegts -mpegts_start_pid 0x100 -metadata service_provider=Orvanta \
    -metadata service_name=Captions "$out/$name.ts"
  ffmpeg -v error -y -f lavfi -i "movie=$out/$name.ts[out0+subcc]" -map 0:s -c:s srt "$tmp/$name.srt"
  python3 - "$tmp/$name.srt" > "$out/${name}_ffmpeg.txt" <<'PY'
import re, sys
blocks = open(sys.argv[1], encoding="utf-8").read().replace("\r", "").strip().split("\n\n")
screens = []
for block in blocks:
    lines = block.split("\n")[2:]  # number and times first
    rows = [re.sub(r"<[^>]*>|\{[^}]*\}", "", l).strip() for l in lines]
    rows = [r for r in rows if r]
    if rows:
        screens.append("\n".join(rows))
print("\n\n".join(screens))
PY
done
