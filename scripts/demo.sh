#!/usr/bin/env bash
# Builds what the demo runs (the example host and the libraries, preset
# "demo") and runs the main job: a relocation in a throwaway sandbox, end to
# end. Flags go to examples/relocation-demo.sh; --help lists them without
# building anything. ORVANE_DEMO_NO_BUILD=1 skips the build, for a test that
# has built already (then pass --build-dir).
set -euo pipefail
cd "$(dirname "$0")/.."
export ORVANE_DEMO_NAME=scripts/demo.sh
if [ "${ORVANE_DEMO_NO_BUILD:-0}" != 1 ]; then
  export ORVANE_DEMO_BUILD=1
fi
exec examples/relocation-demo.sh "$@"
