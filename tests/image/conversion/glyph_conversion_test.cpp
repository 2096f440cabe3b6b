/*
 * Checks the conversion of a work image into one glyph code per 8x8 cell, chosen by how many of
 * the cell's pixels pass a luma threshold. The tests paint cells with known counts or colours,
 * convert, and compare the codes with fixed ranges, a plain search or the lit formula in exact
 * integers. The glyph table is shared state: a test selects its mode before converting, since the
 * result depends on the weights of the current table.
 */
#include "image/conversion/glyph_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "common/cell_frame.h"
#include "image/conversion/dithering.h"
#include "image/conversion/glyph_tables.h"
#include "image/work_image.h"

namespace trameline {
namespace {

class GlyphConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(image->bits, 0, WorkBytes);
    // A filler that shows which bytes a conversion wrote: those past CellCount must still hold it
    // afterwards.
    frame.fill(0xAA);
  }
  // The selection outlives a test, so it is put back for tests that expect mode 0.
  void TearDown() override { SelectGlyphTable(0); }

  // Takes y from the top of the picture; PixelOffset does the mapping to stored rows. Bytes are
  // stored blue, green, red, and the fourth is left alone.
  void SetPixel(int x, int y, int red, int green, int blue) {
    std::uint8_t* p = image->bits + PixelOffset(x, y);
    p[0] = static_cast<std::uint8_t>(blue);
    p[1] = static_cast<std::uint8_t>(green);
    p[2] = static_cast<std::uint8_t>(red);
  }
  // Lights the first `count` pixels (row by row) of cell i in white.
  void LightCell(int cell, int count) {
    for (int k = 0; k < count; ++k)
      SetPixel(8 * (cell % 80) + k % 8, 8 * (cell / 80) + k / 8, 255, 255, 255);
  }
  void FillCell(int cell, int red, int green, int blue) {
    for (int k = 0; k < 64; ++k)
      SetPixel(8 * (cell % 80) + k % 8, 8 * (cell / 80) + k / 8, red, green, blue);
  }
  void Convert(int threshold, bool useAllGlyphs) {
    ConvertGlyphCells(image->bits, frame.data(), PictureSettings{.threshold = threshold},
                      useAllGlyphs);
  }
  // The glyph search written out plainly, one count at a time.
  static int SearchGlyph(int count, bool useAllGlyphs) {
    const int first = useAllGlyphs ? 0 : 32;
    const int last = useAllGlyphs ? 255 : 127;
    int best = first;
    int bestDifference = std::abs(GlyphWeights()[first] - count);
    for (int g = first; g <= last; ++g) {
      const int d = std::abs(GlyphWeights()[g] - count);
      // The strict comparison keeps the first of equally near glyphs, so ties go to the lowest
      // code.
      if (d < bestDifference) {
        best = g;
        bestDifference = d;
      }
      if (bestDifference == 0) break;
    }
    return best;
  }

  std::unique_ptr<WorkImage> image = std::make_unique<WorkImage>();
  CellFrame frame;
};

TEST_F(GlyphConversionTest, ModeTwoCountsPickTheNearestMosaic) {
  SelectGlyphTable(2);
  for (int count = 0; count <= 64; ++count) LightCell(count, count);
  Convert(128, true);
  struct Range {
    int low, high, glyph;
  };
  // Mode 2 weights are multiples of 8, and the lowest code with n bits set is 2^n - 1, hence the
  // glyphs listed. A count halfway between two weights goes to the lower code: 12 is 4 away from
  // both 8 and 16 and gives glyph 1, not 3.
  const Range ranges[] = {{0, 4, 0},    {5, 12, 1},   {13, 20, 3},   {21, 28, 7},  {29, 36, 15},
                          {37, 44, 31}, {45, 52, 63}, {53, 60, 127}, {61, 64, 255}};
  for (const Range& r : ranges) {
    for (int count = r.low; count <= r.high; ++count)
      EXPECT_EQ(frame[count], r.glyph) << "count " << count;
  }
  for (int cell = 65; cell < CellCount; ++cell) ASSERT_EQ(frame[cell], 0) << cell;
  for (int i = CellCount; i < CellFrameSize; ++i) ASSERT_EQ(frame[i], 0xAA) << "tail byte " << i;
}

TEST_F(GlyphConversionTest, TextModeFollowsTheSearchInBothRanges) {
  SelectGlyphTable(3);
  for (int count = 0; count <= 64; ++count) LightCell(count, count);
  for (bool useAll : {false, true}) {
    Convert(128, useAll);
    for (int count = 0; count <= 64; ++count) {
      EXPECT_EQ(frame[count], SearchGlyph(count, useAll)) << "count " << count << " all " << useAll;
    }
    EXPECT_EQ(frame[0], 32) << useAll;  // 32 comes before the other blank, 128
  }
  Convert(128, true);
  EXPECT_EQ(frame[64], 143);
  // Without the semi-graphics a full cell takes the heaviest of 32..127, lowest code first.
  int heaviest = 32;
  for (int g = 33; g <= 127; ++g) {
    if (GlyphWeights()[g] > GlyphWeights()[heaviest]) heaviest = g;
  }
  Convert(128, false);
  // No weight exceeds 64, so the heaviest glyph in the range is also the nearest to a full cell.
  EXPECT_EQ(frame[64], heaviest);
}

