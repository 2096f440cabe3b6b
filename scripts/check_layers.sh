#!/usr/bin/env bash
# Fails, naming the file and line, when a source file includes a folder of a layer above
# its own, or a library that belongs to another folder. The layers, lowest first:
#   common <- image <- coding <- cpc <- run <- video, model <- cli, app <- main.cpp
# Each folder may include its own headers and those of the folders below it (coding/
# needs only common/: image/ and coding/ stand side by side). The toolkit-free core
# (common to run) includes no outside library: FFmpeg is video's, the Z80 core model's,
# CLI11 cli's, Qt app's. No file anywhere includes through "../".
#   check_layers.sh [SRC]   SRC: the source tree (src/ of the project unless told)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$top/src}

declare -A may=(
  [common]="common"
  [image]="common image"
  [coding]="common coding"
  [cpc]="common image coding cpc"
  [run]="common image coding cpc run"
  [video]="common image cpc coding run video"
  [model]="common image cpc coding run model"
  [cli]="common image cpc coding run video model cli"
  [app]="common image cpc coding run video model app"
)
# Outside libraries by the start of their include paths, and the one folder that uses each.
declare -A library=([libav]=video [libsw]=video [z80ex]=model [CLI]=cli [Q]=app)

faults=0
fault() {
  echo "$1: $2" >&2
  faults=$((faults + 1))
}

check_file() {  # file, its folder (empty: any project folder may be included)
  local file=$1 folder=$2 where name first lib shown
  shown=${file#"$src"/}
  shown=${shown#"$top"/}
  while IFS= read -r where; do
    local line=${where%%:*} text=${where#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      name=${BASH_REMATCH[1]}
      if [[ $name == ../* || $name == */../* ]]; then
        fault "$shown:$line" "includes \"$name\" through \"..\"; include it from its folder"
        continue
      fi
      [[ -n $folder && $name == */* ]] || continue
      first=${name%%/*}
      [[ -v may[$first] ]] || continue
      [[ " ${may[$folder]} " == *" $first "* ]] ||
        fault "$shown:$line" "$folder/ includes \"$name\": $first/ is not below $folder/"
    elif [[ -n $folder && $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
      name=${BASH_REMATCH[1]}
      for lib in "${!library[@]}"; do
        if [[ $name == "$lib"* && ${library[$lib]} != "$folder" ]]; then
          # <Q...> is Qt only when a capital letter follows (QWidget, QtCore/...).
          [[ $lib == Q && ! $name =~ ^Q[A-Za-z] ]] && continue
          fault "$shown:$line" "$folder/ includes <$name>, which only ${library[$lib]}/ may use"
        fi
      done
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
}

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  if [[ $rel != */* ]]; then
    check_file "$file" ""  # src/main.cpp: the program, above every layer
  elif [[ -v may[$folder] ]]; then
    check_file "$file" "$folder"
  else
    fault "$rel" "$folder/ is no layer this check knows: add it to scripts/check_layers.sh"
  fi
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print0 | sort -z)

# The tests, benchmarks, tools and fuzz targets include the sources and tests/support/ by
# their folders, never by a path out of their own.
if [ $# -eq 0 ]; then
  while IFS= read -r -d '' file; do
    check_file "$file" ""
  done < <(find "$top/tests" "$top/bench" "$top/tools" "$top/fuzz" -type f \
             \( -name '*.cpp' -o -name '*.h' \) -not -path '*/corpus/*' -print0 | sort -z)
fi

if [ "$faults" -gt 0 ]; then
  echo "check_layers: $faults include(s) break the layers" >&2
  exit 1
fi
echo "check_layers: every include keeps to the layers"
