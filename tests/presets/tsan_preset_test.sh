#!/bin/sh
# The tsan preset from a checkout whose path holds a space, a single quote
# and a non-ASCII letter: its presets file and suppressions file are copied
# there beside a one-program project, which is configured, built and tested
# with the presets' own commands. ThreadSanitizer splits its options at
# blanks, so the suppressions path must reach it quoted.
#
# usage: tsan_preset_test.sh SOURCE_DIR C_COMPILER
set -eu
source=$1
cc=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvane-presets-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM HUP
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

checkout="$tmp/a checkout's fold\0303\0251r"
checkout=$(printf '%b' "$checkout")
mkdir -p "$checkout/tests"
cp "$source/CMakePresets.json" "$checkout/"
cp "$source/tests/tsan.supp" "$checkout/tests/"
cp "$source/tests/presets/probe/CMakeLists.txt" "$source/tests/presets/probe/probe.c" "$checkout/"
cd "$checkout"

cmake --preset tsan -DCMAKE_C_COMPILER="$cc" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configuring"; }
cmake --build --preset tsan >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "building"; }
# The whole output: a runtime that refuses its options says why there.
ctest --preset tsan -V >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "ctest --preset tsan"; }
grep -q "TSAN_OPTIONS=.*suppressions=.*$checkout/tests/tsan.supp" "$tmp/log" ||
  { cat "$tmp/log"; fail "the test ran without the preset's suppressions"; }
echo ok
