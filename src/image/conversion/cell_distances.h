#pragma once
// How far apart two cell bytes look on the CPC's screen: for every pair of cell bytes,
// the sum over the cell's 64 picture pixels (8 wide, 8 scan lines) of the CIE76 delta E
// between the two cells as they are drawn in the run's mode, pens and glyph table. The
// planned coding weighs what sending a cell changes on the screen with it.
#include <cstdint>
#include <vector>

#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {

class CellDistances {
 public:
  static constexpr int Values = 256;
  static constexpr int CellPixels = 64;

  CellDistances();
  // tableCells: every cell drawn through glyphTable in the mode's screen-byte format (a
  // table learned from the clip); otherwise as the mode draws its own table. `scratch`
  // is drawn into.
  void Build(int screenMode, const Pens& pens, const std::uint8_t* glyphTable, bool tableCells,
             WorkImage& scratch);
  // Summed delta E of the 64 pixels between cell bytes a and b.
  float Between(std::uint8_t a, std::uint8_t b) const { return table_[a * Values + b]; }

 private:
  std::vector<float> table_;  // Values x Values, allocated once
};

}  // namespace trameline
