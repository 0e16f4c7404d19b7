#!/bin/sh
# Regenerates the channel-scan cross-check fixture in hardware/scan/tests/fixtures/scan:
# three programs muxed by ffmpeg, with service names, its provider name, audio
# languages and MPEG, AC-3 and AAC audio beside H.264 and MPEG-2 video.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../hardware/scan/tests/fixtures/scan
mkdir -p "$out"
ffmpeg -v error -y -bitexact \
  -f lavfi -i "color=c=blue:s=64x64:r=25" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t 0.3 -map 0:v -map 1:a -map 1:a -map 0:v -map 1:a -map 1:a \
  -c:v:0 libx264 -preset ultrafast -g 5 -b:v:0 50k \
  -c:v:1 mpeg2video -b:v:1 100k \
  -c:a:0 mp2 -b:a:0 64k -metadata:s:a:0 language=deu \
  -c:a:1 ac3 -b:a:1 64k -metadata:s:a:1 language=eng \
  -c:a:2 aac -b:a:2 32k -metadata:s:a:2 language=fra \
  -c:a:3 mp2 -b:a:3 64k \
  -program program_num=0x101:title=Erstes:st=0:st=1:st=2 \
  -program program_num=0x102:title=Zweites:st=3:st=4 \
  -program program_num=0x103:title=Radio:st=5 \
  -flags:v +bitexact -fflags +bitexact \
  -f mpegts -mpegts_pmt_start_pid 0x1F0 -mpegts_start_pid 0x120 -mpegts_transport_stream_id 0x77 \
  -mpegts_original_network_id 0x85 \
  "$out/multi_program.ts"
