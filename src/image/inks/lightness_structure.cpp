/*
 * Scores how well the lightness pattern of a shown picture follows its source, cell by cell. Each
 * row of cells is read as 8 full lines, with running sums kept per column, and the sums then
 * become variances and a covariance.
 */
#include "image/inks/lightness_structure.h"

#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/work_image.h"

namespace trameline {

double StructureOfWindow(const WindowMoments& m) {
  // SsimC2 keeps the division defined: two flat windows give 9 / 9 = 1, and a flat one against a
  // source variance of 91 gives 9 / 100 = 0.09.
  return (2 * m.covXY + SsimC2) / (m.varX + m.varY + SsimC2);
}

StructureScore MeasureStructure(const std::uint8_t* shownBits, const std::uint8_t* sourceBits) {
  StructureScore score;
  LabColour shown[WorkWidth], source[WorkWidth];
  for (int cy = 0; cy < CellRows; ++cy) {
    double sx[CellColumns] = {}, sy[CellColumns] = {}, sxx[CellColumns] = {}, syy[CellColumns] = {},
           sxy[CellColumns] = {};
    for (int line = 0; line < 8; ++line) {
      const std::size_t offset = PixelOffset(0, 8 * cy + line);
      LabOfPixels(shownBits + offset, WorkWidth, shown);
      LabOfPixels(sourceBits + offset, WorkWidth, source);
      for (int x = 0; x < WorkWidth; ++x) {
        const double lx = source[x].l, ly = shown[x].l;
        const int cx = x >> 3;
        sx[cx] += lx;
        sy[cx] += ly;
        sxx[cx] += lx * lx;
        syy[cx] += ly * ly;
        sxy[cx] += lx * ly;
      }
    }
    for (int cx = 0; cx < CellColumns; ++cx) {
      constexpr double n = 64;
      WindowMoments m;
      const double meanX = sx[cx] / n, meanY = sy[cx] / n;
      // Mean of squares minus squared mean, over all 64 pixels.
      m.varX = sxx[cx] / n - meanX * meanX;
      m.varY = syy[cx] / n - meanY * meanY;
      m.covXY = sxy[cx] / n - meanX * meanY;
      score.sum += StructureOfWindow(m);
      ++score.windows;
    }
  }
  return score;
}

}  // namespace trameline
