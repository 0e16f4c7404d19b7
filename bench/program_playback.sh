#!/bin/sh
# The program playing the 1920 x 1080 benchmark channel in its window under
# Xvfb against ffplay playing the same TS in a window of the same size, in
# alternating rounds on one X server: ours, ffplay, ours, ffplay ... Each
# round starts the player, lets it settle, then takes its user and system
# CPU time (/proc/PID/stat) over the playing time, checks that the window
# shows the picture and counts the pictures it shows a second, and ends the
# player. Prints one table: the median of the
# rounds with minimum and maximum, and the ratio of the CPU times (taken
# within each round).
#
# Usage: bench/program_playback.sh [--quick] [build-dir]   (default: build)
# Needs the targets orvanta, orvanta_demo_channels and orv_demo_hd built, and
# Xvfb, xdotool, ffplay, ffmpeg and python3 installed.
# ORVANTA_BENCH_ROUNDS: rounds (default 5); ORVANTA_PLAYBACK_SECONDS: the
# measured playing time (default 60); ORVANTA_BENCH_CPUS: a CPU list both
# players are pinned to (taskset), default none.
# --quick: one round of 3 s, no goal: checks that the script and the
# players work.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${ORVANTA_BENCH_ROUNDS:-5}
seconds=${ORVANTA_PLAYBACK_SECONDS:-60}
settle=5
if [ $quick = 1 ]; then
  rounds=1 seconds=3 settle=3
fi
width=1280 height=720  # both windows; the picture is scaled into them
world=$build/demo/hd/world.ini
ts=$build/demo/hd/hd_1080p.ts
for f in "$build/orvanta" "$build/ui/orvanta_demo_channels"; do
  [ -x "$f" ] || { echo "missing $f: build the targets orvanta and orvanta_demo_channels" >&2; exit 1; }
done
[ -f "$world" ] && [ -f "$ts" ] || { echo "missing $ts: build the target orv_demo_hd" >&2; exit 1; }
for tool in Xvfb xdotool ffplay ffmpeg python3; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

