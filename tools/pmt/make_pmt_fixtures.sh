#!/bin/sh
# Regenerates the PMT cross-check fixtures in dvbdata/tests/fixtures/pmt: one
# short service muxed by ffmpeg with H.264 video, MP2 audio with a language,
# AAC audio and AC-3 audio, once with the default AC-3 signalling (stream type
# 0x81 with an "AC-3" registration descriptor) and once with -mpegts_flags
# system_b (stream type 0x06 with an AC-3 descriptor), and for each the streams
# ffprobe reports, one line per stream: "<pid> <kind> <codec> <language|->".
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../dvbdata/tests/fixtures/pmt
mkdir -p "$out"

mux() {  # name, extra muxer options...
  name=$1
  shift
  ffmpeg -v error -y -bitexact \
    -f lavfi -i "color=c=blue:s=64x64:r=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t 0.3 -map 0:v -map 1:a -map 1:a -map 1:a \
    -c:v libx264 -preset ultrafast -g 5 -b:v 50k \
    -c:a:0 mp2 -b:a:0 64k -metadata:s:a:0 language=deu \
    -c:a:1 aac -b:a:1 32k -metadata:s:a:1 language=eng \
    -c:a:2 ac3 -b:a:2 64k -metadata:s:a:2 language=fra \
    -flags:v +bitexact -fflags +bitexact \
    -f mpegts -mpegts_service_id 0x2A -mpegts_pmt_start_pid 0x1F0 -mpegts_start_pid 0x120 \
    -mpegts_transport_stream_id 0x77 "$@" "$out/$name.ts"
  ffprobe -v error -show_streams -of json "$out/$name.ts" | python3 -c '
import json, sys
for s in json.load(sys.stdin)["streams"]:
    lang = s.get("tags", {}).get("language", "-")
    print(int(s["id"], 16), s["codec_type"], s["codec_name"], lang)
' > "$out/${name}_ffprobe.txt"
}

mux ac3_81
mux ac3_06 -mpegts_flags system_b
