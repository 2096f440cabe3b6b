#include "image/conversion/glyph_tables.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace trameline {
namespace {

// Mode-0 byte whose two pixels both have pen p: the left pixel's pen bits 0..3 sit in
// byte bits 7, 3, 5, 1 and the right pixel's in bits 6, 2, 4, 0.
constexpr std::uint8_t Solid0(int p) {
  constexpr int leftBits[4] = {7, 3, 5, 1};
  int byte = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (p & (1 << bit)) byte |= (1 << leftBits[bit]) | (1 << (leftBits[bit] - 1));
  }
  return static_cast<std::uint8_t>(byte);
}

// Mode-1 byte whose four pixels all have pen p: pixel k keeps pen bit 0 in byte bit
// 7 - k and pen bit 1 in byte bit 3 - k.
constexpr std::uint8_t Solid1(int p) {
  return static_cast<std::uint8_t>(((p & 1) ? 0xF0 : 0) | ((p & 2) ? 0x0F : 0));
}

// Byte i of Mode0Glyphs: the low nibble colours lines 0-3, the high nibble lines 4-7.
constexpr std::uint8_t Mode0Byte(int i) {
  const int g = i / 8;
  const int line = i % 8;
  return Solid0(line < 4 ? (g & 15) : (g >> 4));
}

// Byte i of Mode1Glyphs (and Mode2Glyphs): band k, lines 2k and 2k + 1, shows the pen in
// bits 2k and 2k + 1 of the glyph code.
constexpr std::uint8_t Mode1Byte(int i) {
  const int g = i / 8;
  const int band = (i % 8) / 2;
  return Solid1((g >> (2 * band)) & 3);
}

// The weight of every glyph of the three generated tables: 8 lit pixels per set code bit.
constexpr std::uint8_t GeneratedWeight(int g) {
  return static_cast<std::uint8_t>(8 * std::popcount(static_cast<unsigned>(g)));
}

static_assert(Solid0(1) == 0xC0 && Solid0(2) == 0x0C && Solid0(5) == 0xF0 && Solid0(8) == 0x03 &&
              Solid0(15) == 0xFF);
static_assert(Solid1(1) == 0xF0 && Solid1(2) == 0x0F && Solid1(3) == 0xFF);

// Expands m(n), m(n + 1), ... so the tables are constant-initialised arrays of the
// declared C type, filled at compile time from the rules above.
#define TRAMELINE_X4(m, n) m((n)), m((n) + 1), m((n) + 2), m((n) + 3)
#define TRAMELINE_X16(m, n)                                                 \
  TRAMELINE_X4(m, (n)), TRAMELINE_X4(m, (n) + 4), TRAMELINE_X4(m, (n) + 8), \
      TRAMELINE_X4(m, (n) + 12)
#define TRAMELINE_X64(m, n)                                                      \
  TRAMELINE_X16(m, (n)), TRAMELINE_X16(m, (n) + 16), TRAMELINE_X16(m, (n) + 32), \
      TRAMELINE_X16(m, (n) + 48)
#define TRAMELINE_X256(m, n)                                                      \
  TRAMELINE_X64(m, (n)), TRAMELINE_X64(m, (n) + 64), TRAMELINE_X64(m, (n) + 128), \
      TRAMELINE_X64(m, (n) + 192)
#define TRAMELINE_X2048(m)                                                                      \
  TRAMELINE_X256(m, 0), TRAMELINE_X256(m, 256), TRAMELINE_X256(m, 512), TRAMELINE_X256(m, 768), \
      TRAMELINE_X256(m, 1024), TRAMELINE_X256(m, 1280), TRAMELINE_X256(m, 1536),                \
      TRAMELINE_X256(m, 1792)

const std::uint8_t* currentTable = Mode0Glyphs;
// Constant-initialised to the weights of Mode0Glyphs, so mode 0 is ready before the
// first SelectGlyphTable call.
std::uint8_t glyphWeights[256] = {TRAMELINE_X256(GeneratedWeight, 0)};

}  // namespace

constexpr std::uint8_t Mode0Glyphs[GlyphTableSize] = {TRAMELINE_X2048(Mode0Byte)};
constexpr std::uint8_t Mode1Glyphs[GlyphTableSize] = {TRAMELINE_X2048(Mode1Byte)};
// Read as mode-2 bytes the mode-1 bands become a mosaic of 4x2-pixel blocks.
constexpr std::uint8_t Mode2Glyphs[GlyphTableSize] = {TRAMELINE_X2048(Mode1Byte)};

#undef TRAMELINE_X2048
#undef TRAMELINE_X256
#undef TRAMELINE_X64
#undef TRAMELINE_X16
#undef TRAMELINE_X4

void SelectGlyphTable(int mode) {
  switch (mode) {
    case 0:
      currentTable = Mode0Glyphs;
      break;
    case 1:
      currentTable = Mode1Glyphs;
      break;
    case 2:
      currentTable = Mode2Glyphs;
      break;
    case 3:
      currentTable = TextFont;
      break;
    default:
      break;
  }
  for (int g = 0; g < 256; ++g) {
    int count = 0;
    for (int line = 0; line < 8; ++line)
      count += std::popcount(static_cast<unsigned>(currentTable[8 * g + line]));
    glyphWeights[g] = static_cast<std::uint8_t>(count);
  }
}

const std::uint8_t* CurrentGlyphTable() {
  return currentTable;
}

const std::uint8_t* GlyphWeights() {
  return glyphWeights;
}

bool IsBuiltInGlyphTable(const std::uint8_t* table) {
  for (const std::uint8_t* builtIn : {Mode0Glyphs, Mode1Glyphs, Mode2Glyphs, TextFont}) {
    if (std::memcmp(table, builtIn, GlyphTableSize) == 0) return true;
  }
  return false;
}

}  // namespace trameline
