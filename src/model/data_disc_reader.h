#pragma once
// The machine model's disc drive: the files of a data disc image (docs/formats.md), in
// the extended and the standard "MV - CPC" layout, read within the image whatever it
// holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cpc/dsk_image.h"

namespace trameline {

// One directory entry as read back.
struct DiscDirectoryEntry {
  int user = 0;
  std::string name, extension;
  int extent = 0;
  int recordCount = 0;
  std::vector<int> blocks;
};

class DataDiscReader {
 public:
  bool Open(const std::vector<std::uint8_t>& image, std::string& error);
  const std::vector<DiscDirectoryEntry>& entries() const { return entries_; }
  // The file's bytes in whole 128-byte records (as CP/M stores them); false when the
  // disc has no such file. Names compare without regard to case.
  bool ReadFile(std::string_view name, std::string_view extension,
                std::vector<std::uint8_t>& bytes) const;

 private:
  const std::uint8_t* Sector(int track, int sectorId) const;
  bool ReadBlock(int block, std::uint8_t* out) const;

  std::vector<std::uint8_t> image_;
  std::vector<std::size_t> trackOffsets_;
  std::vector<DiscDirectoryEntry> entries_;
};

}  // namespace trameline
