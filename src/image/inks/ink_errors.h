#pragma once
// The inner loop of the ink search: the delta E between each pixel of a picture line
// and every one of the 27 inks, summed per cell-wide group of pixels or per pen. It
// runs on the widest vectors the processor has; every lane does the same float
// operations in the same order, so the sums are the same on every processor.
#include <cstdint>

#include "image/colour_error.h"

namespace trameline {

constexpr int InkLanes = 32;  // the 27 inks, padded: lanes 27..31 are never read back

// For each group g of 8 pixels (g = 0..count/8-1): sums[g * InkLanes + n] += delta E
// between each pixel of the group and ink n, pixel by pixel from the left.
void AddGroupInkErrors(const LabColour* lab, int count, float* sums);

// sums[pens[x] * InkLanes + n] += delta E between pixel x and ink n, x from 0 up;
// pens[x] is 0 or 1.
void AddPenInkErrors(const LabColour* lab, const std::uint8_t* pens, int count, float* sums);

// The same against a table of other colours (the mixes of blended pens): `lanes` sums a
// group or pen, a multiple of InkLanes; the lanes past the table's colours repeat its
// first one and are never read back.
constexpr int MaxColourLanes = 224;  // every mix of two inks (216 colours), padded
struct ColourLanes {
  int lanes = InkLanes;
  alignas(64) float l[MaxColourLanes] = {};
  alignas(64) float a[MaxColourLanes] = {};
  alignas(64) float b[MaxColourLanes] = {};
  void Fill(const LabColour* colours, int count);  // at most MaxColourLanes
};
void AddGroupColourErrors(const LabColour* lab, int count, const ColourLanes& table, float* sums);
void AddPenColourErrors(const LabColour* lab, const std::uint8_t* pens, int count,
                        const ColourLanes& table, float* sums);

}  // namespace trameline
