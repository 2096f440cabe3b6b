/*
 * Turns ink numbers into colours and keeps each pen's colour in step with its inks. An ink number
 * is read as three base-3 digits, one per channel, which pick a plain level or, for a pair of
 * inks, a mixed one. The Pens setters write inks and colour together, and the constructor fills
 * the pens through them.
 */
#include "image/pens.h"

namespace trameline {
namespace {

constexpr std::uint32_t InkLevel(int i) {
  return i == 0 ? 0x00 : i == 1 ? 0x7F : 0xFF;
}

// Blue is the units digit, red the threes and green the nines: ink 24 = 2*9 + 2*3 + 0 gives
// 0xFFFF00.
constexpr std::uint32_t InkRgbOf(int n) {
  const std::uint32_t blue = InkLevel(n % 3);
  const std::uint32_t red = InkLevel((n / 3) % 3);
  const std::uint32_t green = InkLevel(n / 9);
  return (red << 16) | (green << 8) | blue;
}

// The sRGB level of the linear-light mean of two ink levels (0, 0x7F, 0xFF):
// ((L(x) + L(y)) / 2) encoded again, rounded; L(0x7F) = 0.2122.
constexpr std::uint32_t MixedLevel[3][3] = {{0, 92, 188}, {92, 127, 204}, {188, 204, 255}};

}  // namespace

const std::uint32_t InkRgb[InkCount] = {
    InkRgbOf(0),  InkRgbOf(1),  InkRgbOf(2),  InkRgbOf(3),  InkRgbOf(4),  InkRgbOf(5),
    InkRgbOf(6),  InkRgbOf(7),  InkRgbOf(8),  InkRgbOf(9),  InkRgbOf(10), InkRgbOf(11),
    InkRgbOf(12), InkRgbOf(13), InkRgbOf(14), InkRgbOf(15), InkRgbOf(16), InkRgbOf(17),
    InkRgbOf(18), InkRgbOf(19), InkRgbOf(20), InkRgbOf(21), InkRgbOf(22), InkRgbOf(23),
    InkRgbOf(24), InkRgbOf(25), InkRgbOf(26)};

const std::uint8_t HardwareInkCodes[InkCount] = {
    0x54, 0x44, 0x55, 0x5C, 0x58, 0x5D, 0x4C, 0x45, 0x4D, 0x56, 0x46, 0x57, 0x5E, 0x40,
    0x5F, 0x4E, 0x47, 0x4F, 0x52, 0x42, 0x53, 0x5A, 0x59, 0x5B, 0x4A, 0x43, 0x4B};

const std::uint8_t DefaultPenInks[PenCount] = {1,  24, 20, 6,  26, 0,  2,  7,
                                               10, 12, 14, 16, 18, 19, 15, 25};

// Swaps red and blue, so ink 24 becomes 0x0000FFFF. No colour has its top byte set, so -1 cannot
// be mistaken for one.
std::int32_t InkColour(int ink) {
  if (ink < 0 || ink >= InkCount) return -1;
  const std::uint32_t rgb = InkRgb[ink];
  return static_cast<std::int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

// Inks 1 and 26 give blue 204, red 188 and green 188. An ink outside the range gives 0, which is
// also ink 0's black.
std::uint32_t BlendedInkRgb(int a, int b) {
  if (a < 0 || a >= InkCount || b < 0 || b >= InkCount) return 0;
  const std::uint32_t blue = MixedLevel[a % 3][b % 3];
  const std::uint32_t red = MixedLevel[(a / 3) % 3][(b / 3) % 3];
  const std::uint32_t green = MixedLevel[a / 9][b / 9];
  return (red << 16) | (green << 8) | blue;
}

Pens::Pens() {
  for (int k = 0; k < PenCount; ++k) SetPenInk(k, DefaultPenInks[k]);
}

void Pens::SetPenInk(int pen, int ink) {
  if (pen < 0 || pen >= PenCount || ink < 0 || ink >= InkCount) return;
  penInks[pen] = static_cast<std::uint8_t>(ink);
  penInksB[pen] = static_cast<std::uint8_t>(ink);
  penRgb[pen] = InkRgb[ink];
}

// Both inks are checked before the first write, so a refused call leaves the pen unchanged.
void Pens::SetPenInks(int pen, int inkA, int inkB) {
  if (pen < 0 || pen >= PenCount || inkA < 0 || inkA >= InkCount || inkB < 0 || inkB >= InkCount)
    return;
  penInks[pen] = static_cast<std::uint8_t>(inkA);
  penInksB[pen] = static_cast<std::uint8_t>(inkB);
  penRgb[pen] = BlendedInkRgb(inkA, inkB);
}

bool Pens::Blended() const {
  for (int k = 0; k < PenCount; ++k)
    if (penInks[k] != penInksB[k]) return true;
  return false;
}

}  // namespace trameline
