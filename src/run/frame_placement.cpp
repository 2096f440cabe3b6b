#include "run/frame_placement.h"

#include <cstring>

#include "image/work_image.h"

namespace trameline {
namespace {

// Truncation toward zero, kept inside int for absurd ratios (a 1-pixel-wide frame).
int Truncate(double v) {
  constexpr double limit = 1 << 30;
  if (v > limit) return 1 << 30;
  if (v < -limit) return -(1 << 30);
  return static_cast<int>(v);
}

}  // namespace

PlacementRect ComputePlacement(int width, int height, const ConversionSettings& s) {
  PlacementRect r{0, 0, WorkWidth, WorkHeight};  // "Taille écran CPC"
  if (s.originalSize) {
    // Shifts, not divisions: an odd negative margin rounds down (-161 >> 1 == -81).
    r.w = width;
    r.h = height >> 1;
    r.x = (WorkWidth - r.w) >> 1;
    r.y = (WorkHeight - r.h) >> 1;
  }
  const double e = static_cast<double>(width) / static_cast<double>(height);
  // 1.6 = 640 / 400, the proportions of the doubled-height preview. The divisions below
  // truncate toward zero (-161 / 2 == -80).
  const bool wide = e >= 1.6;
  if (s.keepRatioLower) {
    if (wide) {
      r.w = WorkWidth;
      r.h = Truncate(320.0 / e);
      r.x = 0;
      r.y = (WorkHeight - r.h) / 2;
    } else {
      r.h = WorkHeight;
      r.w = Truncate(e * 400.0);
      r.y = 0;
      r.x = (WorkWidth - r.w) / 2;
    }
  } else if (s.keepRatioUpper) {
    if (wide) {
      r.h = WorkHeight;
      r.w = Truncate(e * 400.0);
      r.y = 0;
      r.x = (WorkWidth - r.w) / 2;
    } else {
      r.w = WorkWidth;
      r.h = Truncate(320.0 / e);
      r.x = 0;
      r.y = (WorkHeight - r.h) / 2;
    }
  }
  return r;
}

bool PlaceSourceFrame(VideoStream& decoder, FrameFormat format, std::uint8_t* workBits,
                      const ConversionSettings& settings) {
  // Every sample is decoded, also when nothing is drawn, so that the decoder stays in
  // step with the sample numbers.
  const bool decoded = decoder.DecodeNext();
  DrawSourceFrame(decoder, format, workBits, settings);
  return decoded;
}

void DrawSourceFrame(VideoStream& decoder, FrameFormat format, std::uint8_t* workBits,
                     const ConversionSettings& settings) {
  // A negative size (never reported by the input) is treated like a zero one rather
  // than giving a mirrored or absurd rectangle.
  if (format.width <= 0 || format.height <= 0) return;
  std::memset(workBits, 0, WorkBytes);
  const PlacementRect r = ComputePlacement(format.width, format.height, settings);
  decoder.DrawInto(workBits, r.x, r.y, r.w, r.h);
}

}  // namespace trameline
