#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test with a home, settings, data, cache, runtime and temporary folder of its own, made
# empty for each run, so that neither a copy of the program the user runs nor another test can
# change its result.  Usage: isolated.sh <folder for this test> <command...>.  QB_TESTENV names
# another folder to hold the tests' folders (a second run of the suite by another user beside the
# build's own).
#
# The temporary folder (TMPDIR) is made in /tmp with a short name, as /tmp itself is (anyone may
# make files there, each removes only their own): the sockets the tests make in it must fit in a
# socket's address, whatever the build's path. <folder>/tmp links to it; it goes with the next
# run of the test, and at the end of a run of the suite (remove-temporary.sh).
dir=$1
shift
if [ -n "${QB_TESTENV:-}" ]; then
  dir=$QB_TESTENV/${dir##*/}
fi
# A test may leave folders it made read-only (a refusal to write) under names that are not UTF-8:
# their rights are given back before the whole folder goes.
remove() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  rm -rf "$1" 2>/dev/null && return 0
  chmod -R u+rwx "$1" 2>/dev/null
  rm -rf "$1"
}
if [ -L "$dir/tmp" ]; then
  old=$(readlink "$dir/tmp")
  case "$old" in /tmp/qb.*) [ -O "$old" ] && remove "$old" ;; esac
fi
remove "$dir" || { echo "isolated.sh: cannot empty $dir" >&2; exit 1; }
mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" || exit 1
mkdir -m 700 "$dir/run" || exit 1
tmp=$(TMPDIR=/tmp mktemp -d /tmp/qb.XXXXXX) && chmod 1777 "$tmp" && ln -s "$tmp" "$dir/tmp" || exit 1
HOME=$dir/home
XDG_CONFIG_HOME=$dir/config
XDG_DATA_HOME=$dir/data
XDG_CACHE_HOME=$dir/cache
XDG_RUNTIME_DIR=$dir/run
TMPDIR=$tmp
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR
exec "$@"
