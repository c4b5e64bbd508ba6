#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a user times in the window, each row beside its peer in one interleaved run: the copy and
# deletion rows of bench_Window (the real main window, offscreen), then the start-up to both panes
# painted and the memory beside a bare Qt window with two lists (bench_Startup.sh under Xvfb).
# Usage: bench/bench_Window.sh <build dir> [parent folder on disk] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"; parent="${2:-/var/tmp}"; rounds="${3:-6}"
cmake --build "$build" -j4 --target bench_Window bench_BareWindow quillbarrow >/dev/null
echo "load before: $(uptime)"
QT_QPA_PLATFORM=offscreen "$build/bin/bench_Window" "$parent" "$rounds"
XB_ONLY="ours bare" "$here/bench_Startup.sh" "$build" "$((rounds + 1))"
echo "load after: $(uptime)"
