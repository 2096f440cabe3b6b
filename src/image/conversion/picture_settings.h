#pragma once
// How a picture's cells are chosen, whatever the mode: the brightness gain of the
// threshold ("Seuil passage noir->blanc") and the error-diffusion dithering to the CPC's
// three levels a channel ("Tramage"). One plain struct, passed whole.

namespace trameline {

// The three kinds of error diffusion, each with its own weights (dithering.cpp).
enum class DitherKind : int { None = 0, Kind1 = 1, Kind2 = 2, Kind3 = 3 };

struct PictureSettings {
  int threshold = 128;                       // 0..255: channel * threshold / 128, 128 none
  DitherKind ditherKind = DitherKind::None;  // None: the picture is not dithered
  int ditherLevel = 50;                      // 0..100
  int ditherMatrix = 2;                      // 2 (2x2) or 3 (3x3)
};

}  // namespace trameline
