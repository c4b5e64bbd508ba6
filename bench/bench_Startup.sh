#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of the file manager beside Double Commander (doublecmd-qt), Krusader and a bare Qt
# window with two lists (bench_BareWindow, the least a Qt program does to show both folders), each run in
# its own Xvfb without a window manager, with a fresh HOME and XDG folders, all on the same two
# real folders, warm cache (one run of each first), rounds interleaving the programs (each round
# starting with the next one), medians of RUNS:
#  - ours and the bare window: exec to the first paint of the window with both lists filled (the
#    bench hook's "ready" stamp, QB_BENCH_STAMP); the other peers: exec to the map of their main
#    window;
#  - RSS of the process 2 s later (before the update check and the news feed, which come 20 s
#    after the start, in helper processes of their own that load the network and TLS libraries),
#    and 30 s later (after them; QB_BENCH_LATER=<s> reads it then instead, 0 not at all), and the
#    threads it has when shown;
#  - ours again with a 40-button launcher and 30 favorites (seeded by bench_StartupSeed, the
#    launcher's icon cache included).
# Goals: <= 200 ms and <= 0.6x the faster peer; <= 60 MiB and <= 0.5x the smaller peer; against
# the bare window <= 1.4x in time, <= 1.5x in memory at 2 s and 30 s, each the median of the
# ratios of ours to the bare window within a round.
# The peers and X tools are installed from Debian when missing.
# Under a window manager (XB_WM=openbox) ours shows maximized, as a first start does, and so does
# the bare window, so that both fill the same screen.
# Usage: bench/bench_Startup.sh [build dir] [runs]   (XB_ONLY="ours bare" runs only those)
set -euo pipefail
build="${1:-build}"; runs="${2:-7}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/xbench.sh"
who_list=(${XB_ONLY:-ours launcher bare doublecmd krusader})
[ -z "${XB_WM:-}" ] || xb_need "$XB_WM" "$XB_WM" xprop x11-utils
case " ${who_list[*]} " in
  *" krusader "*) xb_peers ;;
  *" doublecmd "*) xb_peers dc-only ;;
  *) xb_peers none ;;
esac
# The icon renderings too: without them the program draws its icon from the SVG, as no installed
# copy does.
cmake --build "$build" -j2 --target quillbarrow qb_icons bench_StartupSeed bench_BareWindow >/dev/null
xb_xwatch "$build"
qb="$(cd "$build/bin" && pwd)/quillbarrow"
seed="$(cd "$build/bin" && pwd)/bench_StartupSeed"
bare="$(cd "$build/bin" && pwd)/bench_BareWindow"

xb_make_work qb-startup
trap 'rm -rf "$XB_WORK"' EXIT
xb_make_folders
echo "load before: $(uptime)"

# The template home of the launcher run: [AppBar], [Favorites] and the icon cache.
seeded="$XB_WORK/seeded-home"
mkdir -p "$XB_WORK/favorites"
if [ "$(id -u)" = 0 ]; then chown $XB_UID:$XB_UID "$XB_WORK/favorites"; fi
(
  xb_fresh_home
  QT_QPA_PLATFORM=offscreen "${XB_AS[@]}" "$seed" 40 30 "$XB_WORK/favorites" >&2
  mv "$XB_HOME" "$seeded"
)

# Past Krusader's first-run dialog (keys of its default group) and without its splash.
krusader_seed() {
  cat >"$XDG_CONFIG_HOME/krusaderrc" <<'EOF'
First Time=false
Version=2.8.0

[Look&Feel]
Show splashscreen=false
EOF
  if [ "$(id -u)" = 0 ]; then chown $XB_UID:$XB_UID "$XDG_CONFIG_HOME/krusaderrc"; fi
}

# One timed start: prints "<ms> <RSS KiB> <CPU ms> <threads> <RSS KiB later>" ("fail" when
# nothing showed).
export XWATCH_RSS_LATER="${QB_BENCH_LATER:-30}"
run_once() {
  local who="$1" out="fail fail 0 fail 0 -1"
  xb_start_x
  case "$who" in
    ours | launcher)
      [ "$who" = launcher ] && xb_fresh_home "$seeded" || xb_fresh_home
      out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- \
        "${XB_AS[@]}" "$qb" -QBLeft "$XB_LEFT" -QBRight "$XB_RIGHT" 2>/dev/null)" || true ;;
    bare)
      xb_fresh_home
      out="$(QB_BENCH_STAMP="$XB_HOME/stamp" "$XWATCH" start "$XB_HOME/stamp" -- \
        "${XB_AS[@]}" "$bare" "$XB_LEFT" "$XB_RIGHT" ${XB_WM:+--maximized} 2>/dev/null)" || true ;;
    doublecmd)
      xb_fresh_home
      out="$("$XWATCH" start - -- "${XB_AS[@]}" doublecmd --config-dir="$XB_HOME/dc" -L "$XB_LEFT" -R "$XB_RIGHT" 2>/dev/null)" || true ;;
    krusader)
      xb_fresh_home
      krusader_seed
      out="$("$XWATCH" start - -- "${XB_AS[@]}" krusader --left "$XB_LEFT" --right "$XB_RIGHT" 2>/dev/null)" || true ;;
  esac
  xb_stop_x
  rm -rf "$XB_HOME"
  echo "$out" | awk '{print $1, $2, $4, $5, $6}'
}

