#!/bin/sh
# Regenerates dvbdata/tests/fixtures/dvbsub/subs.ts: two bitmap subtitles (and
# the clears after them) as a DVB subtitle transport stream. The pictures are
# drawn by make_dvbsub_pictures.py, muxed as DVD subpictures by spumux
# (dvdauthor) into a short black PAL video, then re-encoded by ffmpeg's dvbsub
# encoder. Needs python3, ffmpeg and dvdauthor.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../dvbdata/tests/fixtures/dvbsub"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/make_dvbsub_pictures.py"
cat > subs.xml <<'XML'
<subpictures>
  <stream>
    <spu start="00:00:01.00" end="00:00:02.50" image="a.png" force="no"/>
    <spu start="00:00:03.00" end="00:00:04.00" image="b.png" force="no"/>
  </stream>
</subpictures>
XML
ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=black:s=720x576:r=25 -t 5 -target pal-dvd -an video.mpg
spumux -s0 subs.xml < video.mpg > withsubs.mpg 2> /dev/null
mkdir -p "$out"
ffmpeg -hide_banner -loglevel error -y -i withsubs.mpg -map 0:s:0 -c:s dvbsub -fflags +bitexact -f mpegts "$out/subs.ts"
