/*
 * Chooses the conversion that turns a placed picture into screen cells. The order of the tests is
 * the priority: learned glyphs first, then pen keeping, then the plain conversion of the screen
 * mode.
 */
#include "run/picture_cells.h"

#include "image/conversion/cell_conversion.h"
#include "image/conversion/glyph_conversion.h"

namespace trameline {

void ConvertRunPicture(ConverterState& state, std::uint8_t* bits, std::uint8_t* frame,
                       const PictureSettings& picture, bool semiGraphics,
                       const std::uint8_t* previous) {
  const int mode = state.settings.screenMode;
  // Both the table flag and the converter are needed; with one of them missing the run falls back
  // to the mode's own rules.
  if (state.glyphs.learned && state.learnedConverter) {
    // Every mode takes the nearest learned glyph.
    state.learnedConverter->Convert(bits, frame, previous, picture, state.pens);
    return;
  }
  // Blended pens: a block keeps the pen the screen shows within the run's margin.
  if (state.ruleKeepMargin > 0 && previous != nullptr && (mode == Mode0 || mode == Mode1)) {
    // The first picture has no previous cells to keep, so it goes through the plain conversion
    // below.
    ConvertColourKeeping(mode == Mode0 ? 0 : 1, bits, frame, picture, state.pens, previous,
                         state.ruleKeepMargin);
    return;
  }
  switch (mode) {
    case Mode0:
      ConvertMode0(bits, frame, picture, state.pens);
      break;
    case Mode1:
      ConvertMode1(bits, frame, picture, state.pens);
      break;
    case Mode2:
    case TextMode:
      ConvertGlyphCells(bits, frame, picture, UsesAllGlyphs(mode, semiGraphics));
      break;
    default:
      break;
  }
}

}  // namespace trameline
