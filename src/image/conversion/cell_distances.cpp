/*
 * Draws all 256 cell bytes once, converts their pixels to Lab and sums the pixel differences of
 * each pair into a symmetric table. Until Build has run, Between returns 0 for every pair.
 */
#include "image/conversion/cell_distances.h"

#include <cstring>

#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/conversion/cell_drawing.h"

namespace trameline {

CellDistances::CellDistances() : table_(static_cast<std::size_t>(Values) * Values, 0.0f) {}

void CellDistances::Build(int screenMode, const Pens& pens, const std::uint8_t* glyphTable,
                          bool tableCells, WorkImage& scratch) {
  // Cell byte v drawn in cell v of a frame (the first 256 cells, rows 0 to 3).
  CellFrame frame{};
  for (int v = 0; v < Values; ++v)
    frame[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
  // The drawing calls return without drawing for a mode outside 0..3 or a missing glyph table they
  // need; cleared pixels then give distances of 0 rather than leftovers of the scratch picture.
  std::memset(scratch.bits, 0, WorkBytes);
  if (tableCells)
    DrawTableCells(scratch.bits, frame.data(), screenMode, pens, glyphTable);
  else
    DrawCells(scratch.bits, frame.data(), screenMode, pens, glyphTable);
  std::vector<LabColour> lab(static_cast<std::size_t>(Values) * CellPixels);
  for (int v = 0; v < Values; ++v) {
    // Byte 200 sits in column 40, row 2, so its pixels start at (320, 16).
    const int cx = v % 80, cy = v / 80;
    for (int line = 0; line < 8; ++line)
      LabOfPixels(scratch.bits + PixelOffset(8 * cx, 8 * cy + line), 8,
                  &lab[static_cast<std::size_t>(v) * CellPixels + 8 * line]);
  }
  for (int a = 0; a < Values; ++a) {
    table_[static_cast<std::size_t>(a) * Values + a] = 0;
    // Each of the 32640 unordered pairs is summed once and stored both ways, so Between needs no
    // argument order.
    for (int b = a + 1; b < Values; ++b) {
      float sum = 0;
      const LabColour* pa = &lab[static_cast<std::size_t>(a) * CellPixels];
      const LabColour* pb = &lab[static_cast<std::size_t>(b) * CellPixels];
      for (int p = 0; p < CellPixels; ++p) sum += DeltaE76(pa[p], pb[p]);
      table_[static_cast<std::size_t>(a) * Values + b] = sum;
      table_[static_cast<std::size_t>(b) * Values + a] = sum;
    }
  }
}

}  // namespace trameline
