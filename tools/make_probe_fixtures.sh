#!/bin/sh
# Regenerates streamengine/probes/tests/fixtures/probes: small media files made by
# ffmpeg's muxers for the media-file probes, each with what ffprobe reports of
# it beside it (<file>.ffprobe: ffprobe's flat output, cut to the fields the
# probes report, plus "lastpts.<stream index>" = the largest packet PTS).
# Needs ffmpeg with libx264.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../streamengine/probes/tests/fixtures/probes"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -fflags +bitexact "$@"; }
black() { echo "color=black:s=$1:r=$2"; }
tone() { echo "sine=frequency=$1:sample_rate=$2:duration=0.6"; }

# Three programs with names: MPEG-2 video (interlaced, 16:9) with MPEG-1 layer II
# audio, H.264 (progressive) with AC-3 (stream type 0x81), and an AAC LATM radio
# service. One audio frame per PES packet, so the last PES time stamp is the
# last packet's.
ff -f lavfi -i "$(black 720x576 25)" -f lavfi -i "$(tone 440 48000)" \
   -f lavfi -i "$(black 352x288 25)" -f lavfi -i "$(tone 660 48000)" -f lavfi -i "$(tone 880 48000)" \
   -map 0:v -map 1:a -map 2:v -map 3:a -map 4:a -t 0.48 \
   -c:v:0 mpeg2video -g 12 -bf 0 -q:v:0 20 -aspect:v:0 16:9 -flags:v:0 +ildct+ilme+bitexact -top 1 \
   -c:v:1 libx264 -preset veryfast -g 12 -bf 0 -crf 40 -x264-params force-cfr=1 \
   -c:a:0 mp2 -b:a:0 64k -ac:a:0 1 -c:a:1 ac3 -b:a:1 96k -ac:a:1 2 -c:a:2 aac -b:a:2 32k -ac:a:2 1 \
   -metadata:s:a:0 language=deu -metadata:s:a:1 language=eng \
   -streamid 0:0x100 -streamid 1:0x101 -streamid 2:0x200 -streamid 3:0x201 -streamid 4:0x300 \
   -program program_num=17:title="Orvanta Eins":st=0:st=1 \
   -program program_num=18:title="Orvanta Zwei":st=2:st=3 \
   -program program_num=19:title=Radio:st=4 \
   -mpegts_flags latm -pes_payload_size 0 -f mpegts "$out/three_programs.ts"

# DVB signalling: AC-3 as stream type 0x06 with an AC-3 descriptor, progressive
# 4:3 MPEG-2 video and two audio tracks with languages.
ff -f lavfi -i "$(black 544x576 25)" -f lavfi -i "$(tone 440 48000)" -f lavfi -i "$(tone 660 44100)" \
   -map 0:v -map 1:a -map 2:a -t 0.4 \
   -c:v mpeg2video -g 10 -bf 0 -q:v 20 -aspect 4:3 -flags +bitexact \
   -c:a:0 ac3 -b:a:0 128k -ac:a:0 2 -c:a:1 mp2 -b:a:1 96k -ac:a:1 2 \
   -metadata:s:a:0 language=fra -metadata:s:a:1 language=ita \
   -mpegts_service_id 0x2345 -metadata service_name="DVB Dienst" \
   -mpegts_flags system_b -pes_payload_size 0 -f mpegts "$out/dvb_ac3.ts"

# An MPEG-2 program stream: NTSC video, AC-3 in private stream 1, layer II audio.
ff -f lavfi -i "$(black 720x480 30000/1001)" -f lavfi -i "$(tone 440 48000)" -f lavfi -i "$(tone 660 48000)" \
   -map 0:v -map 1:a -map 2:a -t 0.5 \
   -c:v mpeg2video -g 15 -bf 0 -q:v 20 -aspect 4:3 -flags +bitexact \
   -c:a:0 ac3 -b:a:0 192k -ac:a:0 2 -c:a:1 mp2 -b:a:1 128k -ac:a:1 2 -f vob "$out/program.vob"

# Audio elementary streams.
ff -f lavfi -i "$(tone 440 44100)" -t 0.5 -ac 2 -c:a mp2 -b:a 128k -f mp2 "$out/audio.mp2"
ff -f lavfi -i "$(tone 440 48000)" -t 0.5 -ac 2 -c:a ac3 -b:a 192k -f ac3 "$out/audio.ac3"

keys='program_id|pmt_pid|pcr_pid|service_name|codec_name|width|height|display_aspect_ratio|field_order|profile|level|r_frame_rate|sample_rate|channels|bit_rate|start_pts|language|id'
for f in three_programs.ts dvb_ac3.ts program.vob audio.mp2 audio.ac3; do
  {
    ffprobe -v error -of flat -show_programs -show_streams -show_format "$out/$f" |
      grep -E "^(programs\.program\.[0-9]+|streams\.stream\.[0-9]+)(\.tags)?\.($keys)=|^format\.(duration|size)="
    ffprobe -v error -show_entries packet=stream_index,pts -of csv=p=0 "$out/$f" |
      awk -F, '$1 != "" && $2 != "N/A" && (!($1 in m) || $2 + 0 > m[$1]) { m[$1] = $2 + 0 }
               END { for (i in m) print "lastpts." i "=" m[i] }' | sort
  } > "$out/$f.ffprobe"
done

# Fuzz seeds: the start of each file.
seeds="$here/../streamengine/probes/fuzz/corpus/MediaProbes_fuzz"
mkdir -p "$seeds"
for f in three_programs.ts dvb_ac3.ts program.vob audio.mp2 audio.ac3; do
  head -c 8192 "$out/$f" > "$seeds/$f"
done
