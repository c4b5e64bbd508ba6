#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared set-up of run.sh and test.sh: installs the Debian packages of scripts/packages.txt
# (building and running the program) that are missing, and, when the test programs are among the
# targets, those of scripts/packages-tests.txt too, all in one apt-get call; then configures and
# builds into build/ (Ninja, ccache when present). Arguments are the build targets (default: the
# program, its modules and resources). A step that fails ends the set-up with one line saying which.
set -Eeuo pipefail
trap 'echo "scripts/setup.sh: line $LINENO: \"$BASH_COMMAND\" failed (status $?)" >&2' ERR
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QB_BUILD_DIR:-$root/build}"
targets=("$@")
((${#targets[@]})) || targets=(all)

fail() {
  echo "scripts/setup.sh: $*" >&2
  exit 1
}

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The missing packages of a list file: a name per line, "#" comments; "service" and unit names
# after a name mark the system services of that package that must not start.
missing=() services=() made_policy=0
read_list() {
  local pkg mark units more
  [[ -r "$1" ]] || fail "cannot read the package list $1"
  while read -r pkg mark units; do
    if [[ -z "$pkg" || "$pkg" == \#* ]] || installed "$pkg"; then
      continue
    fi
    missing+=("$pkg")
    if [[ "$mark" == service ]]; then
      read -ra more <<<"$units"
      services+=("${more[@]}")
    fi
  done < "$1"
}
read_list "$root/scripts/packages.txt"
for t in "${targets[@]}"; do
  if [[ "$t" == tests* ]]; then
    read_list "$root/scripts/packages-tests.txt"
    break
  fi
done

# A test server's package: its units are masked before it is installed, so that systemd neither
# starts it now nor at the next boot, and the install runs with starting services refused
# (policy-rc.d, for systems without systemd).
mask_services() {
  local s
  for s in "${services[@]}"; do
    "${sudo_cmd[@]}" mkdir -p /etc/systemd/system
    "${sudo_cmd[@]}" ln -sfn /dev/null "/etc/systemd/system/$s.service"
  done
  if ((${#services[@]})) && [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
    trap '"${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
  fi
}

install_missing() {
  local s
  echo "Installing missing packages: ${missing[*]}"
  if ((${#sudo_cmd[@]})) && ! command -v sudo >/dev/null; then
    fail "installing ${missing[*]} needs root, and sudo is not installed: run 'su -c \"apt-get install sudo\"' or install them as root"
  fi
  mask_services
  "${sudo_cmd[@]}" apt-get update -qq || fail "apt-get update failed (status $?)"
  # Through env: sudo resets the environment, and would drop DEBIAN_FRONTEND set in front of it.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    fail "apt-get could not install the missing packages (status $?): ${missing[*]}"
  for s in "${services[@]}"; do
    # Without systemd the init script is taken out of the boot sequence instead.
    if [[ -x "/etc/init.d/$s" ]]; then
      "${sudo_cmd[@]}" update-rc.d "$s" disable >/dev/null 2>&1 || true
    fi
  done
  if ((made_policy)); then
    "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
    trap - EXIT
  fi
}

if ((${#missing[@]})); then
  install_missing
fi

# Configured at every set-up, not only the first: a tool or library the build looks for may have
# come since (the tests' packages after the program's set-up), and CMake looks again for what it
# did not find. A configured build keeps its options.
configure=(cmake -S "$root" -B "$build")
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  configure+=(-G Ninja -DCMAKE_BUILD_TYPE="${QB_BUILD_TYPE:-RelWithDebInfo}")
fi
"${configure[@]}" || fail "configuring the build in $build failed (status $?; CMake's reason is above)"
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" ||
  fail "building ${targets[*]} in $build failed (status $?; the compiler's reason is above)"
