#pragma once
// The error of showing a glyph in a cell of the WorkImage, for glyph tables learned
// from the clip: the sum over the cell's 64 pixels of the CIE76 colour difference
// (delta E in Lab) between the pixel and the pen the glyph shows there, less the
// difference to the pen nearest that pixel, in eighths of a unit, at most 1023 a pixel.
// In mode 0, whose pixels are 4 picture pixels wide, the 4 take the error of their mean
// colour (the CPC shows one colour there; the mean also steadies the noise).
// Pixels are looked up by their colour at 6 bits a channel (after the brightness gain
// of the threshold: value * threshold / 128, at most 255), so one table per run holds
// the error of every pen for every colour (image/colour_error.h gives Lab). A cell's errors come as
// 16 slot tables (image/conversion/glyph_slots.h): slot s, entry e = the error of the slot's 4
// pixels when a glyph fills it with entry e. A slot adds up to at most 4092 and a glyph to at most
// 65472, so 16 bits always hold them.
#include <cstdint>
#include <memory>

#include "image/conversion/glyph_slots.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {

constexpr int KeyBits = 6;  // bits a channel
constexpr int ColourKeys = 1 << (3 * KeyBits);

// slot[s][e]: see above.
struct CellSlotCosts {
  alignas(32) std::uint16_t slot[GlyphSlots][SlotEntries];
};

// The colour keys of the 8 picture lines of one row of cells.
struct CellRowKeys {
  alignas(32) std::uint32_t key[8][WorkWidth];
};

class GlyphCostModel {
 public:
  GlyphCostModel();
  // Builds the pens' error table; does nothing when the mode, the pens' colours and the
  // threshold are those of the last call. screenMode 3 is treated as mode 2.
  void Prepare(int screenMode, const Pens& pens, int threshold);
  int screenMode() const { return mode_; }
  int penCount() const { return penCount_; }

  void RowKeys(const std::uint8_t* bits, int cy, CellRowKeys& out) const;
  void CellCosts(const CellRowKeys& keys, int cx, CellSlotCosts& out) const;
  // The same one value at a time (the reference for tests; other processors use it).
  void RowKeysPlain(const std::uint8_t* bits, int cy, CellRowKeys& out) const;
  void CellCostsPlain(const CellRowKeys& keys, int cx, CellSlotCosts& out) const;

 private:
  int mode_ = -1;
  int penCount_ = 0;
  int threshold_ = -1;
  std::uint32_t penRgb_[PenCount] = {};
  std::uint8_t gainKey_[256] = {};              // channel value -> 5-bit level after the gain
  std::unique_ptr<std::uint16_t[]> pixelCost_;  // [ColourKeys][penCount_]
};

}  // namespace trameline
