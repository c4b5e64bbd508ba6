#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Quillbarrow (installing what the build needs) and makes its Debian package in the build
# folder (CPack; the dependencies come from dpkg-shlibdeps). Prints the package's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QB_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cd "$build"
cpack -G DEB >/dev/null
ls -t "$build"/quillbarrow_*.deb | head -n 1
