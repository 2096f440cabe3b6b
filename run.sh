#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window.
#   ./run.sh                 the window
#   ./run.sh convert ...     a headless conversion (./run.sh convert --help)
#   ./run.sh demo            converts a generated sample clip into out/demo.*
#   ./run.sh <command> ...   any other command of the program (./run.sh --help)
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
log=$(mktemp)
# Its own build folder, without the tests: ./test.sh builds them in build/ and build-asan/.
if ! "$top/scripts/build.sh" build-run -DCMAKE_BUILD_TYPE=Release -DTRAMELINE_TESTS=OFF >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "run.sh: the build failed (output above)" >&2
  exit 1
fi
rm -f "$log"
bin="$top/build-run/src/trameline"

if [ $# -gt 0 ] && [ "$1" = demo ]; then
  shift
  exec "$top/scripts/demo.sh" "$bin" "$@"
fi
if [ $# -eq 0 ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: the window cannot open here." >&2
    echo "Run a conversion without a window with: ./run.sh convert SOURCE DEST  (see ./run.sh convert --help)" >&2
    exit 1
  fi
fi
exec "$bin" "$@"
