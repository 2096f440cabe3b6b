#!/usr/bin/env bash
# Speed of a whole headless conversion against the floor of decoding and scaling the
# same clip with the ffmpeg tool:
#   conversion: trameline convert CLIP DEST --mode 0 --dither none --no-auto-stop
#   floor:      ffmpeg -i CLIP -vf scale=640:200 -pix_fmt bgra -f null -
# for a 320x240 MPEG-4 clip and a 640x480 MJPEG clip of 520 frames at 25 fps. The two
# commands run in turn, RUNS times each (default 7), so that a change in the load of a
# shared machine falls on both; prints the best and the median wall time of each, their
# ratios (target <= 1.3) and the peak memory of the conversion (target < 80 MB).
#   bench/conversion_speed.sh [TRAMELINE_BINARY]   (default build/src/trameline)
#   RUNS=11 bench/conversion_speed.sh build-gui/src/trameline
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build/src/trameline}
[ -x "$bin" ] || { echo "no trameline binary at $bin (build first or pass its path)" >&2; exit 1; }
frames=520
runs=${RUNS:-7}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number" >&2; exit 1; }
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

# Best and median of the numbers on standard input, one a line.
best_and_median() {
  sort -g | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                  printf "%.4f %.4f\n", v[1], m}'
}

make_clip() {  # name size codec options
  ffmpeg -y -nostdin -loglevel error -f lavfi -i "testsrc2=size=$2:rate=25" \
    -frames:v $frames $3 "$work/$1"
}

make_clip mpeg4.avi 320x240 "-c:v mpeg4 -q:v 3"
make_clip mjpeg.avi 640x480 "-c:v mjpeg -q:v 3"

echo "best and median of $runs runs each, taken in turn"
printf "%-22s %15s %15s %13s %9s\n" "" "floor s" "convert s" ratio ""
printf "%-22s %7s %7s %7s %7s %6s %6s %9s\n" clip best median best median best median "peak MB"
for clip in mpeg4.avi mjpeg.avi; do
  grep -q "Nombre d'images converties : $frames" <("$bin" convert "$work/$clip" "$work/out" \
    --mode 0 --dither none --no-auto-stop) || echo "warning: $clip did not convert $frames frames" >&2
  : >"$work/floor.txt"
  : >"$work/convert.txt"
  maxpeak=0
  for ((r = 0; r < runs; r++)); do
    measure ffmpeg -nostdin -loglevel error -i "$work/$clip" -vf scale=640:200 -pix_fmt bgra \
      -f null -
    echo "$wall" >>"$work/floor.txt"
    measure "$bin" convert "$work/$clip" "$work/out" --mode 0 --dither none --no-auto-stop
    echo "$wall" >>"$work/convert.txt"
    if [ "$peak" != "?" ] && [ "$peak" -gt "$maxpeak" ]; then maxpeak=$peak; fi
  done
  read -r floorBest floorMedian < <(best_and_median <"$work/floor.txt")
  read -r convertBest convertMedian < <(best_and_median <"$work/convert.txt")
  ratios=$(awk -v cb="$convertBest" -v fb="$floorBest" -v cm="$convertMedian" \
    -v fm="$floorMedian" 'BEGIN {printf "%.2f %.2f", cb / fb, cm / fm}')
  mb="?"
  [ $have_time = 1 ] && mb=$(awk -v k="$maxpeak" 'BEGIN {printf "%.1f", k / 1024}')
  printf "%-22s %7.3f %7.3f %7.3f %7.3f %6s %6s %9s\n" "$clip ($frames frames)" \
    "$floorBest" "$floorMedian" "$convertBest" "$convertMedian" $ratios "$mb"
done
