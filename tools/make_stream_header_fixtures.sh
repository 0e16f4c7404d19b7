#!/bin/sh
# Regenerates streamengine/headers/tests/fixtures/headers: short elementary streams made
# by ffmpeg's encoders, for the cross-check of the stream header readers against
# libavcodec. Video: two black frames each; audio: a fifth of a second of tone.
# Needs ffmpeg with libx264 and libmp3lame.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../streamengine/headers/tests/fixtures/headers"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -fflags +bitexact "$@"; }
black() { echo "color=black:s=$1:r=$2"; }
tone() { echo "sine=frequency=440:sample_rate=$1:duration=0.2"; }

# MPEG-2 video: frame rate and aspect codes, interlaced and progressive
# sequences, a frame rate only the sequence extension gives, and profile/level.
ff -f lavfi -i "$(black 720x576 25)" -frames:v 2 -c:v mpeg2video -g 1 -b:v 6M -maxrate 9M -bufsize 1835k \
   -aspect 16:9 -flags +ildct+ilme+bitexact -top 1 "$out/pal_16x9_interlaced.m2v"
ff -f lavfi -i "$(black 720x480 30000/1001)" -frames:v 2 -c:v mpeg2video -g 1 -b:v 4M -aspect 4:3 \
   -flags +bitexact "$out/ntsc_4x3_progressive.m2v"
ff -f lavfi -i "$(black 1920x1080 24000/1001)" -frames:v 1 -c:v mpeg2video -g 1 -q:v 10 -maxrate 25M -bufsize 9781k \
   -aspect 16:9 -profile:v 1 -level:v 4 -pix_fmt yuv422p -flags +bitexact "$out/hd_422_high.m2v"
ff -f lavfi -i "$(black 720x576 12.5)" -frames:v 2 -c:v mpeg2video -g 1 -b:v 2M -aspect 221:100 \
   -flags +bitexact "$out/rate_extension_221.m2v"
ff -f lavfi -i "$(black 352x288 50)" -frames:v 2 -c:v mpeg2video -g 1 -b:v 1M -aspect 11:9 \
   -flags +bitexact "$out/cif_square_pixels.m2v"

# H.264 with a fixed frame rate in its timing info: progressive and
# interlaced, table and extended sample aspects, Baseline/Main/High.
x264() {
  size=$1 rate=$2 params=$3; shift 3
  ff -f lavfi -i "$(black "$size" "$rate")" -frames:v 2 -c:v libx264 -preset veryfast -g 1 \
     -x264-params "force-cfr=1$params" "$@"
}
x264 1920x1080 25 :interlaced=1:tff=1 -profile:v high "$out/hd_1080i.h264"
x264 1280x720 50 "" -profile:v main "$out/hd_720p50.h264"
x264 720x576 25 :interlaced=1 -profile:v high -aspect 16:9 "$out/pal_16x9_sar_extended.h264"
x264 704x576 25 "" -profile:v high -aspect 16:9 "$out/pal_16x9_sar_table.h264"
x264 640x480 30000/1001 "" -profile:v baseline "$out/vga_baseline.h264"
x264 1440x1080 25 "" -profile:v high -aspect 16:9 "$out/hdv_sar_4x3.h264"

# MPEG audio: MPEG-1 and MPEG-2 layer II, layer III of all three versions.
ff -f lavfi -i "$(tone 48000)" -ac 2 -c:a mp2 -b:a 256k -f mp2 "$out/mp2_48k_stereo_256.mp2"
ff -f lavfi -i "$(tone 44100)" -ac 1 -c:a mp2 -b:a 96k -f mp2 "$out/mp2_44k_mono_96.mp2"
ff -f lavfi -i "$(tone 24000)" -ac 2 -c:a mp2 -b:a 64k -f mp2 "$out/mp2_24k_lsf_64.mp2"
ff -f lavfi -i "$(tone 44100)" -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 "$out/mp3_44k_128.mp3"
ff -f lavfi -i "$(tone 22050)" -ac 2 -c:a libmp3lame -b:a 64k -joint_stereo 1 -write_xing 0 -id3v2_version 0 -f mp3 "$out/mp3_22k_joint.mp3"
ff -f lavfi -i "$(tone 8000)" -ac 1 -c:a libmp3lame -b:a 16k -write_xing 0 -id3v2_version 0 -f mp3 "$out/mp3_8k_mono.mp3"

# AC-3 and E-AC-3.
ff -f lavfi -i "$(tone 48000)" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 448k -f ac3 "$out/ac3_48k_51_448.ac3"
ff -f lavfi -i "$(tone 44100)" -ac 2 -c:a ac3 -b:a 192k -dsur_mode on -f ac3 "$out/ac3_44k_surround_192.ac3"
ff -f lavfi -i "$(tone 32000)" -ac 1 -c:a ac3 -b:a 96k -f ac3 "$out/ac3_32k_mono_96.ac3"
ff -f lavfi -i "$(tone 48000)" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a eac3 -b:a 384k -f eac3 "$out/eac3_48k_51_384.eac3"

# AAC in ADTS and in LATM/LOAS (the configuration in every third frame).
ff -f lavfi -i "$(tone 48000)" -ac 2 -c:a aac -b:a 128k -f adts "$out/adts_48k_stereo.aac"
ff -f lavfi -i "$(tone 44100)" -ac 1 -c:a aac -b:a 64k -f adts "$out/adts_44k_mono.aac"
ff -f lavfi -i "$(tone 48000)" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a aac -b:a 256k -f adts "$out/adts_48k_51.aac"
ff -f lavfi -i "$(tone 48000)" -ac 2 -c:a aac -b:a 128k -f latm -smc-interval 3 "$out/latm_48k_stereo.latm"
ff -f lavfi -i "$(tone 22050)" -ac 1 -c:a aac -b:a 48k -f latm -smc-interval 3 "$out/latm_22k_mono.latm"
ff -f lavfi -i "$(tone 48000)" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a aac -b:a 256k -f latm "$out/latm_48k_51.latm"

# Fuzz seeds: a flag byte (keep headers, accept the last frame) and the start of some streams.
seeds="$here/../streamengine/headers/fuzz/corpus/StreamHeaders_fuzz"
mkdir -p "$seeds"
for f in pal_16x9_interlaced.m2v hd_1080i.h264 mp2_44k_mono_96.mp2 mp3_22k_joint.mp3 ac3_44k_surround_192.ac3 \
         eac3_48k_51_384.eac3 adts_48k_51.aac latm_48k_stereo.latm; do
  { printf '\003'; head -c 2048 "$out/$f"; } > "$seeds/${f%.*}"
done
