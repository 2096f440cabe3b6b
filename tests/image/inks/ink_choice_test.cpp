#include "image/inks/ink_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/inks/ink_candidates.h"
#include "image/inks/lightness_structure.h"
#include "image/work_image.h"
#include "support/painted_pictures.h"

namespace trameline {
namespace {

using testpictures::Paint;
using testpictures::Photo;
using testpictures::Pictures;

// Stripes of whole blocks, each of one ink's own colour.
Paint Stripes(std::vector<int> inks, int rowsPerStripe) {
  return [inks, rowsPerStripe](int, int y) {
    return InkRgb[inks[std::min<std::size_t>(y / rowsPerStripe, inks.size() - 1)]];
  };
}

// The mean delta E of the pens as the run shows them: converted by the mode's own
// converter, drawn as the CPC shows the cells, measured against the picture.
double ShownError(const std::vector<WorkImage>& pictures, int mode, bool useAllGlyphs,
                  const Pens& pens, int threshold = 128) {
  SelectGlyphTable(mode);
  auto work = std::make_unique<WorkImage>();
  auto shown = std::make_unique<WorkImage>();
  CellFrame frame{};
  PictureError total;
  for (const WorkImage& picture : pictures) {
    std::memcpy(work->bits, picture.bits, WorkBytes);
    if (mode == 0)
      ConvertMode0(work->bits, frame.data(), PictureSettings{.threshold = threshold}, pens);
    if (mode == 1)
      ConvertMode1(work->bits, frame.data(), PictureSettings{.threshold = threshold}, pens);
    if (mode >= 2)
      ConvertGlyphCells(work->bits, frame.data(), PictureSettings{.threshold = threshold},
                        useAllGlyphs);
    DrawCells(shown->bits, frame.data(), mode, pens, CurrentGlyphTable());
    total += MeasurePicture(shown->bits, picture.bits);
  }
  return total.MeanDeltaE();
}

// The structure (lightness_structure.h) the pens show, converted and drawn as the run does.
double ShownStructure(const std::vector<WorkImage>& pictures, int mode, const Pens& pens) {
  SelectGlyphTable(mode);
  auto work = std::make_unique<WorkImage>();
  auto shown = std::make_unique<WorkImage>();
  CellFrame frame{};
  StructureScore total;
  for (const WorkImage& picture : pictures) {
    std::memcpy(work->bits, picture.bits, WorkBytes);
    if (mode == 0) ConvertMode0(work->bits, frame.data(), PictureSettings{}, pens);
    if (mode == 1) ConvertMode1(work->bits, frame.data(), PictureSettings{}, pens);
    if (mode >= 2) ConvertGlyphCells(work->bits, frame.data(), PictureSettings{}, true);
    DrawCells(shown->bits, frame.data(), mode, pens, CurrentGlyphTable());
    total += MeasureStructure(shown->bits, picture.bits);
  }
  return total.Mean();
}

TEST(ChooseInks, FlatColoursGiveExactlyTheirInks) {
  struct Case {
    int mode;
    bool useAllGlyphs;
    std::vector<int> inks;
    int rowsPerStripe;  // whole blocks of the mode
  };
  const Case cases[] = {
      {1, false, {3, 13, 17, 22}, 50},
      {0, false, {0, 4, 8, 11, 15, 19, 21, 23}, 24},
      // Grey 127 is below the lit threshold, ink 25 above it.
      {2, true, {25, 13}, 104},
      {3, true, {13, 25}, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SelectGlyphTable(c.mode);
    const std::vector<WorkImage> pictures = Pictures({Stripes(c.inks, c.rowsPerStripe)});
    const InkChoice choice = ChooseInks(pictures, c.mode, 128, c.useAllGlyphs, Pens());
    const std::set<int> chosen(choice.penInks, choice.penInks + PensOfMode(c.mode));
    for (int ink : c.inks) EXPECT_TRUE(chosen.count(ink)) << "ink " << ink;
    if (c.mode == 1) {
      EXPECT_EQ(chosen, std::set<int>(c.inks.begin(), c.inks.end()));
    }
    EXPECT_NEAR(choice.meanDeltaE, 0.0, 1e-6);
    EXPECT_FALSE(choice.defaultsKept);
  }
}

TEST(ChooseInks, GreyRampInMode2GivesTheBestOfAllPairs) {
  SelectGlyphTable(2);
  const std::vector<WorkImage> pictures = Pictures({[](int x, int y) {
    const int v = (x * 255 / 639 + (y % 8) * 3) % 256;
    return static_cast<std::uint32_t>(v * 0x010101);
  }});
  // Which pixels show pen 1 does not depend on the inks: draw the cells once in black
  // and white, then sum each ink's error over each pen's pixels.
  auto work = std::make_unique<WorkImage>();
  auto shown = std::make_unique<WorkImage>();
  std::memcpy(work->bits, pictures[0].bits, WorkBytes);
  CellFrame frame{};
  ConvertGlyphCells(work->bits, frame.data(), PictureSettings{}, true);
  Pens blackWhite;
  blackWhite.SetPenInk(0, 0);
  blackWhite.SetPenInk(1, 26);
  DrawCells(shown->bits, frame.data(), 2, blackWhite, CurrentGlyphTable());
  double cost[2][InkCount] = {};
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      const int pen = shown->bits[PixelOffset(x, y)] != 0 ? 1 : 0;
      const LabColour lab = LabOfPixel(pictures[0].bits + PixelOffset(x, y));
      for (int n = 0; n < InkCount; ++n) cost[pen][n] += DeltaE76(lab, InkLab(n));
    }
  }
  // The best of all pairs of two inks that show the ramp's structure as well as the
  // default pens do: every pair of less error shows less.
  const double needed = ShownStructure(pictures, 2, Pens());
  const InkChoice choice = ChooseInks(pictures, 2, 128, true, Pens());
  const double area = WorkWidth * WorkHeight;
  const double chosenCost = cost[0][choice.penInks[0]] + cost[1][choice.penInks[1]];
  EXPECT_NEAR(choice.meanDeltaE, chosenCost / area, 1e-3);
  Pens chosen;
  chosen.SetPenInk(0, choice.penInks[0]);
  chosen.SetPenInk(1, choice.penInks[1]);
  EXPECT_NEAR(ShownError(pictures, 2, 1, chosen), chosenCost / area, 1e-3);
  EXPECT_GE(ShownStructure(pictures, 2, chosen), needed);
  int better = 0;
  for (int i = 0; i < InkCount; ++i) {
    for (int j = 0; j < InkCount; ++j) {
      if (i == j || cost[0][i] + cost[1][j] >= chosenCost - 1e-6 * chosenCost) continue;
      ++better;
      Pens pair;
      pair.SetPenInk(0, i);
      pair.SetPenInk(1, j);
      EXPECT_LT(ShownStructure(pictures, 2, pair), needed) << i << " " << j;
    }
  }
  EXPECT_GT(better, 0);  // the ramp's least error alone would give another pair
  EXPECT_LT(InkLab(choice.penInks[0]).l, InkLab(choice.penInks[1]).l);
}

TEST(ChooseInks, FourPensOfMode1AreTheBestOfAllInkChoices) {
  // Nine kinds of band, shaded inside, in unequal numbers: more colours than pens.
  struct Band {
    int red, green, blue;
  };
  constexpr int Kinds = 9, Slots = 27;
  const Band bands[Kinds] = {{230, 120, 40},  {20, 90, 100},  {250, 190, 210},
                             {128, 128, 128}, {110, 20, 30},  {170, 220, 60},
                             {60, 60, 200},   {200, 40, 160}, {40, 170, 90}};
  const int weights[Kinds] = {5, 3, 2, 4, 1, 3, 4, 2, 3};  // bands of each kind in every 27
  int kindOfSlot[Slots];
  for (int k = 0, slot = 0; k < Kinds; ++k) {
    for (int w = 0; w < weights[k]; ++w) kindOfSlot[slot++] = k;
  }
  auto kindOf = [&](int x, int y) { return kindOfSlot[(x / 8 + 7 * (y / 2)) % Slots]; };
  auto paint = [&](int x, int y) {
    const Band& b = bands[kindOf(x, y)];
    const int shade = 4 * (x % 8) - 14 + 6 * (y % 2);
    auto c = [&](int v) { return static_cast<std::uint32_t>(std::clamp(v + shade, 0, 255)); };
    return c(b.red) << 16 | c(b.green) << 8 | c(b.blue);
  };
  const std::vector<WorkImage> pictures = Pictures({paint});

  // Each kind of band: its average as the conversion takes it, its count and the error
  // of every ink over its pixels.
  struct Kind {
    int sum[3] = {};
    double cost[InkCount] = {};
    int count = 0;
  };
  Kind kinds[Kinds];
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) {
      for (int k = 0; k < Kinds; ++k) {
        // Kind k's band drawn at a place that holds that kind.
        int bx = 0;
        while (kindOf(8 * bx, 0) != k) ++bx;
        const std::uint32_t rgb = paint(8 * bx + x, y);
        kinds[k].sum[0] += static_cast<int>(rgb >> 16);
        kinds[k].sum[1] += static_cast<int>((rgb >> 8) & 0xFF);
        kinds[k].sum[2] += static_cast<int>(rgb & 0xFF);
        const LabColour lab = LabOfRgb(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
        for (int n = 0; n < InkCount; ++n) kinds[k].cost[n] += DeltaE76(lab, InkLab(n));
      }
    }
  }
  for (int cy = 0; cy < 100; ++cy) {
    for (int cx = 0; cx < 80; ++cx) ++kinds[kindOf(8 * cx, 2 * cy)].count;
  }
  double best = 1e300;
  Pens pens;
  int inks[4];
  for (inks[0] = 0; inks[0] < InkCount; ++inks[0]) {
    for (inks[1] = 0; inks[1] < InkCount; ++inks[1]) {
      for (inks[2] = 0; inks[2] < InkCount; ++inks[2]) {
        for (inks[3] = 0; inks[3] < InkCount; ++inks[3]) {
          for (int p = 0; p < 4; ++p) pens.SetPenInk(p, inks[p]);
          double total = 0;
          for (const Kind& k : kinds) {
            const int pen = NearestPen((k.sum[0] * 128) >> 11, (k.sum[1] * 128) >> 11,
                                       (k.sum[2] * 128) >> 11, 4, pens);
            total += k.count * k.cost[inks[pen]];
          }
          best = std::min(best, total);
        }
      }
    }
  }
  best /= WorkWidth * WorkHeight;

