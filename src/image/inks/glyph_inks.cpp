// Inks for mode 2 and text mode: the glyph of each cell does not depend on the pens, so
// every pixel shows pen 1 or pen 0 whatever their inks, and each pen's best ink is the
// one with the smallest error over the pixels that show it.
#include <cstring>
#include <vector>

#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/inks/ink_choice_internal.h"
#include "image/inks/ink_errors.h"
#include "image/inks/parallel_jobs.h"

namespace trameline {
namespace {

// Mode 2 and text mode: the glyph of each cell does not depend on the pens, so every
// pixel shows pen 1 or pen 0 whatever their inks, and each pen's best ink is the one
// with the smallest error over the pixels that show it.

struct GlyphProblem {
  double cost[2][InkCount] = {};  // error of each ink over the pixels that show pen 0, 1
  double sum[2][3] = {};          // Lab sums of those pixels, for the clustering start
  long long pixels[2] = {};
  long long totalPixels = 0;
};

// One picture's share of the glyph problem.
void MeasureGlyphPixels(const WorkImage& picture, int threshold, bool useAllGlyphs,
                        GlyphProblem& share) {
  const std::uint8_t* glyphs = CurrentGlyphTable();
  CellFrame frame{};
  // Without dithering the conversion only reads the picture.
  ConvertGlyphCells(const_cast<std::uint8_t*>(picture.bits), frame.data(), 0, 0, 2, threshold,
                    useAllGlyphs);
  LabColour lab[WorkWidth];
  std::uint8_t pens[WorkWidth];
  for (int y = 0; y < WorkHeight; ++y) {
    float line[2 * InkLanes] = {};
    const std::uint8_t* cells = frame.data() + CellColumns * (y / 8);
    LabOfPixels(picture.bits + PixelOffset(0, y), WorkWidth, lab);
    for (int x = 0; x < WorkWidth; ++x) {
      const int pen = (glyphs[8 * cells[x / 8] + y % 8] >> (7 - x % 8)) & 1;
      pens[x] = static_cast<std::uint8_t>(pen);
      share.sum[pen][0] += lab[x].l;
      share.sum[pen][1] += lab[x].a;
      share.sum[pen][2] += lab[x].b;
      ++share.pixels[pen];
    }
    AddPenInkErrors(lab, pens, WorkWidth, line);
    for (int pen = 0; pen < 2; ++pen) {
      for (int n = 0; n < InkCount; ++n) share.cost[pen][n] += line[pen * InkLanes + n];
    }
  }
}

GlyphProblem BuildGlyphProblem(std::span<const WorkImage> pictures, int threshold,
                               bool useAllGlyphs) {
  const int count = static_cast<int>(pictures.size());
  std::vector<GlyphProblem> shares(static_cast<std::size_t>(count));
  RunInParallel(
      count, [&](int i) { MeasureGlyphPixels(pictures[i], threshold, useAllGlyphs, shares[i]); });
  GlyphProblem problem;
  for (const GlyphProblem& share : shares) {
    for (int pen = 0; pen < 2; ++pen) {
      for (int n = 0; n < InkCount; ++n) problem.cost[pen][n] += share.cost[pen][n];
      for (int c = 0; c < 3; ++c) problem.sum[pen][c] += share.sum[pen][c];
      problem.pixels[pen] += share.pixels[pen];
    }
  }
  problem.totalPixels = static_cast<long long>(count) * WorkWidth * WorkHeight;
  return problem;
}

}  // namespace

InkChoice ChooseGlyphInks(std::span<const WorkImage> pictures, int threshold, bool useAllGlyphs,
                          const Pens& current) {
  const GlyphProblem p = BuildGlyphProblem(pictures, threshold, useAllGlyphs);
  InkChoice choice;
  std::memcpy(choice.penInks, current.penInks, sizeof choice.penInks);
  double chosen = 0, start = 0, defaults = 0;
  for (int pen = 0; pen < 2; ++pen) {
    // The start: the ink nearest to the mean colour of the pen's pixels.
    int nearest = DefaultPenInks[pen];
    if (p.pixels[pen] > 0) {
      const double count = static_cast<double>(p.pixels[pen]);
      const LabColour mean{static_cast<float>(p.sum[pen][0] / count),
                           static_cast<float>(p.sum[pen][1] / count),
                           static_cast<float>(p.sum[pen][2] / count)};
      for (int ink = 0; ink < InkCount; ++ink) {
        if (DeltaE76(mean, InkLab(ink)) < DeltaE76(mean, InkLab(nearest))) nearest = ink;
      }
    }
    int best = DefaultPenInks[pen];  // a pen no pixel shows keeps the default
    for (int ink = 0; ink < InkCount; ++ink) {
      if (p.cost[pen][ink] < p.cost[pen][best]) best = ink;
    }
    choice.penInks[pen] = static_cast<std::uint8_t>(best);
    chosen += p.cost[pen][best];
    start += p.cost[pen][nearest];
    defaults += p.cost[pen][DefaultPenInks[pen]];
  }
  if (defaults <= chosen) {
    // Nothing better than the default pens: keep them.
    chosen = defaults;
    choice.penInks[0] = DefaultPenInks[0];
    choice.penInks[1] = DefaultPenInks[1];
    choice.defaultsKept = true;
  }
  choice.meanDeltaE = MeanOf(chosen, p.totalPixels);
  choice.startDeltaE = MeanOf(start, p.totalPixels);
  choice.defaultDeltaE = MeanOf(defaults, p.totalPixels);
  return choice;
}

double MeasureGlyphInks(std::span<const WorkImage> pictures, int threshold, bool useAllGlyphs,
                        const Pens& pens) {
  const GlyphProblem p = BuildGlyphProblem(pictures, threshold, useAllGlyphs);
  return MeanOf(p.cost[0][pens.penInks[0]] + p.cost[1][pens.penInks[1]], p.totalPixels);
}

}  // namespace trameline
