#!/usr/bin/env bash
# Regenerates platform/media/tests/fixtures: short streams that ffmpeg encodes
# and muxes into MPEG transport streams, cut into their PES packets as the DVB
# Source delivers them (<name>.pes, see pes_extract.py), and beside each the
# independent decode: ffmpeg's own framemd5 of the same stream (<name>.md5),
# pictures as NV12 (and YUY2, bottom-up RGB32), sound as 16-bit PCM.
# Streams with a mid-stream format change are joined from two parts; their
# expected checksums are each part's own decode, one after the other
# (ffmpeg's command line converts what follows a change to the first format).
# Needs ffmpeg and python3. Run from anywhere; the output is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../platform/media/tests/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
pes() { python3 "$here/pes_extract.py" "$1" "$out/$2.pes"; }
# Only the checksum column of framemd5, one line per frame.
md5v() { local in=$1; shift; ff -i "$in" -map 0:v -fps_mode passthrough "$@" -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'; }
md5a() { ff -i "$1" -map 0:a -c:a pcm_s16le -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'; }
video() {  # name size aspect frames codec-args...
  local name=$1 size=$2 aspect=$3 frames=$4; shift 4
  ff -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -aspect "$aspect" "$@" -f mpegts "$work/$name"
}
tsa() { local in=$1 to=$2; shift 2; ff -i "$in" -c copy "$@" -f mpegts "$to"; }
# Two transport streams as one, the second part's times following the first's.
join() {
  printf "file '%s'\nfile '%s'\n" "$1" "$2" > "$work/list.txt"
  ff -f concat -safe 0 -i "$work/list.txt" -c copy -f mpegts "$3"
}

# MPEG-2 video with B-frames, 16:9.
video mpeg2.ts 176x144 16:9 25 -c:v mpeg2video -g 12 -bf 2 -b:v 400k
pes "$work/mpeg2.ts" mpeg2
md5v "$work/mpeg2.ts" -pix_fmt nv12 > "$out/mpeg2.nv12.md5"
md5v "$work/mpeg2.ts" -pix_fmt yuyv422 > "$out/mpeg2.yuy2.md5"
md5v "$work/mpeg2.ts" -vf vflip -pix_fmt bgra > "$out/mpeg2.rgb32.md5"

# MPEG-2 video changing from 176x144 16:9 to 128x96 4:3.
video b.ts 128x96 4:3 10 -c:v mpeg2video -g 12 -bf 2 -b:v 300k
video a10.ts 176x144 16:9 10 -c:v mpeg2video -g 12 -bf 2 -b:v 400k
join "$work/a10.ts" "$work/b.ts" "$work/mpeg2change.ts"
pes "$work/mpeg2change.ts" mpeg2change
# FFmpeg's decoder gives up the last picture before the new size (its own
# decode of the joined stream has 19 pictures too, the later ones scaled).
[ "$(md5v "$work/mpeg2change.ts" -pix_fmt nv12 | wc -l)" = 19 ]
{ md5v "$work/a10.ts" -pix_fmt nv12 | head -n 9; md5v "$work/b.ts" -pix_fmt nv12; } > "$out/mpeg2change.nv12.md5"

# H.264 with B-frames.
video h264.ts 176x144 1:1 25 -c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p
pes "$work/h264.ts" h264
md5v "$work/h264.ts" -pix_fmt nv12 > "$out/h264.nv12.md5"

# H.264 at 1920x1080, a few pictures (the renderer's full-size cross-check).
video h264hd.ts 1920x1080 16:9 6 -c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p -b:v 2M
pes "$work/h264hd.ts" h264hd

# MPEG-1 layer II, stereo, 48 kHz.
ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.5 -ac 2 -c:a mp2 -b:a 192k "$work/a.mp2"
tsa "$work/a.mp2" "$work/mp2.ts"
pes "$work/mp2.ts" mp2
md5a "$work/mp2.ts" > "$out/mp2.md5"

# Layer II changing from 48 kHz stereo to 44.1 kHz mono. The fixed-point
# decoder carries its rounding state across the change, so only the first
# part's blocks (and the count) can be compared.
ff -f lavfi -i "sine=frequency=660:sample_rate=44100" -t 0.3 -ac 1 -c:a mp2 -b:a 96k "$work/b.mp2"
tsa "$work/b.mp2" "$work/b2.ts"
join "$work/mp2.ts" "$work/b2.ts" "$work/mp2change.ts"
pes "$work/mp2change.ts" mp2change
{ md5a "$work/a.mp2"; md5a "$work/b.mp2"; } > "$out/mp2change.md5"

# AC-3 5.1, 48 kHz.
ff -f lavfi -i "aevalsrc=sin(440*2*PI*t)|sin(550*2*PI*t)|sin(660*2*PI*t)|0.2*sin(50*2*PI*t)|sin(770*2*PI*t)|sin(880*2*PI*t):s=48000:c=5.1" \
  -t 0.5 -c:a ac3 -b:a 384k "$work/a.ac3"
tsa "$work/a.ac3" "$work/ac3.ts"
pes "$work/ac3.ts" ac3
md5a "$work/ac3.ts" > "$out/ac3.md5"

# AAC-LC stereo 48 kHz, in ADTS and in LATM.
ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.5 -ac 2 -c:a aac -b:a 128k -f adts "$work/a.aac"
tsa "$work/a.aac" "$work/adts.ts"
pes "$work/adts.ts" adts
md5a "$work/adts.ts" > "$out/adts.md5"
ff -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.5 -ac 2 -c:a aac -b:a 128k -mpegts_flags latm -f mpegts "$work/latm.ts"
pes "$work/latm.ts" latm
md5a "$work/latm.ts" > "$out/latm.md5"
