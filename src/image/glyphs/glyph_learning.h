#pragma once
// Chooses the 256 glyphs of a run for its clip: a vector quantiser over the 8x8 cells
// of sample pictures, in the mode's screen-byte format with the run's pens.
#include <cstdint>

#include "image/pens.h"

namespace trameline {

// pictures: WorkImage pixel memories as the run holds them (placed, and dithered when
// the run dithers); screenMode 0..3; threshold as in the conversion. Writes the 2048
// bytes of the table. Glyph 0 is always eight zero bytes (pen 0 everywhere): the CPC
// and the converter start every pass from a screen of glyph 0. The same pictures and
// settings always give the same table.
void LearnGlyphTable(const std::uint8_t* const* pictures, int pictureCount, int screenMode,
                     const Pens& pens, int threshold, std::uint8_t* table);
// The same with each picture in its own pens (a run with inks per scene shows its
// scenes through one table): picturePens[i] for pictures[i].
void LearnGlyphTable(const std::uint8_t* const* pictures, const Pens* const* picturePens,
                     int pictureCount, int screenMode, int threshold, std::uint8_t* table);

}  // namespace trameline
