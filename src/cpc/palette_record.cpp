#include "cpc/palette_record.h"

#include <cstring>

#include "cpc/palette_head.h"
#include "cpc/player_block.h"

namespace trameline {
namespace {

// The palette head runs where bank 0 lies.
static_assert(PaletteHeadLabel::PaletteHead == 0x0040);
static_assert(PaletteHeadLabel::PaletteInks == PaletteHeadLabel::PaletteHead + 2);
static_assert(PaletteHeadSize <= 64, "the run keeps the head in 64 bytes");
static_assert(PalettePairRecordLength == 1 + 2 * PaletteInkCodes);

// Ink of each gate-array code 0x40..0x5F: the 27 codes of HardwareInkCodes, and
// 0x41, 0x48, 0x49, 0x50, 0x51, which repeat the colours of 0x40, 0x45, 0x43, 0x44, 0x42.
constexpr std::uint8_t InkOfCode[32] = {13, 13, 19, 25, 1, 7, 10, 16, 7, 25, 24, 26, 6, 8, 15, 17,
                                        1,  19, 18, 20, 0, 2, 9,  11, 4, 22, 21, 23, 3, 5, 12, 14};

}  // namespace

void BuildPaletteRecord(const std::uint8_t penInks[PenCount],
                        std::uint8_t record[PaletteRecordLength]) {
  record[0] = PaletteKind;
  for (int p = 0; p < PenCount; ++p) record[1 + p] = HardwareInkCodes[penInks[p] % InkCount];
  record[1 + PenCount] = record[1];  // the border shows pen 0's colour
}

void BuildPalettePairRecord(const Pens& pens, std::uint8_t record[PalettePairRecordLength]) {
  record[0] = PaletteKind;
  const std::uint8_t* tables[2] = {pens.penInks, pens.penInksB};
  for (int t = 0; t < 2; ++t) {
    for (int p = 0; p < PaletteInkCodes; ++p) {
      const int pen = p == PenCount ? 0 : p;  // the border shows pen 0's colour
      record[1 + t * PaletteInkCodes + p] = HardwareInkCodes[tables[t][pen] % InkCount];
    }
  }
}

int PaletteHeadBytesSize() {
  return PaletteHeadSize;
}

int BuildPaletteHead(const std::uint8_t penInks[PenCount], std::uint8_t* out) {
  std::memcpy(out, PaletteHeadBytes, PaletteHeadSize);
  std::uint8_t record[PaletteRecordLength];
  BuildPaletteRecord(penInks, record);
  // Literal k of the head (0: the kind) lies behind k / 8 + 1 flag bytes.
  for (int k = 1; k < PaletteRecordLength; ++k) out[k + k / 8 + 1] = record[k];
  return PaletteHeadSize;
}

void PatchPlayerForPalettes(std::uint8_t* playerBlock) {
  std::uint8_t* at = playerBlock + (PlayerLabel::recordOther - PlayerLabel::start);
  at[0] = 0xC3;  // JP paletteKind
  at[1] = static_cast<std::uint8_t>(PaletteHeadLabel::paletteKind & 0xFF);
  at[2] = static_cast<std::uint8_t>(PaletteHeadLabel::paletteKind >> 8);
}

bool PlayerTakesPalettes(const std::uint8_t* playerBlock) {
  const std::uint8_t* at = playerBlock + (PlayerLabel::recordOther - PlayerLabel::start);
  return at[0] == 0xC3 && (at[1] | at[2] << 8) == PaletteHeadLabel::paletteKind;
}

int InkOfGateArrayCode(std::uint8_t code) {
  return InkOfCode[code & 0x1F];
}

void ReadPaletteRecord(const std::uint8_t* record, std::size_t length, Pens& pens) {
  const std::uint8_t* tableB =
      record + (length == PalettePairRecordLength ? 1 + PaletteInkCodes : 1);
  for (int p = 0; p < PenCount; ++p)
    pens.SetPenInks(p, InkOfCode[record[1 + p] & 0x1F], InkOfCode[tableB[p] & 0x1F]);
}

}  // namespace trameline
