/*
 * Turns a placed picture into cells from the settings' separate dithering fields and threshold. A
 * learned converter, when given, replaces the conversion of every mode; otherwise the screen mode
 * decides.
 */
#include "run/picture_conversion.h"

#include "image/conversion/cell_conversion.h"
#include "image/conversion/glyph_conversion.h"

namespace trameline {

void ConvertPictureCells(std::uint8_t* bits, std::uint8_t* cells, const ConversionSettings& s,
                         const Pens& pens, bool semiGraphics, LearnedGlyphConverter* learned,
                         const std::uint8_t* previous) {
  // Tested before the mode, so semiGraphics has no effect with learned glyphs.
  if (learned) {
    learned->Convert(bits, cells, previous, s.ditherKind, s.ditherLevel, s.ditherMatrix,
                     s.threshold, pens);
    return;
  }
  switch (s.screenMode) {
    case Mode0:
      ConvertMode0(bits, cells, s.ditherKind, s.ditherLevel, s.ditherMatrix, s.threshold, pens);
      break;
    case Mode1:
      ConvertMode1(bits, cells, s.ditherKind, s.ditherLevel, s.ditherMatrix, s.threshold, pens);
      break;
    // Mode 2 passes true whatever semiGraphics says; text mode below passes the caller's choice.
    case Mode2:
      ConvertGlyphCells(bits, cells, s.ditherKind, s.ditherLevel, s.ditherMatrix, s.threshold,
                        true);
      break;
    case TextMode:
      ConvertGlyphCells(bits, cells, s.ditherKind, s.ditherLevel, s.ditherMatrix, s.threshold,
                        semiGraphics);
      break;
    // An unknown mode leaves cells as the caller had them.
    default:
      break;
  }
}

}  // namespace trameline
