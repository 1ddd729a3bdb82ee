#!/usr/bin/env bash
# Builds orvane and runs the example host against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
host=build/default/bin/orvane-host
echo "== is com.example.Host frontmost?"
ORVANE_FRONTMOST=com.example.Host "$host" frontmost com.example.Host
echo "== relaunch by opening a path (the process ends with status 0)"
"$host" relaunch /tmp
echo "exit status: $?"
