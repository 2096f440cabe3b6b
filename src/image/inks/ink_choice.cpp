#include "image/inks/ink_choice.h"

#include <algorithm>
#include <cstring>

#include "image/inks/ink_choice_internal.h"

namespace trameline {

InkChoice ChooseInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                     bool useAllGlyphs, const Pens& current) {
  threshold = std::clamp(threshold, 0, 255);
  if (pictures.empty() || screenMode < 0 || screenMode > 3) {
    InkChoice choice;
    std::memcpy(choice.penInks, current.penInks, sizeof choice.penInks);
    std::memcpy(choice.penInks, DefaultPenInks, static_cast<std::size_t>(PensOfMode(screenMode)));
    choice.defaultsKept = true;
    return choice;
  }
  if (screenMode >= 2) return ChooseGlyphInks(pictures, threshold, useAllGlyphs, current);
  return ChooseBlockInks(pictures, screenMode, threshold, current);
}

double MeasureInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                   bool useAllGlyphs, const Pens& pens) {
  threshold = std::clamp(threshold, 0, 255);
  if (pictures.empty() || screenMode < 0 || screenMode > 3) return 0.0;
  if (screenMode >= 2) return MeasureGlyphInks(pictures, threshold, useAllGlyphs, pens);
  return MeasureBlockInks(pictures, screenMode, threshold, pens);
}

}  // namespace trameline
