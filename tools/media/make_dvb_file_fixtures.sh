#!/bin/sh
# The DVB file player's fixtures: a transport stream whose only service has an
# AC-3 (no language), two MPEG audio and an AAC element, and a small MPEG-2
# program stream. Needs ffmpeg; never run by the build.
set -e
out="$(dirname "$0")/../../playback/players/tests/fixtures"
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=2" -f lavfi -i "sine=frequency=660:duration=2" \
  -map 0 -map 1 -map 1 -map 0 \
  -c:a:0 ac3 -b:a:0 96k -c:a:1 mp2 -b:a:1 64k -c:a:2 mp2 -b:a:2 64k -c:a:3 aac -b:a:3 32k \
  -metadata:s:a:1 language=deu -metadata:s:a:2 language=eng -metadata:s:a:3 language=fra \
  -fflags +bitexact -mpegts_flags +resend_headers "$out/four_audio.ts"
ffmpeg -v error -y -f lavfi -i "testsrc=size=176x144:rate=25:duration=2" -f lavfi -i "sine=frequency=440:duration=2" \
  -c:v mpeg2video -b:v 200k -c:a mp2 -b:a 64k -fflags +bitexact -f vob "$out/small.mpg"
