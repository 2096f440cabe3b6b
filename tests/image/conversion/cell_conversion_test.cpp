#include "image/conversion/cell_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/cell_frame.h"
#include "image/conversion/dithering.h"
#include "image/work_image.h"
#include "support/byte_pictures.h"

namespace trameline {
namespace {

using testpictures::Picture;
using testpictures::RandomPicture;
using testpictures::VideoLikePicture;

// Sets picture pixel (x, y), y from the top, to 0x00RRGGBB.
void SetPixel(Picture& p, int x, int y, std::uint32_t rgb) {
  std::uint8_t* px = p.data() + PixelOffset(x, y);
  px[0] = static_cast<std::uint8_t>(rgb);
  px[1] = static_cast<std::uint8_t>(rgb >> 8);
  px[2] = static_cast<std::uint8_t>(rgb >> 16);
}

// Paints picture rows [top, top + count) of cell (cx, cy).
void PaintRows(Picture& p, int cx, int cy, int top, int count, std::uint32_t rgb) {
  for (int y = 8 * cy + top; y < 8 * cy + top + count; ++y) {
    for (int x = 8 * cx; x < 8 * cx + 8; ++x) SetPixel(p, x, y, rgb);
  }
}

Picture Filled(std::uint32_t rgb) {
  Picture p(WorkBytes, 0);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) SetPixel(p, x, y, rgb);
  }
  return p;
}

// The conversion written plainly from its definition, for comparison.
int ReferencePen(int r, int g, int b, int count, const Pens& pens) {
  int best = 0, bestDistance = 1 << 30;
  for (int k = 0; k < count; ++k) {
    const int pr = (pens.penRgb[k] >> 16) & 255, pg = (pens.penRgb[k] >> 8) & 255,
              pb = pens.penRgb[k] & 255;
    const int d = 299 * std::abs(r - pr) + 587 * std::abs(g - pg) + 114 * std::abs(b - pb);
    if (d < bestDistance) best = k, bestDistance = d;
  }
  return best;
}

CellFrame ReferenceConvert(const Picture& p, int mode, int threshold, const Pens& pens) {
  CellFrame frame{};
  const int bands = mode == 0 ? 2 : 4, rows = 8 / bands, shift = mode == 0 ? 12 : 11;
  for (int cy = 0; cy < 25; ++cy) {
    for (int cx = 0; cx < 80; ++cx) {
      int byte = 0;
      for (int band = 0; band < bands; ++band) {
        int s[3] = {0, 0, 0};
        for (int y = 8 * cy + rows * band; y < 8 * cy + rows * (band + 1); ++y) {
          for (int x = 8 * cx; x < 8 * cx + 8; ++x) {
            const std::size_t at = 4 * (640 * (199 - y) + x);
            for (int c = 0; c < 3; ++c) s[c] += p[at + c];
          }
        }
        int v[3];
        for (int c = 0; c < 3; ++c) v[c] = std::min((s[c] * threshold) >> shift, 255);
        const int pen = ReferencePen(v[2], v[1], v[0], mode == 0 ? 16 : 4, pens);
        byte += pen << ((8 / bands) * band);
      }
      frame[80 * cy + cx] = static_cast<std::uint8_t>(byte);
    }
  }
  return frame;
}

CellFrame Convert(Picture& p, int mode, int threshold, const Pens& pens,
                  PictureSettings picture = {}) {
  CellFrame frame;
  frame.fill(0xEE);
  picture.threshold = threshold;
  (mode == 0 ? ConvertMode0 : ConvertMode1)(p.data(), frame.data(), picture, pens);
  return frame;
}

