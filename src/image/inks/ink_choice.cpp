/*
 * Checks the arguments of a choice or a measure and hands the work to the half that fits the
 * screen mode: glyphs from mode 2 up, blocks below. The threshold is clamped first because both
 * halves expect it within 0 to 255.
 */
#include "image/inks/ink_choice.h"

#include <algorithm>
#include <cstring>

#include "image/inks/ink_choice_internal.h"

namespace trameline {

Pens PensOfChoice(const InkChoice& choice) {
  Pens pens;
  for (int k = 0; k < PenCount; ++k) pens.SetPenInks(k, choice.penInks[k], choice.penInksB[k]);
  return pens;
}

InkChoice ChooseInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                     bool useAllGlyphs, const Pens& current, const InkCandidates& candidates) {
  threshold = std::clamp(threshold, 0, 255);
  InkChoice choice;
  if (pictures.empty() || screenMode < 0 || screenMode > 3) {
    // Every pen is copied first and the first `used` are then overwritten, so the pens beyond them
    // keep their current inks.
    std::memcpy(choice.penInks, current.penInks, sizeof choice.penInks);
    std::memcpy(choice.penInksB, current.penInksB, sizeof choice.penInksB);
    const std::size_t used = static_cast<std::size_t>(PensOfMode(screenMode));
    std::memcpy(choice.penInks, DefaultPenInks, used);
    // The same table goes into both inks of a pen, which makes the defaults plain.
    std::memcpy(choice.penInksB, DefaultPenInks, used);
    choice.defaultsKept = true;
  } else if (screenMode >= 2) {
    choice = ChooseGlyphInks(pictures, threshold, useAllGlyphs, current, candidates);
  } else {
    choice = ChooseBlockInks(pictures, screenMode, threshold, current, candidates);
  }
  return choice;
}

double MeasureInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                   bool useAllGlyphs, const Pens& pens) {
  threshold = std::clamp(threshold, 0, 255);
  // Here 0.0 means that nothing was measured, not a perfect match.
  if (pictures.empty() || screenMode < 0 || screenMode > 3) return 0.0;
  if (screenMode >= 2) return MeasureGlyphInks(pictures, threshold, useAllGlyphs, pens);
  return MeasureBlockInks(pictures, screenMode, threshold, pens);
}

}  // namespace trameline
