#include "image/pens.h"

#include <gtest/gtest.h>

namespace trameline {
namespace {

TEST(Pens, DefaultPensAndTheirColours) {
  const Pens pens;
  const int expected[PenCount] = {1, 24, 20, 6, 26, 0, 2, 7, 10, 12, 14, 16, 18, 19, 15, 25};
  for (int k = 0; k < PenCount; ++k) {
    EXPECT_EQ(pens.penInks[k], expected[k]) << k;
    EXPECT_EQ(pens.penRgb[k], InkRgb[expected[k]]) << k;
  }
  EXPECT_EQ(pens.penRgb[0], 0x00007Fu);
  EXPECT_EQ(pens.penRgb[5], 0u);
}

TEST(Pens, SetPenInkKeepsColourInStep) {
  Pens pens;
  pens.SetPenInk(1, 13);
  EXPECT_EQ(pens.penInks[1], 13);
  EXPECT_EQ(pens.penRgb[1], 0x7F7F7Fu);
}

// A blended pen shows the linear-light mean of its two inks: black and white mix to
// 188 (linear 0.5), the 0x7F level and black to 92; one ink twice is that ink.
TEST(Pens, BlendedPenShowsTheMixOfItsInks) {
  Pens pens;
  EXPECT_FALSE(pens.Blended());
  pens.SetPenInks(2, 0, 26);
  EXPECT_EQ(pens.penInks[2], 0);
  EXPECT_EQ(pens.penInksB[2], 26);
  EXPECT_EQ(pens.penRgb[2], 0xBCBCBCu);
  EXPECT_TRUE(pens.Blended());
  pens.SetPenInks(3, 13, 0);
  EXPECT_EQ(pens.penRgb[3], 0x5C5C5Cu);
  EXPECT_EQ(BlendedInkRgb(3, 6), 0xCC0000u);
  EXPECT_EQ(BlendedInkRgb(2, 0), BlendedInkRgb(0, 2));
  for (int ink = 0; ink < InkCount; ++ink) EXPECT_EQ(BlendedInkRgb(ink, ink), InkRgb[ink]);
  pens.SetPenInk(2, 5);
  pens.SetPenInk(3, 5);
  EXPECT_FALSE(pens.Blended());
  EXPECT_EQ(pens.penInksB[2], 5);
}

// Every ink pinned: its RGB by the level rule and its gate-array code from the CPC's
// hardware colour list.
TEST(Pens, EveryInkHasItsRgbAndHardwareCode) {
  const struct {
    std::uint32_t rgb;
    std::uint8_t code;
  } inks[InkCount] = {{0x000000, 0x54}, {0x00007F, 0x44}, {0x0000FF, 0x55}, {0x7F0000, 0x5C},
                      {0x7F007F, 0x58}, {0x7F00FF, 0x5D}, {0xFF0000, 0x4C}, {0xFF007F, 0x45},
                      {0xFF00FF, 0x4D}, {0x007F00, 0x56}, {0x007F7F, 0x46}, {0x007FFF, 0x57},
                      {0x7F7F00, 0x5E}, {0x7F7F7F, 0x40}, {0x7F7FFF, 0x5F}, {0xFF7F00, 0x4E},
                      {0xFF7F7F, 0x47}, {0xFF7FFF, 0x4F}, {0x00FF00, 0x52}, {0x00FF7F, 0x42},
                      {0x00FFFF, 0x53}, {0x7FFF00, 0x5A}, {0x7FFF7F, 0x59}, {0x7FFFFF, 0x5B},
                      {0xFFFF00, 0x4A}, {0xFFFF7F, 0x43}, {0xFFFFFF, 0x4B}};
  for (int ink = 0; ink < InkCount; ++ink) {
    EXPECT_EQ(InkRgb[ink], inks[ink].rgb) << ink;
    EXPECT_EQ(HardwareInkCodes[ink], inks[ink].code) << ink;
  }
}

// The platform colour is the ink's RGB with red and blue swapped; no ink, no colour.
TEST(Pens, InkColourIsBlueGreenRedAndNothingOutsideTheInks) {
  EXPECT_EQ(InkColour(3), 0x00007F);
  EXPECT_EQ(InkColour(2), 0xFF0000);
  EXPECT_EQ(InkColour(27), -1);
  EXPECT_EQ(InkColour(-1), -1);
}

}  // namespace
}  // namespace trameline