TEST_F(GlyphConversionTest, LowThresholdLightsNothing) {
  std::memset(image->bits, 255, WorkBytes);
  // White has the highest luma, 255000, and 255000 * 63 = 16065000 stays below 0xF90000 =
  // 16318464. Threshold 64 is the first that can light a pixel, so up to 63 each cell is blank.
  for (int threshold : {-5, 0, 1, 63}) {
    SelectGlyphTable(2);
    Convert(threshold, true);
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(frame[cell], 0) << threshold;
    SelectGlyphTable(3);
    Convert(threshold, false);
    for (int cell = 0; cell < CellCount; ++cell) ASSERT_EQ(frame[cell], 32) << threshold;
  }
}

TEST_F(GlyphConversionTest, GreyLevelsWhereTheThresholdLights) {
  SelectGlyphTable(2);
  struct Case {
    int threshold, red, green, blue;
    bool lit;
  };
  // The pairs straddle the limit. At threshold 255, grey 63 gives 63000 * 255 = 16065000, too low,
  // and grey 64 gives 16320000, just enough. At 64, taking one step of blue from white loses 114
  // of luma and leaves 16312704, again too low.
  const Case cases[] = {
      {128, 127, 127, 127, false}, {128, 128, 128, 128, true}, {255, 63, 63, 63, false},
      {255, 64, 64, 64, true},     {64, 255, 255, 254, false}, {64, 255, 255, 255, true},
      {128, 0, 218, 0, true},      {128, 0, 217, 0, false},  // 587 * 217 = 127379 <= 127488
  };
  for (const Case& c : cases) {
    FillCell(0, c.red, c.green, c.blue);
    Convert(c.threshold, true);
    EXPECT_EQ(frame[0], c.lit ? 255 : 0)
        << c.threshold << ": " << c.red << " " << c.green << " " << c.blue;
  }
}

// Every cell holds one colour, so the cell is glyph 255 exactly when that colour is lit:
// the lit test is checked against Y * threshold > 0xF90000 for every threshold.
TEST_F(GlyphConversionTest, LitTestIsExactForEveryThreshold) {
  SelectGlyphTable(2);
  std::mt19937 random(7);
  int colours[CellCount][3];
  for (int threshold = 0; threshold <= 255; ++threshold) {
    // For whole numbers, luma * threshold > 0xF90000 means the same as luma > limit, even though
    // the division drops the remainder. Threshold 0 is set apart because it cannot divide.
    const std::int64_t limit = threshold > 0 ? 0xF90000 / threshold : 0;
    for (int cell = 0; cell < CellCount; ++cell) {
      int* c = colours[cell];
      c[1] = static_cast<int>(random() % 256);
      c[2] = static_cast<int>(random() % 256);
      // Red chosen so the luma falls near the limit, where an inexact test would slip.
      const std::int64_t red =
          (limit - 587 * c[1] - 114 * c[2]) / 299 + static_cast<int>(random() % 5) - 2;
      // One cell in seven takes a fully random red, so colours far from the limit are tried too.
      // Elsewhere the computed red can fall outside a byte and is clamped, as for thresholds below
      // 64, whose limit lies above white.
      c[0] = cell % 7 == 0 ? static_cast<int>(random() % 256)
                           : static_cast<int>(std::clamp<std::int64_t>(red, 0, 255));
      FillCell(cell, c[0], c[1], c[2]);
    }
    Convert(threshold, true);
    for (int cell = 0; cell < CellCount; ++cell) {
      const int* c = colours[cell];
      const std::int64_t luma = 299 * c[0] + 587 * c[1] + 114 * c[2];
      const bool lit = luma * threshold > 0xF90000;
      ASSERT_EQ(frame[cell], lit ? 255 : 0)
          << "threshold " << threshold << " colour " << c[0] << " " << c[1] << " " << c[2];
    }
  }
}

TEST_F(GlyphConversionTest, CellsAreCountedInPictureOrder) {
  SelectGlyphTable(2);
  // Cell (79, 24) is the bottom right one: its pixels lie in the first stored rows,
  // which a top-down reading would take for cell (79, 0).
  FillCell(CellCount - 1, 255, 255, 255);
  // Cell 82 is row 1, column 2. Its 32 lit pixels match the weight of glyph 15, which has four
  // bits set.
  LightCell(80 * 1 + 2, 32);
  Convert(128, true);
  EXPECT_EQ(frame[CellCount - 1], 255);
  EXPECT_EQ(frame[82], 15);
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[79], 0);
}

TEST_F(GlyphConversionTest, DitheringRunsFirstWhenChosen) {
  SelectGlyphTable(3);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) SetPixel(x, y, x * 255 / 639, y * 255 / 199, (x + y) % 256);
  }
  auto dithered = std::make_unique<WorkImage>(*image);
  const PictureSettings picture{
      .threshold = 150, .ditherKind = DitherKind::Kind1, .ditherLevel = 60, .ditherMatrix = 3};
  DitherWorkImage(dithered->bits, picture);
  CellFrame expected;
  // The copy is already dithered, so it is converted with the threshold alone.
  ConvertGlyphCells(dithered->bits, expected.data(), PictureSettings{.threshold = 150}, true);

  ConvertGlyphCells(image->bits, frame.data(), picture, true);
  // Only the cells are compared: the tail of frame still holds the filler, while expected was
  // given no values there.
  EXPECT_EQ(std::memcmp(frame.data(), expected.data(), CellCount), 0);
  // Dithering is done in the caller's buffer, so the source picture must end up identical to the
  // copy dithered by hand.
  EXPECT_EQ(std::memcmp(image->bits, dithered->bits, WorkBytes), 0);
}

}  // namespace
}  // namespace trameline
