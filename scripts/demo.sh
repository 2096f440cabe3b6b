#!/usr/bin/env bash
# A short demonstration without a CPC and without a window: makes a few seconds of a
# moving test pattern with the ffmpeg tool, converts it into out/demo.*, and writes
# the replay of the banks as pictures (one PNG per image and an animated GIF).
#   scripts/demo.sh TRAMELINE_BINARY [convert options, e.g. --mode 1 --dither 2]
set -euo pipefail
bin=${1:?usage: scripts/demo.sh TRAMELINE_BINARY [convert options]}
shift
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/out"
mkdir -p "$out"

# The replay draws the cells in the conversion's mode and pens.
replay_options=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --mode|--pens) replay_options+=("${args[i]}" "${args[i+1]:-}"); i=$((i + 1)) ;;
    --mode=*|--pens=*) replay_options+=("${args[i]}") ;;
  esac
done

clip="$out/demo-source.avi"
echo "Making a 4-second test clip: $clip"
ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 \
  -c:v mjpeg -q:v 3 "$clip"

echo "Converting it into $out/demo.* (log in $out/demo.log)"
"$bin" convert "$clip" "$out/demo" "$@" >"$out/demo.log"
grep -E "^(Nombre d'images|Taille moyenne)" "$out/demo.log" || true

rm -rf "$out/demo-replay"
echo "Writing the replay pictures"
"$bin" replay "$out/demo" --png "$out/demo-replay" --gif "$out/demo.gif" "${replay_options[@]}"

echo
echo "Files:"
echo "  CPC program:     $out/demo.BIN"
echo "  banks:           $(cd "$out" && ls demo.BK* | tr '\n' ' ')"
# convert writes the disc image (and the snapshot) itself, unless told not to.
[ -f "$out/demo.DSK" ] && echo "  CPC disc image:  $out/demo.DSK"
[ -f "$out/demo.SNA" ] && echo "  CPC snapshot:    $out/demo.SNA (drop it on an emulator: it plays)"
echo "  log:             $out/demo.log"
echo "  replay pictures: $out/demo-replay/image*.png (640x400, as the preview shows them)"
echo "  replay GIF:      $out/demo.gif (25 images a second)"
