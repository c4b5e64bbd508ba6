#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The end of a run of the suite: the temporary folders of the tests (made in /tmp by isolated.sh,
# linked from each test's folder) go whole, read-only folders and names that are not UTF-8 with
# them.  Usage: remove-temporary.sh <folder of the tests' folders> (QB_TESTENV takes its place).
root=${QB_TESTENV:-$1}
status=0
for link in "$root"/*/tmp; do
  [ -L "$link" ] || continue
  tmp=$(readlink "$link")
  case "$tmp" in /tmp/qb.*) ;; *) continue ;; esac
  [ -e "$tmp" ] && [ -O "$tmp" ] || continue
  if ! rm -rf "$tmp" 2>/dev/null; then
    chmod -R u+rwx "$tmp" 2>/dev/null
    rm -rf "$tmp" || { echo "cannot remove $tmp (of ${link%/tmp})"; status=1; }
  fi
done
exit $status
