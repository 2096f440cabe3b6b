#pragma once
// Error-diffusion dithering of the WorkImage to the CPC's three levels (0, 127, 255)
// per channel, in place.
#include <cstdint>

namespace trameline {

// Quantises and diffuses the whole WorkImage whose pixel memory is bits.
// ditherKind 1..3, ditherLevel 0..100, ditherMatrix 2 or 3.
void DitherWorkImage(std::uint8_t* bits, int ditherKind, int ditherLevel, int ditherMatrix);

}  // namespace trameline
