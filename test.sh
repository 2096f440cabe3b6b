#!/usr/bin/env bash
# Installs what is missing, checks the layers and the format, builds with warnings as
# errors and runs every test: once in a plain build and once with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh" test
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

# The layer check (scripts/check_layers.sh) is among the tests, run once in the plain build.
echo "== format"
"$top/scripts/check_format.sh"

echo "== build and test"
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -DTRAMELINE_TESTS=ON -DTRAMELINE_WERROR=ON
ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

echo "== build and test with sanitizers"
"$top/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DTRAMELINE_SANITIZE=ON -DTRAMELINE_TESTS=ON -DTRAMELINE_WERROR=ON
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" -E '^layers'

if [ -x "$top/fuzz/run.sh" ]; then
  echo "== fuzz (short)"
  "$top/fuzz/run.sh" short
fi
echo "All tests passed."
