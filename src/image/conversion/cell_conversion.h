#pragma once
// Colour-cell conversion for CPC modes 0 and 1: every 8x8 cell of the WorkImage
// becomes one CellFrame byte of pen bands.
#include <cstdint>

#include "image/pens.h"

namespace trameline {

// bits: WorkImage pixel memory (dithered in place when ditherKind != 0);
// frame: CellFrame buffer, bytes 0..1999 written. Pens are read at the call.
void ConvertMode0(std::uint8_t* bits, std::uint8_t* frame, int ditherKind, int ditherLevel,
                  int ditherMatrix, int threshold, const Pens& pens);
void ConvertMode1(std::uint8_t* bits, std::uint8_t* frame, int ditherKind, int ditherLevel,
                  int ditherMatrix, int threshold, const Pens& pens);

// The pen 0..penCount-1 nearest to (red, green, blue) by luma-weighted absolute
// differences; ties go to the lowest pen.
int NearestPen(int red, int green, int blue, int penCount, const Pens& pens);

}  // namespace trameline
