#!/usr/bin/env bash
# Builds Velmarix and runs the benchmarks. The databases they need are made
# once under build/bench-data (the large one takes a while the first time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMARIX_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" run
"$root/scripts/build.sh"
"$build/bench/velmarix_bench" --data "$build/bench-data" "$@"
# The table window's grid (offscreen): reading, memory, painting, sorting,
# searching and exporting the same large table.
exec "$build/bench/velmarix_gridbench" --data "$build/bench-data" "$@"
