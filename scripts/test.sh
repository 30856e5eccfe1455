#!/usr/bin/env bash
# Checks the format of the sources, builds Velmarix and runs every test; then
# builds the same sources with AddressSanitizer and UndefinedBehaviorSanitizer
# into a second folder beside the first (build-asan) and runs every test again
# there, where a memory error, a leak or undefined behaviour fails the test.
# Starts a local Firebird server on 127.0.0.1 for the tests that need one.
#
# VELMARIX_NO_SANITIZE=1 skips the sanitizer pass on a local machine; under
# CI (CI=true) it always runs. Arguments go to both ctest runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMARIX_BUILD_DIR:-$root/build}"
asan_build="$build-asan"

# ccache, when installed, keeps reruns fast; a clean machine builds without it.
# A launcher named in the environment wins. The precompiled headers need the
# sloppiness below, or ccache passes every compile through uncached.
launcher="${CMAKE_CXX_COMPILER_LAUNCHER-$(command -v ccache || true)}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

"$root/scripts/deps.sh" test
"$root/scripts/format.sh" --check

stamp() { date +%s; }
took() { echo "== $1: $(($(stamp) - $2)) s"; }

t=$(stamp)
VELMARIX_BUILD_DIR="$build" "$root/scripts/build.sh" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"
took "build ($build)" "$t"

. "$root/scripts/fbserver.sh"
export QT_QPA_PLATFORM=offscreen
t=$(stamp)
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
took "tests ($build)" "$t"

if [ "${CI:-}" != true ] && [ "${VELMARIX_NO_SANITIZE:-}" = 1 ]; then
  echo "== sanitizer pass skipped (VELMARIX_NO_SANITIZE=1)"
  exit 0
fi

# -O1 keeps the instrumented build and its tests quick while the reports still
# name the right lines. The options the sanitizers run with are set on each
# test by CMake (VELMARIX_SANITIZE), so ctest in build-asan alone reproduces
# a failure.
t=$(stamp)
VELMARIX_BUILD_DIR="$asan_build" "$root/scripts/build.sh" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
  -DVELMARIX_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG"
took "sanitizer build ($asan_build)" "$t"

t=$(stamp)
ctest --test-dir "$asan_build" --output-on-failure -j"$(nproc)" "$@"
took "sanitizer tests ($asan_build)" "$t"
