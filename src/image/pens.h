#pragma once
// The CPC's 27 inks and the 16 pens (palette slots) that a picture shows them through.
#include <cstdint>

namespace trameline {

constexpr int InkCount = 27;
constexpr int PenCount = 16;

// PC colour of each ink, 0x00RRGGBB, by the level rule (0x00, 0x7F, 0xFF).
extern const std::uint32_t InkRgb[InkCount];
// Gate-array colour byte of each ink (bit 6 set).
extern const std::uint8_t HardwareInkCodes[InkCount];
// The ink of each pen when the program starts.
extern const std::uint8_t DefaultPenInks[PenCount];

// The pens a screen mode shows: 16 in mode 0, 4 in mode 1, 2 in mode 2 and text mode.
constexpr int PensOfMode(int screenMode) {
  return screenMode == 0 ? 16 : screenMode == 1 ? 4 : 2;
}

// Ink colour as a platform colour value 0x00BBGGRR; -1 for an ink outside 0..26.
std::int32_t InkColour(int ink);

// The colour the eye sees when inks a and b alternate on every screen refresh: the mean
// of the two in linear light, per channel, back in sRGB (0x00RRGGBB). a == b: the ink's.
std::uint32_t BlendedInkRgb(int a, int b);

// The user's choice of ink for each pen and the pens' colours derived from it. A pen
// holds two inks, shown on alternate screen refreshes by a run with blended inks; both
// are the same ink unless the pen is blended. penRgb[k] == BlendedInkRgb(penInks[k],
// penInksB[k]) always; SetPenInk and SetPenInks are the only ways a pen changes.
struct Pens {
  std::uint8_t penInks[PenCount];   // the inks shown first (table A)
  std::uint8_t penInksB[PenCount];  // the inks of every second refresh (table B)
  std::uint32_t penRgb[PenCount];   // 0x00RRGGBB

  Pens();                                        // the default pens
  void SetPenInk(int pen, int ink);              // the same ink in both tables
  void SetPenInks(int pen, int inkA, int inkB);  // a blended pen when inkA != inkB
  bool Blended() const;                          // some pen has two different inks
};

}  // namespace trameline
