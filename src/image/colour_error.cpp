#include "image/colour_error.h"

#include <cmath>
#include <limits>

#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {
namespace {

// Lab's f(t) = cbrt(t) above (6/29)^3, a straight line below, tabulated on [0, 1] with
// linear interpolation in between: the ink search converts millions of pixels, and a
// cube root per channel would cost more than the rest of the conversion.
constexpr int FSteps = 65536;

struct LabTables {
  float linear[256];         // sRGB channel value -> linear light 0..1
  float f[FSteps + 2];       // f(i / FSteps), one spare entry for t = 1 exactly
  LabColour inks[InkCount];

  LabTables() {
    for (int c = 0; c < 256; ++c) {
      const double v = c / 255.0;
      linear[c] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    constexpr double delta = 6.0 / 29.0;
    for (int i = 0; i < FSteps + 2; ++i) {
      const double t = static_cast<double>(i) / FSteps;
      f[i] = static_cast<float>(t > delta * delta * delta ? std::cbrt(t)
                                                          : t / (3 * delta * delta) + 4.0 / 29.0);
    }
    for (int n = 0; n < InkCount; ++n) {
      const std::uint32_t rgb = InkRgb[n];
      inks[n] = Convert(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                        static_cast<int>(rgb & 0xFF));
    }
  }

  float F(float t) const {
    if (t <= 0) return f[0];
    if (t >= 1) t = 1;
    const float x = t * FSteps;
    const int i = static_cast<int>(x);
    const float w = x - static_cast<float>(i);
    return f[i] + w * (f[i + 1] - f[i]);
  }

  LabColour Convert(int red, int green, int blue) const {
    const float r = linear[red & 0xFF], g = linear[green & 0xFF], b = linear[blue & 0xFF];
    // sRGB primaries, D65 white (X, Z divided by the white's 0.95047 and 1.08883).
    const float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) * (1.0f / 0.95047f);
    const float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
    const float z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) * (1.0f / 1.08883f);
    const float fx = F(x), fy = F(y), fz = F(z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
  }
};

const LabTables& Tables() {
  static const LabTables tables;
  return tables;
}

}  // namespace

LabColour LabOfRgb(int red, int green, int blue) { return Tables().Convert(red, green, blue); }

LabColour InkLab(int ink) {
  if (ink < 0 || ink >= InkCount) return {};
  return Tables().inks[ink];
}

float DeltaE76(const LabColour& x, const LabColour& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

double PictureError::MeanDeltaE() const {
  return pixels > 0 ? deltaESum / static_cast<double>(pixels) : 0.0;
}

double PictureError::Psnr() const {
  if (pixels <= 0) return 0.0;
  if (squaredErrorSum <= 0) return std::numeric_limits<double>::infinity();
  const double meanSquare = squaredErrorSum / (3.0 * static_cast<double>(pixels));
  return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

PictureError& PictureError::operator+=(const PictureError& other) {
  deltaESum += other.deltaESum;
  squaredErrorSum += other.squaredErrorSum;
  pixels += other.pixels;
  return *this;
}

PictureError MeasurePicture(const std::uint8_t* shownBits, const std::uint8_t* sourceBits) {
  PictureError e;
  if (shownBits == nullptr || sourceBits == nullptr) return e;
  const LabTables& t = Tables();
  for (int y = 0; y < WorkHeight; ++y) {
    double lineDeltaE = 0;
    long long lineSquares = 0;
    const std::uint8_t* shown = shownBits + static_cast<std::size_t>(WorkStride) * y;
    const std::uint8_t* source = sourceBits + static_cast<std::size_t>(WorkStride) * y;
    for (int x = 0; x < WorkWidth; ++x, shown += 4, source += 4) {
      for (int c = 0; c < 3; ++c) {
        const int d = shown[c] - source[c];
        lineSquares += d * d;
      }
      lineDeltaE += DeltaE76(t.Convert(shown[2], shown[1], shown[0]),
                             t.Convert(source[2], source[1], source[0]));
    }
    e.deltaESum += lineDeltaE;
    e.squaredErrorSum += static_cast<double>(lineSquares);
  }
  e.pixels = static_cast<long long>(WorkWidth) * WorkHeight;
  return e;
}

}  // namespace trameline
