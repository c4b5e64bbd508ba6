#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Expanding a 10,000-folder folder in the folder tree under Xvfb, beside QFileSystemModel and find.
# Usage: bench/bench_ShellTree.sh [build dir] [runs]
set -euo pipefail
build="${1:-build}"; runs="${2:-7}"
cmake --build "$build" --target bench_ShellTree >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench_ShellTree" "" "$runs"
