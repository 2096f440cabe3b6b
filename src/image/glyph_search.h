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
int SearchGlyph(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs, std::uint16_t costs[GlyphCount]);

// The same, one glyph after the other (the reference for tests and other processors).
int SearchGlyphPlain(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                     std::uint16_t costs[GlyphCount]);

}  // namespace trameline
