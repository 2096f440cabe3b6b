/*
 * Takes files out of a CPC disc image held in memory, in the standard or the extended DSK layout.
 * Open copies the image, notes where each track of the first side starts and decodes the
 * directory; it has to succeed before a file is read. ReadFile then collects a file's extents from
 * those entries and fetches their blocks, each joined from two sectors that are looked up by
 * sector id in the track's own header.
 */
#include "model/data_disc_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

namespace trameline {
namespace {

constexpr char StandardSignature[] = "MV - CPC";
constexpr int RecordBytes = 128;
constexpr int ExtendedTrackTable = 0x34;
constexpr int ExtendedTrackTableSize = 256 - ExtendedTrackTable;  // 204

// Brings a name to the fixed width of a directory field: "DISC" gains four spaces at width 8, and
// a longer name is cut.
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

bool DataDiscReader::Open(const std::vector<std::uint8_t>& image, std::string& error) {
  image_ = image;
  trackOffsets_.clear();
  entries_.clear();
  if (image_.size() < 256) {
    error = "not a disc image: too short";
    return false;
  }
  // The size check above keeps these comparisons and the header bytes read below inside the image.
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
    // The extended table counts in units of 256 bytes, so 0x13 means 4864; the standard header has
    // one 16-bit size, low byte first, for all tracks.
    const std::size_t size = extended
                                 ? static_cast<std::size_t>(image_[ExtendedTrackTable + t]) * 256
                                 : static_cast<std::size_t>(image_[0x32] | image_[0x33] << 8);
    // The sides of a track follow each other, so with two sides t = 0, 2, 4 are kept; the others
    // only advance offset. Zero can mark an absent track because the disc header lies there.
    if (t % sides == 0) trackOffsets_.push_back(size == 0 ? 0 : offset);
    if (size != 0 && offset + size > image_.size()) {
      error = "disc image truncated";
      return false;
    }
    offset += size;
  }

  std::uint8_t directory[DiscDirectoryBlocks * DiscBlockSize];
  // ReadBlock goes through trackOffsets_, so the directory can only be read once that table is
  // filled.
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
    // Bit 7 of these characters carries file attributes, not text; left in, it would spoil the
    // name comparison.
    for (int k = 0; k < 8; ++k) entry.name += static_cast<char>(e[1 + k] & 0x7F);
    for (int k = 0; k < 3; ++k) entry.extension += static_cast<char>(e[9 + k] & 0x7F);
    // The extent number is split: low five bits in byte 12, the rest in byte 14. Values 1 and 1
    // give 33.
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
  // The 256-byte track header has room for 29 descriptors of 8 bytes from 0x18 on: (256 - 24) / 8.
  const int count = std::min<int>(info[0x15], 29);
  for (int s = 0; s < count; ++s) {
    const std::uint8_t* id = info + 0x18 + 8 * s;
    // In the standard layout one size code serves the whole track: 2 gives 128 << 2 = 512 bytes.
    const std::size_t size = extended
                                 ? static_cast<std::size_t>(id[6] | id[7] << 8)
                                 : static_cast<std::size_t>(128) << std::min<int>(info[0x14], 6);
    // Sector data lies in descriptor order, which need not be id order, so the sizes of the
    // sectors passed over are summed in at.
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
  for (int half = 0; half < 2; ++half) {
    const int logical = DiscBlockSector(block, half);
    const std::uint8_t* sector =
        Sector(logical / DiscSectorsPerTrack, DiscFirstSectorId + logical % DiscSectorsPerTrack);
    if (sector == nullptr) return false;
    std::memcpy(out + half * DiscSectorSize, sector, DiscSectorSize);
  }
  return true;
}

bool DataDiscReader::ReadFile(std::string_view name, std::string_view extension,
                              std::vector<std::uint8_t>& bytes) const {
  const std::string wantName = Padded(name, 8), wantExt = Padded(extension, 3);
  // The map puts extents in file order whatever their place in the directory; of two entries with
  // the same number the later one wins.
  std::map<int, const DiscDirectoryEntry*> extents;
  for (const DiscDirectoryEntry& e : entries_)
    if (e.user == 0 && EqualNoCase(e.name, wantName) && EqualNoCase(e.extension, wantExt))
      extents[e.extent] = &e;
  if (extents.empty()) return false;
  // The caller's bytes stay untouched when the file is not found, but a block that cannot be read
  // leaves the part gathered so far.
  bytes.clear();
  std::uint8_t block[DiscBlockSize];
  for (const auto& [number, e] : extents) {
    std::size_t records = static_cast<std::size_t>(std::min(e->recordCount, 128));
    for (int b : e->blocks) {
      if (records == 0) break;
      if (!ReadBlock(b, block)) return false;
      // The last block may be partly used: with 8 records to a block, a count of 10 takes 8, then
      // 2. Lengths are thus multiples of 128 bytes.
      const std::size_t take = std::min<std::size_t>(records, DiscBlockSize / RecordBytes);
      bytes.insert(bytes.end(), block, block + take * RecordBytes);
      records -= take;
    }
  }
  return true;
}

}  // namespace trameline
