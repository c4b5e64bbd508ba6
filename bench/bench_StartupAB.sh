#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of several builds of the program, run in turn (A, B, A, B, ...) so that a change of
# the machine's pace meets them alike: exec to the first paint with both panes listed, as in
# bench_Startup.sh, medians of ROUNDS, with the CPU used by then (user + system, all threads) and
# the RSS 2 s later.
# Usage: bench/bench_StartupAB.sh build ROUNDS PROGRAM-A PROGRAM-B ...  (copies of the program
# kept in the build's bin folder, beside the engine modules)
set -euo pipefail
build="$1"; rounds="$2"; shift 2
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
xb_xwatch "$build"
xb_make_work qb-ab
trap 'rm -rf "$XB_WORK"' EXIT
xb_make_folders
declare -A res cpu rss
for r in $(seq "$rounds"); do
  for b in "$@"; do
    xb_start_x; xb_fresh_home
    out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- "${XB_AS[@]}" "$b" -QBLeft "$XB_LEFT" -QBRight "$XB_RIGHT" 2>/dev/null)" || true
    xb_stop_x
    res[$b]="${res[$b]:-} $(echo $out | awk '{print $1}')"
    cpu[$b]="${cpu[$b]:-} $(echo $out | awk '{print $4}')"
    rss[$b]="${rss[$b]:-} $(echo $out | awk '{print $2}')"
  done
done
for b in "$@"; do
  echo "$(basename $b): median $(xb_median ${res[$b]}) ms  cpu $(xb_median ${cpu[$b]}) ms  rss $(xb_median ${rss[$b]}) KiB  runs:${res[$b]}  cpu:${cpu[$b]}"
done
