#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What one move of the cover flow (on in the left pane at the settings' defaults) costs the file
# manager, as a user meets it: the real program started fresh in a private Xvfb with a window
# manager (openbox), its window given the keys, the key pressed with xdotool, the CPU the process
# used read from /proc/<pid>/stat. CPU figures are what count: the machine may be shared.
#  - rest after a move: Home, then Down among 1,000 files (and among 100,000): the CPU used over
#    20 s, from 30 s after the key;
#  - one glide: Down to the next item among 8 and among 1,000 pictures (256 x 192 PNG files), and
#    End, then Home from the end, among the 1,000 pictures and the 100,000 files: the CPU used
#    from the key until the process rests (no CPU tick for 3 s, not counted), and when that rest
#    began.
# Goals: at rest <= 100 ms over 20 s; one glide, whatever the key, <= 1 s of CPU in all.
# Usage: bench/bench_FlowGlide.sh [build dir] [rounds]   (BIG=0 skips the 100,000 files; REST=0
# skips the measures at rest)
set -euo pipefail
build="${1:-build}"; rounds="${2:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
xb_need Xvfb xvfb xdotool xdotool openbox openbox
cmake --build "$build" -j3 --target quillbarrow >/dev/null
qb="$(cd "$build/bin" && pwd)/quillbarrow"
export QT_LOGGING_RULES='*.debug=false'

xb_make_work qb-glide
# Whatever stops the bench, nothing it started stays behind.
cleanup() {
  [ -z "${PID:-}" ] || stop_program "$PID"
  [ -z "${WM:-}" ] || kill "$WM" 2>/dev/null || true
  [ -z "${XB_XPID:-}" ] || xb_stop_x
  rm -rf "$XB_WORK"
}
trap cleanup EXIT
right="$XB_WORK/right"
python3 - "$XB_WORK" "${BIG:-1}" <<'PY'
import os, struct, sys, zlib
work, big = sys.argv[1], sys.argv[2] == "1"
def png(path, w, h, rgb):
    row = b"\0" + bytes(rgb) * w
    raw = zlib.compress(row * h, 9)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", raw) + chunk(b"IEND", b""))
os.makedirs(os.path.join(work, "right"))
for name, n in (("files1000", 1000), ("files100000", 100000 if big else 0)):
    d = os.path.join(work, name)
    os.makedirs(d)
    for i in range(n):
        open(os.path.join(d, "file %06d.txt" % i), "wb").close()
for name, n in (("pictures8", 8), ("pictures1000", 1000)):
    d = os.path.join(work, name)
    os.makedirs(d)
    for i in range(n):
        png(os.path.join(d, "picture %04d.png" % i), 256, 192, ((i * 37) % 256, (i * 91) % 256, 160))
PY

cpu_ms() { awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / t}' "/proc/$1/stat"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits until the process used no CPU for 3 s (at most $2 s); prints the CPU ms and the ms of the
# clock when that quiet began.
wait_rest() {
  local pid=$1 limit=$2 start c last since t
  start=$(now_ms); last=$(cpu_ms "$pid"); since=$start
  while :; do
    sleep 0.25
    t=$(now_ms); c=$(cpu_ms "$pid")
    if [ "$c" != "$last" ]; then last=$c; since=$t; fi
    if ((t - since >= 3000)) || ((t - start >= limit * 1000)); then break; fi
  done
  echo "$last $since"
}

stop_program() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Starts the program on folder $1 under a fresh X server with openbox, gives its window the keys,
# presses Home and waits for rest; sets PID.
start_on() {
  xb_start_x; xb_fresh_home
  openbox >/dev/null 2>&1 &
  WM=$!
  "${XB_AS[@]}" "$qb" -QBLeft "$1" -QBRight "$right" >/dev/null 2>&1 &
  PID=$!
  local win="" i
  for ((i = 0; i < 600; ++i)); do
    win="$(xdotool search --onlyvisible --pid "$PID" 2>/dev/null | tail -n1 || true)"
    [ -z "$win" ] || break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window" >&2; return 1; }
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || xdotool windowfocus --sync "$win"
  wait_rest "$PID" 120 >/dev/null
  xdotool key Home
  wait_rest "$PID" 120 >/dev/null
}

stop_all() { stop_program "$PID"; kill "$WM" 2>/dev/null || true; wait "$WM" 2>/dev/null || true; xb_stop_x; }

# "<CPU ms over 20 s, 30 s after Down>" on folder $1.
rest_once() {
  start_on "$1" || { echo fail; stop_all; return; }
  xdotool key Down
  sleep 30
  local c0 c1
  c0=$(cpu_ms "$PID"); sleep 20; c1=$(cpu_ms "$PID")
  stop_all
  awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.0f\n", b - a}'
}

# "<CPU ms from the key to rest> <ms from the key to rest>" for key $2 (Down by default) on folder
# $1; Home is pressed at the end of the list.
glide_once() {
  local key="${2:-Down}"
  start_on "$1" || { echo fail fail; stop_all; return; }
  if [ "$key" = Home ]; then xdotool key End; wait_rest "$PID" 120 >/dev/null; fi
  local c0 t0 out
  c0=$(cpu_ms "$PID"); t0=$(now_ms)
  xdotool key "$key"
  out="$(wait_rest "$PID" 120)"
  stop_all
  awk -v a="$c0" -v t="$t0" -v o="$out" 'BEGIN {split(o, x, " "); printf "%.0f %.0f\n", x[1] - a, x[2] - t}'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
declare -A cpu when
for ((r = 0; r < rounds; ++r)); do
  for f in files1000 files100000; do
    [ "$f" = files100000 ] && [ "${BIG:-1}" = 0 ] && continue
    [ "${REST:-1}" = 0 ] && continue
    cpu[rest-$f]+=" $(rest_once "$XB_WORK/$f")"
  done
  for run in pictures8:Down pictures1000:Down pictures1000:End pictures1000:Home files100000:End files100000:Home; do
    f=${run%%:*}; k=${run#*:}
    [ "$f" = files100000 ] && [ "${BIG:-1}" = 0 ] && continue
    read -r a b <<<"$(glide_once "$XB_WORK/$f" "$k")"
    cpu[glide-$k-$f]+=" $a"; when[glide-$k-$f]+=" $b"
  done
  echo "round $((r + 1)) done (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
done
for k in rest-files1000 rest-files100000; do
  [ -n "${cpu[$k]:-}" ] || continue
  echo "$k: after Down, CPU over 20 s from 30 s on: median $(xb_median ${cpu[$k]}) ms (runs:${cpu[$k]})"
done
for k in glide-Down-pictures8 glide-Down-pictures1000 glide-End-pictures1000 glide-Home-pictures1000 \
  glide-End-files100000 glide-Home-files100000; do
  [ -n "${cpu[$k]:-}" ] || continue
  echo "$k: one key, CPU from the key to rest: median $(xb_median ${cpu[$k]}) ms (runs:${cpu[$k]});" \
    "rest from $(xb_median ${when[$k]}) ms after the key (runs:${when[$k]})"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
