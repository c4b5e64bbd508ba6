#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the cover flow (on in the left pane at the settings' defaults) costs the file manager, each
# run in a private Xvfb with Mesa's software OpenGL at hand (the flow must not load it), a fresh
# HOME, rounds interleaving the flow on (defaults) and off (`ThumbFlowLV1Visible=0`), medians of
# ROUNDS:
#  - start-up: exec to the first paint with both panes listed (the bench hook's "ready" stamp),
#    with the CPU used by then, and the RSS 2 s later (two folders of 300 files);
#  - CPU at rest: 5 s after start, over 20 s, and the OpenGL libraries mapped into the process by
#    then (Qt's OpenGL modules, a Mesa driver, LLVM: lines of /proc/<pid>/maps, 0 expected);
#  - CPU over 60 s after listing a 100,000-file folder in the left pane (REST_BIG=0 skips it);
#  - close: the window asked to close (WM_DELETE_WINDOW, as a window manager's close button) with
#    a 1,000,000-file folder listed in the left pane, to the process gone.
# Goals: at rest <= 100 ms (20 s) and <= 1 s (60 s after 100,000 files); RSS <= 72 MiB; close
# <= 1 s; start-up with the flow no slower than without it.
# Usage: bench/bench_FlowWeight.sh [build dir] [rounds]   (ONLY_START=1: the start-up figures only)
set -euo pipefail
build="${1:-build}"; rounds="${2:-5}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
xb_need Xvfb xvfb /usr/include/X11/extensions/Xdamage.h libxdamage-dev \
  /usr/include/X11/extensions/XTest.h libxtst-dev
cmake --build "$build" -j2 --target quillbarrow >/dev/null
xb_xwatch "$build"
qb="$(cd "$build/bin" && pwd)/quillbarrow"
export LIBGL_ALWAYS_SOFTWARE=1 QT_LOGGING_RULES='*.debug=false'

xb_make_work qb-flow
trap 'rm -rf "$XB_WORK"' EXIT
left="$XB_WORK/left"; right="$XB_WORK/right"; big="$XB_WORK/100000"; huge="$XB_WORK/1000000"
python3 - "$left" "$right" "$big" "$huge" "${ONLY_START:-0}" <<'PY'
import os, sys
for folder, n in zip(sys.argv[1:5], (300, 300, 100000, 1000000) if sys.argv[5] != "1" else (300, 300)):
    os.makedirs(folder, exist_ok=True)
    for i in range(n):
        open(os.path.join(folder, "file %07d.txt" % i), "wb").close()
PY

# A fresh home; "off" turns the flow off in the settings.
home_for() {
  xb_fresh_home
  if [ "$1" = off ]; then
    mkdir -p "$XDG_CONFIG_HOME/Quillbarrow/Ini"
    printf '[LeftPane]\nThumbFlowLV1Visible=0\n' >"$XDG_CONFIG_HOME/Quillbarrow/Ini/Quillbarrow.ini"
    if [ "$(id -u)" = 0 ]; then chown -R $XB_UID:$XB_UID "$XDG_CONFIG_HOME"; fi
  fi
}

# Waits for the stamp's "ready" line (both panes listed and painted), at most $2 s.
wait_ready() {
  local i
  for ((i = 0; i < $2 * 20; ++i)); do
    grep -q '^ready' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

cpu_ms() { awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / t}' "/proc/$1/stat"; }

stop_program() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# "<ms> <RSS KiB> <CPU ms>" of one start.
start_once() {
  xb_start_x; home_for "$1"
  local out
  out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- \
    "${XB_AS[@]}" "$qb" -QBLeft "$left" -QBRight "$right" 2>/dev/null)" || out="fail fail 0 fail"
  xb_stop_x
  echo "$out" | awk '{print $1, $2, $4}'
}

# "<CPU ms> <OpenGL maps>": CPU used over $3 s, $2 s after the panes are ready, with the left pane
# on folder $4, and the lines of the process's map naming an OpenGL library at the start of it.
rest_once() {
  xb_start_x; home_for "$1"
  QB_BENCH_STAMP="$XB_HOME/stamp" "${XB_AS[@]}" "$qb" -QBLeft "$4" -QBRight "$right" >/dev/null 2>&1 &
  local pid=$! c0 c1 gl
  wait_ready "$XB_HOME/stamp" 300 || { echo fail fail; stop_program $pid; xb_stop_x; return; }
  sleep "$2"; c0=$(cpu_ms $pid)
  gl=$(grep -c -E 'libQt6OpenGL|_dri\.so|libLLVM|libgallium' "/proc/$pid/maps" || true)
  sleep "$3"; c1=$(cpu_ms $pid)
  stop_program $pid; xb_stop_x
  awk -v a="$c0" -v b="$c1" -v g="$gl" 'BEGIN {printf "%.0f %s\n", b - a, g}'
}

# ms from the close request to the process gone, the left pane on the 1,000,000-file folder.
close_once() {
  xb_start_x; home_for "$1"
  QB_BENCH_STAMP="$XB_HOME/stamp" "${XB_AS[@]}" "$qb" -QBLeft "$huge" -QBRight "$right" >/dev/null 2>&1 &
  local pid=$! ms
  wait_ready "$XB_HOME/stamp" 600 || { echo fail; stop_program $pid; xb_stop_x; return; }
  sleep 1
  ms="$("$XWATCH" close $pid)" || true
  stop_program $pid; xb_stop_x
  echo "$ms"
}

declare -A ms rss cpu rest restbig close gl
for ((r = 0; r < rounds; ++r)); do
  if ((r % 2)); then order="off on"; else order="on off"; fi
  for m in $order; do
    read -r a b c <<<"$(start_once $m)"
    ms[$m]+=" $a"; rss[$m]+=" $b"; cpu[$m]+=" $c"
    [ "${ONLY_START:-0}" = 1 ] && continue
    read -r a b <<<"$(rest_once $m 5 20 "$left")"
    rest[$m]+=" $a"; gl[$m]+=" $b"
    [ "${REST_BIG:-1}" = 0 ] || { read -r a b <<<"$(rest_once $m 2 60 "$big")"; restbig[$m]+=" $a"; }
    close[$m]+=" $(close_once $m)"
  done
  echo "round $((r + 1)) done" >&2
done
for m in on off; do
  echo "flow $m: start-up median $(xb_median ${ms[$m]}) ms (runs:${ms[$m]}), CPU by then $(xb_median ${cpu[$m]}) ms;" \
    "RSS 2 s later $(xb_median ${rss[$m]}) KiB (runs:${rss[$m]});" \
    "at rest $(xb_median ${rest[$m]:-nan}) ms CPU over 20 s (runs:${rest[$m]:-}), OpenGL maps (runs:${gl[$m]:-});" \
    "after 100,000 files $(xb_median ${restbig[$m]:-nan}) ms CPU over 60 s (runs:${restbig[$m]:-});" \
    "close with 1,000,000 files $(xb_median ${close[$m]:-nan}) ms (runs:${close[$m]:-})"
done