out=$(mktemp -d)
xpid=
player=
cleanup() {
  [ -n "$player" ] && kill -9 "$player" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The channel list of the benchmark world, as the build makes the demo's.
"$build/ui/orvanta_demo_channels" "$world" "$out/channels" >"$out/channels.log" 2>&1 || {
  cat "$out/channels.log" >&2
  exit 1
}

# An X server of our own, on the first free display.
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xpid=$!
exec 3>&-
n=0
while [ ! -s "$out/display" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
[ -s "$out/display" ] || { cat "$out/xvfb.log" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$out/display")
export DISPLAY
unset WAYLAND_DISPLAY ORVANTA_SIM_WORLD 2>/dev/null || true
# The pointer away from both windows: over ours it would bring up the control bar.
xdotool mousemove 1919 1199
# Both players' sound goes through SDL's disk driver into nothing, paced as a sound card.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export SDL_AUDIODRIVER SDL_DISKAUDIOFILE
pin=
[ -n "${ORVANTA_BENCH_CPUS:-}" ] && pin="taskset -c $ORVANTA_BENCH_CPUS"

# utime and stime of a process in clock ticks (the whole thread group).
ticks() { cut -d' ' -f14,15 "/proc/$1/stat" 2>/dev/null || true; }

# Runs one player (ours or ffplay) for a round, appends "side round user0
# sys0 user1 sys1 xuser0 xsys0 xuser1 xsys1" to the samples.
play() {
  side=$1 round=$2
  dir=$out/$side$round
  mkdir -p "$dir"
  if [ $side = ours ]; then
    cfg=$dir/cfg/Yelk/Orvanta
    mkdir -p "$cfg" "$dir/objects"
    cp "$out/channels/"* "$cfg/"
    printf '\n[frmMain]\nLeft=0\nTop=0\nWidth=%d\nHeight=%d\n' $width $height >>"$cfg/dvboptions.ini"
    ORVANTA_VCL_BACKEND=sdl ORVANTA_USER_APPDATA=$dir/cfg ORVANTA_COMMON_APPDATA=$dir/cfg \
      ORV_NAMED_OBJECTS_DIR=$dir/objects ORVANTA_SIM_WORLD=$world \
      $pin "$build/orvanta" </dev/null >"$dir/log" 2>&1 &
  else
    $pin ffplay -hide_banner -loglevel error -loop 0 -x $width -y $height -left 0 -top 0 "$ts" \
      </dev/null >"$dir/log" 2>&1 &
  fi
  player=$!
  sleep $settle
  a=$(ticks $player) xa=$(ticks $xpid)
  sleep $seconds
  b=$(ticks $player) xb=$(ticks $xpid)
  if [ -z "$b" ] || ! kill -0 $player 2>/dev/null; then
    echo "$side, round $round: the player ended early" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  ffmpeg -nostdin -v error -f x11grab -video_size ${width}x$height -i "$DISPLAY+0,0" -frames:v 1 \
    -f rawvideo -pix_fmt rgb24 -y "$dir/screen.rgb"
  # Pictures shown: the window taken 50 times a second for 2 s; the burnt-in
  # clock makes every picture of the stream differ from the one before.
  shown=$(ffmpeg -nostdin -v error -f x11grab -framerate 50 -video_size ${width}x$height -i "$DISPLAY+0,0" -t 2 \
    -f framemd5 - | grep -v '^#' | awk -F, '{print $6}' | sort -u | wc -l)
  kill $player
  n=0
  while kill -0 $player 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
  kill -9 $player 2>/dev/null || true
  wait $player 2>/dev/null || true
  player=
  # The test pattern's colour bars cover most of the picture; a window
  # without the picture is the skin's grey or black.
  python3 - "$dir/screen.rgb" "$side" "$round" <<'PY' || exit 1
import sys
data = open(sys.argv[1], "rb").read()
pixels = len(data) // 3
coloured = sum(1 for i in range(0, len(data) - 2, 3 * 7) if max(data[i:i + 3]) - min(data[i:i + 3]) > 100)
if coloured * 7 < pixels * 0.3:
    sys.exit("%s, round %s: the window does not show the picture" % (sys.argv[2], sys.argv[3]))
PY
  # 25 pictures a second are sent; a few may fall between two grabs.
  [ "$shown" -ge 40 ] || { echo "$side, round $round: $shown pictures in 2 s" >&2; exit 1; }
  echo "$side $round $a $b $xa $xb $shown" >>"$out/samples"
}

echo "$rounds rounds of $seconds s, ${width}x$height windows, after $settle s of settling" >&2
round=1
while [ $round -le $rounds ]; do
  echo "round $round: orvanta" >&2
  play ours $round
  echo "round $round: ffplay" >&2
  play ffplay $round
  round=$((round + 1))
done

commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out/samples" "$(getconf CLK_TCK)" "$quick" "$seconds" "$settle" <<'PY'
import statistics, sys
samples, hz, quick, seconds, settle = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4], sys.argv[5]
rounds = {}
for line in open(samples):
    side, r, u0, s0, u1, s1, xu0, xs0, xu1, xs1, shown = line.split()
    rounds.setdefault(int(r), {})[side] = dict(fps=int(shown) / 2,
        user=(int(u1) - int(u0)) / hz, sys=(int(s1) - int(s0)) / hz, start=(int(u0) + int(s0)) / hz,
        x=(int(xu1) + int(xs1) - int(xu0) - int(xs0)) / hz)
def spread(values, fmt, unit):
    return "%s%s (%s-%s)" % (fmt % statistics.median(values), unit, fmt % min(values), fmt % max(values))
def column(side, key):
    return [r[side][key] for r in rounds.values()]
total = lambda side: [r[side]["user"] + r[side]["sys"] for r in rounds.values()]
ratios = [o / p for o, p in zip(total("ours"), total("ffplay"))]
median = statistics.median(ratios)
status = "checked" if quick else ("met" if median <= 1.5 else "NOT MET")
rows = [
    ("CPU time, user + system, %s s of 1920x1080 H.264 TS played in a 1280x720 window (peer: ffplay)" % seconds,
     spread(total("ours"), "%.2f", " s"), spread(total("ffplay"), "%.2f", " s"), spread(ratios, "%.2f", "x"),
     "<= 1.5x", status),
    ("  of which user", spread(column("ours", "user"), "%.2f", " s"), spread(column("ffplay", "user"), "%.2f", " s"),
     "-", "info", "-"),
    ("  of which system", spread(column("ours", "sys"), "%.2f", " s"), spread(column("ffplay", "sys"), "%.2f", " s"),
     "-", "info", "-"),
    ("  the X server meanwhile (drawing either window)", spread(column("ours", "x"), "%.2f", " s"),
     spread(column("ffplay", "x"), "%.2f", " s"), "-", "info", "-"),
    ("  pictures shown per second after the measured time (25 sent)", spread(column("ours", "fps"), "%.1f", ""),
     spread(column("ffplay", "fps"), "%.1f", ""), "-", "info", "-"),
    ("  exec to the measured time (start, tuning, first %s s)" % settle, spread(column("ours", "start"), "%.2f", " s"),
     spread(column("ffplay", "start"), "%.2f", " s"), "-", "info", "-"),
]
head = ("workload", "orvanta", "ffplay", "ratio: median (min-max)", "goal", "status")
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PY
