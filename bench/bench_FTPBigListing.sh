#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs bench_FTPBigListing (see its head) on a private Xvfb with a window manager (openbox), which
# gives the window the keyboard as on a desktop.
# Usage: bench/bench_FTPBigListing.sh <build dir> [rounds]
#   QB_BENCH_FTP_LINES, QB_BENCH_FTP_NAME: the listing's lines and their names' length.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"; rounds="${2:-3}"
. "$here/xbench.sh"
xb_need xdotool xdotool Xvfb xvfb openbox openbox
cmake --build "$build" -j3 --target bench_FTPBigListing >/dev/null
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
for i in $(seq "$rounds"); do
  echo "round $i:"
  DISPLAY=$display QT_QPA_PLATFORM=xcb timeout 900 "$build/bin/bench_FTPBigListing"
done
