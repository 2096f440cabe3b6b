#pragma once
// Draws the 2000 cells of a CellFrame into the WorkImage the way the CPC shows them:
// mode 0 two half-cells, mode 1 four bands, mode 2 and text mode the glyph's pixels in
// pen 1 on pen 0. The preview and the replay pictures are made with it.
#include <cstdint>

#include "image/pens.h"

namespace trameline {

// glyphTable: the 2048-byte table of the mode (used in modes 2 and 3).
// A screenMode outside 0..3 draws nothing.
void DrawCells(std::uint8_t* workBits, const std::uint8_t* frame, int screenMode, const Pens& pens,
               const std::uint8_t* glyphTable);

// Draws every cell through the glyph table in every mode, each byte read in the mode's
// screen-byte format (mode 0: 2 pixels of 4 picture pixels, mode 1: 4 of 2, mode 2 and
// text mode: 8 of 1), as the CPC draws it: for tables learned from the clip. With the
// built-in table of mode 0 or 1 it draws what DrawCells draws.
void DrawTableCells(std::uint8_t* workBits, const std::uint8_t* frame, int screenMode,
                    const Pens& pens, const std::uint8_t* glyphTable);

}  // namespace trameline
