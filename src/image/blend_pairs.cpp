/*
 * Lists the colours that two alternating inks can show and finds the one nearest to a wanted
 * colour. BlendPairs drops pairs too far apart in lightness and colours it already has;
 * NearestBlendPair rebuilds that list on each call and searches it in Lab.
 */
#include "image/blend_pairs.h"

#include <cmath>

#include "image/colour_error.h"
#include "image/pens.h"

namespace trameline {
namespace {

LabColour LabOfRgbValue(std::uint32_t rgb) {
  return LabOfRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

}  // namespace

int BlendPairs(double limit, InkPair out[MaxBlendPairs]) {
  std::uint32_t seen[MaxBlendPairs];
  int count = 0;
  for (int a = 0; a < InkCount; ++a) {
    for (int b = a; b < InkCount; ++b) {
      // An ink paired with itself skips the lightness test, so the plain inks remain even at a
      // negative limit.
      if (a != b && !(std::fabs(InkLab(a).l - InkLab(b).l) <= limit)) continue;
      const std::uint32_t rgb = BlendedInkRgb(a, b);
      bool known = false;
      for (int k = 0; k < count && !known; ++k) known = seen[k] == rgb;
      if (known) continue;
      seen[count] = rgb;
      out[count++] = InkPair{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    }
  }
  return count;
}

InkPair NearestBlendPair(std::uint32_t rgb, double limit) {
  InkPair pairs[MaxBlendPairs];
  const int count = BlendPairs(limit, pairs);
  const LabColour target = LabOfRgbValue(rgb);
  // The list is never empty, since pair (0, 0) passes at any limit.
  InkPair best = pairs[0];
  float bestError = INFINITY;
  for (int k = 0; k < count; ++k) {
    const float error = DeltaE76(target, LabOfRgbValue(BlendedInkRgb(pairs[k].a, pairs[k].b)));
    if (error < bestError) {
      bestError = error;
      best = pairs[k];
    }
  }
  return best;
}

}  // namespace trameline
