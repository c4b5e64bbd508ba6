#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opening a folder of 100,000 files in a pane with a key, ours beside Double Commander
# (doublecmd-qt), each run in its own Xvfb with a fresh HOME, warm cache, medians of RUNS:
#  - a click in the left list's empty part (without a window manager, Double Commander takes
#    keys only after one), End, then Return (XTEST, as xdotool sends keys); from Return, timed from
#    outside alike by XDAMAGE on the window: the first damage and the last one before 8 s of
#    quiet; for ours also the first paint of the new rows and of the whole list (bench hook);
#  - ours: how late an in-process 10 ms timer fires meanwhile (99th percentile and maximum);
#  - ours: Down held 10 s (30 a second) in the opened folder: the focus ends on the right row,
#    and the longest wait from a key to the paint showing its row;
#  - then bench_FolderSizes ("All folder sizes" over 20,000 files beside du -sb, and Tab's abort).
# Goals: opening <= 150 ms and not slower than Double Commander; lateness <= 50 ms; no key
# waiting past one repeat (33 ms); sizes within 1.2x du -sb; abort within 100 ms.
# Usage: bench/bench_PaneOpen.sh [build dir] [runs]
set -euo pipefail
build="${1:-build}"; runs="${2:-7}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
xb_peers dc-only
cmake --build "$build" -j2 --target quillbarrow bench_FolderSizes >/dev/null
xb_xwatch "$build"
qb="$(cd "$build/bin" && pwd)/quillbarrow"

xb_make_work qb-paneopen
trap 'rm -rf "$XB_WORK"' EXIT
xb_make_folders
open="$XB_WORK/open"
mkdir -p "$open/big"
python3 - "$open/big" <<'EOF'
import os, sys
exts = ["txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json",
        "xml", "md", "odt", "csv", "tar.gz", "svg", "sh", "py", "log", ""]
# Sizes vary (sparse files, so the disk is not filled), so that sorting by size has work to do.
for i in range(100000):
    e = exts[i % 20]
    with open(os.path.join(sys.argv[1], "file-%d%s" % (i, "." + e if e else "")), "wb") as f:
        f.truncate((i * 2654435761) % 50000000)
EOF
echo "load before: $(uptime)"

wait_for() { # file pattern seconds
  local n=$(($3 * 20))
  while ! grep -q "$2" "$1" 2>/dev/null; do
    n=$((n - 1)); [ $n -gt 0 ] || return 1
    sleep 0.05
  done
}

stop_pid() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Ours, one run: prints "first-damage last-damage first-rows whole tick-p99 tick-max hold-ok hold-max-lag hold-tick-max"
ours_once() {
  xb_start_x
  xb_fresh_home
  local stamp="$XB_HOME/stamp" pid key keys click=@250,500
  QB_BENCH_STAMP="$stamp" QB_BENCH_TICKS=1 "${XB_AS[@]}" "$qb" -QBLeft "$open" -QBRight "$XB_RIGHT" >/dev/null 2>&1 &
  pid=$!
  wait_for "$stamp" '^ready' 60 || { echo "no start" >&2; stop_pid $pid; xb_stop_x; return 1; }
  sleep 1
  key="$("$XWATCH" key Return 8000 "$click" End)"
  keys="$XB_HOME/keys"
  "$XWATCH" hold Down 300 33 >"$keys"
  sleep 1.5
  stop_pid $pid
  xb_stop_x
  awk -v key="$key" -v keysfile="$keys" '
    function sortn(a, n,   i, j, v) { for (i = 2; i <= n; ++i) { v = a[i]; for (j = i - 1; j > 0 && a[j] > v; --j) a[j + 1] = a[j]; a[j + 1] = v } }
    BEGIN {
      np = 0; nl = 0; split(key, k, " "); press = k[1] + 0; lastDmg = press + k[3] * 1e6
      n = 0; while ((getline t < keysfile) > 0) hold[n++] = t + 0
      firstHold = hold[0]; lastHold = hold[n - 1]
    }
    $1 == "paint" && $2 == "Frame21" {
      ns = $6 + 0
      if (ns > press && $3 > 2 && rows == "") rows = (ns - press) / 1e6
      if (ns > press && $3 >= 100000 && $4 == 1 && whole == "") whole = (ns - press) / 1e6
      if (ns < firstHold) f0 = $5
      else { pns[np] = ns; pf[np++] = $5 }
      final = $5
    }
    $1 == "tick" {
      $3 = $3 + 0
      if ($3 > press && $3 <= lastDmg) late[++nl] = $2 / 1000
      if ($3 >= firstHold && $3 <= lastHold + 500e6 && $2 / 1000 > holdTick) holdTick = $2 / 1000
    }
    END {
      sortn(late, nl); p99 = nl ? late[int(nl * 0.99) > 0 ? int(nl * 0.99) : 1] : -1; mx = nl ? late[nl] : -1
      worst = 0; j = 0
      for (i = 0; i < n; ++i) {
        while (j < np && (pns[j] < hold[i] || pf[j] < f0 + i + 1)) ++j
        lag = j < np ? (pns[j] - hold[i]) / 1e6 : 1e9
        if (lag > worst) worst = lag
      }
      printf "%s %s %s %s %.1f %.1f %s %.1f %.1f\n", k[2], k[3], rows, whole, p99, mx,
        (final == f0 + n ? "yes" : "NO(" final "/" f0 + n ")"), worst, holdTick
    }' "$stamp"
  rm -rf "$XB_HOME"
}

