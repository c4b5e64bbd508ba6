#!/usr/bin/env bash
# Side by side with coreutils and rhash on one generated file (default 1 GiB, kept in the page
# cache so that both sides measure hashing, not the disk). Prints the median of RUNS runs.
# Usage: bench/bench_HashTool.sh [build dir] [size in MiB] [runs]
set -euo pipefail
build="${1:-build}"; mib="${2:-1024}"; runs="${3:-5}"
cmake --build "$build" --target bench_HashTool >/dev/null
bench="$build/bin/bench_HashTool"
file="$(mktemp -d)/hash-bench.bin"
trap 'rm -rf "$(dirname "$file")"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
ours() { for _ in $(seq "$runs"); do timed "$bench" "$file" "$@"; done | median; }
theirs() { for _ in $(seq "$runs"); do timed "$@"; done | median; }
four() { for _ in $(seq "$runs"); do
  s=$(date +%s.%N); md5sum "$file" >/dev/null; sha1sum "$file" >/dev/null
  sha256sum "$file" >/dev/null; sha512sum "$file" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc
done | median; }

printf '%-36s %8s %8s %6s\n' "case (${mib} MiB, median of $runs)" ours peer ratio
row() { printf '%-36s %8.3f %8.3f %6.2f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"; }
row "MD5 vs md5sum" "$(ours 'MD5 (128)')" "$(theirs md5sum "$file")"
row "SHA-256 vs sha256sum" "$(ours 'SHA (256)')" "$(theirs sha256sum "$file")"
row "CRC-32 vs rhash --crc32" "$(ours 'CRC (32)')" "$(theirs rhash --crc32 "$file")"
row "MD5+SHA-1+SHA-256+SHA-512 vs 4 tools" "$(ours 'MD5 (128)' 'SHA-1 (160)' 'SHA (256)' 'SHA (512)')" "$(four)"
