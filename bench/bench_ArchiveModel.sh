#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The archive model beside 7z l on generated 100,000-entry zip and 7z archives: opening the
# archive in the model (list shown and sorted) against `7z l` (whole process, spawned from the
# same program), wall and CPU time, in rounds that interleave the two sides (the order
# alternating); and entering a folder of 1,000 entries inside the open archive. Medians of $RUNS
# rounds (default 5) with their spread, in ms. Then the same archives as the user meets them:
# Return on each in the real main window to the first paint of the listed pane, beside `7z l`
# (bench_Window's archive rows, with the list's paints counted). Both sides run under one TZ
# setting, said in the output (see lib.sh).
# Usage: bench/bench_ArchiveModel.sh <build dir> [parent of the work folder] [entries]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
cmake --build "$1" --target bench_ArchiveModel bench_Window >/dev/null
bin="$(cd "$1/bin" && pwd)/bench_ArchiveModel"
work="$(mktemp -d "${2:-/var/tmp}/qb-bench-arcmodel.XXXXXX")"
entries="${3:-100000}"
runs="${RUNS:-5}"
export QT_QPA_PLATFORM=offscreen BENCH_TIME=bench_reported
trap 'rm -rf "$work"' EXIT
echo "load before: $(uptime)"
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
  bench_pair "open many.$kind ($entries entries) / 7z l" "$runs" bench_nothing "$bin" open "$a" 1 \
    -- "$bin" spawn 7z l "$a"
  folder=$(for _ in $(seq "$runs"); do "$bin" folder "$a" /d42 1; done | bench_stats)
  printf '%-44s %s ms (median, min, max)\n' "enter a folder of 1,000 entries ($kind)" "$folder"
done
echo "through the window:"
QB_BENCH_ARCHIVE_ENTRIES="$entries" "$(dirname "$bin")/bench_Window" "$work" "$runs" archive-zip,archive-7z
echo "load after: $(uptime)"
