/*
 * Builds a formatted CPC data disc in memory, puts files on it and can write the result to a path.
 * The space is counted first, so a set that does not fit fails before the image is changed. Then
 * the disc and track headers are laid down, and each file receives the next free blocks while its
 * directory entries are collected in a local table, which goes into blocks 0 and 1 last. Block
 * writes pass through logical sectors to SectorOffsetInImage, which applies the same interleave
 * that the track headers declare.
 */
#include "cpc/dsk_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/whole_file.h"

namespace trameline {
namespace {

constexpr char DiscSignature[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char TrackSignature[] = "Track-Info\r\n";
constexpr char Creator[] = "Trameline";
// Must stay a multiple of 256, because the disc header gives track sizes in units of 256 bytes:
// 4864 is stored as 19.
constexpr int TrackBytes = 256 + DiscSectorsPerTrack * DiscSectorSize;  // 4864
constexpr int RecordBytes = 128;
// The usual AMSDOS interleave: physical order of the sector numbers on a track.
constexpr int SectorOrder[DiscSectorsPerTrack] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3,
                                                  0xC8, 0xC4, 0xC9, 0xC5};

// Skips the disc header, the earlier tracks and this track's own header. Track 1, sector 0xC2
// stands third, so its data is at 256 + 4864 + 256 + 2 * 512 = 6400. The search has no end test:
// sectorId must be one of 0xC1 to 0xC9.
std::size_t SectorOffsetInImage(int track, int sectorId) {
  int physical = 0;
  while (SectorOrder[physical] != sectorId) ++physical;
  return 256 + static_cast<std::size_t>(track) * TrackBytes + 256 +
         static_cast<std::size_t>(physical) * DiscSectorSize;
}

// Gives exactly n characters, cutting a longer text without notice.
std::string Padded(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, n));
  out.resize(n, ' ');
  return out;
}

}  // namespace

// Otherwise the last dot counts: "FILM.BIN" gives "FILM    " and "BIN", "A.B.C" gives "A.B     "
// and "C  ". Letters keep their case.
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
  // An empty file still takes a directory entry but no block. One of 20000 bytes takes 2 entries
  // and 20 blocks; rounding per file is enough, as every extent but the last is 16 whole blocks.
  for (const DiscFile& f : files) {
    const std::size_t size = f.bytes.size();
    entriesNeeded +=
        size == 0 ? 1 : static_cast<int>((size + DiscExtentBytes - 1) / DiscExtentBytes);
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

  // Drops whatever the caller's vector held; header bytes not set below stay 0.
  image.assign(256 + static_cast<std::size_t>(DiscTracks) * TrackBytes, 0);
  // The 34 characters without the closing zero end exactly where the creator begins, at 0x22.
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
      // Listed in physical order, since the sector data follows the header in this same order.
      id[2] = static_cast<std::uint8_t>(SectorOrder[s]);
      // The size code: 128 << 2 = 512 bytes.
      id[3] = 2;
      id[6] = DiscSectorSize & 0xFF;
      id[7] = DiscSectorSize >> 8;
    }
    std::memset(info + 256, 0xE5, DiscSectorsPerTrack * DiscSectorSize);
  }

  // Block 5, half 1 is logical sector 11: track 1, sector 0xC3, which stands fifth on the track.
  auto logicalSector = [&](int logical) {
    return image.data() + SectorOffsetInImage(logical / DiscSectorsPerTrack,
                                              DiscFirstSectorId + logical % DiscSectorsPerTrack);
  };
  // Takes at most one block. A short last piece leaves the rest of the block at the 0xE5 filler.
  auto blockWrite = [&](int block, const std::uint8_t* data, std::size_t n) {
    for (int half = 0; half < 2 && n > 0; ++half) {
      const std::size_t part = std::min<std::size_t>(n, DiscSectorSize);
      std::memcpy(logicalSector(DiscBlockSector(block, half)), data, part);
      data += part;
      n -= part;
    }
  };

  // The directory: blocks 0 and 1, 64 entries of 32 bytes, unused ones all 0xE5.
  std::uint8_t directory[DiscDirectoryEntries * 32];
  std::memset(directory, 0xE5, sizeof directory);
  // Both run on across the files. The count above keeps entry below 64 and nextBlock at 179 or
  // less, so a block number fits its one byte.
  int entry = 0, nextBlock = DiscDirectoryBlocks;
  for (const DiscFile& f : files) {
    const std::size_t size = f.bytes.size();
    const int extents =
        size == 0 ? 1 : static_cast<int>((size + DiscExtentBytes - 1) / DiscExtentBytes);
    for (int x = 0; x < extents; ++x, ++entry) {
      std::uint8_t* e = directory + 32 * entry;
      // Clears the 0xE5 filler, so that block slots the extent does not use read 0.
      std::memset(e, 0, 32);
      e[0] = 0;  // user 0
      const std::string name = Padded(f.name, 8), ext = Padded(f.extension, 3);
      std::memcpy(e + 1, name.data(), 8);
      std::memcpy(e + 9, ext.data(), 3);
      e[12] = static_cast<std::uint8_t>(x & 0x1F);
      e[14] = static_cast<std::uint8_t>(x >> 5);
      const std::size_t start = static_cast<std::size_t>(x) * DiscExtentBytes;
      const std::size_t part = std::min<std::size_t>(DiscExtentBytes, size - start);
      // Length in 128-byte records, rounded up: a full extent gives 128, the second one of a
      // 20000-byte file (3616 bytes) gives 29.
      e[15] = static_cast<std::uint8_t>((part + RecordBytes - 1) / RecordBytes);
      const int blocks = static_cast<int>((part + DiscBlockSize - 1) / DiscBlockSize);
      for (int b = 0; b < blocks; ++b) {
        const std::size_t at = start + static_cast<std::size_t>(b) * DiscBlockSize;
        e[16 + b] = static_cast<std::uint8_t>(nextBlock);
        // The last block can be partial: for 20000 bytes it starts at 19456 and copies 544, one
        // full sector and 32 bytes of the next.
        blockWrite(nextBlock, f.bytes.data() + at, std::min<std::size_t>(DiscBlockSize, size - at));
        ++nextBlock;
      }
    }
  }
  // Comes after the loop because the entries receive their block numbers there.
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
    // WriteWholeFile has put its reason in error, which is read here before being replaced.
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace trameline
