#include "image/blend_pairs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image/colour_error.h"
#include "image/pens.h"

namespace trameline {
namespace {

LabColour LabOf(std::uint32_t rgb) {
  return LabOfRgb(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

TEST(BlendPairs, CountsOfColoursByLimit) {
  InkPair pairs[MaxBlendPairs];
  EXPECT_EQ(BlendPairs(-1, pairs), 27);
  EXPECT_EQ(BlendPairs(15, pairs), 112);
  EXPECT_EQ(BlendPairs(30, pairs), 159);
  const int all = BlendPairs(100, pairs);
  for (int k = 0; k < all; ++k) {
    EXPECT_LE(pairs[k].a, pairs[k].b);
    for (int j = 0; j < k; ++j)
      EXPECT_NE(BlendedInkRgb(pairs[j].a, pairs[j].b), BlendedInkRgb(pairs[k].a, pairs[k].b));
  }
}

// A flat colour that some pair within the limit shows is found exactly, and an
// exhaustive search of all 27 x 27 inks within the limit finds no nearer colour.
TEST(BlendPairs, FlatMixedColourGivesItsTwoInks) {
  for (const double limit : {15.0, 30.0}) {
    InkPair pairs[MaxBlendPairs];
    const int count = BlendPairs(limit, pairs);
    for (int k = 0; k < count; ++k) {
      const std::uint32_t rgb = BlendedInkRgb(pairs[k].a, pairs[k].b);
      const InkPair found = NearestBlendPair(rgb, limit);
      EXPECT_EQ(BlendedInkRgb(found.a, found.b), rgb) << limit << " " << k;
      EXPECT_LE(std::fabs(InkLab(found.a).l - InkLab(found.b).l), limit);
    }
  }
  // Black on white mixes to a grey no pair within 15 shows; within 100 it is found.
  const std::uint32_t grey = BlendedInkRgb(0, 26);
  const InkPair near = NearestBlendPair(grey, 15);
  EXPECT_NE(BlendedInkRgb(near.a, near.b), grey);
  float best = INFINITY;
  for (int a = 0; a < InkCount; ++a)
    for (int b = 0; b < InkCount; ++b)
      if (std::fabs(InkLab(a).l - InkLab(b).l) <= 15)
        best = std::fmin(best, DeltaE76(LabOf(grey), LabOf(BlendedInkRgb(a, b))));
  EXPECT_FLOAT_EQ(DeltaE76(LabOf(grey), LabOf(BlendedInkRgb(near.a, near.b))), best);
  const InkPair wide = NearestBlendPair(grey, 100);
  EXPECT_EQ(BlendedInkRgb(wide.a, wide.b), grey);
}

}  // namespace
}  // namespace trameline
