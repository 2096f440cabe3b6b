#pragma once
// The four built-in glyph tables (256 glyphs of 8 CPC screen bytes, line 0 at the
// top), the table of the selected mode and the lit-pixel count of each of its glyphs.
#include <cstdint>

namespace trameline {

constexpr int GlyphTableSize = 2048;

extern const std::uint8_t Mode0Glyphs[GlyphTableSize];
extern const std::uint8_t Mode1Glyphs[GlyphTableSize];
extern const std::uint8_t Mode2Glyphs[GlyphTableSize];
extern const std::uint8_t TextFont[GlyphTableSize];

// mode 0..3 selects Mode0Glyphs, Mode1Glyphs, Mode2Glyphs, TextFont; any other value
// keeps the current table. Always rebuilds GlyphWeights.
void SelectGlyphTable(int mode);
const std::uint8_t* CurrentGlyphTable();
const std::uint8_t* GlyphWeights();  // 256 entries, 0..64

// True when the 2048 bytes are one of the four built-in tables (so not a table learned
// from a clip).
bool IsBuiltInGlyphTable(const std::uint8_t* table);

}  // namespace trameline
