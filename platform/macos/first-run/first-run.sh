#!/bin/sh
# The first run on a Mac: builds the small host program beside the dylib and
# runs it with every bind resolved at load, so that one run confirms every
# import the Linux build could only list.
#   platform/macos/first-run/first-run.sh [path/to/liborvane.dylib] [--finder] [--notify]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dylib=$here/../../../build/macos/lib/liborvane.dylib
# The path is optional: a first argument that is a flag is the host's.
case ${1-} in
  --*) ;;
  *)
    if [ -n "${1:-}" ]; then dylib=$1; fi
    if [ $# -gt 0 ]; then shift; fi
    ;;
esac
if [ "$(uname)" != Darwin ]; then
  echo "first-run.sh runs on macOS; on Linux the dylib is checked by: ctest --preset macos" >&2
  exit 2
fi
if [ ! -f "$dylib" ]; then
  echo "no dylib at $dylib: build it first (cmake --preset macos && cmake --build --preset macos, or on a Mac the same" >&2
  echo "CMake project without the toolchain file)" >&2
  exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-first-run.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp "$dylib" "$work/liborvane.dylib"
# Unsigned code loaded from a temporary folder: an ad-hoc signature keeps
# arm64 (which requires one) and the library validation of hardened hosts
# out of the way.
codesign --force --sign - "$work/liborvane.dylib" >/dev/null 2>&1 || true
clang -mmacosx-version-min=10.14 -framework Foundation "$here/first_run.m" -o "$work/first-run"
cd "$work"
echo "system: $(sw_vers -productName) $(sw_vers -productVersion) on $(uname -m)"
lipo -info liborvane.dylib
DYLD_BIND_AT_LAUNCH=1 DYLD_PRINT_WARNINGS=1 ./first-run ./liborvane.dylib "$@"