  const InkChoice choice = ChooseInks(pictures, 1, 128, false, Pens());
  EXPECT_NEAR(choice.meanDeltaE, best, 1e-4 * best);
  Pens chosen;
  for (int p = 0; p < 4; ++p) chosen.SetPenInk(p, choice.penInks[p]);
  EXPECT_NEAR(ShownError(pictures, 1, 0, chosen), best, 1e-4 * best);
  // Here the clustering start alone is not the best: the search has to find it.
  EXPECT_GT(choice.startDeltaE, best + 0.1);
}

TEST(ChooseInks, MeasureIsTheErrorOfTheShownCells) {
  const std::vector<WorkImage> pictures = Pictures({Photo(1), Photo(2)});
  Pens pens, blended;
  const int inks[PenCount] = {0, 13, 26, 5, 9, 21, 2, 24, 7, 11, 16, 19, 3, 22, 25, 14};
  // Blended pens are shown (and measured) as the mix of their two inks.
  const int inksB[PenCount] = {1, 16, 25, 9, 12, 26, 3, 26, 8, 13, 17, 19, 4, 23, 26, 16};
  for (int k = 0; k < PenCount; ++k) {
    pens.SetPenInk(k, inks[k]);
    blended.SetPenInks(k, inks[k], inksB[k]);
  }
  for (int mode = 0; mode < 4; ++mode) {
    for (int threshold : {128, 200, 70}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " threshold " << threshold);
      const bool useAllGlyphs = mode == 2;
      SelectGlyphTable(mode);
      EXPECT_NEAR(MeasureInks(pictures, mode, threshold, useAllGlyphs, pens),
                  ShownError(pictures, mode, useAllGlyphs, pens, threshold), 1e-3);
      SelectGlyphTable(mode);
      EXPECT_NEAR(MeasureInks(pictures, mode, threshold, useAllGlyphs, blended),
                  ShownError(pictures, mode, useAllGlyphs, blended, threshold), 1e-3);
      SelectGlyphTable(mode);
      EXPECT_NEAR(MeasureInks(pictures, mode, threshold, useAllGlyphs, Pens()),
                  ShownError(pictures, mode, useAllGlyphs, Pens(), threshold), 1e-3);
    }
  }
}

