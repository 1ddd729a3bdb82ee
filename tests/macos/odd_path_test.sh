#!/bin/sh
# The macOS build and its checks from a checkout whose path holds a space, a
# single quote and a non-ASCII letter: the sources are copied there (without
# their build folders) and built and checked with the macos presets; the
# dylib must land in that checkout's build folder and nowhere else.
#
# usage: odd_path_test.sh SOURCE_DIR
set -eu
source=$1

tmp=$(mktemp -d "${TMPDIR:-/tmp}/orvane-macos-odd-path.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM HUP
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

checkout=$(printf '%b' "$tmp/a checkout's fold\0303\0251r")
mkdir -p "$checkout"
(cd "$source" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$checkout"
cd "$checkout"

cmake --preset macos >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configuring"; }
cmake --build --preset macos -j 4 >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "building"; }
[ -f build/macos/lib/liborvane.dylib ] || fail "no build/macos/lib/liborvane.dylib"
strays=$(find "$tmp" -name liborvane.dylib ! -path "$checkout/build/macos/*")
[ -z "$strays" ] || fail "the dylib was written elsewhere: $strays"
# Every check of the preset but this one.
ctest --preset macos -E '^macos\.builds_from_an_odd_path$' >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "ctest --preset macos"; }
tail -3 "$tmp/log"
echo ok
