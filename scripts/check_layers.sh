#!/usr/bin/env bash
# Fails, naming the file and line, for the includes that break the layers and that the
# compiler cannot see. The layers, lowest first:
#   common <- image <- coding <- cpc <- run <- video, model <- cli, app <- main.cpp
# The build gives each folder's library only its own folder and those below it on the
# include path (src/CMakeLists.txt), so an include of a higher layer fails to build.
# What this check adds:
#   - an outside library on the system's include paths (FFmpeg, the Z80 core, CLI11)
#     used from a folder other than its own: FFmpeg is video's, the Z80 core model's,
#     CLI11 cli's, Qt app's; the toolkit-free core (common to run) includes none;
#   - the order of image/'s sub-folders, one library for the compiler:
#       image/ (pens, pictures, colour error) <- conversion <- inks, glyphs
#   - a folder of src/ that is no layer (a new folder needs its place here and in the build);
#   - an include through "../", anywhere (the tests, benchmarks, tools and fuzz targets too).
#   check_layers.sh [SRC]   SRC: the source tree (src/ of the project unless told)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$top/src}

layers=" common image coding cpc run video model cli app "
# The sub-folders of image/ and what each may include of image/ ("." is image/ itself).
declare -A imageMay=(
  [.]="."
  [conversion]=". conversion"
  [inks]=". conversion inks"
  [glyphs]=". conversion glyphs"
)
# Outside libraries by the start of their include paths, and the one folder that uses each.
declare -A library=([libav]=video [libsw]=video [z80ex]=model [CLI]=cli [Q]=app)

faults=0
fault() {
  echo "$1: $2" >&2
  faults=$((faults + 1))
}

# The part of image/ a path names: "image/inks/x.h" -> inks, "image/pens.h" -> "."
image_part() {
  local rest=${1#image/}
  [[ $rest == */* ]] && echo "${rest%%/*}" || echo .
}

check_file() {  # file, its folder (empty: the program or the tests), its image/ part
  local file=$1 folder=$2 part=$3 where name first lib shown
  shown=${file#"$src"/}
  shown=${shown#"$top"/}
  while IFS= read -r where; do
    local line=${where%%:*} text=${where#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*[\"\<]([^\">]*)[\"\>] ]]; then
      name=${BASH_REMATCH[1]}
    else
      continue
    fi
    if [[ $name == ../* || $name == */../* ]]; then
      fault "$shown:$line" "includes \"$name\" through \"..\"; include it from its folder"
      continue
    fi
    if [[ $folder == image && $name == image/* ]]; then
      first=$(image_part "$name")
      if [[ ! -v imageMay[$first] ]]; then
        fault "$shown:$line" "includes \"$name\": image/$first/ is no part of image/ this check knows"
      elif [[ " ${imageMay[$part]} " != *" $first "* ]]; then
        local from=image/$part/ to=image/$first/
        [[ $part == . ]] && from=image/
        fault "$shown:$line" "$from includes \"$name\": $to is not below $from"
      fi
    fi
    if [[ -n $folder && $text =~ \#[[:space:]]*include[[:space:]]*\< ]]; then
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
    check_file "$file" "" ""  # src/main.cpp: the program, above every layer
  elif [[ $layers == *" $folder "* ]]; then
    part=.
    if [[ $folder == image ]]; then
      part=$(image_part "$rel")
      if [[ ! -v imageMay[$part] ]]; then
        fault "$rel" "image/$part/ is no part of image/ this check knows: add it to scripts/check_layers.sh"
        continue
      fi
    fi
    check_file "$file" "$folder" "$part"
  else
    fault "$rel" "$folder/ is no layer this check knows: add it to scripts/check_layers.sh"
  fi
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print0 | sort -z)

# The tests, benchmarks, tools and fuzz targets include the sources and tests/support/ by
# their folders, never by a path out of their own.
if [ $# -eq 0 ]; then
  while IFS= read -r -d '' file; do
    check_file "$file" "" ""
  done < <(find "$top/tests" "$top/bench" "$top/tools" "$top/fuzz" -type f \
             \( -name '*.cpp' -o -name '*.h' \) -not -path '*/corpus/*' -print0 | sort -z)
fi

if [ "$faults" -gt 0 ]; then
  echo "check_layers: $faults include(s) break the layers" >&2
  exit 1
fi
echo "check_layers: every include keeps to the layers"
