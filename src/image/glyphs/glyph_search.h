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

// The instructions a glyph search may use, narrowest first: Plain weighs one glyph after
// the other (the reference).
enum class SearchInstructions : int { Plain = 0, Avx2 = 1, Avx512 = 2 };

// SearchGlyph uses no wider instructions than these from now on (Avx512, the widest, by
// default): for tests and benchmarks of the narrower ones.
void LimitGlyphSearch(SearchInstructions widest);

// The same with the given instructions; -1 when the processor lacks them. For tests.
int SearchGlyphWith(SearchInstructions instructions, const CellSlotCosts& cell,
                    const GlyphSlotEntries& glyphs, std::uint16_t costs[GlyphCount]);

}  // namespace trameline
