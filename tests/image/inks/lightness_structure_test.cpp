#include "image/inks/lightness_structure.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/painted_pictures.h"

namespace trameline {
namespace {

using testpictures::Paint;
using testpictures::Pictures;

TEST(MeasureStructure, SameIsOneFlatNearZeroInvertedBelowZero) {
  // A checkerboard of single pixels in two greys, one cell's worth of each.
  auto checker = [](int dark, int light) -> Paint {
    return [dark, light](int x, int y) {
      return static_cast<std::uint32_t>(((x + y) % 2 ? light : dark) * 0x010101);
    };
  };
  const std::vector<WorkImage> p =
      Pictures({checker(60, 200), checker(200, 60), checker(128, 128), checker(90, 170)});
  EXPECT_NEAR(MeasureStructure(p[0].bits, p[0].bits).Mean(), 1.0, 1e-9);
  EXPECT_NEAR(MeasureStructure(p[2].bits, p[0].bits).Mean(), 0.0, 0.02);
  EXPECT_NEAR(MeasureStructure(p[1].bits, p[0].bits).Mean(), -1.0, 0.02);
  // Less contrast than the source: between the flat and the same picture.
  const double weaker = MeasureStructure(p[3].bits, p[0].bits).Mean();
  EXPECT_GT(weaker, 0.5);
  EXPECT_LT(weaker, 1.0);
  // Flat against flat: nothing to lose.
  EXPECT_NEAR(MeasureStructure(p[2].bits, p[2].bits).Mean(), 1.0, 1e-9);
  EXPECT_EQ(MeasureStructure(p[0].bits, p[0].bits).windows, 2000);
}

}  // namespace
}  // namespace trameline
