#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Quillbarrow (installing what the build needs) and starts the file manager.
# Arguments are passed to the program, e.g.: scripts/run.sh -QBDiff a.txt b.txt
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
exec "${QB_BUILD_DIR:-$root/build}/bin/quillbarrow" "$@"
