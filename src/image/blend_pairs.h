#pragma once
// The colours that blended pens can show: two inks alternating on every screen refresh
// (BlendedInkRgb), kept to pairs whose CIE L* differ by at most a limit, since a pair
// far apart in lightness flickers. The plain 27 inks are the pairs of one ink twice.
#include <cstdint>

namespace trameline {

struct InkPair {
  std::uint8_t a = 0, b = 0;  // a <= b
};

// The largest L* difference of a pair unless a run says otherwise (--blend-limit; the
// window's auto choice).
constexpr double DefaultBlendLimit = 15.0;

// At most one pair per colour: 27 x 28 / 2 pairs of a <= b.
constexpr int MaxBlendPairs = 378;

// The pairs a <= b with |L*(a) - L*(b)| <= limit, in the order (a, b) ascending, the
// first pair of each colour only (pairs of the same levels per channel show the same
// colour). Returns how many; 112 at limit 15, 159 at 30, 27 below 0.
int BlendPairs(double limit, InkPair out[MaxBlendPairs]);

// The pair within the limit whose colour is nearest (CIE76) to an sRGB colour
// (0x00RRGGBB); ties go to the first of BlendPairs' order.
InkPair NearestBlendPair(std::uint32_t rgb, double limit);

}  // namespace trameline
