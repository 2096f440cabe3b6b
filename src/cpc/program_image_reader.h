#pragma once
// Reads back what a program image (<dest>.BIN) tells of its run: the screen mode, the
// ink of each pen and the glyph table, so that the replay draws the banks as the CPC
// will (docs/formats.md).
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/conversion/glyph_tables.h"
#include "image/pens.h"

namespace trameline {

struct ProgramImageInfo {
  int screenMode = 0;  // 0, 1, 2, or 3 when the glyph table is the text font
  std::uint8_t penInks[PenCount] = {};
  std::uint8_t glyphTable[GlyphTableSize] = {};
  bool palettes = false;  // the player takes palette records (inks per scene)
  bool blend = false;     // the player blends two ink tables (the 'B' head of bank 0)
};

// Empty when the file is a program image this program writes (2809 bytes, a valid
// AMSDOS header for 2681 bytes at 0x9C00 starting at 0xA400, a mode byte and known
// ink codes) and fills info; otherwise says what is wrong and leaves info alone.
std::string ReadProgramImage(const std::uint8_t* file, std::size_t size, ProgramImageInfo& info);

}  // namespace trameline
