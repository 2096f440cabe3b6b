#pragma once
// The cells of one placed picture as a run makes them, for the run and for the window's
// preview alike: the mode's own rules (mode 0 halves, mode 1 bands, mode 2 and text mode
// glyphs), or the nearest glyphs of a table learned from the clip, with the settings'
// dithering and threshold and the pens.
#include <cstdint>

#include "image/glyphs/learned_glyph_conversion.h"
#include "image/pens.h"
#include "run/converter_state.h"

namespace trameline {

// bits: the placed WorkImage picture, dithered in place when the settings dither.
// cells: the 2000 bytes written. semiGraphics: text mode takes every character (mode 2
// always does). learned: the converter of a learned table (every mode then takes its
// nearest glyphs), or null for the mode's own rules; previous: with it, the cells of the
// picture before, or null for a first picture.
void ConvertPictureCells(std::uint8_t* bits, std::uint8_t* cells, const ConversionSettings& s,
                         const Pens& pens, bool semiGraphics, LearnedGlyphConverter* learned,
                         const std::uint8_t* previous);

}  // namespace trameline
