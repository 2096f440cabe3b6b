#pragma once
// A glyph seen as 16 slots of 4 picture pixels: slot 2k + h is the left (h = 0) or
// right (h = 1) half of scan line k. Whatever the mode, a glyph fills a slot in one of
// 16 ways, its entry there:
//   mode 0: the slot is one CPC pixel 4 picture pixels wide; entry = its pen 0..15;
//   mode 1: two CPC pixels 2 picture pixels wide; entry = pen of the left + 4 * pen of
//           the right;
//   mode 2 and text mode: four pixels; bit i of the entry = pixel i from the left shows pen 1.
// The glyph conversion and the glyph learning both add up errors slot by slot.
#include <cstdint>

namespace trameline {

constexpr int GlyphSlots = 16;
constexpr int SlotEntries = 16;
constexpr int GlyphCount = 256;

// entry[s][g]: the entry glyph g uses in slot s; wide holds the same in 16 bits for the
// searches that look up 16-bit lanes. Set keeps the two alike.
struct GlyphSlotEntries {
  alignas(64) std::uint8_t entry[GlyphSlots][GlyphCount];
  alignas(64) std::uint16_t wide[GlyphSlots][GlyphCount];
  void Set(int s, int g, int e) {
    entry[s][g] = static_cast<std::uint8_t>(e);
    wide[s][g] = static_cast<std::uint16_t>(e);
  }
};

// The entries of the screen byte `line` in its two halves, read in the mode's format
// (screenMode 3 reads as mode 2).
void SlotEntriesOfByte(std::uint8_t line, int screenMode, std::uint8_t* left, std::uint8_t* right);
// The screen byte whose halves have the two entries.
std::uint8_t ByteOfSlotEntries(int left, int right, int screenMode);

// All 256 glyphs of a 2048-byte table.
void SlotEntriesOfTable(const std::uint8_t* table, int screenMode, GlyphSlotEntries& out);

}  // namespace trameline
