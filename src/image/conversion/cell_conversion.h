#pragma once
// Colour-cell conversion for CPC modes 0 and 1: every 8x8 cell of the WorkImage
// becomes one CellFrame byte of pen bands.
#include <cstdint>

#include "image/conversion/picture_settings.h"
#include "image/pens.h"

namespace trameline {

// bits: WorkImage pixel memory (dithered in place when the settings dither);
// frame: CellFrame buffer, bytes 0..1999 written. Pens are read at the call.
void ConvertMode0(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                  const Pens& pens);
void ConvertMode1(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                  const Pens& pens);

// The pen 0..penCount-1 nearest to (red, green, blue) by luma-weighted absolute
// differences; ties go to the lowest pen.
int NearestPen(int red, int green, int blue, int penCount, const Pens& pens);

}  // namespace trameline
