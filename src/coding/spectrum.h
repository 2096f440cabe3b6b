#pragma once
// The magnitude spectrum of one window of audio: a Hann window, zero padding and an
// iterative radix-2 transform of fixed size, its tables made once. Plain double
// arithmetic in a fixed order, so the same samples always give the same spectrum.
#include <array>
#include <complex>
#include <cstddef>

namespace trameline {

class Spectrum {
 public:
  static constexpr int WindowSize = 1024;     // samples looked at
  static constexpr int TransformSize = 4096;  // with the zero padding: finer bins to read peaks
  static constexpr int BinCount = TransformSize / 2 + 1;

  Spectrum();
  // Windows `samples` (WindowSize of them) and leaves the amplitude of every bin in
  // magnitudes(): a sine of amplitude A centred on a bin reads A there.
  void Analyse(const float* samples);
  const double* magnitudes() const { return magnitudes_.data(); }

 private:
  std::array<double, WindowSize> window_{};
  std::array<std::complex<double>, TransformSize / 2> twiddles_{};
  std::array<int, TransformSize> reversed_{};
  std::array<std::complex<double>, TransformSize> work_{};
  std::array<double, BinCount> magnitudes_{};
};

}  // namespace trameline
