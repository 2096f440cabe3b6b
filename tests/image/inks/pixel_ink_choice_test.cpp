#include "image/inks/pixel_ink_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "image/colour_error.h"
#include "image/inks/ink_candidates.h"
#include "image/pens.h"
#include "image/work_image.h"
#include "support/painted_pictures.h"

namespace trameline {
namespace {

using testpictures::Paint;
using testpictures::Photo;
using testpictures::Pictures;

int SpanOf(int mode) {
  return mode == 0 ? 4 : mode == 1 ? 2 : 1;
}

// Every CPC pixel one of the colours, changing from one CPC pixel to the next (no cell
// or block shows one flat colour).
Paint Mix(std::vector<std::uint32_t> colours, int span) {
  return [colours, span](int x, int y) {
    return colours[(static_cast<std::size_t>(x / span) + 3 * y + (x / span) * (y / 5)) %
                   colours.size()];
  };
}

std::vector<std::uint32_t> ColoursOf(const std::vector<int>& inks) {
  std::vector<std::uint32_t> colours;
  for (int ink : inks) colours.push_back(InkRgb[ink]);
  return colours;
}

TEST(ChoosePixelInks, PicturesOfInkColoursGiveExactlyThoseInksDarkToLight) {
  struct Case {
    int mode;
    std::vector<int> inks;
  };
  const Case cases[] = {
      {0, {0, 1, 3, 4, 5, 8, 9, 11, 13, 17, 20, 21, 22, 23, 24, 26}},
      {1, {22, 3, 17, 13}},
      {2, {25, 13}},
      // Two colours in text mode: the font cannot show them pixel by pixel, a learned
      // table can, and the inks must not collapse to one.
      {3, {6, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::vector<WorkImage> pictures =
        Pictures({Mix(ColoursOf(c.inks), SpanOf(c.mode)), Photo(1)});
    // Only the first picture: the inks' colours alone.
    const InkChoice choice =
        ChoosePixelInks(std::span<const WorkImage>(pictures.data(), 1), c.mode, 128, Pens());
    const int pens = PensOfMode(c.mode);
    EXPECT_EQ(std::set<int>(choice.penInks, choice.penInks + pens),
              std::set<int>(c.inks.begin(), c.inks.end()));
    for (int k = 1; k < pens; ++k) {
      EXPECT_LE(InkLab(choice.penInks[k - 1]).l, InkLab(choice.penInks[k]).l) << k;
    }
    EXPECT_NEAR(choice.meanDeltaE, 0.0, 1e-6);
    EXPECT_FALSE(choice.defaultsKept);
    EXPECT_GT(choice.defaultDeltaE, 1.0);
  }
}

TEST(ChoosePixelInks, TheBestOfAllInkSetsWhereEveryPixelTakesItsNearestPen) {
  // Six colours that are no ink's, in unequal numbers: every CPC pixel's colour is its
  // own group, so the best set can be found by trying them all.
  const std::vector<std::uint32_t> colours = {0xE07828, 0x145A64, 0xFABED2,
                                              0x808080, 0x6E141E, 0x3C3CC8};
  const std::vector<std::uint32_t> weighted = {colours[0], colours[0], colours[0], colours[1],
                                               colours[2], colours[3], colours[3], colours[4],
                                               colours[5], colours[5]};
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    const std::vector<WorkImage> pictures = Pictures({Mix(weighted, SpanOf(mode))});
    double count[6] = {};
    for (int y = 0; y < WorkHeight; ++y) {
      for (int x = 0; x < WorkWidth; ++x) {
        const std::uint32_t rgb = Mix(weighted, SpanOf(mode))(x, y);
        ++count[std::find(colours.begin(), colours.end(), rgb) - colours.begin()];
      }
    }
    double cost[6][InkCount];
    for (int c = 0; c < 6; ++c) {
      const LabColour lab = LabOfRgb(colours[c] >> 16, (colours[c] >> 8) & 0xFF, colours[c] & 0xFF);
      for (int n = 0; n < InkCount; ++n) cost[c][n] = count[c] * DeltaE76(lab, InkLab(n));
    }
    double best = 1e300;
    const int pens = PensOfMode(mode);
    int set[4];
    std::function<void(int, int)> tryAll = [&](int pen, int from) {
      if (pen == pens) {
        double total = 0;
        for (int c = 0; c < 6; ++c) {
          double least = 1e300;
          for (int k = 0; k < pens; ++k) least = std::min(least, cost[c][set[k]]);
          total += least;
        }
        best = std::min(best, total);
        return;
      }
      for (set[pen] = from; set[pen] < InkCount; ++set[pen]) tryAll(pen + 1, set[pen] + 1);
    };
    tryAll(0, 0);
    best /= WorkWidth * WorkHeight;

    const InkChoice choice = ChoosePixelInks(pictures, mode, 128, Pens());
    EXPECT_NEAR(choice.meanDeltaE, best, 1e-4 * best);
    Pens chosen;
    for (int k = 0; k < pens; ++k) chosen.SetPenInk(k, choice.penInks[k]);
    EXPECT_NEAR(MeasurePixelInks(pictures, mode, 128, chosen), choice.meanDeltaE, 1e-9);
  }
}

TEST(ChoosePixelInks, NeverWorseThanTheDefaultPensOrTheStartAndTheSameEveryTime) {
  const std::vector<WorkImage> photos = Pictures({Photo(3), Photo(4), Photo(5)});
  Pens current;
  for (int k = 0; k < PenCount; ++k) current.SetPenInk(k, (7 * k + 3) % InkCount);
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    const InkChoice choice = ChoosePixelInks(photos, mode, 128, current);
    EXPECT_LE(choice.meanDeltaE, choice.defaultDeltaE);
    EXPECT_LE(choice.meanDeltaE, choice.startDeltaE);
    EXPECT_NEAR(MeasurePixelInks(photos, mode, 128, Pens()), choice.defaultDeltaE, 1e-9);
    // The pens the mode does not use keep their inks.
    for (int k = PensOfMode(mode); k < PenCount; ++k)
      EXPECT_EQ(choice.penInks[k], current.penInks[k]);
    // Copies of the same pictures, elsewhere in memory: the same inks, the same measure.
    const std::vector<WorkImage> again(photos.begin(), photos.end());
    const InkChoice second = ChoosePixelInks(again, mode, 128, current);
    EXPECT_EQ(std::memcmp(choice.penInks, second.penInks, PenCount), 0);
    EXPECT_EQ(choice.meanDeltaE, second.meanDeltaE);
  }

  // A picture of the default pens' own colours: nothing beats them, and they stay.
  const InkChoice defaults =
      ChoosePixelInks(Pictures({Mix(ColoursOf({1, 24, 20, 6}), 2)}), 1, 128, current);
  EXPECT_TRUE(defaults.defaultsKept);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(defaults.penInks[k], DefaultPenInks[k]);
  EXPECT_EQ(defaults.meanDeltaE, 0.0);
}

// The threshold brightens the picture before the learned conversion compares it with
// the pens: the inks are those of the brightened colours. Half-bright blue and grey with
// a gain of 255 / 128 are bright blue (ink 2) and grey (ink 13) to the rounding.
TEST(ChoosePixelInks, InksFitThePictureAsTheThresholdBrightensIt) {
  const std::vector<WorkImage> pictures = Pictures({Mix({0x000080, 0x404040}, 1)});
  const InkChoice bright = ChoosePixelInks(pictures, 2, 255, Pens());
  EXPECT_EQ(bright.penInks[0], 2);
  EXPECT_EQ(bright.penInks[1], 13);
  EXPECT_LT(bright.meanDeltaE, 1.0);
  EXPECT_NEAR(MeasurePixelInks(pictures, 2, 255, Pens()), bright.defaultDeltaE, 1e-9);
  const InkChoice plain = ChoosePixelInks(pictures, 2, 128, Pens());
  EXPECT_NE(plain.penInks[0], 2);
}

// Blended pens: pictures of mixed colours (and plain inks among them) give exactly the
// pairs that show them, no two pens the same colour, dark to light; and on photographs
// the pairs measure no worse than the plain inks, as MeasurePixelInks measures them.
TEST(ChoosePixelInks, BlendedPensTakeThePairsOfMixedColours) {
  const InkCandidates candidates = BlendCandidates(15);
  ASSERT_EQ(candidates.count, 112);
  struct Case {
    int mode;
    std::vector<int> picks;  // candidates, by number
  };
  const Case cases[] = {
      {0, {0, 3, 9, 17, 24, 31, 38, 45, 52, 60, 67, 74, 81, 90, 99, 111}},
      {1, {5, 40, 41, 100}},
      {2, {12, 77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<std::uint32_t> colours;
    for (int k : c.picks) colours.push_back(candidates.rgb[k]);
    const std::vector<WorkImage> pictures = Pictures({Mix(colours, SpanOf(c.mode))});
    const InkChoice choice = ChoosePixelInks(pictures, c.mode, 128, Pens(), candidates);
    const Pens pens = PensOfChoice(choice);
    const int used = PensOfMode(c.mode);
    std::set<std::uint32_t> shown;
    for (int k = 0; k < used; ++k) {
      shown.insert(pens.penRgb[k]);
      EXPECT_LE(std::fabs(InkLab(pens.penInks[k]).l - InkLab(pens.penInksB[k]).l), 15.0) << k;
      EXPECT_LE(pens.penInks[k], pens.penInksB[k]) << k;
      if (k > 0) {
        const LabColour before =
            candidates.lab[candidates.Find(pens.penInks[k - 1], pens.penInksB[k - 1])];
        EXPECT_LE(before.l, candidates.lab[candidates.Find(pens.penInks[k], pens.penInksB[k])].l);
      }
    }
    EXPECT_EQ(shown, std::set<std::uint32_t>(colours.begin(), colours.end()));
    EXPECT_NEAR(choice.meanDeltaE, 0.0, 1e-6);
    EXPECT_NEAR(MeasurePixelInks(pictures, c.mode, 128, pens), 0.0, 1e-6);
  }

  const std::vector<WorkImage> photos = Pictures({Photo(3), Photo(6)});
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    const InkChoice plain = ChoosePixelInks(photos, mode, 128, Pens());
    const InkChoice blended = ChoosePixelInks(photos, mode, 128, Pens(), candidates);
    EXPECT_LT(blended.meanDeltaE, plain.meanDeltaE);
    EXPECT_NEAR(MeasurePixelInks(photos, mode, 128, PensOfChoice(blended)), blended.meanDeltaE,
                1e-6 * blended.meanDeltaE);
    std::set<std::uint32_t> shown;
    for (int k = 0; k < PensOfMode(mode); ++k) shown.insert(PensOfChoice(blended).penRgb[k]);
    EXPECT_EQ(static_cast<int>(shown.size()), PensOfMode(mode));
  }
}

TEST(ChoosePixelInks, NoPictureKeepsTheDefaultPens) {
  const InkChoice choice = ChoosePixelInks({}, 1, 128, Pens());
  EXPECT_TRUE(choice.defaultsKept);
  EXPECT_EQ(std::memcmp(choice.penInks, DefaultPenInks, PenCount), 0);
}

}  // namespace
}  // namespace trameline
