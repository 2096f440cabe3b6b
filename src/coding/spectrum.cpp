/*
 * Computes bin amplitudes with an in-place transform: the constructor builds the tables, then
 * Analyse windows the samples in bit-reversed order, merges them by butterflies and scales the
 * result, overwriting the previous magnitudes.
 */
#include "coding/spectrum.h"

#include <cmath>

namespace trameline {

Spectrum::Spectrum() {
  const double pi = std::acos(-1.0);
  for (int i = 0; i < WindowSize; ++i)
    window_[i] = 0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / WindowSize);
  for (int k = 0; k < TransformSize / 2; ++k)
    twiddles_[k] = std::polar(1.0, -2 * pi * k / TransformSize);
  int bits = 0;
  while ((1 << bits) < TransformSize) ++bits;
  // With 12 index bits, entry 1 maps to 2048; loading in this order lets the butterflies leave the
  // bins in natural order.
  for (int i = 0; i < TransformSize; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[i] = r;
  }
}

void Spectrum::Analyse(const float* samples) {
  for (int i = 0; i < TransformSize; ++i) {
    const int from = reversed_[i];
    work_[i] = from < WindowSize ? samples[from] * window_[from] : 0.0;
  }
  for (int half = 1; half < TransformSize; half *= 2) {
    // The one twiddle table serves every stage by striding: 2048 for pairs, down to 1 for the last
    // stage.
    const int step = TransformSize / (2 * half);
    for (int start = 0; start < TransformSize; start += 2 * half) {
      for (int k = 0; k < half; ++k) {
        const std::complex<double> t = twiddles_[k * step] * work_[start + half + k];
        work_[start + half + k] = work_[start + k] - t;
        work_[start + k] += t;
      }
    }
  }
  // The Hann window sums to WindowSize / 2: a sine of amplitude A gives A·WindowSize/4.
  const double scale = 4.0 / WindowSize;
  for (int k = 0; k < BinCount; ++k) magnitudes_[k] = std::abs(work_[k]) * scale;
}

}  // namespace trameline
