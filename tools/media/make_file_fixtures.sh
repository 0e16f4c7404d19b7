#!/usr/bin/env bash
# Regenerates platform/media/tests/files: short media files in the containers
# and codecs the file splitter and its decoders handle, and beside each
# stream ffmpeg's own framemd5 of the same file (<file>.<stream>.md5, one
# checksum a line; pictures as NV12, sound as 16-bit PCM). Also a damaged and
# a truncated copy for the error tests.
# Needs ffmpeg with libx264, libmp3lame, libvorbis and
# libtheora. Run from anywhere; the output is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../platform/media/tests/files"
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
md5v() { ff -i "$1" -map 0:v:0 -fps_mode passthrough -pix_fmt nv12 -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'; }
# Samples carry no trimming the container asks for (encoder delay and
# padding of MP4, MP3 and Ogg), so the renderers get the whole first and
# last blocks: for those files ffmpeg's decode with its trimming off. What a
# decoder trims itself (WMA) is trimmed either way.
md5a() { local trim=(); case "$1" in *.mp4|*.mp3|*.ogg|*.mkv) trim=(-flags2 +skip_manual);; esac; ff "${trim[@]}" -i "$1" -map 0:a:0 -c:a pcm_s16le -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'; }
pic() { echo "-f lavfi -t 1 -i testsrc2=size=160x120:rate=25"; }
tone() { echo "-f lavfi -t 1 -i sine=frequency=440:sample_rate=$1"; }
meta=(-metadata title="Test Clip" -metadata artist="Test Author" -metadata comment="A short test clip")

ff $(pic) $(tone 44100) -c:v mpeg4 -vtag XVID -g 12 -bf 1 -b:v 300k -c:a libmp3lame -b:a 128k -ac 2 "${meta[@]}" "$out/mpeg4_mp3.avi"
ff $(pic) $(tone 48000) -c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p -c:a libvorbis -q:a 3 -ac 2 "${meta[@]}" "$out/h264_vorbis.mkv"
ff $(pic) $(tone 48000) -c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 "${meta[@]}" "$out/h264_aac.mp4"
ff $(pic) $(tone 48000) -c:v libtheora -q:v 6 -g 12 -c:a libvorbis -q:a 3 -ac 2 "$out/theora_vorbis.ogg"
ff $(pic) $(tone 44100) -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 128k -ac 2 "$out/wmv2_wma.wmv"
ff $(pic) $(tone 44100) -c:v msmpeg4 -vtag DIV3 -b:v 300k -c:a wmav1 -b:a 128k -ac 2 "$out/div3_wma1.avi"
ff $(tone 44100) -c:a libmp3lame -b:a 128k -ac 2 -id3v2_version 3 "${meta[@]}" "$out/tagged.mp3"
ff $(tone 44100) -ac 2 -c:a pcm_s16le "$out/tone.wav"
ff $(tone 44100) -ac 2 -c:a flac "$out/tone.flac"

for f in mpeg4_mp3.avi h264_vorbis.mkv h264_aac.mp4 theora_vorbis.ogg wmv2_wma.wmv div3_wma1.avi; do
  md5v "$out/$f" > "$out/$f.video.md5"
  md5a "$out/$f" > "$out/$f.audio.md5"
done
for f in tagged.mp3 tone.wav tone.flac; do md5a "$out/$f" > "$out/$f.audio.md5"; done

# Damage: the MKV with a run of bytes overwritten in the middle, and cut short.
python3 - "$out" <<'PY'
import sys, os
out = sys.argv[1]
data = bytearray(open(os.path.join(out, "h264_vorbis.mkv"), "rb").read())
for i in range(len(data) // 2, len(data) // 2 + 4096):
    data[i] = (i * 151) & 0xFF
open(os.path.join(out, "damaged.mkv"), "wb").write(data)
full = open(os.path.join(out, "mpeg4_mp3.avi"), "rb").read()
open(os.path.join(out, "truncated.avi"), "wb").write(full[: len(full) * 2 // 5])
PY
