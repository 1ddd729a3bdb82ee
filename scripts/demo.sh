#!/usr/bin/env bash
# Builds orvane and runs the main job: a relocation in a throwaway sandbox,
# end to end. Flags go to examples/relocation-demo.sh (--help lists them).
# ORVANE_DEMO_NO_BUILD=1 skips the build, for a test that has built already.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORVANE_DEMO_NO_BUILD:-0}" != 1 ]; then
  scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default
fi
exec examples/relocation-demo.sh "$@"
