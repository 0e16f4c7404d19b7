#!/usr/bin/env bash
# README's first command as written, in the clone whose build is already
# there (so it only configures and starts): the program under Xvfb on a fresh
# per-user folder must show a picture (the middle of its window not black)
# within 40 s; then it is ended. ORVANTA_FIRST_COMMAND replaces the command
# (to try this script on a build that is not complete).
set -euo pipefail
cd "$(dirname "$0")/.."

line='cmake -S . -B build -G Ninja && cmake --build build && build/orvanta'
grep -qxF "$line" README.md || { echo "README.md lacks its first command: $line" >&2; exit 1; }
command=${ORVANTA_FIRST_COMMAND:-$line}

work=$(mktemp -d)
xvfb_pid= prog_pid=
finish() {
  [ -n "$prog_pid" ] && kill -TERM -- "-$prog_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

display=":$(( 200 + $$ % 300 ))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# A newcomer's machine: the per-user folder is new, no world file is named.
export XDG_DATA_HOME=$work/data SDL_AUDIODRIVER=dummy
unset ORVANTA_SIM_WORLD ORVANTA_USER_APPDATA ORVANTA_COMMON_APPDATA ORVANTA_PROGRAM_DIR ORVANTA_VCL_BACKEND
setsid bash -c "$command" >"$work/program.log" 2>&1 &
prog_pid=$!

# The middle third of the main window, as the screen shows it; its mean luma.
middle_luma() {
  local id geometry w h x y
  id=$(xdotool search --onlyvisible --name 'VIVAVU' 2>/dev/null | head -1) || return 1
  [ -n "$id" ] || return 1
  geometry=$(xdotool getwindowgeometry --shell "$id") || return 1
  eval "$geometry"
  w=$WIDTH h=$HEIGHT x=$X y=$Y
  ffmpeg -loglevel error -f x11grab -video_size "${w}x${h}" -i "$DISPLAY+$x,$y" -frames:v 1 \
    -vf "crop=iw/3:ih/3,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-" -f null - 2>/dev/null |
    sed -n 's/.*YAVG=\([0-9.]*\).*/\1/p' | head -1
}

deadline=$(( $(date +%s) + 40 ))
picture=
while [ "$(date +%s)" -lt "$deadline" ]; do
  kill -0 "$prog_pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/program.log" >&2; exit 1; }
  luma=$(middle_luma || true)
  if [ -n "$luma" ] && awk -v l="$luma" 'BEGIN { exit !(l > 24) }'; then picture=$luma; break; fi
  sleep 1
done
if [ -z "$picture" ]; then
  echo "no picture in the program's window within 40 s" >&2
  tail -20 "$work/program.log" >&2
  exit 1
fi
echo "picture in the main window (mean luma $picture)"
kill -TERM -- "-$prog_pid" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL -- "-$prog_pid" 2>/dev/null || true
prog_pid=