TEST(CellConversion, NearestPenByLumaWeightedDistance) {
  Pens pens;  // defaults: 0 = (0, 0, 127), 1 = yellow, 2 = cyan, 3 = red, 4 = white, 5 = black
  struct Case {
    int r, g, b, count, pen;
  };
  const Case cases[] = {{0, 0, 0, 16, 5},   {255, 255, 255, 16, 4}, {255, 255, 255, 4, 1},
                        {255, 0, 0, 16, 3}, {0, 0, 0, 4, 0},        {0, 0, 127, 16, 0},
                        {0, 0, 0, 1, 0},    {200, 200, 200, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(NearestPen(c.r, c.g, c.b, c.count, pens), c.pen) << c.r << " " << c.g << " " << c.b;
  }
  pens.SetPenInk(9, 26);  // a second white pen: the lower one wins
  pens.SetPenInk(2, 26);
  EXPECT_EQ(NearestPen(250, 250, 250, 16, pens), 2);
}

struct ExampleCase {
  const char* name;
  int mode, threshold;
  int upperInk, lowerInk;  // mode 0 halves, as inks
  int expected;
};

// A mode-0 cell whose halves are painted in the given inks, with pen 0 black, pen 1
// white and the others a dark blue that is never nearest.
TEST(CellConversion, ModeZeroExamples) {
  Pens pens;
  for (int k = 0; k < PenCount; ++k) pens.SetPenInk(k, 1);
  pens.SetPenInk(0, 0);
  pens.SetPenInk(1, 26);
  const ExampleCase cases[] = {
      {"white over black", 0, 128, 26, 0, 1 + 16 * 0},
      {"black over white", 0, 128, 0, 26, 0 + 16 * 1},
      {"threshold 0 darkens all", 0, 0, 26, 26, 0},
      {"threshold 255 keeps white", 0, 255, 26, 26, 1 + 16 * 1},
  };
  for (const ExampleCase& c : cases) {
    Picture p(WorkBytes, 0);
    PaintRows(p, 5, 7, 0, 4, InkRgb[c.upperInk]);
    PaintRows(p, 5, 7, 4, 4, InkRgb[c.lowerInk]);
    EXPECT_EQ(Convert(p, 0, c.threshold, pens)[80 * 7 + 5], c.expected) << c.name;
  }
}

TEST(CellConversion, BlockValuesAreScaledRoundedDownAndLimited) {
  // Pen colours set directly to tell 254 from 255: 254 is as near to 253 as to 255 and
  // the tie goes to pen 0; 255 goes to pen 1.
  Pens pens;
  for (int k = 0; k < PenCount; ++k) pens.penRgb[k] = 0;
  pens.penRgb[0] = 0xFD0000;
  pens.penRgb[1] = 0xFF0000;
  Picture p = Filled(0xFF0000);
  SetPixel(p, 0, 0, 0xFE0000);  // upper half of cell 0 sums to 8159 in red
  const CellFrame frame = Convert(p, 0, 128, pens);
  EXPECT_EQ(frame[0], 0 + 16 * 1);
  EXPECT_EQ(frame[1], 1 + 16 * 1);

  // Grey 200 at threshold 255 gives 398, limited to 255: white, not a wrapped 142.
  Pens defaults;
  Picture grey = Filled(0xC8C8C8);
  EXPECT_EQ(Convert(grey, 0, 255, defaults)[0], 4 + 16 * 4);
  EXPECT_EQ(Convert(grey, 1, 255, defaults)[0], 1 * 85);
}

TEST(CellConversion, TiesGoToTheLowestPen) {
  Pens pens;
  pens.SetPenInk(4, 13);
  pens.SetPenInk(5, 13);
  pens.SetPenInk(6, 0);  // black at 6 and 11, no other black
  pens.SetPenInk(11, 0);
  Picture p = VideoLikePicture(1);
  const CellFrame frame = Convert(p, 0, 0, pens);  // every block value is 0
  for (int i = 0; i < CellCount; ++i) ASSERT_EQ(frame[i], 6 + 16 * 6) << i;

  Picture white = Filled(0xFFFFFF);
  pens.SetPenInk(9, 26);  // pen 4 is grey now: white only at 9 and 12
  pens.SetPenInk(12, 26);
  EXPECT_EQ(Convert(white, 0, 128, pens)[0], 9 + 16 * 9);
}

TEST(CellConversion, ModeOneBandsAndPens) {
  const Pens pens;  // 0 = (0, 0, 127), 1 = yellow, 2 = cyan, 3 = red, 4 = white
  Picture p(WorkBytes, 0);
  const int bandPens[4] = {1, 2, 3, 0};
  for (int band = 0; band < 4; ++band)
    PaintRows(p, 79, 24, 2 * band, 2, pens.penRgb[bandPens[band]]);
  EXPECT_EQ(Convert(p, 1, 128, pens)[80 * 24 + 79], 1 + 8 + 48 + 0);

  // White matches pen 4 exactly, but mode 1 only looks at pens 0..3: yellow is nearest.
  Picture white = Filled(0xFFFFFF);
  EXPECT_EQ(Convert(white, 1, 128, pens)[1000], 1 + 4 + 16 + 64);
  EXPECT_EQ(Convert(white, 0, 128, pens)[1000], 4 + 16 * 4);
}

TEST(CellConversion, LeavesTheTailOfTheFrameBuffer) {
  const Pens pens;
  Picture p = RandomPicture(2);
  for (int mode : {0, 1}) {
    const CellFrame frame = Convert(p, mode, 128, pens);
    for (int i = CellCount; i < CellFrameSize; ++i) ASSERT_EQ(frame[i], 0xEE) << i;
  }
}

TEST(CellConversion, DithersFirstWhenAKindIsChosen) {
  const Pens pens;
  for (int mode : {0, 1}) {
    Picture p = VideoLikePicture(3);
    Picture dithered = p;
    const PictureSettings picture{
        .ditherKind = DitherKind::Kind2, .ditherLevel = 60, .ditherMatrix = 3};
    DitherWorkImage(dithered.data(), picture);
    const CellFrame frame = Convert(p, mode, 128, pens, picture);
    EXPECT_EQ(p, dithered) << mode;
    EXPECT_EQ(frame, Convert(dithered, mode, 128, pens)) << mode;
  }
}

// Every cell of noise and of video-like pictures, for a spread of thresholds and pens,
// equals the plain conversion.
TEST(CellConversion, MatchesThePlainConversionExactly) {
  std::mt19937 rng(11);
  Pens random;
  for (int k = 0; k < PenCount; ++k) random.SetPenInk(k, static_cast<int>(rng() % InkCount));
  Pens arbitrary;  // colours no ink has, to exercise every distance
  for (int k = 0; k < PenCount; ++k) arbitrary.penRgb[k] = rng() & 0xFFFFFF;
  Pens same;
  for (int k = 0; k < PenCount; ++k) same.SetPenInk(k, 13);
  Pens defaults;
  const Picture pictures[] = {RandomPicture(4), VideoLikePicture(5), Filled(0x7F7F7F)};
  for (const Picture& source : pictures) {
    for (const Pens* pens : {&defaults, &random, &arbitrary, &same}) {
      for (int threshold : {0, 1, 64, 127, 128, 129, 200, 255}) {
        for (int mode : {0, 1}) {
          Picture p = source;
          CellFrame expected = ReferenceConvert(source, mode, threshold, *pens);
          CellFrame frame = Convert(p, mode, threshold, *pens);
          for (int i = 0; i < CellCount; ++i) {
            ASSERT_EQ(frame[i], expected[i])
                << "mode " << mode << " threshold " << threshold << " cell " << i;
          }
          ASSERT_EQ(p, source);
        }
      }
    }
  }
}

// A cell keeps the byte the screen shows when each of its blocks' shown pen is within the
// margin of the nearest; else every block takes its nearest pen.
TEST(CellConversion, KeepingHoldsTheShownCellWithinTheMargin) {
  Pens pens;
  pens.penRgb[0] = 0x000000;
  pens.penRgb[1] = 0x808080;
  pens.penRgb[2] = 0x848484;  // 4000 further than pen 1 from grey 0x808080
  pens.penRgb[3] = 0xFFFFFF;
  struct Case {
    const char* name;
    int mode;
    std::uint32_t upper, lower;  // mode 0 halves (mode 1: the top two and bottom six rows)
    int shown;                   // the cell's byte on the screen
    int margin;
    int expected;
  };
  const Case cases[] = {
      {"both halves within: kept", 0, 0x808080, 0x808080, 2 + 16 * 2, 6000, 2 + 16 * 2},
      {"beyond the margin: nearest", 0, 0x808080, 0x808080, 2 + 16 * 2, 3999, 1 + 16 * 1},
      {"the margin itself is within", 0, 0x808080, 0x808080, 2 + 16 * 1, 4000, 2 + 16 * 1},
      {"a tie keeps the shown pen", 0, 0x828282, 0x828282, 2 + 16 * 2, 0, 2 + 16 * 2},
      {"one half beyond: both nearest", 0, 0x808080, 0x000000, 2 + 16 * 2, 6000, 1 + 16 * 0},
      {"mode 1, four bands within", 1, 0x808080, 0x808080, 0xAA, 6000, 0xAA},
      {"mode 1, one band beyond", 1, 0xFFFFFF, 0x808080, 0xAA, 6000, 3 + 4 * 1 + 16 * 1 + 64 * 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(WorkBytes, 0);
    const int top = c.mode == 0 ? 4 : 2;
    PaintRows(p, 9, 4, 0, top, c.upper);
    PaintRows(p, 9, 4, top, 8 - top, c.lower);
    CellFrame previous{};
    previous[80 * 4 + 9] = static_cast<std::uint8_t>(c.shown);
    CellFrame frame;
    frame.fill(0xEE);
    PictureSettings picture;
    picture.threshold = 128;
    ConvertColourKeeping(c.mode, p.data(), frame.data(), picture, pens, previous.data(), c.margin);
    EXPECT_EQ(frame[80 * 4 + 9], c.expected);
    EXPECT_EQ(frame[0], 0);  // black on a black screen
  }
}

// On noise and video-like pictures: a screen that shows the nearest cells stays as it
// is at any margin, margin 0 gives the nearest cells but for ties, and a margin beyond
// every distance keeps the whole screen.
TEST(CellConversion, KeepingStartsFromTheNearestCells) {
  std::mt19937 rng(12);
  Pens pens;
  for (int k = 0; k < PenCount; ++k) pens.penRgb[k] = rng() & 0xFFFFFF;
  const Picture pictures[] = {RandomPicture(6), VideoLikePicture(7)};
  for (const Picture& source : pictures) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(mode);
      const CellFrame nearest = ReferenceConvert(source, mode, 128, pens);
      CellFrame other =
          ReferenceConvert(pictures[0] == source ? pictures[1] : pictures[0], mode, 128, pens);
      PictureSettings picture;
      picture.threshold = 128;
      const auto convert = [&](const CellFrame& previous, int margin) {
        Picture p = source;
        CellFrame frame{};  // the tail as the reference leaves it
        ConvertColourKeeping(mode, p.data(), frame.data(), picture, pens, previous.data(), margin);
        return frame;
      };
      for (int margin : {0, 6000, 40000}) EXPECT_EQ(convert(nearest, margin), nearest);
      EXPECT_EQ(convert(other, 0), nearest);  // random pens: no ties between two of them
      EXPECT_EQ(convert(other, 1 << 24), other);
      const CellFrame some = convert(other, 30000);
      int kept = 0, changed = 0;
      for (int i = 0; i < CellCount; ++i) {
        kept += some[i] == other[i] && other[i] != nearest[i];
        changed += some[i] == nearest[i] && other[i] != nearest[i];
        ASSERT_TRUE(some[i] == other[i] || some[i] == nearest[i]) << i;
      }
      EXPECT_GT(kept, 0);
      EXPECT_GT(changed, 0);
    }
  }
}

}  // namespace
}  // namespace trameline
