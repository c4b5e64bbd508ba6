#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The copy engine side by side with coreutils, both timed alike as whole processes, in rounds that
# interleave the two (medians, with the spread in brackets):
#  - one 2 GiB file beside `cp -a` and `cp -a --reflink=never`, cold (the source evicted from the
#    page cache, only it) and warm;
#  - a tree of 20,000 small files beside `cp -a` (ours keeps modes and times too), warm and cold;
#  - that tree moved to another volume (a private folder in /dev/shm) beside mv, and deleted
#    beside rm -rf.
# The 2 GiB rows are also timed from inside a running program, as a copy started in the window
# meets it (no process start): ours from the operation's start to its end, cp from its spawn to
# its exit.
# The work goes to private folders (mktemp) beneath the parent given and in /dev/shm, removed at
# the end. Usage: bench/bench_FileOperations.sh <build dir> [parent folder on disk] [rounds]
# FILEOPS_ONLY=big runs the 2 GiB rows alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
cmake --build "$1" --target bench_FileOperations >/dev/null
bin="$(cd "$1/bin" && pwd)/bench_FileOperations"
rounds="${3:-${RUNS:-6}}"
work="$(mktemp -d "${2:-/var/tmp}/qb-bench.XXXXXX")"
other="$(mktemp -d /dev/shm/qb-bench.XXXXXX)"
trap 'rm -rf "$work" "$other"' EXIT
mkdir -p "$work/src"
export QT_QPA_PLATFORM=offscreen

head -c $((2 << 30)) /dev/urandom > "$work/src/big.bin"
[ "${FILEOPS_ONLY:-}" = big ] || python3 - "$work/src/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
for d in range(1, 101):
    os.makedirs(f"{root}/d{d}")
    for f in range(1, 201):
        with open(f"{root}/d{d}/f{f}", "wb") as out:
            out.write(os.urandom(random.randint(1, 4096)))
PY
echo "load before: $(uptime)"

# Each round starts with nothing of the last one still being written back (sync -f: this file
# system's dirty data only, the page cache stays).
fresh_dst() { rm -rf "$work/dst"; mkdir -p "$work/dst"; sync -f "$work"; }
cold_big() { fresh_dst; bench_evict "$work/src/big.bin"; }
cold_tree() { fresh_dst; bench_evict "$work/src/tree"; }
big="$work/src/big.bin"; tree="$work/src/tree"
bench_pair "copy 2 GiB file, cold / cp -a" "$rounds" cold_big "$bin" copy "$big" "$work/dst" -- cp -a "$big" "$work/dst/"
bench_pair "copy 2 GiB file, cold / cp --reflink=never" "$rounds" cold_big "$bin" copy "$big" "$work/dst" -- cp -a --reflink=never "$big" "$work/dst/"
bench_pair "copy 2 GiB file, warm / cp -a" "$rounds" fresh_dst "$bin" copy "$big" "$work/dst" -- cp -a "$big" "$work/dst/"
inside() { BENCH_TIME=bench_reported bench_pair "$@"; }
inside "in program: 2 GiB, cold / cp -a" "$rounds" cold_big "$bin" copy "$big" "$work/dst" -- "$bin" spawn cp -a "$big" "$work/dst/"
inside "in program: 2 GiB, warm / cp -a" "$rounds" fresh_dst "$bin" copy "$big" "$work/dst" -- "$bin" spawn cp -a "$big" "$work/dst/"
[ "${FILEOPS_ONLY:-}" != big ] || { echo "load after: $(uptime)"; exit 0; }
bench_pair "copy 20,000 files, warm / cp -a" "$rounds" fresh_dst "$bin" copy "$tree" "$work/dst" -- cp -a "$tree" "$work/dst/"
bench_pair "copy 20,000 files, cold / cp -a" "$rounds" cold_tree "$bin" copy "$tree" "$work/dst" -- cp -a "$tree" "$work/dst/"

fresh_move() { rm -rf "$other/t" "$work/t"; cp -a "$tree" "$work/t"; }
bench_pair "move 20,000 files to /dev/shm / mv" "$rounds" fresh_move "$bin" move "$work/t" "$other" -- mv "$work/t" "$other/"
fresh_kill() { rm -rf "$work/k"; cp -a "$tree" "$work/k"; }
bench_pair "delete 20,000 files / rm -rf" "$rounds" fresh_kill "$bin" delete "$work/k" -- rm -rf "$work/k"
echo "load after: $(uptime)"
