#!/usr/bin/env bash
# Takes docs/window.png: the window just after converting the demo clip (the same
# 4-second test pattern as scripts/demo.sh), on a virtual X display (Xvfb).
#   scripts/screenshot.sh [OUT.png]      (BUILD_DIR=build-x to use another build folder)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/docs/window.png}")
build="$top/${BUILD_DIR:-build}"
"$top/scripts/install-deps.sh" test
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAMELINE_TESTS=ON >/dev/null
else
  cmake -S "$top" -B "$build" -DTRAMELINE_TESTS=ON >/dev/null
fi
cmake --build "$build" --target app_window_screenshot >/dev/null
tool="$build/tests/app/app_window_screenshot"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/films" "$(dirname "$out")"
echo "Making the demo clip"
ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 \
  -c:v mjpeg -q:v 3 "$work/films/demo.avi"

echo "Converting it in the window and taking the picture: $out"
# Short relative names, so that the picture shows no temporary folder.
(cd "$work" && xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  env QT_QPA_PLATFORM=xcb "$tool" films/demo.avi films/demo "$work/window.png")
cp "$work/window.png" "$out"
echo "Done: $out ($(stat -c %s "$out") bytes)"
