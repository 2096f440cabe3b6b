#pragma once
// Frame records ('O', 'D', 'I', 'N', and 'P' for a scene's inks): the choice of kind and packing of
// one frame, and applying an unpacked record to a screen (docs/formats.md).
#include <cstddef>
#include <cstdint>

namespace trameline {

constexpr int RecordBufferSize = 4096;
constexpr int LargestRecord = 2049;  // an 'O' record
// A palette record ('P'): 17 ink codes, or more bytes behind them in the head of bank 0.
constexpr std::size_t PaletteRecordMinLength = 18;
constexpr std::size_t PaletteRecordMaxLength = 64;
// A palette record of both ink tables ('P' of 35 bytes, in a run with blended inks per
// scene): table A's 17 codes, then table B's.
constexpr std::size_t PalettePairRecordLength = 35;
// The head of bank 0 of a run with blended inks ('B'): the two ink tables of the pens
// (17 codes each, pens 0..15 then the border) at BlendTableAt[0] and [1], and the
// player's code for blending around them.
constexpr char BlendKind = 'B';
constexpr std::size_t BlendRecordLength = 128;
// The same head of a run with blended inks per scene: its code for the 'P' records of
// both tables behind.
constexpr std::size_t BlendScenesRecordLength = 176;
constexpr std::size_t BlendTableAt[2] = {8, 40};

struct RecordChoice {
  char kind;             // 'O', 'D', 'I' or 'N'
  std::uint16_t length;  // of the PackedRecord left in packedRecord()
};

class RecordChooser {
 public:
  // runLength: the result of DiffFrames for this frame; useN the same flag given to it.
  // currentFrame: 2048 bytes; runList and nRecordBuffer as DiffFrames left them.
  RecordChoice ChooseRecord(std::uint16_t runLength, bool useN, const std::uint8_t* currentFrame,
                            const std::uint8_t* runList, const std::uint8_t* nRecordBuffer);
  const std::uint8_t* packedRecord() const { return packedRecord_; }

 private:
  std::uint8_t codedRecord_[RecordBufferSize];
  std::uint8_t packedRecord_[RecordBufferSize];
  std::uint8_t packedN_[RecordBufferSize];
};

// Applies an unpacked record of `length` bytes to the 2048-byte frame; never reads
// past the record nor writes outside the frame: 'O' copies the 2000 cells, a 'D'
// index that leaves the frame ends the record, an 'N' window is applied only inside
// the frame; 'I' and unknown kinds change nothing.
void ApplyRecord(const std::uint8_t* record, std::size_t length, std::uint8_t* frame);

// Null when the unpacked record is one the coder can write: 'O' of 2049 bytes; 'D'
// whose even run list (2..1706 bytes) fills the rest and stays inside the 2000 cells;
// 'I' of 1 byte; 'N' whose window (1..1999 cells) fills the rest and lies inside the
// cells; 'P' of 18..64 bytes whose bytes 1..17 are gate-array ink codes (0x40..0x5F),
// of 35 bytes all 34 behind the kind; 'B' of 128 or 176 bytes whose two tables are
// gate-array ink codes; 'S' of whole coded sound
// frames (SoundRecordProblem). Otherwise what is wrong with it,
// for a message.
const char* RecordProblem(const std::uint8_t* record, std::size_t length);

}  // namespace trameline
