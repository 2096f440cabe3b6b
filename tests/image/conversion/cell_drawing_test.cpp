/*
 * Draws frames of cell bytes into the work image and reads the pixels back as pen colours. A test
 * sets a few bytes of the zeroed frame, calls DrawCells with a mode and a glyph table, and states
 * which pen each column and line of a cell must show. The image starts with a fill that is no pen
 * colour, so pixels left undrawn can be told from drawn ones.
 */
#include "image/conversion/cell_drawing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/cell_frame.h"
#include "image/conversion/glyph_tables.h"
#include "image/work_image.h"

namespace trameline {
namespace {

class CellDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(image->bits, 0x5A, WorkBytes); }

  // The pixel's bytes blue, green, red, fourth as 0xFFRRGGBB-style value with the
  // fourth byte on top, so a pen colour 0x00RRGGBB compares directly.
  std::uint32_t PixelAt(int x, int y) const {
    const std::uint8_t* p = image->bits + PixelOffset(x, y);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  // Expects the 8x8 block of cell (cx, cy) to show pen penOf(column, line).
  template <typename PenOf>
  void ExpectCell(int cx, int cy, PenOf penOf) {
    // ASSERT_EQ returns from this helper only, at the first wrong pixel; the calling test goes on.
    // The fourth byte is compared too and must be 0.
    for (int line = 0; line < 8; ++line) {
      for (int column = 0; column < 8; ++column) {
        ASSERT_EQ(PixelAt(8 * cx + column, 8 * cy + line), pens.penRgb[penOf(column, line)])
            << "column " << column << " line " << line;
      }
    }
  }

  std::unique_ptr<WorkImage> image = std::make_unique<WorkImage>();
  // GoogleTest builds a new fixture for each test, so bytes set in one test don't reach the next.
  CellFrame frame{};
  Pens pens;
};

TEST_F(CellDrawingTest, ZeroedModeZeroFrameIsAllPenZero) {
  DrawCells(image->bits, frame.data(), 0, pens, Mode0Glyphs);
  ASSERT_EQ(pens.penRgb[0], 0x00007Fu);  // ink 1, blue 127
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) ASSERT_EQ(PixelAt(x, y), 0x00007Fu) << x << " " << y;
  }
}

TEST_F(CellDrawingTest, ModeZeroLowNibbleIsTheUpperHalf) {
  frame[80 * 3 + 5] = 0x21;
  DrawCells(image->bits, frame.data(), 0, pens, Mode0Glyphs);
  ExpectCell(5, 3, [](int, int line) { return line < 4 ? 1 : 2; });
  // The next cell must still show pen 0, so nothing spills to the right.
  ExpectCell(6, 3, [](int, int) { return 0; });
}

TEST_F(CellDrawingTest, ModeOneBandsFromTheLowBits) {
  frame[CellCount - 1] = 0xE4;  // bit pairs 11 10 01 00
  DrawCells(image->bits, frame.data(), 1, pens, Mode1Glyphs);
  ExpectCell(79, 24, [](int, int line) { return line / 2; });
}

TEST_F(CellDrawingTest, GlyphLineEightyLightsOnlyTheLeftmostPixel) {
  std::uint8_t table[GlyphTableSize] = {};
  table[8 * 0x41 + 2] = 0x80;
  frame[80 * 10 + 40] = 0x41;
  for (int mode : {2, 3}) {
    DrawCells(image->bits, frame.data(), mode, pens, table);
    ExpectCell(40, 10, [](int column, int line) { return column == 0 && line == 2 ? 1 : 0; });
    ExpectCell(0, 0, [](int, int) { return 0; });
  }
}

TEST_F(CellDrawingTest, GlyphBitsRunFromTheLeft) {
  frame[0] = 'A';
  DrawCells(image->bits, frame.data(), 3, pens, TextFont);
  ExpectCell(0, 0,
             [](int column, int line) { return (TextFont[8 * 'A' + line] >> (7 - column)) & 1; });
}

TEST_F(CellDrawingTest, OtherModesDrawNothing) {
  for (int mode : {-1, 4}) DrawCells(image->bits, frame.data(), mode, pens, Mode0Glyphs);
  // A null table leaves the image as it was, even in a mode that otherwise draws.
  DrawCells(image->bits, frame.data(), 2, pens, nullptr);
  for (std::size_t i = 0; i < WorkBytes; ++i) ASSERT_EQ(image->bits[i], 0x5A) << i;
}

}  // namespace
}  // namespace trameline
