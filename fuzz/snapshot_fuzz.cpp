// libFuzzer target for the snapshot reader: whatever the bytes of a .SNA file, it reads
// inside them, and a snapshot it takes is written and read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpc/cpc_snapshot.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size ? size : 1]);
  std::memcpy(file.get(), data, size);
  CpcSnapshot snapshot;
  std::string error;
  if (!DecodeSnapshot(file.get(), size, snapshot, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (snapshot.memory.size() != SnapshotMemorySize) std::abort();
  const std::vector<std::uint8_t> written = EncodeSnapshot(snapshot);
  CpcSnapshot again;
  if (!DecodeSnapshot(written.data(), written.size(), again, error)) std::abort();
  if (EncodeSnapshot(again) != written) std::abort();
  return 0;
}
