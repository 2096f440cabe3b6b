/*
 * Builds the tables of colours that an ink search picks from, and maps pens back to entries in
 * them. Each table starts with the same plain block, entry n being ink n, and mixes are appended
 * after it, so an index below InkCount means a plain ink. Entries go in through Add, which puts
 * the smaller ink of a pair first; Find orders its arguments the same way before comparing.
 */
#include "image/inks/ink_candidates.h"

#include <utility>

namespace trameline {
namespace {

void Add(InkCandidates& c, int a, int b) {
  if (b < a) std::swap(a, b);
  const int k = c.count++;
  c.pairs[k] = InkPair{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
  c.rgb[k] = BlendedInkRgb(a, b);
  // A plain ink keeps the Lab every plain search uses.
  c.lab[k] = a == b ? InkLab(a)
                    : LabOfRgb(static_cast<int>((c.rgb[k] >> 16) & 0xFF),
                               static_cast<int>((c.rgb[k] >> 8) & 0xFF),
                               static_cast<int>(c.rgb[k] & 0xFF));
}

InkCandidates MakePlain() {
  InkCandidates c;
  for (int n = 0; n < InkCount; ++n) Add(c, n, n);
  return c;
}

}  // namespace

int InkCandidates::Find(int a, int b) const {
  if (b < a) std::swap(a, b);
  for (int k = 0; k < count; ++k)
    if (pairs[k].a == a && pairs[k].b == b) return k;
  return -1;
}

const InkCandidates& PlainInkCandidates() {
  static const InkCandidates plain = MakePlain();
  return plain;
}

InkCandidates BlendCandidates(double limit) {
  InkPair pairs[MaxBlendPairs];
  const int count = BlendPairs(limit, pairs);
  InkCandidates c = MakePlain();
  // A pair of one ink twice is already in from MakePlain; adding it again would give two
  // candidates one colour.
  for (int k = 0; k < count; ++k)
    if (pairs[k].a != pairs[k].b) Add(c, pairs[k].a, pairs[k].b);
  return c;
}

InkCandidates CandidatesOfPens(const Pens& pens, int count) {
  InkCandidates c = MakePlain();
  for (int k = 0; k < count && k < PenCount; ++k) {
    const int a = pens.penInks[k], b = pens.penInksB[k];
    bool known = a == b;
    // Mixes are compared by colour, not by pair, so pens whose different pairs show one colour
    // share an entry.
    for (int j = InkCount; j < c.count && !known; ++j) known = c.rgb[j] == BlendedInkRgb(a, b);
    if (!known) Add(c, a, b);
  }
  return c;
}

void PenCandidates(const InkCandidates& c, const Pens& pens, int count, std::uint8_t* out) {
  for (int k = 0; k < count && k < PenCount; ++k) {
    out[k] = 0;
    for (int n = 0; n < c.count; ++n) {
      // The lowest match wins, which puts a plain ink before a mix.
      if (c.rgb[n] == pens.penRgb[k]) {
        out[k] = static_cast<std::uint8_t>(n);
        break;
      }
    }
  }
}

bool DarkerCandidate(const InkCandidates& c, int x, int y) {
  const float lx = c.lab[x].l, ly = c.lab[y].l;
  // Exact comparison keeps this a strict order, as a sort needs.
  if (lx != ly) return lx < ly;
  if (c.pairs[x].a != c.pairs[y].a) return c.pairs[x].a < c.pairs[y].a;
  return c.pairs[x].b < c.pairs[y].b;
}

}  // namespace trameline
