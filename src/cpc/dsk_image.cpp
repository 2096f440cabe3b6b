#include "cpc/dsk_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/output_set.h"

namespace trameline {
namespace {

constexpr char DiscSignature[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char StandardSignature[] = "MV - CPC";
constexpr char TrackSignature[] = "Track-Info\r\n";
constexpr char Creator[] = "Trameline";
constexpr int TrackBytes = 256 + DiscSectorsPerTrack * DiscSectorSize;  // 4864
constexpr int RecordBytes = 128;
constexpr int ExtendedTrackTable = 0x34;
constexpr int ExtendedTrackTableSize = 256 - ExtendedTrackTable;  // 204
// The usual AMSDOS interleave: physical order of the sector numbers on a track.
constexpr int SectorOrder[DiscSectorsPerTrack] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3,
                                                  0xC8, 0xC4, 0xC9, 0xC5};

std::size_t SectorOffsetInImage(int track, int sectorId) {
  int physical = 0;
  while (SectorOrder[physical] != sectorId) ++physical;
  return 256 + static_cast<std::size_t>(track) * TrackBytes + 256 +
         static_cast<std::size_t>(physical) * DiscSectorSize;
}

// Block b covers the two consecutive logical sectors 2b and 2b + 1 of the disc.
void BlockSectors(int block, int logical[2]) {
  logical[0] = block * 2;
  logical[1] = block * 2 + 1;
}

std::string Padded(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

void SplitCpcName(std::string_view cpcName, std::string& name, std::string& extension) {
  // The name part is at most 8 characters, so a dot beyond them is part of the
  // extension field only when it stands at position 8 exactly (as "NAME    .EXT").
  std::size_t dot = cpcName.size() > 8 && cpcName[8] == '.' ? 8 : cpcName.rfind('.');
  if (dot == std::string_view::npos) {
    name = Padded(cpcName, 8);
    extension = "   ";
    return;
  }
  name = Padded(cpcName.substr(0, dot), 8);
  extension = Padded(cpcName.substr(dot + 1), 3);
}

bool BuildDataDisc(const std::vector<DiscFile>& files, std::vector<std::uint8_t>& image,
                   std::string& error) {
  // Count what the files need before laying anything out.
  int entriesNeeded = 0, blocksNeeded = 0;
  for (const DiscFile& f : files) {
    const std::size_t size = f.bytes.size();
    entriesNeeded += size == 0 ? 1 : static_cast<int>((size + DiscExtentBytes - 1) / DiscExtentBytes);
    blocksNeeded += static_cast<int>((size + DiscBlockSize - 1) / DiscBlockSize);
  }
  const int dataBlocks = DiscBlocks - DiscDirectoryBlocks;
  if (entriesNeeded > DiscDirectoryEntries || blocksNeeded > dataBlocks) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "disc full: the files need %d KB and %d directory entries, the disc holds "
                  "%d KB and %d entries",
                  blocksNeeded, entriesNeeded, dataBlocks, DiscDirectoryEntries);
    error = text;
    return false;
  }

  image.assign(256 + static_cast<std::size_t>(DiscTracks) * TrackBytes, 0);
  std::memcpy(image.data(), DiscSignature, 34);
  std::memcpy(image.data() + 0x22, Creator, sizeof Creator - 1);
  image[0x30] = DiscTracks;
  image[0x31] = 1;
  for (int t = 0; t < DiscTracks; ++t) image[0x34 + t] = TrackBytes / 256;
  for (int t = 0; t < DiscTracks; ++t) {
    std::uint8_t* info = image.data() + 256 + static_cast<std::size_t>(t) * TrackBytes;
    std::memcpy(info, TrackSignature, sizeof TrackSignature - 1);
    info[0x10] = static_cast<std::uint8_t>(t);
    info[0x11] = 0;
    info[0x14] = 2;  // 512-byte sectors
    info[0x15] = DiscSectorsPerTrack;
    info[0x16] = 0x4E;  // gap 3
    info[0x17] = 0xE5;  // filler
    for (int s = 0; s < DiscSectorsPerTrack; ++s) {
      std::uint8_t* id = info + 0x18 + 8 * s;
      id[0] = static_cast<std::uint8_t>(t);
      id[1] = 0;
      id[2] = static_cast<std::uint8_t>(SectorOrder[s]);
      id[3] = 2;
      id[6] = DiscSectorSize & 0xFF;
      id[7] = DiscSectorSize >> 8;
    }
    std::memset(info + 256, 0xE5, DiscSectorsPerTrack * DiscSectorSize);
  }

