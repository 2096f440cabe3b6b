/*
 * Checks where a source picture lands in the 640x200 work image and how a frame is then drawn
 * there. A table compares ComputePlacement with fixed rectangles for four size policies.
 * PlaceSourceFrame is run on a fake stream that notes the requested rectangle without painting, so
 * the work image shows just what the function itself wrote.
 */
#include "run/frame_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "image/work_image.h"

namespace trameline {
namespace {

enum Policy { CpcSize, OriginalSize, KeepLower, KeepUpper };

// CpcSize sets none of the three flags, which makes it the fallback that stretches the picture
// over the whole area.
ConversionSettings WithPolicy(Policy p) {
  ConversionSettings s;
  s.originalSize = p == OriginalSize;
  s.keepRatioLower = p == KeepLower;
  s.keepRatioUpper = p == KeepUpper;
  return s;
}

// The expected x and y may be negative: the picture is then larger than the work image and is
// centred with its edges outside.
struct PlacementCase {
  int width, height;
  Policy policy;
  PlacementRect expected;
};

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, GivesTheRectangle) {
  const PlacementCase& c = GetParam();
  const PlacementRect r = ComputePlacement(c.width, c.height, WithPolicy(c.policy));
  EXPECT_EQ(r.x, c.expected.x);
  EXPECT_EQ(r.y, c.expected.y);
  EXPECT_EQ(r.w, c.expected.w);
  EXPECT_EQ(r.h, c.expected.h);
}

// Heights are halved because 200 rows stand for 400 source lines. For 320x240, OriginalSize gives
// 240 / 2 = 120 rows at y = (200 - 120) / 2 = 40. KeepLower fits the height: 320 * 400 / 240 = 533
// wide at x = 53. KeepUpper fits the width: 640 * 240 / 320 / 2 = 240 rows at y = -20. Fractions
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    FrameSizes, PlacementTable,
    ::testing::Values(PlacementCase{320, 240, CpcSize, {0, 0, 640, 200}},
                      PlacementCase{320, 240, OriginalSize, {160, 40, 320, 120}},
                      PlacementCase{320, 240, KeepLower, {53, 0, 533, 200}},
                      PlacementCase{320, 240, KeepUpper, {0, -20, 640, 240}},
                      PlacementCase{640, 360, CpcSize, {0, 0, 640, 200}},
                      PlacementCase{640, 360, OriginalSize, {0, 10, 640, 180}},
                      PlacementCase{640, 360, KeepLower, {0, 10, 640, 180}},
                      PlacementCase{640, 360, KeepUpper, {-35, 0, 711, 200}},
                      PlacementCase{640, 400, CpcSize, {0, 0, 640, 200}},
                      PlacementCase{640, 400, OriginalSize, {0, 0, 640, 200}},
                      PlacementCase{640, 400, KeepLower, {0, 0, 640, 200}},
                      PlacementCase{640, 400, KeepUpper, {0, 0, 640, 200}},
                      PlacementCase{352, 288, CpcSize, {0, 0, 640, 200}},
                      PlacementCase{352, 288, OriginalSize, {144, 28, 352, 144}},
                      PlacementCase{352, 288, KeepLower, {76, 0, 488, 200}},
                      PlacementCase{352, 288, KeepUpper, {0, -30, 640, 261}},
                      PlacementCase{720, 576, CpcSize, {0, 0, 640, 200}},
                      PlacementCase{720, 576, OriginalSize, {-40, -44, 720, 288}},
                      PlacementCase{720, 576, KeepLower, {70, 0, 500, 200}},
                      PlacementCase{720, 576, KeepUpper, {0, -28, 640, 256}},
                      // A ratio of exactly 1.6 takes the wide branch and fills the picture.
                      PlacementCase{800, 500, KeepLower, {0, 0, 640, 200}},
                      PlacementCase{800, 500, KeepUpper, {0, 0, 640, 200}},
                      // 640 - 801 halves to -81 by the shift but to -80 by the division.
                      PlacementCase{801, 400, OriginalSize, {-81, 0, 801, 200}},
                      PlacementCase{801, 400, KeepUpper, {-80, 0, 801, 200}},
                      // An odd height halves downwards.
                      PlacementCase{100, 51, OriginalSize, {270, 87, 100, 25}}));

// Records what PlaceSourceFrame asks of the decoder.
class FakeStream : public VideoStream {
 public:
  int FirstSample() const override { return 0; }
  int Length() const override { return 1; }
  FrameFormat Format() const override { return {}; }
  bool DecodeNext() override {
    ++decodes;
    return true;
  }
  // Leaves the pixels alone on purpose, so that a test can still see the cleared background after
  // the draw.
  void DrawInto(std::uint8_t* bits, int x, int y, int w, int h) override {
    drawn.push_back({x, y, w, h});
    drawBits = bits;
  }
  int decodes = 0;
  std::vector<PlacementRect> drawn;
  std::uint8_t* drawBits = nullptr;
};

class PlaceSourceFrameTest : public ::testing::Test {
 protected:
  // A fill that is neither black nor zero tells a cleared image from an untouched one.
  void SetUp() override { std::fill(std::begin(work->bits), std::end(work->bits), 0xAB); }
  std::unique_ptr<WorkImage> work = std::make_unique<WorkImage>();
  FakeStream stream;
};

TEST_F(PlaceSourceFrameTest, ClearsToBlackAndDrawsIntoThePolicyRectangle) {
  PlaceSourceFrame(stream, {352, 288}, work->bits, WithPolicy(KeepUpper));
  EXPECT_EQ(stream.decodes, 1);
  ASSERT_EQ(stream.drawn.size(), 1u);
  // The decoder must draw straight into the work image, not into a buffer of its own.
  EXPECT_EQ(stream.drawBits, work->bits);
  EXPECT_EQ(stream.drawn[0].x, 0);
  EXPECT_EQ(stream.drawn[0].y, -30);
  EXPECT_EQ(stream.drawn[0].w, 640);
  EXPECT_EQ(stream.drawn[0].h, 261);
  EXPECT_TRUE(std::all_of(std::begin(work->bits), std::end(work->bits),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(PlaceSourceFrameTest, NoWidthOrHeightLeavesTheWorkImageAsItWas) {
  // One zero dimension is enough to skip both the clearing and the drawing. The image is not
  // refilled between the three formats, so a write by an earlier one would still show in the later
  // checks.
  for (FrameFormat f : {FrameFormat{0, 200}, FrameFormat{640, 0}, FrameFormat{0, 0}}) {
    PlaceSourceFrame(stream, f, work->bits, WithPolicy(CpcSize));
    EXPECT_TRUE(std::all_of(std::begin(work->bits), std::end(work->bits),
                            [](std::uint8_t b) { return b == 0xAB; }));
  }
  EXPECT_TRUE(stream.drawn.empty());
  // The decoder still advances, so that later samples keep their numbers.
  EXPECT_EQ(stream.decodes, 3);
}

}  // namespace
}  // namespace trameline
