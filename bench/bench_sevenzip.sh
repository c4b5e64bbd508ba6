#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The archive back-end beside 7z, both on the same engine library: listing a 100,000-entry zip
# and 7z (7z l), extracting ~500 MiB of mixed files from a zip and a 7z (7z x), creating an
# archive with the same method and level (7z a), deleting one entry from ~1 GiB (7z d). Both sides
# are timed from inside a running program: the back-end's operation as the window starts it (its
# progress reporting included, the program's start not), 7z from its spawn to its exit. Rounds
# alternate which side goes first; medians of $RUNS rounds (default 5) with the spread, in
# milliseconds.
# Usage: bench/bench_sevenzip.sh <build dir> [parent of the work folder] [MiB of mixed data] [entries]
# ONLY=extract runs the extraction rows alone (and makes no many-entry archives).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
cmake --build "$1" --target bench_sevenzip >/dev/null
bin="$(cd "$1/bin" && pwd)/bench_sevenzip"
work="$(mktemp -d "${2:-/var/tmp}/qb-bench-7z.XXXXXX")"
mib="${3:-500}"
entries="${4:-100000}"
runs="${RUNS:-5}"
only="${ONLY:-all}"
[ "$only" = extract ] && entries=0
export QT_QPA_PLATFORM=offscreen BENCH_TIME=bench_reported
trap 'rm -rf "$work"' EXIT
echo "load before: $(uptime)"

# Many small entries; mixed data: text-like, random and zero-filled files of several sizes.
python3 - "$work" "$mib" "$entries" <<'PY'
import os, random, sys
work, mib, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
many = f"{work}/many"
for i in range(entries):
    d = f"{many}/d{i // 1000}"
    if i % 1000 == 0: os.makedirs(d)
    with open(f"{d}/f{i}.txt", "w") as f: f.write(str(i))
mixed, total, n = f"{work}/mixed", 0, 0
os.makedirs(mixed)
words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ".split()
while total < mib << 20:
    size = random.choice([4 << 10, 64 << 10, 1 << 20, 16 << 20])
    kind = n % 3
    with open(f"{mixed}/f{n}.{['txt','bin','dat'][kind]}", "wb") as f:
        if kind == 0: f.write((b" ".join(random.choice(words) for _ in range(size // 6)))[:size])
        elif kind == 1: f.write(os.urandom(size))
        else: f.write(bytes(size))
    total += size; n += 1
PY
(cd "$work" && if [ "$only" != extract ]; then 7z a -bd -tzip -mx1 many.zip many >/dev/null \
  && 7z a -bd -mx1 many.7z many >/dev/null; fi && 7z a -bd -mx1 mixed.7z mixed >/dev/null && 7z a -bd -tzip -mx1 mixed.zip mixed >/dev/null)

for arc in many.zip many.7z; do
  [ "$only" = extract ] && break
  bench_pair "list $arc ($entries entries) / 7z l" "$runs" bench_nothing "$bin" list "$work/$arc" \
    -- "$bin" spawn 7z l "$work/$arc"
done

fresh_x() { rm -rf "$work/x"; sync -f "$work"; }
for arc in mixed.zip mixed.7z; do
  bench_pair "extract $mib MiB mixed ($arc) / 7z x" "$runs" fresh_x "$bin" extract "$work/$arc" "$work/x" \
    -- "$bin" spawn 7z x -bd -y -o"$work/x" "$work/$arc"
done

if [ "$only" != extract ]; then
  fresh_c() { rm -f "$work/c.7z"; }
  bench_pair "create 7z -mx1 $mib MiB / 7z a" "$runs" fresh_c "$bin" create 7z 1 "$work/c.7z" "$work/mixed" \
    -- "$bin" spawn 7z a -bd -mx1 "$work/c.7z" "$work/mixed"
  fresh_d() { cp "$work/mixed.7z" "$work/d.7z"; }
  bench_pair "delete one entry of $mib MiB / 7z d" "$runs" fresh_d "$bin" delete "$work/d.7z" mixed/f1.bin \
    -- "$bin" spawn 7z d -bd "$work/d.7z" mixed/f1.bin
fi
echo "load after: $(uptime)"
