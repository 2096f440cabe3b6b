#pragma once
// LZ77 packer of frame records into the packed token format (docs/formats.md).
#include <cstdint>

namespace trameline {

constexpr int PackMaxInput = 16384;

// Packs length (1..16384) bytes of source; copies the result to destination when it
// is not null. Returns the packed length.
int Pack(const std::uint8_t* source, int length, std::uint8_t* destination);

}  // namespace trameline
