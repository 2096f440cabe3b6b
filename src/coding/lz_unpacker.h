#pragma once
// Unpacker of the packed token format (docs/formats.md). The CPC player carries its
// own copy of the same decoding.
#include <cstddef>
#include <cstdint>

namespace trameline {

// Trusting form, for data this program packed itself: returns the offset of the end
// token from source (the record occupies that offset + 1 bytes).
int Unpack(const std::uint8_t* source, std::uint8_t* destination);

// Bounded form, for everything read from a file: source holds `available` bytes and
// destination `destinationSize`. Returns the offset of the end token and sets
// *written (when not null) to the bytes written, or -1 when the record would read
// past the data, reach before the start of the output or write past the destination
// (the caller then ends the bank). Never touches memory outside the two buffers.
int UnpackBounded(const std::uint8_t* source, std::size_t available, std::uint8_t* destination,
                  std::size_t destinationSize, std::size_t* written);

}  // namespace trameline
