#!/usr/bin/env bash
# Configures and builds one build folder: build.sh DIR [cmake options...]
# The options are applied again to a folder configured before.
set -euo pipefail
dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$top/$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$top/$dir" -G Ninja "$@"
elif [ $# -gt 0 ]; then
  cmake -S "$top" -B "$top/$dir" "$@" >/dev/null
fi
cmake --build "$top/$dir" --parallel "$(nproc)"
