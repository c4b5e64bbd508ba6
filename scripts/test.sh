#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Quillbarrow (installing what the build needs) and runs the whole test suite headless.
# Arguments go to ctest (e.g. -R '^tst_FTP$'); the run says how many tests are registered, and
# ctest's last lines how many ran and which failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" all tests/all
export QT_QPA_PLATFORM=offscreen
cd "${QB_BUILD_DIR:-$root/build}"
echo "scripts/test.sh: $(ctest -N | sed -n 's/^Total Tests: //p') tests registered in $PWD"
# Two tests more than cores: many tests spend much of their time waiting on timers, other processes
# and the disk, and on 2 cores two at a time left the cores idle half of the time.
exec ctest --output-on-failure --parallel "$(( $(nproc) + 2 ))" "$@"