TEST(ChooseInks, NeverWorseThanTheDefaultPensAndTheSameEveryTime) {
  const std::vector<WorkImage> photos = Pictures({Photo(3), Photo(4), Photo(5)});
  Pens current;
  for (int k = 0; k < PenCount; ++k) current.SetPenInk(k, (7 * k + 3) % InkCount);
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    SelectGlyphTable(mode);
    const InkChoice choice = ChooseInks(photos, mode, 128, true, current);
    // Not always below the clustering start: a start that loses the structure is
    // left (see PensNeverShareAnInkAndKeepTheStructure).
    EXPECT_LE(choice.meanDeltaE, choice.defaultDeltaE);
    // The pens the mode does not use keep their inks.
    for (int k = PensOfMode(mode); k < PenCount; ++k)
      EXPECT_EQ(choice.penInks[k], current.penInks[k]);
    // Copies of the same pictures, elsewhere in memory: the same inks, the same measure.
    const std::vector<WorkImage> again(photos.begin(), photos.end());
    const InkChoice second = ChooseInks(again, mode, 128, true, current);
    EXPECT_EQ(std::memcmp(choice.penInks, second.penInks, PenCount), 0);
    EXPECT_EQ(choice.meanDeltaE, second.meanDeltaE);
  }

  // A picture of the default pens' own colours: nothing beats them, and they stay.
  SelectGlyphTable(1);
  const InkChoice defaults =
      ChooseInks(Pictures({Stripes({1, 24, 20, 6}, 50)}), 1, 128, false, current);
  EXPECT_TRUE(defaults.defaultsKept);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(defaults.penInks[k], DefaultPenInks[k]);
  EXPECT_EQ(defaults.meanDeltaE, 0.0);
}

