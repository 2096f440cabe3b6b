#pragma once
// Error-diffusion dithering of the WorkImage to the CPC's three levels (0, 127, 255)
// per channel, in place.
#include <cstdint>

#include "image/conversion/picture_settings.h"

namespace trameline {

// The level a channel value is reduced to: 0 up to 35, 127 from 36 to 136, 255 above.
constexpr int QuantiseChannel(int value) {
  return value <= 35 ? 0 : value <= 136 ? 127 : 255;
}

// Divisor D of the weights: K / L, or 100000 when the effective level L is 0
// (L = ditherLevel with the 2x2 matrix, ditherLevel / 3 with the 3x3 matrix).
// ditherLevel is held to 0..100 and any matrix other than 3 counts as 2x2;
// 0 without dithering (DitherKind::None, or a value outside the kinds). The threshold
// plays no part.
int DitherDivisor(const PictureSettings& picture);

// Passes the rounding error of one channel of one pixel on to the pixels not yet
// visited. Pixel (x, y) is column x of stored row y (row 0 at the bottom of the picture);
// channel 0 = red (byte 2), 1 = green (byte 1), 2 = blue (byte 0).
class ErrorDiffuser {
 public:
  // w0..w3 = (a_i * error) / divisor, truncated toward zero.
  void ComputeWeights(int error, DitherKind ditherKind, int divisor);
  // Adds the current weights to the neighbours of (x, y) by the pattern of the matrix.
  void SpreadError(std::uint8_t* bits, int x, int y, int channel, int ditherMatrix) const;
  // Adds a signed amount to one channel of one pixel, clamped to 0..255; a pixel
  // outside the picture (x < 0, x >= 640, y >= 200) is skipped.
  static void AddClamped(std::uint8_t* bits, int x, int y, int amount, int channel);

  int weights[4] = {};
};

// Quantises and diffuses the whole WorkImage whose pixel memory is bits, from stored row
// 0 upward, each row left to right, channels red, green, blue.
// Without dithering (DitherKind::None or a value outside the kinds) the picture is left
// alone; ditherLevel is held to 0..100, ditherMatrix is 2 or 3; the threshold plays no part.
void DitherWorkImage(std::uint8_t* bits, const PictureSettings& picture);

}  // namespace trameline
