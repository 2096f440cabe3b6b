/*
 * Converts a CpcSnapshot to and from the bytes of a snapshot file. Two tables pair header offsets
 * with the 16-bit and 8-bit members, and encoder and decoder both walk them, so a scalar added
 * there is written and read alike; the arrays are copied separately in each direction. Encoding
 * fills in the version 3 fields first and then clears what the requested version lacks. Decoding
 * makes its checks before it touches the result, then undoes the fields that an older version does
 * not define.
 */
#include "cpc/cpc_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/whole_file.h"

namespace trameline {
namespace {

// Eight characters without a closing zero, so sizeof is the exact length to copy and compare.
constexpr char Signature[8] = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// The byte order of the register pairs: low byte first (F before A, C before B, ...).
struct Pair {
  std::size_t offset;
  // A pointer to member lets one table read a const snapshot and fill a mutable one.
  std::uint16_t CpcSnapshot::*field;
};
constexpr Pair Pairs[] = {
    {0x11, &CpcSnapshot::af},        {0x13, &CpcSnapshot::bc},  {0x15, &CpcSnapshot::de},
    {0x17, &CpcSnapshot::hl},        {0x1D, &CpcSnapshot::ix},  {0x1F, &CpcSnapshot::iy},
    {0x21, &CpcSnapshot::sp},        {0x23, &CpcSnapshot::pc},  {0x26, &CpcSnapshot::af2},
    {0x28, &CpcSnapshot::bc2},       {0x2A, &CpcSnapshot::de2}, {0x2C, &CpcSnapshot::hl2},
    {0xB0, &CpcSnapshot::crtcFlags},
};
struct Byte {
  std::size_t offset;
  std::uint8_t CpcSnapshot::*field;
};
// The offset also tells the version: the decoder clears the entries from 0x9C on for files older
// than version 3, so a new entry must stand at its true offset.
constexpr Byte Bytes[] = {
    {0x19, &CpcSnapshot::r},
    {0x1A, &CpcSnapshot::i},
    {0x1B, &CpcSnapshot::iff1},
    {0x1C, &CpcSnapshot::iff2},
    {0x25, &CpcSnapshot::interruptMode},
    {0x2E, &CpcSnapshot::selectedPen},
    {0x40, &CpcSnapshot::multiConfiguration},
    {0x41, &CpcSnapshot::ramConfiguration},
    {0x42, &CpcSnapshot::crtcSelected},
    {0x55, &CpcSnapshot::romSelection},
    {0x56, &CpcSnapshot::ppiA},
    {0x57, &CpcSnapshot::ppiB},
    {0x58, &CpcSnapshot::ppiC},
    {0x59, &CpcSnapshot::ppiControl},
    {0x5A, &CpcSnapshot::psgSelected},
    {0x6D, &CpcSnapshot::cpcType},
    {0x6E, &CpcSnapshot::interruptNumber},
    {0x9C, &CpcSnapshot::fddMotor},
    {0xA1, &CpcSnapshot::printerData},
    {0xA4, &CpcSnapshot::crtcType},
    {0xA9, &CpcSnapshot::crtcHorizontalCount},
    {0xAB, &CpcSnapshot::crtcCharacterLine},
    {0xAC, &CpcSnapshot::crtcRasterLine},
    {0xAD, &CpcSnapshot::crtcAdjustCount},
    {0xAE, &CpcSnapshot::crtcHsyncCount},
    {0xAF, &CpcSnapshot::crtcVsyncCount},
    {0xB2, &CpcSnapshot::gaVsyncDelay},
    {0xB3, &CpcSnapshot::gaLineCounter},
    {0xB4, &CpcSnapshot::interruptRequested},
};
constexpr std::size_t InksAt = 0x2F, CrtcAt = 0x43, PsgAt = 0x5B, DumpSizeAt = 0x6B,
                      MultiModeAt = 0x6F, FddTrackAt = 0x9D;

// The first offset that a version does not have.
std::size_t HeaderEnd(int version) {
  // 0x6D follows the dump size word at 0x6B; 0x75 follows the six multiMode bytes at 0x6F.
  return version == 1 ? 0x6D : version == 2 ? 0x75 : SnapshotHeaderSize;
}

}  // namespace

std::vector<std::uint8_t> EncodeSnapshot(const CpcSnapshot& s, int version) {
  // An unknown version is not an error here: it is written as version 3.
  if (!IsSnapshotVersion(version)) version = SnapshotVersion;
  // Header bytes that no table or array covers stay 0, as does the tail when s.memory is shorter
  // than 128 KB.
  std::vector<std::uint8_t> file(SnapshotFileSize, 0);
  std::uint8_t* h = file.data();
  std::memcpy(h, Signature, sizeof Signature);
  h[0x10] = static_cast<std::uint8_t>(version);
  for (const Pair& p : Pairs) PutWord(h + p.offset, s.*p.field);
  for (const Byte& b : Bytes) h[b.offset] = s.*b.field;
  // Only the colour number is kept: an ink given as 0x54 is stored as 0x14.
  for (std::size_t k = 0; k < s.inks.size(); ++k) h[InksAt + k] = s.inks[k] & 0x1F;
  std::copy(s.crtc.begin(), s.crtc.end(), h + CrtcAt);
  std::copy(s.psg.begin(), s.psg.end(), h + PsgAt);
  PutWord(h + DumpSizeAt, SnapshotMemorySize / 1024);
  std::copy(s.multiMode.begin(), s.multiMode.end(), h + MultiModeAt);
  std::copy(s.fddTrack.begin(), s.fddTrack.end(), h + FddTrackAt);
  // Must follow all the copies above, which ignore the version. Version 1 loses 0x6D to 0xFF,
  // version 2 0x75 to 0xFF; for version 3 the range is empty.
  std::fill(h + HeaderEnd(version), h + SnapshotHeaderSize, 0);
  // The vector can have been resized by its owner, so a longer one is cut to what the file holds.
  const std::size_t memory = std::min(s.memory.size(), SnapshotMemorySize);
  std::copy_n(s.memory.begin(), memory, file.begin() + SnapshotHeaderSize);
  return file;
}

bool DecodeSnapshot(const std::uint8_t* data, std::size_t size, CpcSnapshot& s,
                    std::string& error) {
  // The size test comes first: it keeps the header reads inside data and the subtraction further
  // down from wrapping below zero.
  if (size < SnapshotHeaderSize || std::memcmp(data, Signature, sizeof Signature) != 0) {
    error = "not a CPC snapshot (no \"MV - SNA\" header)";
    return false;
  }
  const std::uint8_t* h = data;
  const int version = h[0x10];
  if (version < 1 || version > 3) {
    error = "snapshot version " + std::to_string(version) + " (1, 2 or 3 expected)";
    return false;
  }
  const std::size_t dumpKb = Word(h + DumpSizeAt);
  if (dumpKb != 64 && dumpKb != 128) {
    error = "a memory dump of " + std::to_string(dumpKb) +
            " KB (a plain 64 or 128 KB dump expected; memory held in chunks is not read)";
    return false;
  }
  // Only a shortage is refused: a 64 KB dump needs 65536 bytes behind the header, and more may
  // follow.
  if (size - SnapshotHeaderSize < dumpKb * 1024) {
    error = "the memory dump is cut short (" + std::to_string(size - SnapshotHeaderSize) + " of " +
            std::to_string(dumpKb * 1024) + " bytes)";
    return false;
  }
  // Up to here a failure leaves s as it was. The reset gives the arrays that an older version
  // lacks their defaults.
  s = CpcSnapshot{};
  for (const Pair& p : Pairs) s.*p.field = Word(h + p.offset);
  for (const Byte& b : Bytes) s.*b.field = h[b.offset];
  for (std::size_t k = 0; k < s.inks.size(); ++k) s.inks[k] = h[InksAt + k] & 0x1F;
  std::copy_n(h + CrtcAt, s.crtc.size(), s.crtc.begin());
  std::copy_n(h + PsgAt, s.psg.size(), s.psg.begin());
  if (version < 2) {  // the fields behind the dump size came with version 2 and 3
    // The table loop has just read these from bytes version 1 does not define; 0 also replaces the
    // struct's default of 2.
    s.cpcType = 0;
    s.interruptNumber = 0;
  } else {
    std::copy_n(h + MultiModeAt, s.multiMode.size(), s.multiMode.begin());
  }
  if (version < 3) {  // and the disc, printer, CRTC counter and interrupt ones with 3
    for (const Byte& b : Bytes)
      if (b.offset >= 0x9C) s.*b.field = 0;
    // This one is a 16-bit field in Pairs, so the loop over Bytes does not reach it.
    s.crtcFlags = 0;
  } else {
    std::copy_n(h + FddTrackAt, s.fddTrack.size(), s.fddTrack.begin());
  }
  std::fill(s.memory.begin(), s.memory.end(), 0);
  // Fits, since the reset gave s.memory its full 128 KB and dumpKb is 64 or 128.
  std::copy_n(data + SnapshotHeaderSize, dumpKb * 1024, s.memory.begin());
  return true;
}

bool WriteSnapshotFile(const std::string& path, const CpcSnapshot& snapshot, std::string& error,
                       int version) {
  // The whole file exists in memory before the path is touched.
  const std::vector<std::uint8_t> bytes = EncodeSnapshot(snapshot, version);
  std::string reason;
  if (!WriteWholeFile(path, {bytes}, reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace trameline
