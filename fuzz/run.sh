#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs them, one after the other:
# the unpacker and every reader of a file a user can hand in (bank files, disc image,
# AMSDOS header, program image, snapshot, run summary, the lock file a killed run
# leaves, the sound stream).
#   fuzz/run.sh short            about a minute of fuzzing (what ./test.sh runs)
#   fuzz/run.sh long [seconds]   longer: that many seconds per target, 600 unless told
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
mode=${1:-short}
# Short: the unpacker 15 s, each reader 7 s (71 s in all).
case "$mode" in
  short) seconds=15; readerSeconds=7 ;;
  long) seconds=${2:-600}; readerSeconds=$seconds ;;
  *) echo "usage: $0 short | long [seconds]" >&2; exit 2 ;;
esac

out="$here/corpus"          # ignored by git
# The targets are built by CMake in their own folder (fuzz/CMakeLists.txt), with clang.
build="$top/build-fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRAMELINE_FUZZ=ON -DTRAMELINE_TESTS=OFF -DTRAMELINE_WITH_GUI=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)" >/dev/null
bin="$build/fuzz"
for target in bank_file disc_image amsdos_header program_image snapshot run_summary lock_file \
    sound_stream; do
  mkdir -p "$out/seeds/$target" "$out/$target"
done
"$bin/make_seeds" "$out/seeds"
printf 'trameline run summary 1\nsource_frame_rate 25.000\nrecord_rate source\nkeep_time no\nrecords 150\npictures 150\nsource_seconds 6.000\nsource /tmp/clip.avi\n' \
  > "$out/seeds/run_summary/by_frame.inf"
printf 'trameline run summary 1\nsource_frame_rate 29.970\nrecord_rate 12.500\nkeep_time yes\nrecords 75\npictures 60\nsource_seconds 6.000\npredicted_seconds 6.100\n' \
  > "$out/seeds/run_summary/by_time.inf"
# A lock file as a run killed in its commit leaves it for DEST "film" (docs/formats.md).
printf 'pid 7\ncommit\x00R\x00.trameline-aad01978f02a77bb-0badc0de\x00film.BK0\x00I\x001234\x00D\x00film.INF\x00end\x00' \
  > "$out/seeds/lock_file/journal"
printf 'pid 42\n' > "$out/seeds/lock_file/holder"
# Coded sound frames: every register set, then a volume alone, then tone A alone.
printf '\xff\x10\x01\x20\x02\x30\x03\x05\x38\x0f\x0f\x0f\x20\x0a\x01\x40\x02' \
  > "$out/seeds/sound_stream/frames"

# Seed corpus: packed records written here by hand, then whatever earlier runs found.
seeds="$out/unpack_seeds"
mkdir -p "$seeds"
seed() { printf "$2" > "$seeds/$1"; }
seed i_record '\x07\xff\x02\x49\x00'
seed abc '\x07\xff\x08\x61\x62\x63\x00'
seed abab '\x07\xff\x0c\x61\x62\x02\x00'
seed aaa '\x00\x10\x06\x61\x40\x00'
seed long_copy '\x01\x10\x06\x61\x10\x00\xff\x00'
seed two_groups '\x00\x40\x00\x61\x62\x63\x64\x65\x66\x67\x68\x03\x08\x00'
seed lazy '\x00\x20\xc0\x62\x62\x61\x61\x61\x62\x22\x05\x00'
seed far_token '\x10\x00\x0c\x61\x62\x90\x01\x00'
seed zero_screen '\x08\x01\xf8\x4f\x00\x00\x02\x04\x08\x0f\x0f\x0f\x1f\xff\x0f\x3f\x0f\x7f\x01\x01\x01\x01\x01\x01\x03\x01\x00'

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fuzz() {  # target, seconds, longest input, then the corpus folders
  local target=$1 time=$2 length=$3; shift 3
  echo "== fuzz $target ($time s)"
  "$bin/${target}_fuzz" "$@" -max_total_time="$time" -max_len="$length" \
    -print_final_stats=1 -artifact_prefix="$out/$target-" 2>&1 | tail -n 12
}

mkdir -p "$out/unpack"
fuzz unpack "$seconds" 20000 "$out/unpack" "$seeds"
fuzz bank_file "$readerSeconds" 42200 "$out/bank_file" "$out/seeds/bank_file"
fuzz disc_image "$readerSeconds" 200000 "$out/disc_image" "$out/seeds/disc_image"
fuzz amsdos_header "$readerSeconds" 300 "$out/amsdos_header" "$out/seeds/amsdos_header"
fuzz program_image "$readerSeconds" 3000 "$out/program_image" "$out/seeds/program_image"
fuzz snapshot "$readerSeconds" 140000 "$out/snapshot" "$out/seeds/snapshot"
fuzz run_summary "$readerSeconds" 4096 "$out/run_summary" "$out/seeds/run_summary"
fuzz lock_file "$readerSeconds" 4096 "$out/lock_file" "$out/seeds/lock_file"
fuzz sound_stream "$readerSeconds" 400 "$out/sound_stream" "$out/seeds/sound_stream"
