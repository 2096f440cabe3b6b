#pragma once
// How much of a picture's structure a shown picture keeps: the contrast-and-structure
// part of the SSIM index of their CIE L* (lightness 0..100), (2 cov + C2) / (var x +
// var y + C2), over the 8x8 windows of the cells (80 x 25 a WorkImage), the mean of
// the windows. 1 where the shown window varies as the source does; a flat screen in
// front of a textured picture comes near 0, an inverted one below 0. SSIM's third
// part, the mean lightness, is left to the colour error, which weighs it already (and
// that part alone would call a black cell in front of a near-black one all wrong).
// Colour error (delta E) alone prefers a flat mean colour to any two-ink picture of
// fine detail; this measure does not.
#include <cstdint>

namespace trameline {

// The index's constant for a range of 100: (0.03 * 100)^2.
constexpr double SsimC2 = 9.0;

// The sums of a window that the index needs.
struct WindowMoments {
  double varX = 0, varY = 0, covXY = 0;  // of the source's and the shown lightness
};
double StructureOfWindow(const WindowMoments& m);

// The sum of the windows' indices of one picture (2000 windows) and their number, so
// that several pictures add up.
struct StructureScore {
  double sum = 0;
  long long windows = 0;
  double Mean() const { return windows > 0 ? sum / static_cast<double>(windows) : 0.0; }
  StructureScore& operator+=(const StructureScore& other) {
    sum += other.sum;
    windows += other.windows;
    return *this;
  }
};

// Compares two whole WorkImages.
StructureScore MeasureStructure(const std::uint8_t* shownBits, const std::uint8_t* sourceBits);

}  // namespace trameline
