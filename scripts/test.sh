#!/usr/bin/env bash
# Checks the format of the sources, builds Velmarix and runs every test.
# Starts a local Firebird server on 127.0.0.1 for the tests that need one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMARIX_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" test
"$root/scripts/format.sh" --check
"$root/scripts/build.sh"
. "$root/scripts/fbserver.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
