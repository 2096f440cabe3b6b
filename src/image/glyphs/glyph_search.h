#pragma once
// The glyph of a learned table nearest to a cell: every one of the 256 glyphs is
// weighed, slot by slot, against the cell's slot tables (image/glyphs/glyph_cost_model.h).
#include <cstdint>

#include "image/conversion/glyph_slots.h"
#include "image/glyphs/glyph_cost_model.h"

namespace trameline {

// Errors from this one up may be held as any value from it up (see SearchGlyph).
constexpr int ExactErrorsBelow = 4080;

// costs[g] := the error of glyph g in the cell, or, when that error is ExactErrorsBelow
// or more, a value of ExactErrorsBelow or more; returns the glyph of least error, the
// lowest code among equal ones, whose cost is always exact. Uses the processor's vector
// instructions when it has them; the glyph is the same without.
int SearchGlyph(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                std::uint16_t costs[GlyphCount]);

// The exact error of glyph g in the cell.
int GlyphError(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs, int g);

// SearchGlyph uses no wider instructions than these from now on (0 plain, 1 AVX2, 2
// AVX-512, the default): for tests and benchmarks of the narrower ones.
void LimitGlyphSearch(int instructions);

// The same with a given set of instructions: 0 one glyph after the other (the reference),
// 1 AVX2, 2 AVX-512; -1 when the processor lacks them. For tests.
int SearchGlyphWith(int instructions, const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                    std::uint16_t costs[GlyphCount]);

}  // namespace trameline
