#pragma once
// Glyph conversion for mode 2 and text mode: each cell becomes the glyph of the
// current table whose lit-pixel count is nearest to the cell's.
#include <cstdint>

#include "image/conversion/picture_settings.h"

namespace trameline {

// Whether a run searches all 256 glyphs (useAllGlyphs): always in mode 2, in text mode
// only with the semi-graphics ("--semi-graphics"); modes 0 and 1 take no glyphs.
constexpr bool UsesAllGlyphs(int screenMode, bool semiGraphics) {
  return screenMode == 2 || (screenMode == 3 && semiGraphics);
}

// Reads GlyphWeights() at the call. useAllGlyphs: search 0..255, else 32..127.
// bits: WorkImage pixel memory (dithered in place when the settings dither).
void ConvertGlyphCells(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                       bool useAllGlyphs);

}  // namespace trameline