  auto logicalSector = [&](int logical) {
    return image.data() + SectorOffsetInImage(logical / DiscSectorsPerTrack,
                                              DiscFirstSectorId + logical % DiscSectorsPerTrack);
  };
  auto blockWrite = [&](int block, const std::uint8_t* data, std::size_t n) {
    int logical[2];
    BlockSectors(block, logical);
    for (int half = 0; half < 2 && n > 0; ++half) {
      const std::size_t part = std::min<std::size_t>(n, DiscSectorSize);
      std::memcpy(logicalSector(logical[half]), data, part);
      data += part;
      n -= part;
    }
  };

  // The directory: blocks 0 and 1, 64 entries of 32 bytes, unused ones all 0xE5.
  std::uint8_t directory[DiscDirectoryEntries * 32];
  std::memset(directory, 0xE5, sizeof directory);
  int entry = 0, nextBlock = DiscDirectoryBlocks;
  for (const DiscFile& f : files) {
    const std::size_t size = f.bytes.size();
    const int extents = size == 0 ? 1 : static_cast<int>((size + DiscExtentBytes - 1) / DiscExtentBytes);
    for (int x = 0; x < extents; ++x, ++entry) {
      std::uint8_t* e = directory + 32 * entry;
      std::memset(e, 0, 32);
      e[0] = 0;  // user 0
      const std::string name = Padded(f.name, 8), ext = Padded(f.extension, 3);
      std::memcpy(e + 1, name.data(), 8);
      std::memcpy(e + 9, ext.data(), 3);
      e[12] = static_cast<std::uint8_t>(x & 0x1F);
      e[14] = static_cast<std::uint8_t>(x >> 5);
      const std::size_t start = static_cast<std::size_t>(x) * DiscExtentBytes;
      const std::size_t part = std::min<std::size_t>(DiscExtentBytes, size - start);
      e[15] = static_cast<std::uint8_t>((part + RecordBytes - 1) / RecordBytes);
      const int blocks = static_cast<int>((part + DiscBlockSize - 1) / DiscBlockSize);
      for (int b = 0; b < blocks; ++b) {
        const std::size_t at = start + static_cast<std::size_t>(b) * DiscBlockSize;
        e[16 + b] = static_cast<std::uint8_t>(nextBlock);
        blockWrite(nextBlock, f.bytes.data() + at, std::min<std::size_t>(DiscBlockSize, size - at));
        ++nextBlock;
      }
    }
  }
  blockWrite(0, directory, DiscBlockSize);
  blockWrite(1, directory + DiscBlockSize, DiscBlockSize);
  return true;
}

bool WriteDataDisc(const std::string& path, const std::vector<DiscFile>& files,
                   std::string& error) {
  std::vector<std::uint8_t> image;
  if (!BuildDataDisc(files, image, error)) {
    std::remove(path.c_str());  // an older image of this name would not match the run
    return false;
  }
  if (!WriteWholeFile(path, {image}, error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return true;
}

bool DataDiscReader::Open(const std::vector<std::uint8_t>& image, std::string& error) {
  image_ = image;
  trackOffsets_.clear();
  entries_.clear();
  if (image_.size() < 256) {
    error = "not a disc image: too short";
    return false;
  }
  const bool extended = std::memcmp(image_.data(), "EXTENDED CPC DSK File", 21) == 0;
  const bool standard = std::memcmp(image_.data(), StandardSignature, 8) == 0;
  if (!extended && !standard) {
    error = "not a CPC disc image";
    return false;
  }
  const int tracks = image_[0x30], sides = image_[0x31];
  if (sides < 1 || tracks < 1) {
    error = "disc image without tracks";
    return false;
  }
  // The extended layout gives each track's size in a table that fills the rest of the
  // 256-byte disc information block: 204 tracks at most, all sides counted.
  if (extended && tracks * sides > ExtendedTrackTableSize) {
    error = "disc image header claims " + std::to_string(tracks) + " tracks on " +
            std::to_string(sides) + " sides; it has room for " +
            std::to_string(ExtendedTrackTableSize) + " tracks";
    return false;
  }
  std::size_t offset = 256;
  for (int t = 0; t < tracks * sides; ++t) {
    const std::size_t size = extended ? static_cast<std::size_t>(image_[ExtendedTrackTable + t]) * 256
                                      : static_cast<std::size_t>(image_[0x32] | image_[0x33] << 8);
    if (t % sides == 0) trackOffsets_.push_back(size == 0 ? 0 : offset);
    if (size != 0 && offset + size > image_.size()) {
      error = "disc image truncated";
      return false;
    }
    offset += size;
  }

  std::uint8_t directory[DiscDirectoryBlocks * DiscBlockSize];
  for (int b = 0; b < DiscDirectoryBlocks; ++b)
    if (!ReadBlock(b, directory + b * DiscBlockSize)) {
      error = "disc image has no AMSDOS data directory";
      return false;
    }
  for (int i = 0; i < DiscDirectoryEntries; ++i) {
    const std::uint8_t* e = directory + 32 * i;
    if (e[0] > 15) continue;  // 0xE5: unused
    DiscDirectoryEntry entry;
    entry.user = e[0];
    for (int k = 0; k < 8; ++k) entry.name += static_cast<char>(e[1 + k] & 0x7F);
    for (int k = 0; k < 3; ++k) entry.extension += static_cast<char>(e[9 + k] & 0x7F);
    entry.extent = (e[12] & 0x1F) | (e[14] << 5);
    entry.recordCount = e[15];
    for (int k = 0; k < 16; ++k)
      if (e[16 + k] != 0) entry.blocks.push_back(e[16 + k]);
    entries_.push_back(entry);
  }
  return true;
}

const std::uint8_t* DataDiscReader::Sector(int track, int sectorId) const {
  if (track < 0 || track >= static_cast<int>(trackOffsets_.size()) || trackOffsets_[track] == 0)
    return nullptr;
  const std::size_t base = trackOffsets_[track];
  if (base + 256 > image_.size()) return nullptr;
  const std::uint8_t* info = image_.data() + base;
  if (std::memcmp(info, "Track-Info", 10) != 0) return nullptr;
  const bool extended = std::memcmp(image_.data(), "EXTENDED", 8) == 0;
  std::size_t at = base + 256;
  const int count = std::min<int>(info[0x15], 29);
  for (int s = 0; s < count; ++s) {
    const std::uint8_t* id = info + 0x18 + 8 * s;
    const std::size_t size = extended ? static_cast<std::size_t>(id[6] | id[7] << 8)
                                      : static_cast<std::size_t>(128) << std::min<int>(info[0x14], 6);
    if (id[2] == sectorId) {
      if (size < static_cast<std::size_t>(DiscSectorSize) || at + DiscSectorSize > image_.size())
        return nullptr;
      return image_.data() + at;
    }
    at += size;
  }
  return nullptr;
}

bool DataDiscReader::ReadBlock(int block, std::uint8_t* out) const {
  int logical[2];
  BlockSectors(block, logical);
  for (int half = 0; half < 2; ++half) {
    const std::uint8_t* sector = Sector(logical[half] / DiscSectorsPerTrack,
                                        DiscFirstSectorId + logical[half] % DiscSectorsPerTrack);
    if (sector == nullptr) return false;
    std::memcpy(out + half * DiscSectorSize, sector, DiscSectorSize);
  }
  return true;
}

bool DataDiscReader::ReadFile(std::string_view name, std::string_view extension,
                              std::vector<std::uint8_t>& bytes) const {
  const std::string wantName = Padded(name, 8), wantExt = Padded(extension, 3);
  std::map<int, const DiscDirectoryEntry*> extents;
  for (const DiscDirectoryEntry& e : entries_)
    if (e.user == 0 && EqualNoCase(e.name, wantName) && EqualNoCase(e.extension, wantExt))
      extents[e.extent] = &e;
  if (extents.empty()) return false;
  bytes.clear();
  std::uint8_t block[DiscBlockSize];
  for (const auto& [number, e] : extents) {
    std::size_t records = static_cast<std::size_t>(std::min(e->recordCount, 128));
    for (int b : e->blocks) {
      if (records == 0) break;
      if (!ReadBlock(b, block)) return false;
      const std::size_t take = std::min<std::size_t>(records, DiscBlockSize / RecordBytes);
      bytes.insert(bytes.end(), block, block + take * RecordBytes);
      records -= take;
    }
  }
  return true;
}

}  // namespace trameline