# Double Commander, one run: prints "first-damage last-damage".
dc_once() {
  xb_start_x
  xb_fresh_home
  local pid key click=@200,350
  "${XB_AS[@]}" doublecmd --config-dir="$XB_HOME/dc" -L "$open" -R "$XB_RIGHT" >/dev/null 2>&1 &
  pid=$!
  "$XWATCH" wait 60
  sleep 2
  key="$("$XWATCH" key Return 8000 "$click" End)"
  stop_pid $pid
  xb_stop_x
  rm -rf "$XB_HOME"
  echo "$key" | awk '{print $2, $3}'
}

(ours_once) >/dev/null # warm cache (in a subshell: its HOME and XDG folders go with it)
declare -a c1 c2 c3 c4 c5 c6 c8 c9 ok
for ((i = 0; i < runs; ++i)); do
  read -r a b c d e f g h j < <(ours_once)
  c1+=("$a"); c2+=("$b"); c3+=("$c"); c4+=("$d"); c5+=("$e"); c6+=("$f"); ok+=("$g"); c8+=("$h"); c9+=("$j")
done
(dc_once) >/dev/null
declare -a d1 d2
for ((i = 0; i < runs; ++i)); do
  read -r a b < <(dc_once)
  d1+=("$a"); d2+=("$b")
done
echo "load after: $(uptime)"
echo "Opening a folder of 100,000 files with Return (ms from the key, medians of $runs):"
printf '  ours: first damage %s, last damage %s; first rows painted %s, whole list painted %s\n' \
  "$(xb_median "${c1[@]}")" "$(xb_median "${c2[@]}")" "$(xb_median "${c3[@]}")" "$(xb_median "${c4[@]}")"
printf '        runs (first rows): %s\n' "${c3[*]}"
printf '  Double Commander: first damage %s, last damage %s (runs, last damage: %s)\n' \
  "$(xb_median "${d1[@]}")" "$(xb_median "${d2[@]}")" "${d2[*]}"
printf '  ours, 10 ms timer lateness meanwhile: p99 %s ms, max %s ms (medians of runs; worst max %s)\n' \
  "$(xb_median "${c5[@]}")" "$(xb_median "${c6[@]}")" "$(printf '%s\n' "${c6[@]}" | sort -g | tail -n1)"
printf '  ours, Down held 10 s at 30/s: right row at the end: %s; longest key-to-paint %s ms (median of runs, worst %s); timer lateness max %s ms\n' \
  "${ok[*]}" "$(xb_median "${c8[@]}")" "$(printf '%s\n' "${c8[@]}" | sort -g | tail -n1)" "$(xb_median "${c9[@]}")"
rm -rf "$open"

xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench_FolderSizes" "$runs"
