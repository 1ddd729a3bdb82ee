#!/usr/bin/env bash
# Builds orvane with warnings as errors and runs every test.
#   scripts/test.sh            the ci preset
#   scripts/test.sh sanitize   again under AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
