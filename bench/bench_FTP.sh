#!/usr/bin/env bash
# The FTP client side by side with curl against one pyftpdlib server on 127.0.0.1: download and
# upload of a 1 GiB file, listing of a 10,000-entry folder (names only for curl --list-only, and
# the long listing both sides). Medians of $RUNS runs (default 5), in
# milliseconds, each run a whole session (connect, login, transfer, quit).
# Usage: bench/bench_FTP.sh <build dir> [work folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmake --build "$1" --target bench_FTP >/dev/null
bin="$1/bin/bench_FTP"
work="${2:-/var/tmp/qb-ftp-bench}"
runs="${RUNS:-5}"
pw=secret
rm -rf "$work"; mkdir -p "$work/root/many" "$work/local"
head -c $((1 << 30)) /dev/urandom > "$work/root/big.bin"
cp "$work/root/big.bin" "$work/local/up.bin"
python3 -c "
import sys
for i in range(10000): open(sys.argv[1] + '/f%05d.txt' % i, 'w').close()" "$work/root/many"

/usr/bin/python3 "$here/../tests/models/ftp_server.py" --root "$work/root" --password "$pw" \
  --log /dev/null > "$work/port" &
server=$!
trap 'kill $server' EXIT
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }
report() { printf '%-22s curl %7s ms   quillbarrow %7s ms   ratio %s\n' "$1" "$2" "$3" \
  "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')"; }

url="ftp://joe:$pw@127.0.0.1:$port"
for case in download upload list list-long; do
  c=(); q=()
  for i in $(seq "$runs"); do
    rm -f "$work/local/big.bin" "$work/root/up.bin"
    case $case in
      download) c+=($(ms curl -s -o "$work/local/big.bin" "$url/big.bin"))
                rm -f "$work/local/big.bin"
                q+=($(QB_BENCH_FTP_PASSWORD=$pw "$bin" download "$port" big.bin "$work/local/big.bin")) ;;
      upload)   c+=($(ms curl -s -T "$work/local/up.bin" "$url/up.bin"))
                rm -f "$work/root/up.bin"
                q+=($(QB_BENCH_FTP_PASSWORD=$pw "$bin" upload "$port" up.bin "$work/local/up.bin")) ;;
      list)     c+=($(ms curl -s --list-only "$url/many/"))
                q+=($(QB_BENCH_FTP_PASSWORD=$pw "$bin" list "$port" many)) ;;
      # The pane needs sizes and dates: the same long listing ("LIST") on both sides.
      list-long) c+=($(ms curl -s "$url/many/"))
                 q+=($(QB_BENCH_FTP_PASSWORD=$pw "$bin" list "$port" many)) ;;
    esac
  done
  report "$case" "$(printf '%s\n' "${c[@]}" | median)" "$(printf '%s\n' "${q[@]}" | median)"
done
rm -rf "$work"
