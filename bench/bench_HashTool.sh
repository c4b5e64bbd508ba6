#!/usr/bin/env bash
# The hash tool's digests side by side with openssl dgst (both use the processor's SHA
# instructions) and rhash, on one generated file kept in the page cache, so that both sides
# measure hashing, not the disk. Both are timed alike as whole processes, in interleaved rounds
# (medians, the spread in brackets). Several digests at once are compared with one rhash pass.
# Usage: bench/bench_HashTool.sh [build dir] [size in MiB] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/lib.sh"
build="${1:-build}"; mib="${2:-1024}"; rounds="${3:-6}"
cmake --build "$build" --target bench_HashTool >/dev/null
bench="$(cd "$build/bin" && pwd)/bench_HashTool"
file="$(mktemp -d)/hash-bench.bin"
trap 'rm -rf "$(dirname "$file")"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null
echo "load before: $(uptime)"
bench_pair "MD5 / openssl dgst -md5" "$rounds" bench_nothing "$bench" "$file" 'MD5 (128)' -- openssl dgst -md5 "$file"
bench_pair "SHA-1 / openssl dgst -sha1" "$rounds" bench_nothing "$bench" "$file" 'SHA-1 (160)' -- openssl dgst -sha1 "$file"
bench_pair "SHA-256 / openssl dgst -sha256" "$rounds" bench_nothing "$bench" "$file" 'SHA (256)' -- openssl dgst -sha256 "$file"
bench_pair "SHA-512 / openssl dgst -sha512" "$rounds" bench_nothing "$bench" "$file" 'SHA (512)' -- openssl dgst -sha512 "$file"
bench_pair "CRC-32 / rhash --crc32" "$rounds" bench_nothing "$bench" "$file" 'CRC (32)' -- rhash --crc32 "$file"
bench_pair "MD5+SHA-1+SHA-256+SHA-512 / one rhash pass" "$rounds" bench_nothing \
  "$bench" "$file" 'MD5 (128)' 'SHA-1 (160)' 'SHA (256)' 'SHA (512)' -- rhash --md5 --sha1 --sha256 --sha512 "$file"
echo "load after: $(uptime)"
