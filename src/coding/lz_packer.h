#pragma once
// LZ77 packer of frame records into the packed token format (docs/formats.md):
// a 4096-byte window, matches of 2 to 256 bytes never longer than their distance,
// the nearest of the longest matches, a one-step lazy look-ahead, tokens grouped by
// eight behind a flag byte. Its choices decide record kinds, so they are fixed.
#include <cstdint>

namespace trameline {

constexpr int PackMaxInput = 16384;
constexpr int PackWindow = 4096;
constexpr int PackMaxMatch = 256;

// Largest packed length of n input bytes: one byte per token at most, one flag byte
// per eight tokens plus the end token's group.
constexpr int PackedBound(int n) {
  return n + (n + 1 + 7) / 8 + 1;
}

// Packs length (1..16384) bytes of source; copies the result to destination when it
// is not null (it must hold PackedBound(length) bytes). Returns the packed length,
// or 0 when length is out of range. Uses program-wide work areas: not reentrant.
int Pack(const std::uint8_t* source, int length, std::uint8_t* destination);

}  // namespace trameline
