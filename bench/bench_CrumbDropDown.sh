#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The breadcrumb drop-down of a 10,000-folder folder under Xvfb, beside `find -maxdepth 1 -type d`.
# Usage: bench/bench_CrumbDropDown.sh [build dir] [runs]
set -euo pipefail
build="${1:-build}"; runs="${2:-7}"
cmake --build "$build" --target bench_CrumbDropDown >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/bench_CrumbDropDown" "" "$runs"