// Fine grey texture round the mid grey ink: the least error alone gives every pen that
// ink, a flat screen; the pens must differ and show the texture at least as the
// default pens do.
TEST(ChooseInks, PensNeverShareAnInkAndKeepTheStructure) {
  const Paint greyTexture = [](int x, int y) {
    const std::uint32_t h =
        static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    const int v = 100 + static_cast<int>((h >> 13) % 56) + ((x / 16 + y / 8) % 2) * 8;
    return static_cast<std::uint32_t>(v * 0x010101);
  };
  const struct {
    const char* name;
    std::vector<Paint> paints;
  } samples[] = {{"grey texture", {greyTexture}}, {"photo", {Photo(6), Photo(7)}}};
  // Blended pairs: no two pens of one colour, and the structure to the rounding of
  // its float sums; the pairs measure no worse than the plain inks (below on photos).
  const InkCandidates blend = BlendCandidates(15);
  for (const auto& sample : samples) {
    const std::vector<WorkImage> pictures = Pictures(sample.paints);
    for (int mode = 0; mode < 4; ++mode) {
      double plainError = 0;
      for (const InkCandidates* candidates : {&PlainInkCandidates(), &blend}) {
        const bool blended = candidates == &blend;
        SCOPED_TRACE(::testing::Message()
                     << sample.name << ", mode " << mode << (blended ? ", blended" : ""));
        SelectGlyphTable(mode);
        const InkChoice choice = ChooseInks(pictures, mode, 128, true, Pens(), *candidates);
        const Pens chosen = PensOfChoice(choice);
        const std::set<std::uint32_t> colours(chosen.penRgb, chosen.penRgb + PensOfMode(mode));
        EXPECT_EQ(colours.size(), static_cast<std::size_t>(PensOfMode(mode)));
        if (!blended) {
          EXPECT_EQ(std::memcmp(choice.penInks, choice.penInksB, PenCount), 0);
          plainError = choice.meanDeltaE;
        } else {
          EXPECT_LE(choice.meanDeltaE, plainError);
          if (sample.paints.size() > 1) {
            EXPECT_LT(choice.meanDeltaE, plainError);
          }
        }
        EXPECT_GE(ShownStructure(pictures, mode, chosen),
                  ShownStructure(pictures, mode, Pens()) - (blended ? 1e-3 : 0.0));
        SelectGlyphTable(mode);
        EXPECT_NEAR(MeasureInks(pictures, mode, 128, true, chosen), choice.meanDeltaE,
                    1e-6 * choice.meanDeltaE);
      }
    }
  }
}

TEST(ChooseInks, NoPictureKeepsTheDefaultPens) {
  const InkChoice choice = ChooseInks({}, 1, 128, false, Pens());
  EXPECT_TRUE(choice.defaultsKept);
  EXPECT_EQ(std::memcmp(choice.penInks, DefaultPenInks, PenCount), 0);
}

}  // namespace
}  // namespace trameline
