# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the bench scripts (sourced): whole processes timed alike from outside, rounds that
# interleave ours and the peer, medians with their spread, and the page cache emptied of chosen
# files only (the machine's whole cache is never dropped: other work on it would pay for that).

# Both sides run under one time-zone setting, said in the output. With TZ unset, glibc looks at
# /etc/localtime again at every local-time conversion (7z l makes one per entry); a desktop session
# may have it either way, so the benches set it, alike for both, unless the caller chose.
export TZ="${TZ-:/etc/localtime}"
echo "TZ=$TZ (both sides)"

# Milliseconds (with three decimals) that the command took as a whole process. An exit status
# above 1 is reported (1 is diff's "they differ").
bench_ms() {
  local s e rc=0
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1 || rc=$?
  e=$(date +%s%N)
  ((rc <= 1)) || echo "exit status $rc: $*" >&2
  awk -v d="$((e - s))" 'BEGIN {printf "%.3f\n", d / 1e6}'
}

# As bench_ms, followed by the CPU milliseconds (user + system, all threads) of the process: a
# figure that a loaded machine stretches far less than the time.
bench_ms_cpu() {
  local s e rc=0 cpu
  cpu="$(mktemp)"
  s=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$cpu" "$@" >/dev/null 2>&1 || rc=$?
  e=$(date +%s%N)
  ((rc <= 1)) || echo "exit status $rc: $*" >&2
  awk -v d="$((e - s))" 'END {printf "%.3f %.0f\n", d / 1e6, ($1 + $2) * 1000}' "$cpu"
  rm -f "$cpu"
}

# The milliseconds the command reports itself as its last line of output, for two sides that are
# timed alike from inside one program (bench_FileOperations and its "spawn").
bench_reported() {
  local out rc=0
  out="$("$@" 2>/dev/null)" || rc=$?
  ((rc <= 1)) || echo "exit status $rc: $*" >&2
  printf '%s\n' "${out##*$'\n'}"
}

# Reads numbers, prints "median min max".
bench_stats() {
  sort -g | awk '{v[NR]=$1} END {
    if (!NR) { print "nan nan nan"; exit }
    m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

# Evicts the files (folders recursively) from the page cache: written back, then dropped with
# posix_fadvise(DONTNEED), so that the next reader starts cold.
bench_evict() {
  python3 - "$@" <<'PY'
import os, sys
def evict(path):
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
for top in sys.argv[1:]:
    if os.path.isdir(top) and not os.path.islink(top):
        for root, dirs, files in os.walk(top):
            for f in files:
                p = os.path.join(root, f)
                if not os.path.islink(p):
                    evict(p)
    elif os.path.isfile(top):
        evict(top)
PY
}

# bench_pair <label> <rounds> <prepare function> <ours...> -- <peer...>
# Runs `prepare` then the peer, `prepare` then ours, round after round (the order alternating),
# and prints one row: the medians, their spreads and the ratio ours / peer. Each side is timed by
# bench_ms, or by the function named in BENCH_TIME (e.g. bench_reported). When both sides report
# a second number (the CPU milliseconds of BenchSpawn.h), a second row gives those alike.
bench_pair() {
  local label="$1" rounds="$2" prepare="$3"
  shift 3
  local ours=() peer=()
  while (($#)) && [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  local a=() b=() i timer="${BENCH_TIME:-bench_ms}"
  for ((i = 0; i < rounds; ++i)); do
    if ((i % 2)); then
      $prepare; a+=("$("$timer" "${ours[@]}")")
      $prepare; b+=("$("$timer" "${peer[@]}")")
    else
      $prepare; b+=("$("$timer" "${peer[@]}")")
      $prepare; a+=("$("$timer" "${ours[@]}")")
    fi
  done
  local sa sb name="${peer[0]##*/}"
  [ "${peer[1]:-}" != spawn ] || name="${peer[2]##*/}"
  sa=$(printf '%s\n' "${a[@]}" | bench_stats)
  sb=$(printf '%s\n' "${b[@]}" | bench_stats)
  bench_row "$label" "$sa" "$sb" "$name"
  if printf '%s\n' "${a[@]}" "${b[@]}" | awk 'NF < 2 { exit 1 }'; then
    sa=$(printf '%s\n' "${a[@]}" | awk '{ print $2 }' | bench_stats)
    sb=$(printf '%s\n' "${b[@]}" | awk '{ print $2 }' | bench_stats)
    bench_row "  CPU (user+sys)" "$sa" "$sb" "$name"
  fi
}

# bench_row <label> <"median min max" of ours> <the same of the peer> <peer's name>
bench_row() {
  awk -v l="$1" -v a="$2" -v b="$3" -v peer="$4" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "%-44s ours %9.1f ms (%.1f-%.1f)   %s %9.1f ms (%.1f-%.1f)   ratio %.2f\n",
      l, x[1], x[2], x[3], peer, y[1], y[2], y[3], (y[1] > 0 ? x[1] / y[1] : 0) }'
}

bench_nothing() { :; }

# bench_peak <label> <rounds> <ours...> -- <peer...>
# The peak resident memory (/usr/bin/time's %M) of each side, the median of its rounds, and the
# ratio ours / peer.
bench_peak() {
  local label="$1" rounds="$2"
  shift 2
  local ours=() peer=()
  while (($#)) && [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  local a=() b=() i
  for ((i = 0; i < rounds; ++i)); do
    # (diff's status 1, "they differ", is no failure here)
    a+=("$({ /usr/bin/time -f %M "${ours[@]}" 2>&1 >/dev/null || true; } | tail -n1)")
    b+=("$({ /usr/bin/time -f %M "${peer[@]}" 2>&1 >/dev/null || true; } | tail -n1)")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | bench_stats | cut -d' ' -f1)
  mb=$(printf '%s\n' "${b[@]}" | bench_stats | cut -d' ' -f1)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v peer="${peer[0]##*/}" 'BEGIN {
    printf "%-44s ours %8.1f MiB peak   %s %8.1f MiB peak   ratio %.2f\n", l, a / 1024, peer, b / 1024, (b > 0 ? a / b : 0) }'
}
