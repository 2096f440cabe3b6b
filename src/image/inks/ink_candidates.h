#pragma once
// The colours an ink search may give a pen: the 27 inks, or with blended inks every
// pair of BlendPairs (two inks alternating on the screen refreshes, seen as their mix).
// A search works on candidate numbers; each stands for one pair (a, b), a plain ink
// being the pair (n, n). Two candidates never show the same colour, so pens of
// different candidates never share a colour.
#include <cstdint>

#include "image/blend_pairs.h"
#include "image/colour_error.h"
#include "image/pens.h"

namespace trameline {

struct InkCandidates {
  int count = 0;
  InkPair pairs[MaxBlendPairs];
  LabColour lab[MaxBlendPairs];      // of the colour each shows (the mix for a pair)
  std::uint32_t rgb[MaxBlendPairs];  // 0x00RRGGBB, BlendedInkRgb(a, b)

  bool Blended() const { return count > InkCount; }
  // The candidate of the pair (a, b) in either order; -1 when it is none of them.
  int Find(int a, int b) const;
};

// The 27 inks, candidate n being ink n.
const InkCandidates& PlainInkCandidates();
// Every colour of BlendPairs(limit): the 27 inks first (candidate n is ink n, so that a
// search's ties go to a plain ink, which needs no blending), then the mixes in
// BlendPairs' order.
InkCandidates BlendCandidates(double limit);
// The 27 inks, then each pair the first `pens` pens hold that is not one of them, in
// pen order (to measure given pens).
InkCandidates CandidatesOfPens(const Pens& pens, int count);

// The candidate showing each of the first `count` pens' colour into out (0 when none does).
void PenCandidates(const InkCandidates& c, const Pens& pens, int count, std::uint8_t* out);

// Whether candidate x comes before y when pens go dark to light: the L* of the colour,
// then the inks.
bool DarkerCandidate(const InkCandidates& c, int x, int y);

}  // namespace trameline
