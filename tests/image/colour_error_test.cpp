/*
 * Checks the CIE L*a*b* colour arithmetic from one colour up to a whole picture. The single-colour
 * functions are first held to known values within a tolerance, and then they serve as the
 * reference that the row and table forms must equal exactly. The picture measure is tried on
 * images built so that the mean distance and the signal-to-noise ratio can be worked out by hand.
 */
#include "image/colour_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "image/inks/ink_candidates.h"
#include "image/inks/ink_errors.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {
namespace {

TEST(ColourError, LabOfKnownSrgbColours) {
  struct Case {
    int red, green, blue;
    float l, a, b;
  };
  // Published CIE L*a*b* (D65) of sRGB colours.
  const Case cases[] = {
      {0, 0, 0, 0.0f, 0.0f, 0.0f},           {255, 255, 255, 100.0f, 0.0f, 0.0f},
      {255, 0, 0, 53.24f, 80.09f, 67.20f},   {0, 255, 0, 87.73f, -86.18f, 83.18f},
      {0, 0, 255, 32.30f, 79.19f, -107.86f}, {128, 128, 128, 53.59f, 0.0f, 0.0f},
      {1, 1, 1, 0.27f, 0.0f, 0.0f},  // on the straight part of f near black
      {255, 128, 0, 67.05f, 42.83f, 74.02f},
  };
  // The table has two decimals, so 0.02 leaves room for its rounding and for float arithmetic,
  // also on the greys, whose a and b need only be near 0.
  for (const Case& c : cases) {
    const LabColour lab = LabOfRgb(c.red, c.green, c.blue);
    EXPECT_NEAR(lab.l, c.l, 0.02) << c.red << "," << c.green << "," << c.blue;
    EXPECT_NEAR(lab.a, c.a, 0.02) << c.red << "," << c.green << "," << c.blue;
    EXPECT_NEAR(lab.b, c.b, 0.02) << c.red << "," << c.green << "," << c.blue;
  }
}

TEST(ColourError, InkLabAndDeltaE) {
  for (int n = 0; n < InkCount; ++n) {
    const LabColour ink = InkLab(n);
    const LabColour direct = LabOfRgb(InkRgb[n] >> 16, (InkRgb[n] >> 8) & 0xFF, InkRgb[n] & 0xFF);
    // Exactly 0 is expected, so an ink's Lab must come out the same as converting its red, green
    // and blue bytes directly.
    EXPECT_EQ(DeltaE76(ink, direct), 0.0f) << n;
  }
  EXPECT_NEAR(DeltaE76(InkLab(0), InkLab(26)), 100.0f, 1e-3);
  // Equal lightness leaves the a and b differences 3 and 4: sqrt(9 + 16) = 5.
  EXPECT_NEAR(DeltaE76(LabColour{50, 3, 4}, LabColour{50, 0, 0}), 5.0f, 1e-5);
}

// The vector forms of the conversion and of the ink errors give the same bits as the
// plain per-colour functions.
TEST(ColourError, RowFormsGiveTheSameBitsAsOneColourAtATime) {
  constexpr int Count = 77;  // not a multiple of any vector width
  std::uint8_t pixels[4 * Count];
  // The fourth byte of each pixel varies too; the expected colours use only bytes 2, 1 and 0 as
  // red, green and blue, so it must not affect the result.
  for (int i = 0; i < 4 * Count; ++i)
    pixels[i] = static_cast<std::uint8_t>((i * 97 + i / 4 * 31) % 256);
  pixels[0] = pixels[1] = pixels[2] = 0;    // black, on the straight part of f
  pixels[4] = pixels[5] = pixels[6] = 255;  // white
  LabColour lab[Count];
  LabOfPixels(pixels, Count, lab);
  for (int i = 0; i < Count; ++i) {
    const LabColour one = LabOfRgb(pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]);
    // Comparing bytes is stricter than comparing floats: even 0 and -0 would differ.
    EXPECT_EQ(std::memcmp(&one, &lab[i], sizeof one), 0) << i;
  }
  // 77 / 8 gives 9 groups, so the group sums cover 72 pixels and the last 5 count only in the pen
  // sums.
  const int groups = Count / 8;
  std::vector<float> sums(groups * InkLanes, 0.0f);
  AddGroupInkErrors(lab, groups * 8, sums.data());
  std::uint8_t pens[Count];
  // Pixels 0, 3, 6 and so on up to 75 go to pen 1, which gives it 26 pixels and pen 0 the other
  // 51.
  for (int i = 0; i < Count; ++i) pens[i] = static_cast<std::uint8_t>(i % 3 == 0);
  float penSums[2 * InkLanes] = {};
  AddPenInkErrors(lab, pens, Count, penSums);
  for (int n = 0; n < InkCount; ++n) {
    for (int g = 0; g < groups; ++g) {
      float expected = 0;
      // Float addition depends on its order, so exact equality holds the row form to adding the
      // pixels of a group from first to last.
      for (int i = 8 * g; i < 8 * g + 8; ++i) expected += DeltaE76(lab[i], InkLab(n));
      EXPECT_EQ(sums[g * InkLanes + n], expected) << "group " << g << " ink " << n;
    }
    float expected[2] = {};
    for (int i = 0; i < Count; ++i) expected[pens[i]] += DeltaE76(lab[i], InkLab(n));
    EXPECT_EQ(penSums[n], expected[0]) << n;
    EXPECT_EQ(penSums[InkLanes + n], expected[1]) << n;
  }

