#pragma once
// The glyph of a learned table nearest to a cell: every one of the 256 glyphs is
// weighed, slot by slot, against the cell's slot tables (image/glyph_cost_model.h).
#include <cstdint>

#include "image/glyph_cost_model.h"
#include "image/glyph_slots.h"

namespace trameline {

// costs[g] := the error of glyph g in the cell; returns the glyph of least error, the
// lowest code among equal ones. Uses the processor's vector instructions when it has
// them; the results are the same without.
int SearchGlyph(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                std::uint16_t costs[GlyphCount]);

// The same with a given set of instructions: 0 one glyph after the other (the reference),
// 1 AVX2, 2 AVX-512; -1 when the processor lacks them. For tests.
int SearchGlyphWith(int instructions, const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                    std::uint16_t costs[GlyphCount]);

}  // namespace trameline
