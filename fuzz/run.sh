#!/usr/bin/env bash
# Runs every fuzz target for a while on its seed corpus.
#   fuzz/run.sh BUILD_DIR SECONDS [JOBS]
# New inputs go to a scratch corpus, never into the committed seeds; a crash
# leaves its input in BUILD_DIR/fuzz/artifacts and fails the run.
set -euo pipefail
build=${1:?build folder}
seconds=${2:?seconds per target}
jobs=${3:-1}
# BUILD_DIR is the caller's, named from where they stand: resolve it before
# moving to the source folder, so nothing is made inside the sources.
build=$(cd "$build" && pwd)
cd "$(dirname "$0")/.."
scratch=""
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Every check halts; a known fault may be suppressed in fuzz/ubsan.supp. The
# runtime splits its options at blanks and colons: the path goes quoted.
export UBSAN_OPTIONS="suppressions=\"$PWD/fuzz/ubsan.supp\":print_stacktrace=1:halt_on_error=1"
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
status=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target="$build/fuzz/${name}_fuzz"
  scratch=$(mktemp -d)
  log="$build/fuzz/$name.log"
  args=(-max_total_time="$seconds" -close_fd_mask=2 -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
        -artifact_prefix="$artifacts/$name-")
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  if "$target" "${args[@]}" "$scratch" "$seeds" >"$log" 2>&1; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs, no fault"
  else
    echo "$name: FAULT (see $log)"
    tail -40 "$log"
    status=1
  fi
  rm -rf "$scratch"
  scratch=""
done
exit $status
