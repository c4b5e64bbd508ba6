#!/usr/bin/env bash
# temporary A/B start-up harness (not committed): ab_tmp.sh build rounds binA binB ...
set -euo pipefail
build="$1"; rounds="$2"; shift 2
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
xb_xwatch "$build"
xb_make_work qb-ab
trap 'rm -rf "$XB_WORK"' EXIT
xb_make_folders
declare -A res cpu
for r in $(seq "$rounds"); do
  for b in "$@"; do
    xb_start_x; xb_fresh_home
    out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- "${XB_AS[@]}" "$b" -QBLeft "$XB_LEFT" -QBRight "$XB_RIGHT" 2>/dev/null)" || true
    xb_stop_x
    res[$b]="${res[$b]:-} $(echo $out | awk '{print $1}')"
    cpu[$b]="${cpu[$b]:-} $(echo $out | awk '{print $3}')"
  done
done
for b in "$@"; do echo "$(basename $b): median $(xb_median ${res[$b]}) ms  cpu $(xb_median ${cpu[$b]})  runs:${res[$b]}"; done
