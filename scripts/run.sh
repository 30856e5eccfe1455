#!/usr/bin/env bash
# Builds Velmarix and starts it on the embedded demo database, creating the
# database (run/demo.fdb) when it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMARIX_BUILD_DIR:-$root/build}"
"$root/scripts/deps.sh" run
"$root/scripts/build.sh"
mkdir -p "$root/run"
db="$root/run/demo.fdb"
if [ ! -f "$db" ]; then
  "$build/src/app/admin/velmarix-admin" create-db --demo "$db"
else
  # A database made by an earlier build is brought up to this one's version
  # (a backup of it first, beside it); an up-to-date one is left alone.
  "$build/src/app/admin/velmarix-admin" upgrade "$db" --backup "$root/run/demo-$(date +%Y%m%d-%H%M%S).fbk"
fi
ini="$build/src/app/client.ini"
if [ ! -f "$ini" ]; then
  printf '[DataBase]\nDataBaseName=%s\nuser_name=SYSDBA\n' "$db" > "$ini"
fi
exec "$build/src/app/velmarix" "$@"
