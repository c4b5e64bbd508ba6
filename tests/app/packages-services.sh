#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The set-up's package lists: what building and running the program installs (packages.txt)
# starts no service, system or per user, now or at the next boot or log-in; every package of the
# tests' list (packages-tests.txt) that ships a system service names it, so that the set-up masks
# it; the two lists share no package. Packages not installed here are not looked at (CI installs
# both lists).
set -eu
lists="$1"
status=0
names() { sed -e 's/#.*//' "$1" | awk 'NF { print $1 }'; }
# The units a package's line marks ("name service unit...").
marked() { sed -e 's/#.*//' "$1" | awk -v p="$2" '$1 == p && $2 == "service" { for (i = 3; i <= NF; i++) print $i }'; }
# System units, init scripts, per-user units and the desktop's autostart entries.
service_files() {
  cat "/var/lib/dpkg/info/$1.list" "/var/lib/dpkg/info/$1:"*.list 2>/dev/null | grep -E \
    '^(/usr)?/lib/systemd/(system|user)/[^/]+\.(service|socket)$|^/etc/init\.d/[^/]+$|^/etc/xdg/autostart/[^/]+\.desktop$' || true
}
checked=0
for p in $(names "$lists/packages.txt"); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || continue
  checked=$((checked + 1))
  found=$(service_files "$p")
  if [ -n "$found" ]; then
    echo "packages.txt: $p starts a service:"; echo "$found" | sed 's/^/  /'; status=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no package of packages.txt is installed here"; exit 1; }
for p in $(names "$lists/packages-tests.txt"); do
  if names "$lists/packages.txt" | grep -qx "$p"; then
    echo "$p is in both lists"; status=1
  fi
  for f in $(service_files "$p" | grep -E '/lib/systemd/system/|^/etc/init\.d/'); do
    unit=$(basename "$f" .service)
    if ! marked "$lists/packages-tests.txt" "$p" | grep -qx "$unit"; then
      echo "packages-tests.txt: $p ships the system service $unit, which the set-up does not mask"; status=1
    fi
  done
done
[ $status -eq 0 ] && echo "packages.txt: $checked packages checked, none starts a service"
exit $status
