#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The FTP client side by side with curl against one pyftpdlib server on 127.0.0.1: download and
# upload of a 1 GiB file, and the long listing ("LIST", the sizes and dates a pane shows) of a
# 10,000-entry folder on both sides. Each run is a whole session (connect, login, transfer, quit),
# timed from inside a running program for both sides: ours as the window meets it (no process
# start), curl from its spawn to its exit. Rounds alternate which side goes first; medians of
# $RUNS rounds (default 5) with the spread, in milliseconds, and the same of the CPU time (user +
# system) each side used. QB_BENCH_FTP_ROWS picks the rows (default "download upload list batch";
# batch: 300 files of 4 KiB that replace the server's, ours as one batch of the F5 dialog, curl -T
# with the list of the files in one session). The
# list row is followed by the same listing as the user meets it: Return on the folder in a pane of
# the real main window to the first paint of the listed pane, beside curl (bench_Window's ftp-list
# row, with the list's paints counted).
# Usage: bench/bench_FTP.sh <build dir> [parent of the work folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
cmake --build "$1" --target bench_FTP bench_Window >/dev/null
bin="$(cd "$1/bin" && pwd)/bench_FTP"
work="$(mktemp -d "${2:-/var/tmp}/qb-ftp-bench.XXXXXX")"
runs="${RUNS:-5}"
rows=" ${QB_BENCH_FTP_ROWS:-download upload list batch} "
pw=secret
mkdir -p "$work/root/many" "$work/local"
if [[ $rows == *" download "* || $rows == *" upload "* ]]; then
  head -c $((1 << 30)) /dev/urandom > "$work/root/big.bin"
  cp "$work/root/big.bin" "$work/local/up.bin"
fi
python3 -c "
import sys
for i in range(10000): open(sys.argv[1] + '/f%05d.txt' % i, 'w').close()" "$work/root/many"
mkdir -p "$work/batch" "$work/root/batch"
python3 -c "
import os, sys
for i in range(300): open(sys.argv[1] + '/b%03d.bin' % i, 'wb').write(os.urandom(4096))" "$work/batch"

/usr/bin/python3 "$here/../tests/models/ftp_server.py" --root "$work/root" --password "$pw" \
  --log /dev/null > "$work/port" &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
echo "load before: $(uptime)"

export QB_BENCH_FTP_PASSWORD=$pw
url="ftp://joe:$pw@127.0.0.1:$port"
fresh_download() { rm -f "$work/local/big.bin"; }
fresh_upload() { rm -f "$work/root/up.bin"; }
BENCH_TIME=bench_reported
export BENCH_TIME
[[ $rows != *" download "* ]] || bench_pair "download 1 GiB / curl" "$runs" fresh_download "$bin" download "$port" big.bin "$work/local/big.bin" \
  -- "$bin" spawn curl -s -o "$work/local/big.bin" "$url/big.bin"
[[ $rows != *" upload "* ]] || bench_pair "upload 1 GiB / curl -T" "$runs" fresh_upload "$bin" upload "$port" up.bin "$work/local/up.bin" \
  -- "$bin" spawn curl -s -T "$work/local/up.bin" "$url/up.bin"
# Both sides replace files the server holds.
old_batch() { cp "$work/batch/"* "$work/root/batch/"; }
batch_list="{$(printf '%s,' "$work/batch/"* | sed 's/,$//')}"
[[ $rows != *" batch "* ]] || bench_pair "batch of 300 files replaced / curl -T {...}" "$runs" old_batch "$bin" batch "$port" /batch "$work/batch" \
  -- "$bin" spawn curl -s -T "$batch_list" "$url/batch/"
# curl asks for a folder's URL with LIST, as the pane does.
[[ $rows != *" list "* ]] || bench_pair "LIST of 10,000 entries / curl" "$runs" bench_nothing "$bin" list "$port" many \
  -- "$bin" spawn curl -s "$url/many/"
[[ $rows != *" list "* ]] || QT_QPA_PLATFORM=offscreen "$(dirname "$bin")/bench_Window" "$work" "$runs" ftp-list
echo "load after: $(uptime)"
