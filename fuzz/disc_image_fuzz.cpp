// libFuzzer target for the disc image reader: whatever the bytes of a .DSK file, Open
// and ReadFile stay inside the image, and every file read back is whole 128-byte
// records of at most the 16 KB its directory entries can give each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpc/dsk_image.h"
#include "model/data_disc_reader.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> image(data, data + size);
  DataDiscReader reader;
  std::string error;
  if (!reader.Open(image, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (reader.entries().size() > static_cast<std::size_t>(DiscDirectoryEntries)) std::abort();
  std::vector<std::uint8_t> bytes;
  for (const DiscDirectoryEntry& e : reader.entries()) {
    if (!reader.ReadFile(e.name, e.extension, bytes)) continue;
    if (bytes.size() % 128 != 0) std::abort();
    if (bytes.size() > reader.entries().size() * static_cast<std::size_t>(DiscExtentBytes))
      std::abort();
  }
  return 0;
}
