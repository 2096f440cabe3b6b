// libFuzzer target for the bounded unpacker: whatever the bytes of a bank file, it
// never reads or writes outside its two buffers, agrees with the trusting unpacker
// on every record it accepts, and every input packs and unpacks back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coding/lz_packer.h"
#include "coding/lz_unpacker.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the destination size (up to 64 KB); the rest is the
  // packed data, in a buffer of exactly its size so that any overread is caught.
  const std::size_t destinationSize = (static_cast<std::size_t>(data[0]) << 8 | data[1]) + 1;
  const std::size_t available = size - 2;
  std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[available ? available : 1]);
  std::memcpy(source.get(), data + 2, available);
  std::unique_ptr<std::uint8_t[]> destination(new std::uint8_t[destinationSize]);

  std::size_t written = 0;
  const int end =
      UnpackBounded(source.get(), available, destination.get(), destinationSize, &written);
  if (end >= 0) {
    if (static_cast<std::size_t>(end) >= available || written > destinationSize) std::abort();
    // A record the bounded form accepts is one the trusting form decodes alike.
    std::unique_ptr<std::uint8_t[]> trusted(new std::uint8_t[written ? written : 1]);
    if (Unpack(source.get(), trusted.get()) != end) std::abort();
    if (std::memcmp(trusted.get(), destination.get(), written) != 0) std::abort();
  } else if (written > destinationSize) {
    std::abort();
  }

  // Round trip of the same bytes through the packer.
  const int length = static_cast<int>(size > PackMaxInput ? PackMaxInput : size);
  std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[PackedBound(length)]);
  const int packedLength = Pack(data, length, packed.get());
  if (packedLength <= 0 || packedLength > PackedBound(length)) std::abort();
  std::unique_ptr<std::uint8_t[]> unpacked(new std::uint8_t[length]);
  std::size_t unpackedLength = 0;
  if (UnpackBounded(packed.get(), static_cast<std::size_t>(packedLength), unpacked.get(),
                    static_cast<std::size_t>(length), &unpackedLength) != packedLength - 1)
    std::abort();
  if (unpackedLength != static_cast<std::size_t>(length) ||
      std::memcmp(unpacked.get(), data, static_cast<std::size_t>(length)) != 0)
    std::abort();
  return 0;
}
