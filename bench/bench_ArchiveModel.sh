#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The archive model beside 7z l on generated 100,000-entry zip and 7z archives: opening the
# archive in the model (list shown and sorted) against `7z l` (whole process), and entering a
# folder of 1,000 entries inside the open archive. Medians of $RUNS runs (default 5), in ms.
# Usage: bench/bench_ArchiveModel.sh <build dir> [work folder] [entries]
set -euo pipefail
cmake --build "$1" --target bench_ArchiveModel >/dev/null
bin="$(cd "$1/bin" && pwd)/bench_ArchiveModel"
work="$(realpath -m "${2:-/var/tmp/qb-bench-arcmodel}")"
entries="${3:-100000}"
runs="${RUNS:-5}"
case "$work" in ""|/) echo "refusing work folder '$work'" >&2; exit 2;; esac
export QT_QPA_PLATFORM=offscreen
rm -rf "$work"; mkdir -p "$work"
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
python3 - "$work" "$entries" <<'PY'
import os, sys
work, entries = sys.argv[1], int(sys.argv[2])
for i in range(entries):
    d = f"{work}/many/d{i // 1000}"
    if i % 1000 == 0: os.makedirs(d)
    with open(f"{d}/f{i}.txt", "w") as f: f.write(str(i))
PY
(cd "$work/many" && 7z a -bd -tzip "$work/many.zip" . >/dev/null && 7z a -bd -t7z "$work/many.7z" . >/dev/null)
for kind in zip 7z; do
  a="$work/many.$kind"
  peer=$(for _ in $(seq "$runs"); do ms 7z l "$a"; done | median)
  open=$("$bin" open "$a" "$runs" | median)
  folder=$("$bin" folder "$a" /d42 "$runs" | median)
  printf '%-4s open: 7z l %6s ms  model %6s ms  ratio %s   enter a folder: %s ms\n' "$kind" "$peer" "$open" \
    "$(awk -v a="$peer" -v b="$open" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')" "$folder"
done
rm -rf "$work"
