# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the bench scripts that time whole programs under X (sourced, not run):
# a private Xvfb per run, fresh HOME and XDG folders, the peers from Debian, medians.
# Every program runs as an ordinary user (XB_AS; "nobody" when the bench runs as root), as on a
# desktop: Krusader stops at a warning dialog as root, and ours would call itself an admin
# instance. No window manager (XB_WM=openbox runs one, for all alike), and a private session bus
# per run, for all alike: a desktop has one, and without it a program that touches D-Bus waits
# for dbus-launch to start one.
XB_UID=65534
if [ "$(id -u)" = 0 ]; then
  XB_AS=(setpriv --reuid=$XB_UID --regid=$XB_UID --clear-groups)
else
  XB_AS=(env)
fi

# Installs the Debian packages named when one of their programs is missing (runs of the bench
# only; CI never calls this).
xb_need() {
  local missing=()
  while [ $# -gt 0 ]; do
    command -v "$1" >/dev/null 2>&1 || dpkg -s "$2" >/dev/null 2>&1 || missing+=("$2")
    shift 2
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# xb_peers [dc-only|none]: the X tools, and Double Commander and Krusader (Double Commander
# alone, or neither).
xb_peers() {
  xb_need xdotool xdotool Xvfb xvfb /usr/include/X11/extensions/Xdamage.h libxdamage-dev \
    /usr/include/X11/extensions/XTest.h libxtst-dev
  [ "${1:-}" != "none" ] || return 0
  [ "${1:-}" = "dc-only" ] || xb_need krusader krusader /usr/lib/x86_64-linux-gnu/qt5/plugins/kf5/parts/katepart.so ktexteditor-katepart
  xb_need doublecmd doublecmd-qt
}

# The X helper (bench/xwatch.c), built beside the bench programs.
xb_xwatch() {
  local build="$1" here
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  cc -O2 -Wall -o "$build/bin/xwatch" "$here/xwatch.c" -lX11 -lXtst -lXdamage
  XWATCH="$(cd "$build/bin" && pwd)/xwatch"
}

# A private X server: sets DISPLAY and XB_XPID.
xb_start_x() {
  local f="$XB_WORK/display.$$"
  rm -f "$f"
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$f" 2>/dev/null &
  XB_XPID=$!
  while [ ! -s "$f" ]; do sleep 0.05; done
  export DISPLAY=":$(head -n1 "$f")"
  local bus
  bus="$("${XB_AS[@]}" dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 </dev/null)"
  export DBUS_SESSION_BUS_ADDRESS="$(echo "$bus" | head -n1)"
  XB_BUSPID="$(echo "$bus" | sed -n 2p)"
  XB_WMPID=""
  if [ -n "${XB_WM:-}" ]; then
    "${XB_AS[@]}" "$XB_WM" >/dev/null 2>&1 &
    XB_WMPID=$!
    # Managing once it has taken the screen's selection.
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.05; done
  fi
}

xb_stop_x() {
  [ -z "$XB_WMPID" ] || kill "$XB_WMPID" 2>/dev/null || true
  kill "$XB_BUSPID" 2>/dev/null || true
  kill "$XB_XPID" 2>/dev/null || true
  wait "$XB_XPID" 2>/dev/null || true
}

# A fresh home for one run, copied from a template folder when one is given: sets HOME and the
# XDG folders.
xb_fresh_home() {
  XB_HOME="$XB_WORK/home.$RANDOM$RANDOM"
  mkdir -p "$XB_HOME"
  if [ -n "${1:-}" ]; then cp -a "$1/." "$XB_HOME/"; fi
  mkdir -p "$XB_HOME/.config" "$XB_HOME/.local/share" "$XB_HOME/.cache" "$XB_HOME/.run"
  chmod 700 "$XB_HOME/.run"
  if [ "$(id -u)" = 0 ]; then chown -R $XB_UID:$XB_UID "$XB_HOME"; fi
  export HOME="$XB_HOME" XDG_CONFIG_HOME="$XB_HOME/.config" XDG_DATA_HOME="$XB_HOME/.local/share" \
    XDG_CACHE_HOME="$XB_HOME/.cache" XDG_RUNTIME_DIR="$XB_HOME/.run"
}

# Median of the numbers given, one per argument.
xb_median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR ? v[int((NR+1)/2)] : "nan")}'
}

# Ratio a/b with two decimals.
xb_ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

# The work folder of a bench (XB_WORK), readable by the user the programs run as.
xb_make_work() {
  XB_WORK="$(mktemp -d "/tmp/$1.XXXXXX")"
  chmod 755 "$XB_WORK"
}

# The two real folders every program opens at start (made once per bench).
xb_make_folders() {
  XB_LEFT="$XB_WORK/left folder"
  XB_RIGHT="$XB_WORK/right folder"
  mkdir -p "$XB_LEFT" "$XB_RIGHT"
  python3 - "$XB_LEFT" "$XB_RIGHT" <<'EOF'
import os, sys
left, right = sys.argv[1], sys.argv[2]
exts = ["txt", "jpg", "png", "pdf", "cpp", "h", "zip", "mp3", "html", "json"]
for i in range(2000):
    with open(os.path.join(left, "file %04d.%s" % (i, exts[i % len(exts)])), "wb") as f:
        f.write(b"x" * (i * 13 % 5000))
for i in range(300):
    os.makedirs(os.path.join(right, "folder %03d" % i), exist_ok=True)
for i in range(200):
    open(os.path.join(right, "note %03d.txt" % i), "wb").close()
EOF
}
