#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The set-up in the README's order, with the real CMake: the program's set-up (scripts/run.sh's)
# configures before the tests' packages are there, then the tests' set-up (scripts/test.sh's) runs
# after they came. Every test program of the sources is then registered, as many tests as in the
# build this test runs from. Nothing is installed or built: apt-get, sudo and dpkg-query are
# stand-ins, and "cmake --build" is only written down. The library the tests alone need
# (gio-unix-2.0, from libglib2.0-dev) is hidden from pkg-config during the first set-up.
# Usage: set-up-registers.sh <source folder> <build folder of this run>
set -u
src=$1
reference=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

bin=$work/bin
mkdir -p "$bin" "$work/pc"
real_cmake=$(command -v cmake)
cat > "$bin/dpkg-query" <<'SH'
#!/bin/sh
printf 'install ok installed'
SH
cat > "$bin/cmake" <<SH
#!/bin/sh
echo "cmake \$*" >> "$work/log"
[ "\$1" = --build ] && exit 0
exec "$real_cmake" "\$@"
SH
chmod +x "$bin"/*

# The pkg-config files of this machine but gio-unix-2.0's.
for d in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  [ -d "$d" ] || continue
  for pc in "$d"/*.pc; do
    [ -e "$pc" ] && [ "$(basename "$pc")" != gio-unix-2.0.pc ] && [ ! -e "$work/pc/$(basename "$pc")" ] &&
      ln -s "$pc" "$work/pc/"
  done
done

registered() { (cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p'); }
setup() {
  PATH="$bin:$PATH" QB_BUILD_DIR="$work/build" bash "$src/scripts/setup.sh" "$@" > "$work/out" 2>&1 ||
    fail "the set-up $* ended with $?: $(tail -n 5 "$work/out")"
}

: > "$work/log"
PKG_CONFIG_LIBDIR=$work/pc setup
before=$(registered)
: > "$work/log"
setup all tests/all
grep -q "^cmake -S $src -B $work/build" "$work/log" || fail "the tests' set-up did not configure again: $(cat "$work/log")"
after=$(registered)
expected=$(cd "$reference" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$after" = "$expected" ] ||
  fail "after the program's set-up and then the tests' $after tests are registered, $expected in this build (before the tests' set-up: $before)"
names=$(cd "$work/build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')
# A test program's source runs QtTest (the others are helpers the tests start or load).
for t in $(grep -lE 'QTEST_[A-Z_]*MAIN|QTest::qExec|execOnX11' $(find "$src/tests" -name 'tst_*.cpp' -o -name 'tstx_*.cpp')); do
  t=$(basename "$t" .cpp)
  echo "$names" | grep -q "^${t}\(_.*\)\?$" || fail "$t is not registered"
done

[ $status -eq 0 ] && echo "the tests' set-up after the program's registers all $after tests (the program's alone: $before)"
exit $status