declare -A ms rss cpu times sizes cpus threads laters rssLater round
ratioTimes="" ratioSizes="" ratioLaters=""
for who in "${who_list[@]}"; do (run_once "$who") >/dev/null; done # warm cache
# Rounds interleave the programs, so that a change in the machine's load reaches all alike, and
# each round starts with the next program, so that none is always first (or always after ours).
for ((i = 0; i < runs; ++i)); do
  round=()
  for ((k = 0; k < ${#who_list[@]}; ++k)); do
    who="${who_list[(i + k) % ${#who_list[@]}]}"
    read -r t r c n l < <(run_once "$who")
    if [ -z "$t" ] || [ "$t" = fail ]; then echo "$who: run $i showed no window" >&2; continue; fi
    times[$who]+="$t "; sizes[$who]+="$r "; cpus[$who]+="$c "; threads[$who]+="$n "; laters[$who]+="$l "
    round[$who]="$t $r $l"
  done
  # Ours beside the bare window of the same round: the goals are read from these ratios' medians.
  if [ -n "${round[ours]:-}" ] && [ -n "${round[bare]:-}" ]; then
    read -r ot or ol <<<"${round[ours]}"
    read -r bt br bl <<<"${round[bare]}"
    ratioTimes+="$(xb_ratio "$ot" "$bt") "; ratioSizes+="$(xb_ratio "$or" "$br") "; ratioLaters+="$(xb_ratio "$ol" "$bl") "
  fi
done
for who in "${who_list[@]}"; do
  [ -n "${times[$who]:-}" ] || { echo "$who: no run showed a window" >&2; continue; }
  ms[$who]="$(xb_median ${times[$who]})"
  cpu[$who]="$(xb_median ${cpus[$who]})"
  rss[$who]="$(awk -v k="$(xb_median ${sizes[$who]})" 'BEGIN {printf "%.1f", k / 1024}')"
  rssLater[$who]="$(awk -v k="$(xb_median ${laters[$who]})" 'BEGIN {printf "%.1f", k / 1024}')"
  printf '%-10s start %7.1f ms (runs: %s); CPU used by then %s ms (runs: %s); RSS %6.1f MiB (runs, KiB: %s)\n' \
    "$who" "${ms[$who]}" "${times[$who]}" "${cpu[$who]}" "${cpus[$who]}" "${rss[$who]}" "${sizes[$who]}"
  if ((XWATCH_RSS_LATER > 2)); then
    printf '%-10s RSS %ss after shown %6.1f MiB (runs, KiB: %s)\n' "$who" "$XWATCH_RSS_LATER" "${rssLater[$who]}" \
      "${laters[$who]}"
  fi
  printf '%-10s threads when shown %s (runs: %s)\n' "$who" "$(xb_median ${threads[$who]})" "${threads[$who]}"
done
echo "load after: $(uptime)"

if [ -n "$ratioTimes" ]; then
  printf '%-10s start = %sx the bare Qt window, median of the rounds'"'"' ratios (goal <= 1.4x; rounds: %s); CPU %sx (ratio of medians)\n' \
    ours "$(xb_median $ratioTimes)" "$ratioTimes" "$(xb_ratio "${cpu[ours]}" "${cpu[bare]}")"
  printf '%-10s RSS at 2 s = %sx the bare window'"'"'s, median of the rounds'"'"' ratios (goal <= 1.5x; rounds: %s)\n' \
    ours "$(xb_median $ratioSizes)" "$ratioSizes"
  if ((XWATCH_RSS_LATER > 2)); then
    printf '%-10s RSS at %s s = %sx the bare window'"'"'s, median of the rounds'"'"' ratios (goal <= 1.5x; rounds: %s)\n' \
      ours "$XWATCH_RSS_LATER" "$(xb_median $ratioLaters)" "$ratioLaters"
  fi
fi

# The ratios need at least one peer that showed its window.
peers=()
for p in doublecmd krusader; do [ -n "${ms[$p]:-}" ] && peers+=("$p"); done
((${#peers[@]})) || exit 0
fastest="$(for p in "${peers[@]}"; do echo "${ms[$p]}"; done | sort -g | head -n1)"
smallest="$(for p in "${peers[@]}"; do echo "${rss[$p]}"; done | sort -g | head -n1)"
fastestCpu="$(for p in "${peers[@]}"; do echo "${cpu[$p]}"; done | sort -g | head -n1)"
for who in ours launcher; do
  [ -n "${ms[$who]:-}" ] || continue
  printf '%-10s CPU to shown %s ms = %sx the peer that used least\n' "$who" "${cpu[$who]}" "$(xb_ratio "${cpu[$who]}" "$fastestCpu")"
  printf '%-10s %s ms = %sx the faster peer (goals <= 200 ms, <= 0.6x); %s MiB = %sx the smaller peer (goals <= 60 MiB, <= 0.5x)\n' \
    "$who" "${ms[$who]}" "$(xb_ratio "${ms[$who]}" "$fastest")" "${rss[$who]}" "$(xb_ratio "${rss[$who]}" "$smallest")"
done
