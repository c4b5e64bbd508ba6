#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The set-up on a machine where packages are missing, with stand-ins for the system's tools on the
# PATH (nothing is installed, built or changed): every missing package is asked of apt-get in one
# install, through sudo for a user other than root; the program's set-up asks for none of the tests'
# packages; whether a list's last package is missing or present changes nothing else; the build runs;
# a step that fails ends the set-up with one line that names it.
set -u
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

names() { sed -e 's/#.*//' "$1" | awk 'NF { print $1 }'; }
program=$(names "$scripts/packages.txt")
tests=$(names "$scripts/packages-tests.txt")
last_program=$(echo "$program" | tail -n 1)
last_tests=$(echo "$tests" | tail -n 1)

# The stand-ins. $work/installed lists the packages dpkg-query reports installed; every call of
# sudo, apt-get and cmake is written to $work/log; $work/fail names a command that fails.
bin=$work/bin
mkdir -p "$bin"
cat > "$bin/id" <<'SH'
#!/bin/sh
[ "$1" = -u ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
SH
cat > "$bin/dpkg-query" <<'SH'
#!/bin/sh
for last; do :; done
grep -qx "$last" "$STANDIN/installed" 2>/dev/null || exit 1
printf 'install ok installed'
SH
# sudo resets the environment, as its env_reset does.
cat > "$bin/sudo" <<'SH'
#!/bin/sh
echo "sudo $*" >> "$STANDIN/log"
[ -t 0 ] || cat > /dev/null
unset DEBIAN_FRONTEND
case "$1" in apt-get|env) exec "$@" ;; esac
exit 0
SH
cat > "$bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >> "$STANDIN/log"
[ "$1" = install ] && echo "${DEBIAN_FRONTEND:-}" > "$STANDIN/frontend"
[ "$(cat "$STANDIN/fail" 2>/dev/null)" = "apt-get $1" ] && exit 100
exit 0
SH
cat > "$bin/cmake" <<'SH'
#!/bin/sh
echo "cmake $*" >> "$STANDIN/log"
[ "$1" = --build ] && [ "$(cat "$STANDIN/fail" 2>/dev/null)" = "cmake --build" ] && exit 1
exit 0
SH
chmod +x "$bin"/*

# Runs the set-up with the given targets; sets $log, $out (both outputs) and $rc.
run() {
  : > "$work/log"
  STANDIN=$work PATH="$bin:$PATH" QB_BUILD_DIR="$work/build" bash "$scripts/setup.sh" "$@" > "$work/out" 2>&1
  rc=$?
  log=$(cat "$work/log")
  out=$(cat "$work/out")
}
installs() { echo "$log" | grep '^apt-get install' | head -n 1; }
asked() { installs | tr ' ' '\n' | grep -vE '^(apt-get|install|-y|-qq|--no-install-recommends)$' | sort; }
sorted() { printf '%s\n' "$@" | grep -v '^$' | sort; }

# 1. Nothing installed, the tests' set-up: one install of both lists, the build.
: > "$work/installed"
run all tests/all
[ $rc -eq 0 ] || fail "the tests' set-up with nothing installed ended with $rc: $out"
[ "$(echo "$log" | grep -c '^apt-get install')" -eq 1 ] || fail "not one install: $log"
[ "$(asked)" = "$(sorted $program $tests)" ] || fail "the tests' set-up did not ask for both lists: $(installs)"
echo "$log" | grep -q '^sudo .*apt-get install' || fail "the install did not go through sudo: $log"
[ "$(cat "$work/frontend" 2>/dev/null)" = noninteractive ] ||
  fail "apt-get install ran without DEBIAN_FRONTEND=noninteractive through sudo"
echo "$log" | grep -q "^sudo ln -sfn /dev/null /etc/systemd/system/vsftpd.service" ||
  fail "the FTP server's service was not masked before the install: $log"
echo "$log" | grep -q "^cmake --build $work/build .*--target all tests/all" || fail "no build of the targets: $log"

# 2. Nothing installed, the program's set-up: none of the tests' packages, nothing masked.
run
[ $rc -eq 0 ] || fail "the program's set-up with nothing installed ended with $rc: $out"
[ "$(asked)" = "$(sorted $program)" ] || fail "the program's set-up asked for: $(installs)"
echo "$log" | grep -q '/etc/systemd/system' && fail "the program's set-up masked a service: $log"

# 3. A list's last package alone missing, or alone present.
(echo "$program"; echo "$tests") | grep -vx -e "$last_program" -e "$last_tests" > "$work/installed"
run all tests/all
[ $rc -eq 0 ] || fail "with only the lists' last packages missing the set-up ended with $rc: $out"
[ "$(asked)" = "$(sorted "$last_program" "$last_tests")" ] || fail "asked for: $(installs)"
printf '%s\n%s\n' "$last_program" "$last_tests" > "$work/installed"
run all tests/all
[ $rc -eq 0 ] || fail "with only the lists' last packages present the set-up ended with $rc: $out"
[ "$(asked)" = "$(sorted $(echo "$program" | grep -vx "$last_program") $(echo "$tests" | grep -vx "$last_tests"))" ] ||
  fail "asked for: $(installs)"

# 4. Everything installed: no apt-get at all, the build still runs.
(echo "$program"; echo "$tests") > "$work/installed"
run all tests/all
[ $rc -eq 0 ] || fail "with everything installed the set-up ended with $rc: $out"
echo "$log" | grep -q 'apt-get' && fail "apt-get was called with everything installed: $log"
echo "$log" | grep -q '^cmake --build' || fail "no build with everything installed: $log"

# 5. A failing step ends the set-up with one line naming it, and nothing after it runs.
: > "$work/installed"
echo "apt-get install" > "$work/fail"
run all tests/all
[ $rc -ne 0 ] || fail "a failed install ended the set-up with 0"
echo "$out" | tail -n 1 | grep -q "^scripts/setup.sh: apt-get could not install the missing packages (status 100): " ||
  fail "a failed install was not said in one line: $out"
echo "$log" | grep -q '^cmake' && fail "the build ran after a failed install: $log"
(echo "$program"; echo "$tests") > "$work/installed"
echo "cmake --build" > "$work/fail"
run all tests/all
[ $rc -ne 0 ] || fail "a failed build ended the set-up with 0"
echo "$out" | tail -n 1 | grep -q "^scripts/setup.sh: building all tests/all in $work/build failed" ||
  fail "a failed build was not said in one line: $out"

[ $status -eq 0 ] && echo "the set-up installs what is missing in one call and says what failed"
exit $status
