#pragma once
// Glyph conversion for mode 2 and text mode: each cell becomes the glyph of the
// current table whose lit-pixel count is nearest to the cell's.
#include <cstdint>

namespace trameline {

// Reads GlyphWeights() at the call. useAllGlyphs: search 0..255, else 32..127.
void ConvertGlyphCells(std::uint8_t* bits, std::uint8_t* frame, int ditherKind, int ditherLevel,
                       int ditherMatrix, int threshold, bool useAllGlyphs);

}  // namespace trameline
