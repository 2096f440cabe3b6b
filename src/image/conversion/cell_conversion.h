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

// Mode 0 (mode 0) or 1 (any other) as above, but a cell keeps the byte `previous` (the
// cells the screen shows) holds when, in each of its blocks, the pen shown there is
// within `margin` (NearestPen's distance) of the nearest: close mixed colours then do
// not flip a block between pens from picture to picture where the source barely changes.
// The margin of the runs with blended pens: 6 levels of a channel's weighted distance, a
// difference between two mixes the eye hardly sees (on clips of photographs it keeps the
// bytes per picture near the plain inks' and most of the pairs' gain).
constexpr int BlendedKeepMargin = 6000;
void ConvertColourKeeping(int mode, std::uint8_t* bits, std::uint8_t* frame,
                          const PictureSettings& picture, const Pens& pens,
                          const std::uint8_t* previous, int margin);

// The pen 0..penCount-1 nearest to (red, green, blue) by luma-weighted absolute
// differences; ties go to the lowest pen.
int NearestPen(int red, int green, int blue, int penCount, const Pens& pens);

}  // namespace trameline
