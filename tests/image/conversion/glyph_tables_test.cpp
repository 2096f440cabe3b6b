/*
 * Checks the four glyph tables and the selection that makes one of them current together with its
 * weights, the number of lit pixels in each glyph. Weights are recounted from the table bytes and
 * compared with those the selection provides. Tests that select a table use the fixture, because
 * the choice persists from test to test; the others read the tables directly. The text font is
 * checked against given bitmaps and against properties that glyph matching by weight relies on,
 * such as which glyphs are blank or full.
 */
#include "image/conversion/glyph_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

namespace trameline {
namespace {

using Glyph = std::array<std::uint8_t, 8>;

// Glyph g fills bytes 8 * g to 8 * g + 7, one byte a line from the top; glyph 65 starts at byte
// 520.
Glyph GlyphOf(const std::uint8_t* table, int g) {
  Glyph glyph;
  std::memcpy(glyph.data(), table + 8 * g, 8);
  return glyph;
}

int WeightOf(const std::uint8_t* table, int g) {
  int count = 0;
  for (int line = 0; line < 8; ++line)
    count += std::popcount(static_cast<unsigned>(table[8 * g + line]));
  return count;
}

// Leaves mode 0 selected, as at program start, for the other tests.
class GlyphTablesTest : public ::testing::Test {
 protected:
  void TearDown() override { SelectGlyphTable(0); }
};

// Runs first in this file's order: nothing has selected a table yet in a fresh binary,
// and mode 0 must be ready with its weights.
TEST_F(GlyphTablesTest, ModeZeroIsCurrentBeforeAnySelection) {
  EXPECT_EQ(CurrentGlyphTable(), Mode0Glyphs);
  for (int g = 0; g < 256; ++g) ASSERT_EQ(GlyphWeights()[g], WeightOf(Mode0Glyphs, g)) << g;
}

TEST_F(GlyphTablesTest, SelectPicksTheTableOfTheMode) {
  const std::uint8_t* expected[4] = {Mode0Glyphs, Mode1Glyphs, Mode2Glyphs, TextFont};
  for (int mode = 0; mode < 4; ++mode) {
    SelectGlyphTable(mode);
    // Compares addresses, not contents: the tables of modes 1 and 2 hold the same bytes, so a
    // comparison of bytes could not tell them apart.
    EXPECT_EQ(CurrentGlyphTable(), expected[mode]) << mode;
    for (int g = 0; g < 256; ++g)
      ASSERT_EQ(GlyphWeights()[g], WeightOf(expected[mode], g)) << mode << " " << g;
  }
}

TEST_F(GlyphTablesTest, WeightsOfModeTwoAndText) {
  struct Case {
    int mode, glyph, weight;
  };
  // The 28 of glyph 65 is the sum of its lines: 2 + 4 + 4 + 4 + 6 + 4 + 4 + 0.
  const Case cases[] = {{2, 0, 0},  {2, 1, 8},   {2, 3, 16},  {2, 255, 64},
                        {3, 32, 0}, {3, 65, 28}, {3, 143, 64}};
  for (const Case& c : cases) {
    SelectGlyphTable(c.mode);
    EXPECT_EQ(GlyphWeights()[c.glyph], c.weight) << "mode " << c.mode << " glyph " << c.glyph;
  }
}

TEST_F(GlyphTablesTest, ModeOutsideZeroToThreeKeepsTheTable) {
  for (int mode : {-1, 4, 7}) {
    // Selected anew in each round, so that falling back to mode 0 on a bad mode would show as a
    // change.
    SelectGlyphTable(3);
    SelectGlyphTable(mode);
    EXPECT_EQ(CurrentGlyphTable(), TextFont) << mode;
    EXPECT_EQ(GlyphWeights()[65], 28) << mode;
  }
}

TEST(GlyphTables, GeneratedTablesFollowTheirRules) {
  EXPECT_EQ(GlyphOf(Mode0Glyphs, 0x21), (Glyph{0xC0, 0xC0, 0xC0, 0xC0, 0x0C, 0x0C, 0x0C, 0x0C}));
  // 0x1B is 00 01 10 11 in binary. Read from the lowest pair up, with two lines to a pair, 3 gives
  // 0xFF, 2 gives 0x0F, 1 gives 0xF0 and 0 gives 0x00.
  EXPECT_EQ(GlyphOf(Mode1Glyphs, 0x1B), (Glyph{0xFF, 0xFF, 0x0F, 0x0F, 0xF0, 0xF0, 0x00, 0x00}));
  EXPECT_EQ(std::memcmp(Mode1Glyphs, Mode2Glyphs, GlyphTableSize), 0);
  // Every pen of mode 0 as a solid byte: the left pixel's pen bits 0-3 in byte bits
  // 7, 3, 5, 1 and the right pixel's in 6, 2, 4, 0.
  const std::uint8_t solid0[16] = {0x00, 0xC0, 0x0C, 0xCC, 0x30, 0xF0, 0x3C, 0xFC,
                                   0x03, 0xC3, 0x0F, 0xCF, 0x33, 0xF3, 0x3F, 0xFF};
  for (int g = 0; g < 256; ++g) {
    for (int line = 0; line < 8; ++line) {
      // Pen 5 has bits 0 and 2 set, so it lights byte bits 7 and 6 and bits 5 and 4, which makes
      // 0xF0.
      ASSERT_EQ(Mode0Glyphs[8 * g + line], solid0[line < 4 ? g & 15 : g >> 4]) << g << " " << line;
    }
    EXPECT_EQ(WeightOf(Mode2Glyphs, g), 8 * std::popcount(static_cast<unsigned>(g))) << g;
  }
  EXPECT_EQ(GlyphOf(Mode2Glyphs, 255), (Glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TextFont, GivenGlyphsAreExact) {
  struct Case {
    int glyph;
    Glyph rows;
  };
  const Case cases[] = {
      {0, {0xFF, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xFF}},
      {32, {}},
      {65, {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00}},
      {103, {0x00, 0x00, 0x3E, 0x66, 0x66, 0x3E, 0x06, 0x7C}},
      {127, {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33}},
      {144, {0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00}},
      {145, {0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x00, 0x00}},
      {146, {0x00, 0x00, 0x00, 0x1F, 0x1F, 0x00, 0x00, 0x00}},
      {147, {0x18, 0x18, 0x18, 0x1F, 0x0F, 0x00, 0x00, 0x00}},
      {148, {0x00, 0x00, 0x00, 0x18, 0x18, 0x18, 0x18, 0x18}},
      {149, {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
      {150, {0x00, 0x00, 0x00, 0x0F, 0x1F, 0x18, 0x18, 0x18}},
      {151, {0x18, 0x18, 0x18, 0x1F, 0x1F, 0x18, 0x18, 0x18}},
      {152, {0x00, 0x00, 0x00, 0xF8, 0xF8, 0x00, 0x00, 0x00}},
      {153, {0x18, 0x18, 0x18, 0xF8, 0xF0, 0x00, 0x00, 0x00}},
      {154, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
      {155, {0x18, 0x18, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00}},
      {156, {0x00, 0x00, 0x00, 0xF0, 0xF8, 0x18, 0x18, 0x18}},
      {157, {0x18, 0x18, 0x18, 0xF8, 0xF8, 0x18, 0x18, 0x18}},
      {158, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x18, 0x18, 0x18}},
      {159, {0x18, 0x18, 0x18, 0xFF, 0xFF, 0x18, 0x18, 0x18}},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphOf(TextFont, c.glyph), c.rows) << c.glyph;
}

TEST(TextFont, QuarterBlocksFollowTheirBits) {
  for (int n = 0; n < 16; ++n) {
    // Bits 0 to 3 of n stand for top left, top right, bottom left and bottom right. For n = 6 the
    // upper lines are 0x0F and the lower ones 0xF0; n = 0 is blank and n = 15 full.
    const std::uint8_t top = static_cast<std::uint8_t>((n & 1 ? 0xF0 : 0) | (n & 2 ? 0x0F : 0));
    const std::uint8_t bottom = static_cast<std::uint8_t>((n & 4 ? 0xF0 : 0) | (n & 8 ? 0x0F : 0));
    EXPECT_EQ(GlyphOf(TextFont, 128 + n),
              (Glyph{top, top, top, top, bottom, bottom, bottom, bottom}))
        << n;
  }
}

TEST(TextFont, OnlyThirtyTwoAndOneTwentyEightBlankOnlyOneFortyThreeFull) {
  for (int g = 0; g < 256; ++g) {
    const int weight = WeightOf(TextFont, g);
    // Comparing the two conditions checks both directions: these codes must be blank and no other
    // may be. An empty cell can therefore only become 32 or 128, and a full one has the single
    // exact match 143.
    EXPECT_EQ(weight == 0, g == 32 || g == 128) << g;
    EXPECT_EQ(weight == 64, g == 143) << g;
  }
}

TEST(TextFont, LettersStandOnLineSixAndGlyphsDiffer) {
  // Capitals and digits keep line 7 free for the descenders of the lower case.
  for (int g = 'A'; g <= 'Z'; ++g) EXPECT_EQ(TextFont[8 * g + 7], 0) << static_cast<char>(g);
  for (int g = '0'; g <= '9'; ++g) EXPECT_EQ(TextFont[8 * g + 7], 0) << static_cast<char>(g);
  // Two code points with the same picture would be a slip in the table; only the two
  // blank glyphs are alike.
  for (int a = 0; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      // As b starts above a, the blank pair comes up once, in this order, and needs no mirrored
      // test.
      if (a == 32 && b == 128) continue;
      EXPECT_NE(GlyphOf(TextFont, a), GlyphOf(TextFont, b)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace trameline
