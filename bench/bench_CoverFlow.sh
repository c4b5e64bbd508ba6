#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cover flow on 1,000 thumbnails, 1280 x 400, under Xvfb with Mesa's software renderer
# (llvmpipe), beside glxgears at the same size on the same server. Medians of $RUNS windows
# (default 7) of $SECONDS_PER_WINDOW seconds (default 5), in frames per second.
# Usage: bench/bench_CoverFlow.sh <build dir> [width] [height]
set -euo pipefail
bin="$1/bin/bench_CoverFlow"
width="${2:-1280}"
height="${3:-400}"
runs="${RUNS:-7}"
secs="${SECONDS_PER_WINDOW:-5}"
if ! command -v glxgears >/dev/null; then
  apt-get install -y -o DPkg::Lock::Timeout=600 mesa-utils >/dev/null
fi
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe vblank_mode=0 QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES='*.debug=false'
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
out=$(mktemp -d /tmp/qb-bench-coverflow.XXXXXX)
trap 'rm -rf "$out"' EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -e
  glxinfo -B 2>/dev/null | grep -i "renderer string" >&2 || true
  "$0" "$1" "$2" "$3" "$4" > "$5/flow"
  # glxgears prints a count every 5 s; the first window includes its start.
  timeout $(( ($3 + 1) * 5 + 2 )) glxgears -geometry "$1x$2" > "$5/gears" 2>/dev/null || true
' "$bin" "$width" "$height" "$runs" "$secs" "$out"
shown=$(awk '{print $1}' "$out/flow" | median)
drawn=$(awk '{print $2}' "$out/flow" | median)
gears=$(grep -o '= *[0-9.]* FPS' "$out/gears" | tail -n +2 | grep -o '[0-9.]*' | median)
printf 'cover flow %sx%s, 1000 thumbnails: %s frames/s shown (%s drawn by the renderer); glxgears %s frames/s; ratio %s\n' \
  "$width" "$height" "$shown" "$drawn" "$gears" \
  "$(awk -v a="$shown" -v b="$gears" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')"
