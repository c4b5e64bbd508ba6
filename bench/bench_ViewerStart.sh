#!/usr/bin/env bash
# The viewer role's start on a large text file: from the command to the first paint of the file's
# text on screen (the viewer's bench hook, QB_BENCH_STAMP), in its own Xvfb without a window
# manager, a fresh HOME and XDG folders per run, the file in the page cache (one run first).
# Also the RSS of the process 2 s after start. Goals: <= 200 ms, <= 100 MiB.
# Usage: bench/bench_ViewerStart.sh [build dir] [runs]   (VIEWER_SIZE_MIB, default 2048)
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

run_once() {
  local out
  xb_start_x
  xb_fresh_home
  out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- \
    "${XB_AS[@]}" "$qb" -QBViewer "$big" 2>/dev/null)" || out="fail fail 0 fail"
  xb_stop_x
  rm -rf "$XB_HOME"
  echo "$out" | awk '{print $1, $2, $4}'
}

(run_once) >/dev/null # warm cache
times="" sizes="" cpus=""
for ((i = 0; i < runs; ++i)); do
  read -r t r c < <(run_once)
  if [ -z "$t" ] || [ "$t" = fail ]; then echo "run $i showed no text" >&2; continue; fi
  times+="$t "; sizes+="$r "; cpus+="$c "
done
[ -n "$times" ] || { echo "no run showed the text" >&2; exit 1; }
printf 'viewer, %s MiB text: first text on screen %s ms (runs: %s); CPU by then %s ms; RSS %.1f MiB\n' \
  "${VIEWER_SIZE_MIB:-2048}" "$(xb_median $times)" "$times" "$(xb_median $cpus)" \
  "$(awk -v k="$(xb_median $sizes)" 'BEGIN {print k / 1024}')"
echo "load after: $(uptime)"
