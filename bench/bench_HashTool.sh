#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The hash tool's digests side by side with openssl dgst (both use the processor's SHA
# instructions) and rhash, on one generated file kept in the page cache, so that both sides
# measure hashing, not the disk. Both are timed alike as whole processes (our start, about 0.1 s
# of loading libraries, included), in interleaved rounds (medians, the spread in brackets); each
# row's second line gives the CPU time (user + system, all threads) of both, the figure to read
# on a loaded machine. Several digests at once are compared with one rhash pass.
# Goal: every row at most the peer's time (ratio <= 1.00).
# Usage: bench/bench_HashTool.sh [build dir] [size in MiB] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${1:-build}"; mib="${2:-1024}"; rounds="${3:-7}"
export BENCH_TIME=bench_ms_cpu
cmake --build "$build" --target bench_HashTool >/dev/null
bench="$(cd "$build/bin" && pwd)/bench_HashTool"
file="$(mktemp -d)/hash-bench.bin"
trap 'rm -rf "$(dirname "$file")"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null
echo "load before: $(uptime)"
# The digests' own speed over memory, then over the cached file (both without the start).
for round in 1 2 3; do
  for algo in 'CRC (32)' 'SHA-1 (160)' 'SHA (256)'; do "$bench" --memory "$mib" "$algo" | cut -d' ' -f1-2,4-; done
done
for round in 1 2 3; do
  for algo in 'SHA-1 (160)' 'SHA (256)'; do echo "$algo file $("$bench" "$file" "$algo" | tail -n1)"; done
done
bench_pair "MD5 / openssl dgst -md5" "$rounds" bench_nothing "$bench" "$file" 'MD5 (128)' -- openssl dgst -md5 "$file"
bench_pair "SHA-1 / openssl dgst -sha1" "$rounds" bench_nothing "$bench" "$file" 'SHA-1 (160)' -- openssl dgst -sha1 "$file"
bench_pair "SHA-256 / openssl dgst -sha256" "$rounds" bench_nothing "$bench" "$file" 'SHA (256)' -- openssl dgst -sha256 "$file"
bench_pair "SHA-512 / openssl dgst -sha512" "$rounds" bench_nothing "$bench" "$file" 'SHA (512)' -- openssl dgst -sha512 "$file"
bench_pair "CRC-32 / rhash --crc32" "$rounds" bench_nothing "$bench" "$file" 'CRC (32)' -- rhash --crc32 "$file"
bench_pair "MD5+SHA-1+SHA-256+SHA-512 / one rhash pass" "$rounds" bench_nothing \
  "$bench" "$file" 'MD5 (128)' 'SHA-1 (160)' 'SHA (256)' 'SHA (512)' -- rhash --md5 --sha1 --sha256 --sha512 "$file"
# A folder of 2,000 files of 1 MiB with the digests both sides have, against one rhash pass.
folder="$(dirname "$file")/folder"
mkdir -p "$folder"
for i in $(seq 1 2000); do head -c 1048576 "$file" | tail -c 1048576 > "$folder/f$i"; printf '%d' "$i" >> "$folder/f$i"; done
cat "$folder"/* > /dev/null
bench_pair "folder 2,000 x 1 MiB, 12 digests / one rhash pass" "$rounds" bench_nothing \
  "$bench" "$folder" 'CRC (32)' 'MD4 (128)' 'MD5 (128)' 'SHA-1 (160)' 'SHA (256)' 'SHA (384)' 'SHA (512)' \
  'Ripe MD (160)' 'Tiger (128)' 'Whirlpool (512)' 'Snefru (128)' 'Snefru (256)' -- \
  rhash -r --crc32 --md4 --md5 --sha1 --sha256 --sha384 --sha512 --ripemd160 --tiger --whirlpool \
  --snefru128 --snefru256 "$folder"
echo "load after: $(uptime)"
