#pragma once
// Inks for a run whose glyphs are learned from the clip: there any pixel of a cell may
// show any pen of the mode, and a learned table comes close to showing every CPC pixel
// in the pen nearest to it. So the inks of the mode's pens are chosen for that picture:
// the smallest mean CIE76 delta E when every CPC pixel (4 picture pixels side by side
// in mode 0, 2 in mode 1, 1 in mode 2 and text mode) shows its nearest pen, its error
// being the sum of the delta E of the picture pixels it covers.
//
// The CPC pixels are grouped by their mean colour at 6 bits a channel, and each group
// keeps the exact error sums of its pixels for each of the 27 inks (or each colour of
// blended pairs, ink_candidates.h); a group shows the pen whose colour has the least sum. With 2
// pens every pair of inks is tried; with 4 and 16 the search starts from the default pens and from
// inks added one at a time where they gain most, and swaps one pen's ink for an unused one while
// the error falls. Pens come dark to light (pen 0, the border and the blank glyph, darkest); the
// default pens are kept when nothing measures better. Same pictures, same inks,
// whatever the number of threads.
#include <span>

#include "image/inks/ink_candidates.h"
#include "image/inks/ink_choice.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {

// pictures: the sample as the run's WorkImage holds it (placed, dithered when the run
// dithers). screenMode 0..3; threshold: the run's "Seuil passage noir->blanc", the
// brightness gain (value * threshold / 128, at most 255) that the learned conversion
// applies before it compares a pixel with the pens, so the inks are chosen for the
// picture it aims at; current: the pens now, for the inks of the pens the mode
// does not use. No picture: the default pens. startDeltaE is that of the inks added
// one at a time (with 2 pens: the best ink, then the best second one). candidates: the
// colours a pen may take (BlendCandidates for blended pens: each pen then gets a pair,
// no two pens the same colour).
InkChoice ChoosePixelInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                          const Pens& current,
                          const InkCandidates& candidates = PlainInkCandidates());

// The mean delta E the mode's pens make on the pictures, measured as ChoosePixelInks
// measures (each group of CPC pixels in its nearest pen); blended pens by their mix.
double MeasurePixelInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                        const Pens& pens);

}  // namespace trameline
