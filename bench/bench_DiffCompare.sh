#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Side by side with GNU diff, rsync and diff -rq on generated inputs (kept in the page cache),
# both timed alike as whole processes in interleaved rounds (medians, the spread in brackets).
# The line cases (bench_TextCompare: the engine alone, as it runs without a window) read both
# files, hash their lines, align them and write the report to the standard output, as diff does;
# ours ignores case and blanks only beside diff -iw.
# The window row starts the compare tool as the user does ("-QBDiff a b", offscreen) and ends it
# when the result's first rows are painted; the window always matches lines regardless of case
# and blanks, and is set beside plain diff, which is what a user would run instead.
# Peak memory of each side follows each timed row (medians of three runs).
# Usage: bench/bench_DiffCompare.sh [build dir] [runs]
#   DIFF_LINES (default 200000): lines of the 1%-changed pair; DIFF_WINDOW_LINES (default 2000000):
#   lines of the pair the window compares; DIFF_FOLDERS (default 500): folders of 100 files in
#   each tree; DIFF_ONLY: a regular expression of the rows to run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${1:-build}"; runs="${2:-6}"
cmake --build "$build" --target bench_DiffCompare bench_TextCompare bench_FolderCompare >/dev/null
bench="$(realpath "$build/bin/bench_DiffCompare")"
text_bench="$(realpath "$build/bin/bench_TextCompare")"
folders_bench="$(realpath "$build/bin/bench_FolderCompare")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Two files of 200,000 lines, 1% of the lines changed (modified, deleted or inserted).
lines="${DIFF_LINES:-200000}"; folders="${DIFF_FOLDERS:-500}"; only="${DIFF_ONLY:-.}"
window_lines="${DIFF_WINDOW_LINES:-2000000}"
python3 - "$work" "$lines" "$folders" "$window_lines" "$only" <<'PY'
import random, re, sys, os
random.seed(7)
w = sys.argv[1]
nlines, nfolders, nwindow, only = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
def changed_pair(n, a_name, b_name):
    a = ["line %d %s\n" % (i, "".join(random.choice("abcdefghij ") for _ in range(40))) for i in range(n)]
    b = []
    for line in a:
        r = random.random()
        if r < 0.004: b.append("changed " + line)
        elif r < 0.007: continue
        elif r < 0.010: b.append(line); b.append("inserted %f\n" % random.random())
        else: b.append(line)
    open(os.path.join(w, a_name), "w").writelines(a)
    open(os.path.join(w, b_name), "w").writelines(b)
changed_pair(nlines, "a.txt", "b.txt")
if re.search(only, "compare window"):
    changed_pair(nwindow, "wa.txt", "wb.txt")
# The same with short lines (a number each).
open(os.path.join(w, "sx.txt"), "w").writelines("%d\n" % (2 * i) for i in range(100000))
open(os.path.join(w, "sy.txt"), "w").writelines("%d\n" % (2 * i + 1) for i in range(100000))
# Two files of 100,000 lines with no line in common: the costliest edit script there is.
letters = "abcdefghij "
open(os.path.join(w, "x.txt"), "w").writelines(
    "left %d %s\n" % (i, "".join(random.choice(letters) for _ in range(40))) for i in range(100000))
open(os.path.join(w, "y.txt"), "w").writelines(
    "right %d %s\n" % (i, "".join(random.choice(letters) for _ in range(40))) for i in range(100000))
# Two trees of 100 files a folder (half in a subfolder), 1% of the files changed in size, date or
# content.
for side in "LR":
    os.makedirs(os.path.join(w, side), exist_ok=True)
    for d in range(nfolders):
        os.makedirs(os.path.join(w, side, "d%03d" % d, "s"), exist_ok=True)
for d in range(nfolders):
    for f in range(100):
        rel = os.path.join("d%03d" % d, "s" if f % 2 else "", "f%03d.txt" % f)
        data = ("%d-%d " % (d, f)) * 50
        for side in "LR":
            p = os.path.join(w, side, rel)
            body = data
            k = (d * 100 + f) % 100
            if side == "R" and k == 1: body = data + "x"            # size
            if side == "R" and k == 2: body = data[:-1] + "#"       # content, same size
            open(p, "w").write(body)
            t = 1700000000 + (5 if side == "R" and k == 3 else 0)  # date
            os.utime(p, (t, t))
PY
cat "$work"/*.txt > /dev/null
# The window keeps its settings in a home of its own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
find "$work/L" "$work/R" -type f -exec cat {} + > /dev/null

echo "load before: $(uptime)"
cd "$work"
row() { # <label> <ours...> -- <peer...>
  local label="$1"; shift
  [[ "$label" =~ $only ]] || return 0
  bench_pair "$label" "$runs" bench_nothing "$@"
  bench_peak "$label" 3 "$@"
  echo "load: $(uptime)"
}
[ ! -f wa.txt ] || row "compare window, ${window_lines} lines, 1% changed / diff" \
  "$bench" window wa.txt wb.txt -- diff wa.txt wb.txt
row "${lines} lines, 1% changed / diff" "$text_bench" lines a.txt b.txt -- diff a.txt b.txt
row "${lines} lines, 1% changed, -iw / diff -iw" "$text_bench" lines-iw a.txt b.txt -- diff -iw a.txt b.txt
row "100k lines, none in common / diff" "$text_bench" lines x.txt y.txt -- diff x.txt y.txt
row "100k short lines, none in common / diff" "$text_bench" lines sx.txt sy.txt -- diff sx.txt sy.txt
row "$((folders * 100)) files by size+date / rsync -rn -i" "$folders_bench" dirs-date L R -- rsync -rn --itemize-changes L/ R/
row "$((folders * 100)) files by content / diff -rq" "$folders_bench" dirs-content L R -- diff -rq L R
echo "load after: $(uptime)"
