#!/bin/sh
# Regenerates playback/audio/tests/fixtures: short audio elementary streams
# made by ffmpeg for the network source's audio probes, each with what ffprobe
# reports of it beside it (<file>.ffprobe: the first packet's byte position
# and the stream's sample rate, channels and bit rate).
# Needs ffmpeg with libmp3lame.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../playback/audio/tests/fixtures"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y -fflags +bitexact "$@"; }
tone() { echo "sine=frequency=440:sample_rate=$1:duration=0.3"; }

# MPEG-1 layer II at 48, 44.1 and 32 kHz; MPEG-2 layer II at 24, 22.05 and 16 kHz.
ff -f lavfi -i "$(tone 48000)" -ac 2 -c:a mp2 -b:a 192k -f mp2 "$out/mp2_48k.mp2"
ff -f lavfi -i "$(tone 44100)" -ac 2 -c:a mp2 -b:a 128k -f mp2 "$out/mp2_44k.mp2"
ff -f lavfi -i "$(tone 32000)" -ac 1 -c:a mp2 -b:a 64k -f mp2 "$out/mp2_32k.mp2"
ff -f lavfi -i "$(tone 24000)" -ac 2 -c:a mp2 -b:a 64k -f mp2 "$out/mp2_24k.mp2"
ff -f lavfi -i "$(tone 22050)" -ac 1 -c:a mp2 -b:a 48k -f mp2 "$out/mp2_22k.mp2"
ff -f lavfi -i "$(tone 16000)" -ac 1 -c:a mp2 -b:a 32k -f mp2 "$out/mp2_16k.mp2"
# Layer III CBR behind an ID3v2 tag, without the Xing frame.
ff -f lavfi -i "$(tone 44100)" -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 -f mp3 "$out/mp3_cbr.mp3"
# AC-3 at 48 kHz and at 44.1 kHz, where the frame-size code alternates to keep the rate.
ff -f lavfi -i "$(tone 48000)" -ac 2 -c:a ac3 -b:a 192k -f ac3 "$out/ac3_48k.ac3"
ff -f lavfi -i "$(tone 44100)" -ac 1 -c:a ac3 -b:a 96k -f ac3 "$out/ac3_44k.ac3"
# AAC in ADTS and in LATM/LOAS.
ff -f lavfi -i "$(tone 48000)" -ac 2 -c:a aac -b:a 128k -f adts "$out/aac_48k.adts"
ff -f lavfi -i "$(tone 44100)" -ac 1 -c:a aac -b:a 64k -f latm "$out/aac_44k.latm"
# MPEG-1 layer I by hand (no encoder makes it): five bytes of junk, then 40
# frames of 48 kHz 128 kbit/s mono, each a header and a zero payload (silence).
{
  printf 'junk!'
  i=0
  while [ $i -lt 40 ]; do
    printf '\377\377\104\300'
    head -c 124 /dev/zero
    i=$((i + 1))
  done
} > "$out/layer1_48k.mp1"
# PCM wave.
ff -f lavfi -i "$(tone 22050)" -ac 2 -c:a pcm_s16le -f wav "$out/pcm_22k.wav"

for f in layer1_48k.mp1 mp2_48k.mp2 mp2_44k.mp2 mp2_32k.mp2 mp2_24k.mp2 mp2_22k.mp2 mp2_16k.mp2 mp3_cbr.mp3 \
         ac3_48k.ac3 ac3_44k.ac3 aac_48k.adts aac_44k.latm pcm_22k.wav; do
  {
    demuxer=""
    case $f in *.mp1) demuxer="-f mp3" ;; esac
    ffprobe -v error $demuxer -select_streams a:0 -show_entries packet=pos -read_intervals '%+#1' -of csv=p=0 "$out/$f" |
      head -n 1 | sed 's/^/pos=/'
    ffprobe -v error $demuxer -select_streams a:0 -show_entries stream=sample_rate,channels,bit_rate -of default=nw=1 "$out/$f"
  } > "$out/$f.ffprobe"
done

# Fuzz seeds: the start of each stream.
seeds="$here/../playback/audio/fuzz/corpus/AudioProbes_fuzz"
mkdir -p "$seeds"
for f in mp2_24k.mp2 mp3_cbr.mp3 ac3_44k.ac3 aac_48k.adts aac_44k.latm pcm_22k.wav; do
  head -c 4096 "$out/$f" > "$seeds/$f"
done
