#include "image/pens.h"

#include <gtest/gtest.h>

namespace trameline {
namespace {

TEST(Pens, InkRgbFollowsTheLevelRule) {
  EXPECT_EQ(InkRgb[0], 0x000000u);
  EXPECT_EQ(InkRgb[1], 0x00007Fu);
  EXPECT_EQ(InkRgb[2], 0x0000FFu);
  EXPECT_EQ(InkRgb[3], 0x7F0000u);
  EXPECT_EQ(InkRgb[13], 0x7F7F7Fu);
  EXPECT_EQ(InkRgb[24], 0xFFFF00u);
  EXPECT_EQ(InkRgb[26], 0xFFFFFFu);
}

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

TEST(Pens, InkColourAndHardwareCodes) {
  EXPECT_EQ(InkColour(3), 0x00007F);
  EXPECT_EQ(InkColour(2), 0xFF0000);
  EXPECT_EQ(InkColour(27), -1);
  EXPECT_EQ(InkColour(-1), -1);
  EXPECT_EQ(HardwareInkCodes[0], 0x54);
  EXPECT_EQ(HardwareInkCodes[26], 0x4B);
}

}  // namespace
}  // namespace trameline
