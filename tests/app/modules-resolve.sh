#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every symbol an engine module takes from outside must be found when the program loads it: in
# the program itself or in the libraries the two of them bring. And the libraries that only the
# modules need (an extended regular expression) must not load with the program.
# Usage: modules-resolve.sh PROGRAM MODULE-ONLY-LIBRARIES MODULE...
set -eu
program=$1; module_only=$2; shift 2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
libs() { ldd "$1" | awk '/=> \//{print $3} /^[ \t]*\//{print $1}'; }
{ echo "$program"; for file in "$program" "$@"; do libs "$file"; done; } | sort -u >"$work/files"
xargs nm -D --defined-only <"$work/files" 2>/dev/null | awk 'NF == 3 {print $3}' | sed 's/@.*//' | sort -u >"$work/defined"
status=0
if ldd "$program" | awk '{print $1}' | grep -E "$module_only"; then
    echo "the program loads the libraries above at its start; only engine modules may"
    status=1
fi
for module in "$@"; do
    nm -D --undefined-only "$module" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort -u >"$work/wanted"
    comm -23 "$work/wanted" "$work/defined" >"$work/missing"
    if [ -s "$work/missing" ]; then
        echo "$(basename "$module") needs symbols nothing provides:"; c++filt <"$work/missing"
        status=1
    fi
done
exit $status
