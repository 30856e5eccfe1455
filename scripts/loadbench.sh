#!/usr/bin/env bash
# Builds Velmarix and runs the load test: 2, 8 and 32 desks, each its own
# process and session, against the Firebird server on 127.0.0.1, then checks
# the database. The server database (the demo company with 1,000,000
# clients) is made once under the server's directory and reused; --rows N
# uses a smaller one, --seconds S sets the length of each round, --desks
# 2,8,32 the rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMARIX_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" run
. "$root/scripts/fbserver.sh"
if [ -n "${VELMARIX_FB_SERVER_UNAVAILABLE:-}" ]; then
  echo "The Firebird server is not available: $VELMARIX_FB_SERVER_UNAVAILABLE" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmarix_loadbench -j"$(nproc)"
exec "$build/bench/velmarix_loadbench" "$@"