  // A table of other colours (the mixes of blended pens), wider than the inks' lanes.
  const InkCandidates mixes = BlendCandidates(30);
  ColourLanes table;
  table.Fill(mixes.lab, mixes.count);
  ASSERT_EQ(table.lanes, 160);
  // Rows are table.lanes floats apart, not mixes.count, so pen 1's sums start at index 160. Only
  // the first mixes.count entries of a row are compared.
  std::vector<float> tableSums(groups * table.lanes, 0.0f), tablePenSums(2 * table.lanes, 0.0f);
  AddGroupColourErrors(lab, groups * 8, table, tableSums.data());
  AddPenColourErrors(lab, pens, Count, table, tablePenSums.data());
  for (int n = 0; n < mixes.count; ++n) {
    for (int g = 0; g < groups; ++g) {
      float expected = 0;
      for (int i = 8 * g; i < 8 * g + 8; ++i) expected += DeltaE76(lab[i], mixes.lab[n]);
      EXPECT_EQ(tableSums[g * table.lanes + n], expected) << "group " << g << " mix " << n;
    }
    float expected[2] = {};
    for (int i = 0; i < Count; ++i) expected[pens[i]] += DeltaE76(lab[i], mixes.lab[n]);
    EXPECT_EQ(tablePenSums[n], expected[0]) << n;
    EXPECT_EQ(tablePenSums[table.lanes + n], expected[1]) << n;
  }
}

TEST(ColourError, PictureErrorOverEveryPixel) {
  auto shown = std::make_unique<WorkImage>();
  auto source = std::make_unique<WorkImage>();
  std::memset(shown->bits, 0, WorkBytes);
  std::memset(source->bits, 0, WorkBytes);
  PictureError same = MeasurePicture(shown->bits, source->bits);
  EXPECT_EQ(same.pixels, 128000);
  EXPECT_EQ(same.MeanDeltaE(), 0.0);
  // Equal pictures have a mean squared error of 0, which gives an infinite ratio.
  EXPECT_TRUE(std::isinf(same.Psnr()));

  // The right half white: half the pixels 100 apart, half the channel samples 255 apart.
  for (int y = 0; y < WorkHeight; ++y) {
    // Three bytes are set, so the fourth byte stays equal in both pictures.
    for (int x = 320; x < WorkWidth; ++x) std::memset(shown->bits + PixelOffset(x, y), 255, 3);
  }
  PictureError half = MeasurePicture(shown->bits, source->bits);
  EXPECT_NEAR(half.MeanDeltaE(), 50.0, 1e-3);
  // The mean squared error is 255^2 / 2, which leaves 10 * log10(2), about 3.01 dB.
  EXPECT_NEAR(half.Psnr(), 10 * std::log10(2.0), 1e-9);

  // Every channel one step off: 255^2 / 1.
  std::memset(shown->bits, 1, WorkBytes);
  EXPECT_NEAR(MeasurePicture(shown->bits, source->bits).Psnr(), 20 * std::log10(255.0), 1e-9);

  PictureError sum = same;
  sum += half;
  EXPECT_EQ(sum.pixels, 256000);
  // Adding pools the totals before dividing: 64000 pixels at distance 100 over 256000 pixels give
  // 25.
  EXPECT_NEAR(sum.MeanDeltaE(), 25.0, 1e-3);
  // With no pixels measured the ratio is 0, unlike the infinity of two equal pictures.
  EXPECT_EQ(PictureError{}.Psnr(), 0.0);
}

}  // namespace
}  // namespace trameline
