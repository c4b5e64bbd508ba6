#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A folder of many files (1,000,000 by default) opened in the left pane as a user does: the real
# program started fresh (default settings, a fresh HOME) under Xvfb with a window manager,
# `-QBLeft <folder> -QBRight <empty folder>`. Rounds alternate with the same start on an empty
# folder; medians of each, with the spread:
#  - the time from exec until the process is at rest (no CPU used for 1.5 s), and its CPU by then;
#  - its resident memory at rest, and the cost of one listed item: the difference from the
#    empty folder's start, divided by the number of files;
#  - beside it `ls -l` on the folder, warm (a sorted listing with each entry's status).
# Goals: <= 5 s to rest, <= 512 MiB, <= 512 bytes an item.
# Usage: bench/bench_MillionFiles.sh <build dir | program> [parent folder on disk] [rounds] [files]
# The folder is made once beneath the parent (qb-million-<files>) and kept for later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"; parent="${2:-/var/tmp}"; rounds="${3:-3}"; files="${4:-1000000}"
. "$here/xbench.sh"
xb_need Xvfb xvfb openbox openbox
if [ -f "$build" ]; then
  qb="$(realpath "$build")"
else
  cmake --build "$build" -j3 --target quillbarrow >/dev/null
  qb="$(cd "$build/bin" && pwd)/quillbarrow"
fi
folder="$parent/qb-million-$files"
if [ ! -f "$folder/.complete" ]; then
  mkdir -p "$folder"
  python3 - "$folder" "$files" <<'PY'
import os, sys
exts = ["txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json",
        "xml", "md", "odt", "csv", "tar.gz", "svg", "sh", "py", "log", ""]
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    e = exts[i % 20]
    os.close(os.open(os.path.join(folder, "file-%d%s" % (i, "." + e if e else "")), os.O_WRONLY | os.O_CREAT, 0o644))
open(os.path.join(folder, ".complete"), "w").close()
PY
fi
chmod 755 "$folder"
xb_make_work qb-million
trap 'xb_stop_x 2>/dev/null || true; rm -rf "$XB_WORK"' EXIT
mkdir -p "$XB_WORK/empty" "$XB_WORK/right"
chmod 755 "$XB_WORK/empty" "$XB_WORK/right"
ls -f "$folder" >/dev/null # warm

# One start on the folder: prints "<ms to rest> <CPU ms> <RSS KiB>".
run_once() {
  local left="$1"
  xb_start_x
  "${XB_AS[@]}" openbox >/dev/null 2>&1 &
  local wm=$!
  xb_fresh_home
  python3 - "$qb" "$left" "$XB_WORK/right" "${XB_AS[@]}" <<'PY'
import os, subprocess, sys, time
qb, left, right, as_user = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
tck = os.sysconf("SC_CLK_TCK")
t0 = time.monotonic_ns()
p = subprocess.Popen(as_user + [qb, "-QBLeft", left, "-QBRight", right], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
def cpu():
    f = open("/proc/%d/stat" % p.pid).read().rsplit(")", 1)[1].split()
    return int(f[11]) + int(f[12])
def rss():
    for line in open("/proc/%d/status" % p.pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1])
last, last_t = cpu(), time.monotonic_ns()
while True:
    time.sleep(0.05)
    c, now = cpu(), time.monotonic_ns()
    if c != last:
        last, last_t = c, now
    elif now - last_t > 1.5e9 and now - t0 > 3e9:
        break
    if now - t0 > 300e9:
        break
print("%.0f %.0f %d" % ((last_t - t0) / 1e6, last * 1000.0 / tck, rss()))
p.terminate()
try:
    p.wait(20)
except subprocess.TimeoutExpired:
    p.kill()
    p.wait()
PY
  kill "$wm" 2>/dev/null || true
  xb_stop_x
  rm -rf "$XB_HOME"
}

echo "load before: $(uptime)"
declare -a big_t big_c big_r empty_r ls_t
for ((i = 0; i < rounds; ++i)); do
  read -r t c r < <(run_once "$XB_WORK/empty"); empty_r+=("$r")
  read -r t c r < <(run_once "$folder"); big_t+=("$t"); big_c+=("$c"); big_r+=("$r")
  s=$(date +%s%N); ls -l "$folder" >/dev/null; e=$(date +%s%N); ls_t+=("$(((e - s) / 1000000))")
  echo "  round $i: to rest ${big_t[-1]} ms, CPU ${big_c[-1]} ms, RSS $((big_r[-1] / 1024)) MiB (empty folder $((empty_r[-1] / 1024)) MiB); ls -l ${ls_t[-1]} ms; load $(cut -d' ' -f1 /proc/loadavg)"
done
spread() { printf '%s (%s-%s)' "$(xb_median "$@")" "$(printf '%s\n' "$@" | sort -g | head -n1)" "$(printf '%s\n' "$@" | sort -g | tail -n1)"; }
mt="$(xb_median "${big_t[@]}")"; mr="$(xb_median "${big_r[@]}")"; me="$(xb_median "${empty_r[@]}")"
printf '%d files listed: to rest %s ms, CPU %s ms; RSS %s KiB (empty folder %s KiB); %s bytes an item; ls -l %s ms\n' \
  "$files" "$(spread "${big_t[@]}")" "$(spread "${big_c[@]}")" "$(spread "${big_r[@]}")" "$(spread "${empty_r[@]}")" \
  "$(awk -v a="$mr" -v b="$me" -v n="$files" 'BEGIN {printf "%.0f", (a - b) * 1024 / n}')" "$(spread "${ls_t[@]}")"
echo "load after: $(uptime)"
