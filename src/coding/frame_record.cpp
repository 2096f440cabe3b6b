/*
 * Packs a frame as a record, applies an unpacked record to a screen, and checks that a record is
 * well formed. ChooseRecord works on what DiffFrames left for the same frame: the length of the
 * run list settles the kind, and an 'N' window replaces it only when it packs shorter. Applying a
 * 'D' or 'N' record needs the screen left by the record before it. ApplyRecord cuts a malformed
 * record short silently, where RecordProblem says what is wrong.
 */
#include "coding/frame_record.h"

#include <algorithm>
#include <cstring>

#include "coding/frame_differencer.h"
#include "coding/lz_packer.h"
#include "coding/psg_frames.h"
#include "common/cell_frame.h"

namespace trameline {
namespace {

// Pack is told no size for its destination, so its worst case for the largest record must fit
// these buffers.
static_assert(PackedBound(LargestRecord) <= RecordBufferSize);
static_assert(RecordBufferSize >= 1 + CellFrameSize);
constexpr int NoCandidate = 4095;  // a packed length no record reaches
// The longest run list coded as 'D': 1706 * 1.2 < 2048 <= 1708 * 1.2.
constexpr std::size_t MaxRunListBytes = 1706;

inline int Le16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

}  // namespace

RecordChoice RecordChooser::ChooseRecord(std::uint16_t runLength, bool useN,
                                         const std::uint8_t* currentFrame,
                                         const std::uint8_t* runList,
                                         const std::uint8_t* nRecordBuffer) {
  // runLength against 2048 / 1.2 as a real number: runLength * 6 < 10240 exactly.
  const char kind = runLength == 0 ? 'I' : (runLength * 6 < 10240 ? 'D' : 'O');

  // Stays above any real size unless an 'N' candidate is packed, so that the comparison at the end
  // keeps the other record.
  int sizeN = NoCandidate;
  if (kind != 'I' && useN) {
    // A kind other than 'I' means that some cell differed, so DiffFrames, given the same useN, has
    // written this window length.
    const int n = Le16(nRecordBuffer + 3);
    // A window of all 2000 cells is never sent as 'N'.
    if (n >= 1 && n <= CellCount - 1) sizeN = Pack(nRecordBuffer, n + NWindowOffset, packedN_);
  }

  int size = 0;
  switch (kind) {
    case 'O':
      codedRecord_[0] = 'O';
      std::memcpy(codedRecord_ + 1, currentFrame, CellFrameSize);
      size = Pack(codedRecord_, 1 + CellFrameSize, packedRecord_);
      break;
    case 'D':
      codedRecord_[0] = 'D';
      codedRecord_[1] = static_cast<std::uint8_t>(runLength & 0xFF);
      codedRecord_[2] = static_cast<std::uint8_t>(runLength >> 8);
      std::memcpy(codedRecord_ + 3, runList, runLength);
      size = Pack(codedRecord_, runLength + 3, packedRecord_);
      break;
    default:
      codedRecord_[0] = 'I';
      size = Pack(codedRecord_, 1, packedRecord_);
      break;
  }

  if (sizeN < size) {  // on equal lengths the 'O' or 'D' record stays
    // packedRecord() must give the chosen record, whichever buffer it was packed in.
    std::memcpy(packedRecord_, packedN_, static_cast<std::size_t>(sizeN));
    return {'N', static_cast<std::uint16_t>(sizeN)};
  }
  return {kind, static_cast<std::uint16_t>(size)};
}

void ApplyRecord(const std::uint8_t* record, std::size_t length, std::uint8_t* frame) {
  if (length == 0) return;
  switch (record[0]) {
    case 'O':
      // An 'O' record also carries the 48 bytes behind the 2000 cells, but the frame keeps its own
      // there.
      std::memcpy(frame, record + 1, std::min<std::size_t>(CellCount, length - 1));
      break;
    case 'D': {
      if (length < 3) return;
      const std::size_t end = std::min<std::size_t>(3 + Le16(record + 1), length);
      std::size_t position = 0;
      // Each pair is a skip and a byte: from the start, (3, a) then (0, b) writes cells 3 and 4.
      // An odd byte left at the end is ignored.
      for (std::size_t k = 3; k + 1 < end; k += 2) {
        position += record[k];
        if (position >= CellFrameSize) return;
        frame[position] = record[k + 1];
        ++position;
      }
      break;
    }
    case 'N': {
      if (length < 5) return;
      const std::size_t first = Le16(record + 1);
      const std::size_t n = std::min<std::size_t>(Le16(record + 3), length - 5);
      // The window holds old XOR new, so it gives the new bytes only over the old ones; applied
      // twice, it undoes itself.
      for (std::size_t k = 0; k < n && first + k < CellFrameSize; ++k)
        frame[first + k] ^= record[5 + k];
      break;
    }
    default:
      break;  // 'I' and anything else: nothing changes
  }
}

const char* RecordProblem(const std::uint8_t* record, std::size_t length) {
  if (length == 0) return "an empty record";
  switch (record[0]) {
    case 'O':
      return length == LargestRecord ? nullptr : "an 'O' record of the wrong length";
    case 'I':
      return length == 1 ? nullptr : "an 'I' record of the wrong length";
    case 'D': {
      if (length < 3) return "a 'D' record cut short";
      const auto r = static_cast<std::size_t>(Le16(record + 1));
      if (r + 3 != length) return "a 'D' record whose length disagrees with its run list";
      if (r < 2 || r > MaxRunListBytes || r % 2 != 0) return "a 'D' record with a bad run list";
      std::size_t position = 0;
      // A pair covers the cells it skips and the one it writes, so (255, v) moves 256 cells on.
      // The sum may reach 2000: the last pair then writes cell 1999.
      for (std::size_t k = 3; k < length; k += 2) position += record[k] + 1u;
      return position <= CellCount ? nullptr : "a 'D' record that runs past the last cell";
    }
    case 'N': {
      if (length < 5) return "an 'N' record cut short";
      const auto first = static_cast<std::size_t>(Le16(record + 1));
      const auto n = static_cast<std::size_t>(Le16(record + 3));
      if (n + 5 != length) return "an 'N' record whose length disagrees with its window";
      if (n < 1 || first + n > CellCount || n > CellCount - 1)
        return "an 'N' record outside the cells";
      return nullptr;
    }
    case 'P': {
      // 17 gate-array ink codes, or 34 for both tables of blended inks; the first
      // palette record of a bank may carry the
      // player's code for palettes behind them.
      if (length < PaletteRecordMinLength || length > PaletteRecordMaxLength)
        return "a 'P' record of the wrong length";
      // Only a record of 35 bytes has a second table to check; at other lengths the bytes from 18
      // on are not tested.
      const std::size_t codes =
          length == PalettePairRecordLength ? PalettePairRecordLength : PaletteRecordMinLength;
      for (std::size_t k = 1; k < codes; ++k) {
        if ((record[k] & 0xE0) != 0x40) return "a 'P' record with a byte that is no ink code";
      }
      return nullptr;
    }
    case BlendKind: {
      if (length != BlendRecordLength && length != BlendScenesRecordLength)
        return "a 'B' record of the wrong length";
      // The length test above keeps both tables, bytes 8 to 24 and 40 to 56, inside the record;
      // the bytes around them are not tested.
      for (const std::size_t at : BlendTableAt) {
        for (std::size_t k = at; k < at + 17; ++k) {
          if ((record[k] & 0xE0) != 0x40) return "a 'B' record with a byte that is no ink code";
        }
      }
      return nullptr;
    }
    case SoundKind:
      return SoundRecordProblem(record, length);
    default:
      return "not a frame record (unknown kind)";
  }
}

}  // namespace trameline
