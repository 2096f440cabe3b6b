#pragma once
// Inks that fit a clip: the inks of the pens a screen mode uses that make the smallest
// mean colour error (CIE76 delta E) of the converted cells, as the CPC shows them,
// against the pictures they were converted from.
//
// The measure runs the mode's own cell conversion: in modes 0 and 1 each block takes
// the NearestPen of its scaled average, in mode 2 and text mode each cell the glyph of
// its lit count, shown in pen 1 on pen 0. The search starts from a clustering of the
// sampled block colours snapped to the 27 inks, and from the default pens, and swaps
// one pen's ink for one no other pen holds at a time while the error falls; the
// default pens are kept when nothing measures better. In mode 2 and text mode every
// pair of two inks is weighed. The error alone would give fine detail one flat mean
// colour, so a choice (the clustering start, a swap, a pair) counts only when its
// structure (lightness_structure.h, over the sample's cells) is at least that of the
// default pens. With blended inks the same search runs over the colours of pairs
// (ink_candidates.h) instead of the 27 inks, and also starts from the plain inks' choice.
// Same pictures and settings, same inks.
#include <cstdint>
#include <span>

#include "image/inks/ink_candidates.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {

struct InkChoice {
  std::uint8_t penInks[PenCount] = {};   // the pens the mode does not use keep their inks
  std::uint8_t penInksB[PenCount] = {};  // the other ink of each pen; penInks' when plain
  double meanDeltaE = 0;                 // with the chosen inks, over every pixel of the pictures
  double startDeltaE =
      0;  // with the clustering start, before the search (it may lose the structure)
  double defaultDeltaE = 0;   // with the default pens
  bool defaultsKept = false;  // the default pens measured best
};

// The pens of a choice: every pen takes its pair (penInks[k], penInksB[k]).
Pens PensOfChoice(const InkChoice& choice);

// pictures: the sample, each as the run's WorkImage holds it when its cells are
// converted (placed and, when the run dithers, dithered). threshold: the run's
// "Seuil passage noir->blanc"; useAllGlyphs: as the run passes it (set in mode 2, the
// semi-graphics box in text mode). Modes 2 and 3 read CurrentGlyphTable() and
// GlyphWeights() at the call, as the conversion does. current: the pens now, for the
// inks of the pens the mode does not use. No picture: the default pens. candidates: the
// colours a pen may take (BlendCandidates: pairs of blended inks, no two pens of one
// colour).
InkChoice ChooseInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                     bool useAllGlyphs, const Pens& current,
                     const InkCandidates& candidates = PlainInkCandidates());

// The mean delta E that the pens make on the pictures, measured as ChooseInks measures
// (blended pens by their mix).
double MeasureInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                   bool useAllGlyphs, const Pens& pens);

}  // namespace trameline
