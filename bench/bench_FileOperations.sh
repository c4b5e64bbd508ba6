#!/usr/bin/env bash
# The own engine side by side with coreutils: one 2 GiB file (cp), a tree of 20,000 small files
# (cp -r), that tree moved to another volume (mv, to /dev/shm) and deleted (rm -rf).
# Medians of $RUNS runs (default 5), in milliseconds. Caches are dropped before each run when
# possible, so that both sides start cold.
# Usage: bench/bench_FileOperations.sh <build dir> [work folder on disk]
set -euo pipefail
cmake --build "$1" --target bench_FileOperations >/dev/null
bin="$1/bin/bench_FileOperations"
work="${2:-/var/tmp/qb-bench}"
runs="${RUNS:-5}"
other=/dev/shm/qb-bench
rm -rf "$work" "$other"; mkdir -p "$work/src" "$other"
drop() { sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true; }
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

head -c $((2 << 30)) /dev/urandom > "$work/src/big.bin"
python3 - "$work/src/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
for d in range(1, 101):
    os.makedirs(f"{root}/d{d}")
    for f in range(1, 201):
        with open(f"{root}/d{d}/f{f}", "wb") as out:
            out.write(os.urandom(random.randint(1, 4096)))
PY

report() { printf '%-26s coreutils %6s ms   quillbarrow %6s ms   ratio %s\n' "$1" "$2" "$3" \
  "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')"; }

for case in big tree; do
  src="$work/src/big.bin"; [ $case = tree ] && src="$work/src/tree"
  c=(); q=()
  for i in $(seq "$runs"); do
    rm -rf "$work/dst"; mkdir -p "$work/dst"; drop
    c+=($(ms cp -r "$src" "$work/dst/"))
    rm -rf "$work/dst"; mkdir -p "$work/dst"; drop
    q+=($("$bin" copy "$src" "$work/dst"))
  done
  report "copy $case" "$(printf '%s\n' "${c[@]}" | median)" "$(printf '%s\n' "${q[@]}" | median)"
done

mv_c=(); mv_q=(); rm_c=(); rm_q=()
for i in $(seq "$runs"); do
  rm -rf "$other/tree" "$work/t"; cp -r "$work/src/tree" "$work/t"; drop
  mv_c+=($(ms mv "$work/t" "$other/tree"))
  rm -rf "$work/t"; cp -r "$other/tree" "$work/t"; rm -rf "$other/tree"; drop
  mv_q+=($("$bin" move "$work/t" "$other"))
  mv "$other/t" "$other/tree"
  cp -r "$work/src/tree" "$work/k1"; cp -r "$work/src/tree" "$work/k2"; drop
  rm_c+=($(ms rm -rf "$work/k1"))
  rm_q+=($("$bin" delete "$work/k2"))
done
report "move tree across volumes" "$(printf '%s\n' "${mv_c[@]}" | median)" "$(printf '%s\n' "${mv_q[@]}" | median)"
report "delete tree" "$(printf '%s\n' "${rm_c[@]}" | median)" "$(printf '%s\n' "${rm_q[@]}" | median)"
rm -rf "$work" "$other"
