#!/usr/bin/env bash
# Speed of a whole headless conversion against the floor of decoding and scaling the
# same clip with the ffmpeg tool:
#   conversion: trameline convert CLIP DEST --mode 0 --dither none --no-auto-stop
#   floor:      ffmpeg -i CLIP -vf scale=640:200 -pix_fmt bgra -f null -
# for a 320x240 MPEG-4 clip and a 640x480 MJPEG clip of 520 frames at 25 fps. Prints
# the best of five wall times of each, their ratio (target <= 1.3) and the peak
# memory of the conversion (target < 80 MB).
#   bench/conversion_speed.sh [TRAMELINE_BINARY]   (default build/src/trameline)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/src/trameline}
[ -x "$bin" ] || { echo "no trameline binary at $bin (build first or pass its path)" >&2; exit 1; }
frames=520
runs=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

have_time=0
[ -x /usr/bin/time ] && have_time=1
[ $have_time = 1 ] || echo "/usr/bin/time is missing: wall times from bash, no peak memory" >&2

# Runs "$@" once; sets wall (seconds) and peak (kB, or "?").
measure() {
  local start end
  start=$(date +%s.%N)
  if [ $have_time = 1 ]; then
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt"
  else
    "$@" >/dev/null 2>"$work/stderr.txt"
  fi
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}')
  peak="?"
  if [ $have_time = 1 ]; then
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  fi
}

# Best wall time of $runs runs and the largest peak; sets best and maxpeak.
best_of() {
  best=""
  maxpeak=0
  for ((r = 0; r < runs; r++)); do
    measure "$@"
    if [ -z "$best" ] || awk -v w="$wall" -v b="$best" 'BEGIN {exit !(w < b)}'; then best=$wall; fi
    if [ "$peak" != "?" ] && [ "$peak" -gt "$maxpeak" ]; then maxpeak=$peak; fi
  done
}

make_clip() {  # name size codec options
  ffmpeg -y -nostdin -loglevel error -f lavfi -i "testsrc2=size=$2:rate=25" \
    -frames:v $frames $3 "$work/$1"
}

make_clip mpeg4.avi 320x240 "-c:v mpeg4 -q:v 3"
make_clip mjpeg.avi 640x480 "-c:v mjpeg -q:v 3"

printf "%-22s %10s %10s %7s %12s\n" clip "floor s" "convert s" ratio "peak MB"
for clip in mpeg4.avi mjpeg.avi; do
  best_of ffmpeg -nostdin -loglevel error -i "$work/$clip" -vf scale=640:200 -pix_fmt bgra -f null -
  floor=$best
  best_of "$bin" convert "$work/$clip" "$work/out" --mode 0 --dither none --no-auto-stop
  convert=$best
  grep -q "Nombre d'images converties : $frames" <("$bin" convert "$work/$clip" "$work/out" \
    --mode 0 --dither none --no-auto-stop) || echo "warning: $clip did not convert $frames frames" >&2
  ratio=$(awk -v c="$convert" -v f="$floor" 'BEGIN {printf "%.2f", c / f}')
  mb="?"
  [ $have_time = 1 ] && mb=$(awk -v k="$maxpeak" 'BEGIN {printf "%.1f", k / 1024}')
  printf "%-22s %10.3f %10.3f %7s %12s\n" "$clip ($frames frames)" "$floor" "$convert" "$ratio" "$mb"
done
