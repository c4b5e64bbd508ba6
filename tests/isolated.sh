#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test with a home, settings, data, cache and runtime folder of its own, made empty
# for each run, so that neither a copy of the program the user runs nor another test can
# change its result.  Usage: isolated.sh <folder for this test> <command...>
dir=$1
shift
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" || exit 1
mkdir -m 700 "$dir/run" || exit 1
HOME=$dir/home
XDG_CONFIG_HOME=$dir/config
XDG_DATA_HOME=$dir/data
XDG_CACHE_HOME=$dir/cache
XDG_RUNTIME_DIR=$dir/run
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
exec "$@"
