#!/usr/bin/env bash
# The archive back-end beside 7z, both on the same engine library: listing a 100,000-entry zip
# and 7z (7z l), extracting ~500 MiB of mixed files from a zip and a 7z (7z x, interleaved with
# ours round by round; medians and the spread min-max), creating an archive with the same
# method and level (7z a), deleting one entry from ~1 GiB (7z d). Medians of $RUNS runs
# (default 5), in milliseconds: whole processes for 7z, the operation itself for the back-end (the
# program is running already when a user lists or extracts; its start-up is not part of the work).
# Progress reporting is part of the back-end's time.
# Usage: bench/bench_sevenzip.sh <build dir> [work folder] [MiB of mixed data] [entries]
# ONLY=extract runs the extraction rows alone (and makes no many-entry archives).
set -euo pipefail
bin="$1/bin/bench_sevenzip"
work="${2:-/var/tmp/qb-bench-7z}"
mib="${3:-500}"
entries="${4:-100000}"
runs="${RUNS:-5}"
only="${ONLY:-all}"
[ "$only" = extract ] && entries=0
export QT_QPA_PLATFORM=offscreen
rm -rf "$work"; mkdir -p "$work"
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }
spread() { sort -n | awk '{a[NR]=$1} END {printf "%s-%s", a[1], a[NR]}'; }
report() { printf '%-34s 7z %7s ms   quillbarrow %7s ms   ratio %s\n' "$1" "$2" "$3" \
  "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')"; }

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
  a=(); b=()
  for i in $(seq "$runs"); do a+=($(ms 7z l "$work/$arc")); b+=($("$bin" list "$work/$arc")); done
  report "list $arc ($entries entries)" "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"
done

for arc in mixed.zip mixed.7z; do
  a=(); b=()
  for i in $(seq "$runs"); do
    rm -rf "$work/x"; sync; a+=($(ms 7z x -bd -y -o"$work/x" "$work/$arc"))
    rm -rf "$work/x"; sync; b+=($("$bin" extract "$work/$arc" "$work/x"))
  done
  report "extract $mib MiB mixed ($arc)" "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"
  printf '%-34s 7z %s ms   quillbarrow %s ms\n' "  spread" "$(printf '%s\n' "${a[@]}" | spread)" \
    "$(printf '%s\n' "${b[@]}" | spread)"
done

[ "$only" = extract ] && { rm -rf "$work"; exit 0; }
a=(); b=()
for i in $(seq "$runs"); do
  rm -f "$work/c1.7z" "$work/c2.7z"
  a+=($(ms 7z a -bd -mx1 "$work/c1.7z" "$work/mixed"))
  b+=($("$bin" create 7z 1 "$work/c2.7z" "$work/mixed"))
done
report "create 7z -mx1 $mib MiB" "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"

a=(); b=()
for i in $(seq "$runs"); do
  cp "$work/mixed.7z" "$work/d1.7z"; cp "$work/mixed.7z" "$work/d2.7z"
  a+=($(ms 7z d -bd "$work/d1.7z" mixed/f1.bin))
  b+=($("$bin" delete "$work/d2.7z" mixed/f1.bin))
done
report "delete one entry of $mib MiB" "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"
rm -rf "$work"
