// Mode 2 and text mode: the glyph of each cell does not depend on the pens, so every
// pixel shows pen 1 or pen 0 whatever their inks, and a pair of inks makes the sum of
// each pen's error over the pixels that show it. The error alone would often give
// both pens the ink nearest to the picture's mean colour, a flat screen; so the pair
// is the one of least error among those of two inks whose structure (the contrast and
// structure of SSIM of L* over the cells) is at least that of the default pens.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/inks/ink_candidates.h"
#include "image/inks/ink_choice_internal.h"
#include "image/inks/ink_errors.h"
#include "image/inks/lightness_structure.h"
#include "image/inks/parallel_jobs.h"

namespace trameline {
namespace {

// A cell window's sums: the source's lightness x and the glyph's lit pixels m (0, 1).
struct GlyphWindow {
  float x = 0, xx = 0, m = 0, xm = 0;
};

struct GlyphProblem {
  double cost[2][MaxBlendPairs] = {};  // error of each ink over the pixels that show pen 0, 1
  double sum[2][3] = {};               // Lab sums of those pixels, for the clustering start
  long long pixels[2] = {};
  long long totalPixels = 0;
  std::vector<GlyphWindow> windows;  // every cell of every picture
};

// The structure (lightness_structure.h) when pen 0 shows lightness l0 and pen 1 l1:
// there the shown window is l0 + (l1 - l0) m.
double GlyphStructure(const std::vector<GlyphWindow>& windows, double l0, double l1) {
  if (windows.empty()) return 0.0;
  const double a = l1 - l0;
  double sum = 0;
  for (const GlyphWindow& w : windows) {
    constexpr double n = 64;
    WindowMoments moments;
    const double meanX = w.x / n, meanM = w.m / n;
    moments.varX = w.xx / n - meanX * meanX;
    moments.varY = a * a * (meanM - meanM * meanM);
    moments.covXY = a * (w.xm / n - meanX * meanM);
    sum += StructureOfWindow(moments);
  }
  return sum / static_cast<double>(windows.size());
}

// One picture's share of the glyph problem.
// The inks' errors through their own kernel, other colours' (table) through theirs.
void MeasureGlyphPixels(const WorkImage& picture, int threshold, bool useAllGlyphs,
                        const InkCandidates& candidates, const ColourLanes* table,
                        GlyphProblem& share) {
  const int lanes = table ? table->lanes : InkLanes;
  const std::uint8_t* glyphs = CurrentGlyphTable();
  CellFrame frame{};
  // Without dithering the conversion only reads the picture.
  ConvertGlyphCells(const_cast<std::uint8_t*>(picture.bits), frame.data(),
                    PictureSettings{.threshold = threshold}, useAllGlyphs);
  LabColour lab[WorkWidth];
  std::uint8_t pens[WorkWidth];
  share.windows.assign(CellCount, GlyphWindow{});
  for (int y = 0; y < WorkHeight; ++y) {
    float line[2 * MaxColourLanes] = {};
    const std::uint8_t* cells = frame.data() + CellColumns * (y / 8);
    GlyphWindow* windows = share.windows.data() + CellColumns * (y / 8);
    LabOfPixels(picture.bits + PixelOffset(0, y), WorkWidth, lab);
    for (int x = 0; x < WorkWidth; ++x) {
      const int pen = (glyphs[8 * cells[x / 8] + y % 8] >> (7 - x % 8)) & 1;
      pens[x] = static_cast<std::uint8_t>(pen);
      GlyphWindow& w = windows[x / 8];
      w.x += lab[x].l;
      w.xx += lab[x].l * lab[x].l;
      w.m += static_cast<float>(pen);
      w.xm += static_cast<float>(pen) * lab[x].l;
      share.sum[pen][0] += lab[x].l;
      share.sum[pen][1] += lab[x].a;
      share.sum[pen][2] += lab[x].b;
      ++share.pixels[pen];
    }
    if (table)
      AddPenColourErrors(lab, pens, WorkWidth, *table, line);
    else
      AddPenInkErrors(lab, pens, WorkWidth, line);
    for (int pen = 0; pen < 2; ++pen) {
      for (int n = 0; n < candidates.count; ++n) share.cost[pen][n] += line[pen * lanes + n];
    }
  }
}

GlyphProblem BuildGlyphProblem(std::span<const WorkImage> pictures, int threshold,
                               bool useAllGlyphs, const InkCandidates& candidates) {
  const int count = static_cast<int>(pictures.size());
  std::unique_ptr<ColourLanes> table;
  if (candidates.Blended()) {
    table = std::make_unique<ColourLanes>();
    table->Fill(candidates.lab, candidates.count);
  }
  std::vector<GlyphProblem> shares(static_cast<std::size_t>(count));
  RunInParallel(count, [&](int i) {
    MeasureGlyphPixels(pictures[i], threshold, useAllGlyphs, candidates, table.get(), shares[i]);
  });
  GlyphProblem problem;
  for (const GlyphProblem& share : shares) {
    for (int pen = 0; pen < 2; ++pen) {
      for (int n = 0; n < candidates.count; ++n) problem.cost[pen][n] += share.cost[pen][n];
      for (int c = 0; c < 3; ++c) problem.sum[pen][c] += share.sum[pen][c];
      problem.pixels[pen] += share.pixels[pen];
    }
    problem.windows.insert(problem.windows.end(), share.windows.begin(), share.windows.end());
  }
  problem.totalPixels = static_cast<long long>(count) * WorkWidth * WorkHeight;
  return problem;
}

}  // namespace

InkChoice ChooseGlyphInks(std::span<const WorkImage> pictures, int threshold, bool useAllGlyphs,
                          const Pens& current, const InkCandidates& candidates) {
  const GlyphProblem p = BuildGlyphProblem(pictures, threshold, useAllGlyphs, candidates);
  const int inks = candidates.count;
  const LabColour* lab = candidates.lab;
  // The default pens' candidates (the plain inks are among every set).
  const int default0 = candidates.Find(DefaultPenInks[0], DefaultPenInks[0]);
  const int default1 = candidates.Find(DefaultPenInks[1], DefaultPenInks[1]);
  InkChoice choice;
  std::memcpy(choice.penInks, current.penInks, sizeof choice.penInks);
  std::memcpy(choice.penInksB, current.penInksB, sizeof choice.penInksB);
  double chosen = 0, start = 0, defaults = 0;
  for (int pen = 0; pen < 2; ++pen) {
    // The start: the colour nearest to the mean colour of the pen's pixels.
    int nearest = pen == 0 ? default0 : default1;
    if (p.pixels[pen] > 0) {
      const double count = static_cast<double>(p.pixels[pen]);
      const LabColour mean{static_cast<float>(p.sum[pen][0] / count),
                           static_cast<float>(p.sum[pen][1] / count),
                           static_cast<float>(p.sum[pen][2] / count)};
      for (int ink = 0; ink < inks; ++ink) {
        if (DeltaE76(mean, lab[ink]) < DeltaE76(mean, lab[nearest])) nearest = ink;
      }
    }
    start += p.cost[pen][nearest];
    defaults += p.cost[pen][pen == 0 ? default0 : default1];
  }
  // The pairs of two colours in order of their error (ties: pen 0's, then pen 1's,
  // lowest first), the first whose structure is the default pens' or better.
  struct Pair {
    double cost;
    int ink0, ink1;
  };
  std::vector<Pair> pairs;
  for (int ink0 = 0; ink0 < inks; ++ink0) {
    for (int ink1 = 0; ink1 < inks; ++ink1) {
      if (ink0 != ink1) pairs.push_back({p.cost[0][ink0] + p.cost[1][ink1], ink0, ink1});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& x, const Pair& y) { return x.cost < y.cost; });
  const double needed =
      GlyphStructure(p.windows, lab[default0].l, lab[default1].l) - StructureSlack(candidates);
  chosen = defaults;
  int best0 = default0, best1 = default1;
  for (const Pair& pair : pairs) {
    if (pair.cost >= defaults) break;  // the default pens themselves qualify
    if (GlyphStructure(p.windows, lab[pair.ink0].l, lab[pair.ink1].l) >= needed) {
      chosen = pair.cost;
      best0 = pair.ink0;
      best1 = pair.ink1;
      break;
    }
  }
  if (defaults <= chosen) {
    // Nothing better than the default pens: keep them.
    chosen = defaults;
    best0 = default0;
    best1 = default1;
    choice.defaultsKept = true;
  }
  choice.penInks[0] = candidates.pairs[best0].a;
  choice.penInksB[0] = candidates.pairs[best0].b;
  choice.penInks[1] = candidates.pairs[best1].a;
  choice.penInksB[1] = candidates.pairs[best1].b;
  choice.meanDeltaE = MeanOf(chosen, p.totalPixels);
  choice.startDeltaE = MeanOf(start, p.totalPixels);
  choice.defaultDeltaE = MeanOf(defaults, p.totalPixels);
  return choice;
}

double MeasureGlyphInks(std::span<const WorkImage> pictures, int threshold, bool useAllGlyphs,
                        const Pens& pens) {
  const InkCandidates candidates = CandidatesOfPens(pens, 2);
  const GlyphProblem p = BuildGlyphProblem(pictures, threshold, useAllGlyphs, candidates);
  std::uint8_t used[2] = {0, 0};
  PenCandidates(candidates, pens, 2, used);
  return MeanOf(p.cost[0][used[0]] + p.cost[1][used[1]], p.totalPixels);
}

}  // namespace trameline
