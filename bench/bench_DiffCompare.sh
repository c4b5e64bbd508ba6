#!/usr/bin/env bash
# Side by side with GNU diff, rsync and diff -rq on generated inputs (kept in the page cache),
# both timed alike as whole processes in interleaved rounds (medians, the spread in brackets).
# The line cases read both files, hash their lines, align them and build the report, as diff does;
# ours ignores case and blanks only beside diff -iw.
# Usage: bench/bench_DiffCompare.sh [build dir] [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${1:-build}"; runs="${2:-6}"
cmake --build "$build" --target bench_DiffCompare >/dev/null
bench="$(realpath "$build/bin/bench_DiffCompare")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Two files of 200,000 lines, 1% of the lines changed (modified, deleted or inserted).
python3 - "$work" <<'PY'
import random, sys, os
random.seed(7)
w = sys.argv[1]
a = ["line %d %s\n" % (i, "".join(random.choice("abcdefghij ") for _ in range(40))) for i in range(200000)]
b = []
for line in a:
    r = random.random()
    if r < 0.004: b.append("changed " + line)
    elif r < 0.007: continue
    elif r < 0.010: b.append(line); b.append("inserted %f\n" % random.random())
    else: b.append(line)
open(os.path.join(w, "a.txt"), "w").writelines(a)
open(os.path.join(w, "b.txt"), "w").writelines(b)
# Two files of 100,000 lines with no line in common: the costliest edit script there is.
letters = "abcdefghij "
open(os.path.join(w, "x.txt"), "w").writelines(
    "left %d %s\n" % (i, "".join(random.choice(letters) for _ in range(40))) for i in range(100000))
open(os.path.join(w, "y.txt"), "w").writelines(
    "right %d %s\n" % (i, "".join(random.choice(letters) for _ in range(40))) for i in range(100000))
# Two trees of 50,000 files (500 folders of 100), 1% of the files changed in size, date or content.
for side in "LR":
    for d in range(500):
        os.makedirs(os.path.join(w, side, "d%03d" % d, "s"), exist_ok=True)
for d in range(500):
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
cat "$work/a.txt" "$work/b.txt" "$work/x.txt" "$work/y.txt" > /dev/null
find "$work/L" "$work/R" -type f -exec cat {} + > /dev/null

echo "load before: $(uptime)"
cd "$work"
bench_pair "200k lines, 1% changed / diff" "$runs" bench_nothing "$bench" lines a.txt b.txt -- diff a.txt b.txt
bench_pair "200k lines, 1% changed, -iw / diff -iw" "$runs" bench_nothing "$bench" lines-iw a.txt b.txt -- diff -iw a.txt b.txt
bench_pair "100k lines, none in common / diff" "$runs" bench_nothing "$bench" lines x.txt y.txt -- diff x.txt y.txt
bench_pair "50k files by size+date / rsync -rn -i" "$runs" bench_nothing "$bench" dirs-date L R -- rsync -rn --itemize-changes L/ R/
bench_pair "50k files by content / diff -rq" "$runs" bench_nothing "$bench" dirs-content L R -- diff -rq L R
echo "load after: $(uptime)"
