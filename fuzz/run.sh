#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs them.
#   fuzz/run.sh short            about 30 seconds in all (what CI runs)
#   fuzz/run.sh long [seconds]   longer, 600 seconds unless told
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
mode=${1:-short}
case "$mode" in
  short) seconds=28 ;;
  long) seconds=${2:-600} ;;
  *) echo "usage: $0 short | long [seconds]" >&2; exit 2 ;;
esac

out="$here/corpus"          # ignored by git
bin="$out/bin"
mkdir -p "$bin"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$top/src")

build() {  # target name, then the sources it needs
  local name=$1; shift
  clang++ "${flags[@]}" "$here/$name.cpp" "$@" -o "$bin/$name"
}
build unpack_fuzz "$top/src/coding/lz_unpacker.cpp" "$top/src/coding/lz_packer.cpp"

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

work="$out/unpack"
mkdir -p "$work"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$bin/unpack_fuzz" "$work" "$seeds" -max_total_time="$seconds" -max_len=20000 \
  -print_final_stats=1 -artifact_prefix="$out/" 2>&1 | tail -n 40
