#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The viewer role's start on a large text file: from the command to the first paint of the file's
# text on screen (the viewer's bench hook, QB_BENCH_STAMP), in its own Xvfb without a window
# manager, a fresh HOME and XDG folders per run, the file in the page cache (one run first).
# Also the RSS of the process 2 s after start. Goals: <= 200 ms, <= 100 MiB.
# Usage: bench/bench_ViewerStart.sh [build dir] [runs]   (VIEWER_SIZE_MIB, default 2048)
# VIEWER_BASELINE=<another quillbarrow> runs that build too, interleaved with this one (A B B A ...),
# e.g. a copy of build/bin/quillbarrow made before a change.
set -euo pipefail
build="${1:-build}"; runs="${2:-7}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
xb_need Xvfb xvfb /usr/include/X11/extensions/Xdamage.h libxdamage-dev /usr/include/X11/extensions/XTest.h libxtst-dev
cmake --build "$build" -j2 --target quillbarrow qb_modules qb_resources >/dev/null
xb_xwatch "$build"
qb="$(cd "$build/bin" && pwd)/quillbarrow"

xb_make_work qb-viewer
trap 'rm -rf "$XB_WORK"' EXIT
big="$XB_WORK/big text.txt"
python3 - "$big" "${VIEWER_SIZE_MIB:-2048}" <<'PY'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
block = "".join("line %07d of a large text file, with some words to show on screen\n" % i for i in range(16384)).encode()
with open(path, "wb") as f:
    left = mib << 20
    while left > 0:
        f.write(block[:left])
        left -= len(block)
PY
chmod 644 "$big"
cat "$big" >/dev/null
echo "file: $(stat -c %s "$big") bytes; load before: $(uptime)"

run_once() { # <program>
  local out
  xb_start_x
  xb_fresh_home
  out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- \
    "${XB_AS[@]}" "$1" -QBViewer "$big" 2>/dev/null)" || out="fail fail 0 fail"
  xb_stop_x
  rm -rf "$XB_HOME"
  echo "$out" | awk '{print $1, $2, $4}'
}

programs=("$qb")
[ -z "${VIEWER_BASELINE:-}" ] || programs+=("$(realpath "$VIEWER_BASELINE")")
(run_once "$qb") >/dev/null # warm cache
declare -A times sizes cpus
for ((i = 0; i < runs; ++i)); do
  order=("${programs[@]}")
  if ((i % 2)) && ((${#programs[@]} > 1)); then order=("${programs[1]}" "${programs[0]}"); fi
  for p in "${order[@]}"; do
    read -r t r c < <(run_once "$p")
    if [ -z "$t" ] || [ "$t" = fail ]; then echo "run $i of $p showed no text" >&2; continue; fi
    times[$p]+="$t "; sizes[$p]+="$r "; cpus[$p]+="$c "
  done
done
for p in "${programs[@]}"; do
  [ -n "${times[$p]:-}" ] || { echo "no run of $p showed the text" >&2; exit 1; }
  printf '%s, viewer, %s MiB text: first text on screen %s ms (runs: %s); CPU by then %s ms; RSS %.1f MiB\n' \
    "$p" "${VIEWER_SIZE_MIB:-2048}" "$(xb_median ${times[$p]})" "${times[$p]}" "$(xb_median ${cpus[$p]})" \
    "$(awk -v k="$(xb_median ${sizes[$p]})" 'BEGIN {print k / 1024}')"
done
echo "load after: $(uptime)"
