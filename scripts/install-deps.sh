#!/usr/bin/env bash
# Installs, on Debian 12, the packages the project needs; only missing ones.
#   install-deps.sh        what building and running the program needs (./run.sh)
#   install-deps.sh test   that, and what the tests, benchmarks, fuzzing and the
#                          screenshot script need (./test.sh, scripts/screenshot.sh)
# Run as root or with sudo at hand.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-translations-l10n fonts-dejavu-core
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  pasmo libz80ex-dev libcli11-dev
)
if [ "${1:-}" = test ]; then
  PACKAGES+=(libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev xvfb xauth espeak-ng)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "error: run as root or install sudo: packages missing: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
