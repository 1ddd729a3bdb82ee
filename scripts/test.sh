#!/usr/bin/env bash
# Builds orvane with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The test presets of CMakePresets.json, each with its configure preset's
# display name.
presets() {
  awk '
    /"configurePresets"/ { part = "configure" }
    /"buildPresets"/ { part = "build" }
    /"testPresets"/ { part = "test" }
    part == "configure" && /"name":/ { split($0, f, "\""); name = f[4] }
    part == "configure" && /"displayName":/ { split($0, f, "\""); shown[name] = f[4] }
    part == "test" && /"name":/ { split($0, f, "\""); printf "  %-10s %s\n", f[4], shown[f[4]] }
  ' CMakePresets.json
}

usage() {
  echo "usage: scripts/test.sh [PRESET]"
  echo "Builds with the CMake preset PRESET (default ci) and runs its tests:"
  presets
}

preset=${1:-ci}
case $preset in
  -h | --help)
    usage
    exit 0
    ;;
esac
if ! presets | grep -q "^  $preset "; then
  echo "scripts/test.sh: no test preset named '$preset'" >&2
  usage >&2
  exit 2
fi

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
