#pragma once
// The two halves of the ink choice, one per kind of cell: modes 0 and 1 (blocks of
// pen bands, block_inks.cpp) and mode 2 and text mode (glyphs in two pens,
// glyph_inks.cpp). ChooseInks and MeasureInks pick the half of the mode.
#include <span>

#include "image/inks/ink_candidates.h"
#include "image/inks/ink_choice.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {

// screenMode 0 or 1; threshold already held to 0..255; pictures not empty. Measures
// take blended pens by their mix.
InkChoice ChooseBlockInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                          const Pens& current, const InkCandidates& candidates);
double MeasureBlockInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                        const Pens& pens);

// Mode 2 and text mode; threshold already held to 0..255; pictures not empty.
InkChoice ChooseGlyphInks(std::span<const WorkImage> pictures, int threshold, bool useAllGlyphs,
                          const Pens& current, const InkCandidates& candidates);
double MeasureGlyphInks(std::span<const WorkImage> pictures, int threshold, bool useAllGlyphs,
                        const Pens& pens);

// How far below the default pens' structure a choice may measure and still count. The
// structure's sums are floats, so on a flat picture every choice measures 1 to about
// 1e-4: with the many close colours of blended pairs the rule would refuse the exact
// colour by rounding alone. The plain inks keep the strict rule (their choices stay).
inline double StructureSlack(const InkCandidates& candidates) {
  return candidates.Blended() ? 1e-3 : 0.0;
}

// The mean error a pixel over a measured total; 0 without pixels.
inline double MeanOf(double total, long long pixels) {
  return pixels > 0 ? total / static_cast<double>(pixels) : 0.0;
}

}  // namespace trameline
