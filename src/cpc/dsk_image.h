#pragma once
// CPC data discs as "EXTENDED CPC DSK File" images: one side, 40 tracks of 9 sectors
// of 512 bytes numbered 0xC1..0xC9 (the AMSDOS data format), 1 KB blocks, the 64-entry
// directory in blocks 0 and 1, user 0, extents of 16 KB (docs/formats.md). The machine
// model's disc drive reads them back (model/data_disc_reader.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trameline {

constexpr int DiscTracks = 40;
constexpr int DiscSectorsPerTrack = 9;
constexpr int DiscSectorSize = 512;
constexpr int DiscFirstSectorId = 0xC1;
constexpr int DiscBlockSize = 1024;
constexpr int DiscBlocks =
    DiscTracks * DiscSectorsPerTrack * DiscSectorSize / DiscBlockSize;  // 180
constexpr int DiscDirectoryBlocks = 2;
constexpr int DiscDirectoryEntries = 64;
constexpr int DiscExtentBytes = 16384;

// Block b covers the two consecutive logical sectors 2b and 2b + 1 (half 0 and 1);
// logical sector s is sector DiscFirstSectorId + s % 9 of track s / 9.
constexpr int DiscBlockSector(int block, int half) {
  return block * 2 + half;
}

// One file of a disc: its CP/M name as 8 name and 3 extension characters (padded with
// spaces) and its bytes exactly as stored (an AMSDOS header, when it has one, included).
struct DiscFile {
  std::string name;       // 8 characters
  std::string extension;  // 3 characters
  std::vector<std::uint8_t> bytes;
};

// Splits "FILM.BIN" or "FILM    .BK0" into the 8 + 3 characters of a directory entry.
void SplitCpcName(std::string_view cpcName, std::string& name, std::string& extension);

// Lays the files out on a freshly formatted data disc, in the order given. Returns
// false with a message when they do not fit (blocks or directory entries).
bool BuildDataDisc(const std::vector<DiscFile>& files, std::vector<std::uint8_t>& image,
                   std::string& error);

// BuildDataDisc, then writes the image to path through a temporary file, so that a
// disc that does not fit or a failed write leaves no image behind as if it were good.
bool WriteDataDisc(const std::string& path, const std::vector<DiscFile>& files, std::string& error);

}  // namespace trameline
