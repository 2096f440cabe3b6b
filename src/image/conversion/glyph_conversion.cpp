#include "image/conversion/glyph_conversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/cell_frame.h"
#include "image/conversion/dithering.h"
#include "image/conversion/glyph_tables.h"
#include "image/work_image.h"

namespace trameline {
namespace {

// A pixel is lit when 299R + 587G + 114B, times the threshold, exceeds this.
constexpr std::int64_t LitLimit = 0xF90000;
constexpr std::int64_t MaxLuma = 255000;

// The glyph search for every possible lit count (0..64): start at `first`, keep a glyph
// only when strictly nearer than the best so far, stop at an exact match. Running it
// once per call for the 65 counts gives the same glyph as running it for every cell.
void BuildGlyphOfCount(const std::uint8_t* weights, int first, int last,
                       std::uint8_t (&glyphOfCount)[65]) {
  for (int count = 0; count <= 64; ++count) {
    int best = first;
    int bestDifference = std::abs(weights[first] - count);
    for (int g = first + 1; g <= last && bestDifference != 0; ++g) {
      const int difference = std::abs(weights[g] - count);
      if (difference < bestDifference) {
        best = g;
        bestDifference = difference;
      }
    }
    glyphOfCount[count] = static_cast<std::uint8_t>(best);
  }
}

// The smallest luma that is lit: Y * threshold > LitLimit holds exactly when
// Y > LitLimit / threshold (integer division) for a positive threshold; a threshold of
// 0 or less never lights a pixel.
std::int64_t MinLitLuma(int threshold) {
  return threshold <= 0 ? MaxLuma + 1 : LitLimit / threshold + 1;
}

// Adds 1 to litColumns[x] for every lit pixel of one picture line, the pixel being lit
// when its luma Y >= minLuma. Y = 4 * (74R + 146G + 28B) + (3R + 3G + 2B); with
// a = -minLuma mod 4, Y >= minLuma exactly when (Y + a) / 4 >= (minLuma + a) / 4, and
// (Y + a) / 4 = high + (low + a) / 4 needs only 16 bits, which vectorises well.
void CountLitPixels(const std::uint8_t* __restrict line, std::uint16_t minQuarter,
                    std::uint16_t roundUp, std::uint8_t* __restrict litColumns) {
  for (int x = 0; x < WorkWidth; ++x) {
    const std::uint16_t blue = line[4 * x];
    const std::uint16_t green = line[4 * x + 1];
    const std::uint16_t red = line[4 * x + 2];
    const std::uint16_t high =
        static_cast<std::uint16_t>(74 * red + 146 * green + 28 * blue);  // <= 63240
    const std::uint16_t low =
        static_cast<std::uint16_t>(3 * red + 3 * green + 2 * blue);  // <= 2040
    const std::uint16_t quarter = static_cast<std::uint16_t>(high + ((low + roundUp) >> 2));
    litColumns[x] = static_cast<std::uint8_t>(litColumns[x] + (quarter >= minQuarter ? 1 : 0));
  }
}

}  // namespace

void ConvertGlyphCells(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                       bool useAllGlyphs) {
  if (bits == nullptr || frame == nullptr) return;
  DitherWorkImage(bits, picture);
  const int threshold = picture.threshold;

  std::uint8_t glyphOfCount[65];
  BuildGlyphOfCount(GlyphWeights(), useAllGlyphs ? 0 : 32, useAllGlyphs ? 255 : 127, glyphOfCount);
  const std::int64_t minLuma = MinLitLuma(threshold);
  const bool anyLit = minLuma <= MaxLuma;  // below 64 the threshold lights nothing
  const auto roundUp = static_cast<std::uint16_t>((4 - minLuma % 4) % 4);
  const auto minQuarter = static_cast<std::uint16_t>((minLuma + roundUp) / 4);

  for (int cy = 0; cy < CellRows; ++cy) {
    // Lit pixels of each column over the cell row's 8 lines (at most 8).
    alignas(16) std::uint8_t litColumns[WorkWidth] = {};
    if (anyLit) {
      for (int k = 0; k < 8; ++k)
        CountLitPixels(bits + PixelOffset(0, 8 * cy + k), minQuarter, roundUp, litColumns);
    }
    std::uint8_t* row = frame + CellColumns * cy;
    for (int cx = 0; cx < CellColumns; ++cx) {
      const std::uint8_t* c = litColumns + 8 * cx;
      const int count = c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + c[7];
      row[cx] = glyphOfCount[count];
    }
  }
}

}  // namespace trameline
