#pragma once
// A WAV file of mono 16-bit samples: the 44-byte RIFF header, then the samples
// (little-endian), for the sound the chip emulation renders.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trameline {

std::vector<std::uint8_t> WavFileBytes(const std::int16_t* samples, std::size_t count,
                                       int sampleRate);

}  // namespace trameline
