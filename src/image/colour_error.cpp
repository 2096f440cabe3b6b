/*
 * Measures how far a shown picture is from its source, as summed CIE76 colour distance and summed
 * squared channel error, from which mean Delta E and PSNR are derived. RGB goes through a lazily
 * built table to linear light, then XYZ, then Lab; LabTables::Convert does one colour and an
 * AVX-512 routine does sixteen, picked at run time. Both must keep the same operations in the same
 * order, or results would depend on the processor. PictureError holds sums, so pictures can be
 * added before a mean is taken.
 */
#include "image/colour_error.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "image/pens.h"
#include "image/work_image.h"

#if defined(__x86_64__)
// GCC 12's 512-bit intrinsics pass unset vectors as unused merge sources.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define TRAMELINE_X86_LAB 1
#endif

// Built with -ffp-contract=off: the vector and the plain conversion do the same float
// operations in the same order and so give the same bits.

namespace trameline {
namespace {

// sRGB primaries, D65 white (X and Z divided by the white's 0.95047 and 1.08883).
constexpr float M[3][3] = {{0.4124564f, 0.3575761f, 0.1804375f},
                           {0.2126729f, 0.7151522f, 0.0721750f},
                           {0.0193339f, 0.1191920f, 0.9503041f}};
constexpr float WhiteX = 1.0f / 0.95047f, WhiteZ = 1.0f / 1.08883f;
// Lab's f(t): the cube root above (6/29)^3, a straight line below.
constexpr float Knee = 216.0f / 24389.0f;
// The two branches meet at the knee: 841/108 * 216/24389 + 4/29 = 2/29 + 4/29 = 6/29, the cube
// root of (6/29)^3.
constexpr float Slope = 841.0f / 108.0f, Offset = 4.0f / 29.0f;
constexpr float Third = 1.0f / 3.0f;
// Dividing a float's bits by three roughly divides its exponent by three; this constant puts the
// exponent bias back. For t = 1 the guess is about 0.98.
constexpr std::int32_t CubeRootGuess = 709921077;  // bit pattern of a first guess

struct LabTables {
  alignas(64) float linear[256];  // sRGB channel value -> linear light 0..1
  LabColour inks[InkCount];

  LabTables() {
    for (int c = 0; c < 256; ++c) {
      const double v = c / 255.0;
      linear[c] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    // Convert reads the linear table, so the inks can be computed only after the loop above has
    // filled it.
    for (int n = 0; n < InkCount; ++n) {
      const std::uint32_t rgb = InkRgb[n];
      inks[n] = Convert(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                        static_cast<int>(rgb & 0xFF));
    }
  }

  // The cube root by three Newton steps from a guess made on the float's bits: the
  // same steps as the vector form below, so both give the same result.
  static float F(float t) {
    std::int32_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits = static_cast<std::int32_t>(static_cast<float>(bits) * Third) + CubeRootGuess;
    float y;
    std::memcpy(&y, &bits, sizeof y);
    for (int step = 0; step < 3; ++step) y = ((y + y) + t / (y * y)) * Third;
    // Black takes the straight line: t = 0 gives 4/29, and 116 * 4/29 - 16 brings L to 0, up to
    // rounding.
    return t > Knee ? y : t * Slope + Offset;
  }

  LabColour Convert(int red, int green, int blue) const {
    // The mask keeps the index inside the table; a channel of 256 wraps to 0 rather than being
    // limited to 255.
    const float r = linear[red & 0xFF], g = linear[green & 0xFF], b = linear[blue & 0xFF];
    // The brackets fix the order of the additions to that of RowAvx512; float sums grouped
    // otherwise can differ in the last bit.
    const float x = ((M[0][0] * r + M[0][1] * g) + M[0][2] * b) * WhiteX;
    const float y = (M[1][0] * r + M[1][1] * g) + M[1][2] * b;
    const float z = ((M[2][0] * r + M[2][1] * g) + M[2][2] * b) * WhiteZ;
    const float fx = F(x), fy = F(y), fz = F(z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
  }
};

const LabTables& Tables() {
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even with several threads.
  static const LabTables tables;
  return tables;
}

#if defined(TRAMELINE_X86_LAB)
// Compiled for AVX-512 whatever the build's own target, so it may run only after HasAvx512 has
// said yes.
__attribute__((target("avx512f"))) inline __m512 FAvx512(__m512 t) {
  const __m512 third = _mm512_set1_ps(Third);
  __m512i bits = _mm512_castps_si512(t);
  // The conversion back to integers truncates, as the cast in F does; a rounding one could change
  // the guess.
  bits = _mm512_add_epi32(_mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(bits), third)),
                          _mm512_set1_epi32(CubeRootGuess));
  __m512 y = _mm512_castsi512_ps(bits);
  for (int step = 0; step < 3; ++step) {
    y = _mm512_mul_ps(_mm512_add_ps(_mm512_add_ps(y, y), _mm512_div_ps(t, _mm512_mul_ps(y, y))),
                      third);
  }
  const __m512 line =
      _mm512_add_ps(_mm512_mul_ps(t, _mm512_set1_ps(Slope)), _mm512_set1_ps(Offset));
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(t, _mm512_set1_ps(Knee), _CMP_GT_OQ), line, y);
}

__attribute__((target("avx512f"))) inline __m512 RowAvx512(const float* m, __m512 r, __m512 g,
                                                           __m512 b) {
  return _mm512_add_ps(
      _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(m[0]), r), _mm512_mul_ps(_mm512_set1_ps(m[1]), g)),
      _mm512_mul_ps(_mm512_set1_ps(m[2]), b));
}

// 16 pixels at a time; returns the number done.
__attribute__((target("avx512f"))) int LabOfPixelsAvx512(const LabTables& t,
                                                         const std::uint8_t* pixels, int count,
                                                         LabColour* lab) {
  const __m512i low = _mm512_set1_epi32(0xFF);
  int i = 0;
  // Only whole groups of 16 are done, so no load passes the last pixel: of 35 pixels 32 are
  // converted here and LabOfPixels finishes the other 3.
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(pixels + 4 * i);
    const __m512 b = _mm512_i32gather_ps(_mm512_and_si512(v, low), t.linear, 4);
    const __m512 g =
        _mm512_i32gather_ps(_mm512_and_si512(_mm512_srli_epi32(v, 8), low), t.linear, 4);
    const __m512 r =
        _mm512_i32gather_ps(_mm512_and_si512(_mm512_srli_epi32(v, 16), low), t.linear, 4);
    const __m512 x = _mm512_mul_ps(RowAvx512(M[0], r, g, b), _mm512_set1_ps(WhiteX));
    const __m512 y = RowAvx512(M[1], r, g, b);
    const __m512 z = _mm512_mul_ps(RowAvx512(M[2], r, g, b), _mm512_set1_ps(WhiteZ));
    const __m512 fx = FAvx512(x), fy = FAvx512(y), fz = FAvx512(z);
    alignas(64) float l[16], a[16], bb[16];
    _mm512_store_ps(
        l, _mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(116.0f), fy), _mm512_set1_ps(16.0f)));
    _mm512_store_ps(a, _mm512_mul_ps(_mm512_set1_ps(500.0f), _mm512_sub_ps(fx, fy)));
    _mm512_store_ps(bb, _mm512_mul_ps(_mm512_set1_ps(200.0f), _mm512_sub_ps(fy, fz)));
    for (int k = 0; k < 16; ++k) lab[i + k] = {l[k], a[k], bb[k]};
  }
  return i;
}

bool HasAvx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has;
}
#endif

}  // namespace

LabColour LabOfRgb(int red, int green, int blue) {
  return Tables().Convert(red, green, blue);
}

void LabOfPixels(const std::uint8_t* pixels, int count, LabColour* lab) {
  const LabTables& t = Tables();
  int i = 0;
#if defined(TRAMELINE_X86_LAB)
  if (HasAvx512()) i = LabOfPixelsAvx512(t, pixels, count, lab);
#endif
  for (; i < count; ++i) lab[i] = t.Convert(pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]);
}

LabColour InkLab(int ink) {
  if (ink < 0 || ink >= InkCount) return {};
  return Tables().inks[ink];
}

// Straight-line distance in Lab: differences of 3, 4 and 0 give 5.
float DeltaE76(const LabColour& x, const LabColour& y) {
  const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

double PictureError::MeanDeltaE() const {
  return pixels > 0 ? deltaESum / static_cast<double>(pixels) : 0.0;
}

double PictureError::Psnr() const {
  if (pixels <= 0) return 0.0;
  // Identical pictures leave no error to divide by, hence infinity.
  if (squaredErrorSum <= 0) return std::numeric_limits<double>::infinity();
  const double meanSquare = squaredErrorSum / (3.0 * static_cast<double>(pixels));
  // A mean square of 65.025 gives 65025 / 65.025 = 1000, so 30 dB.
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
    // Both pictures are walked in memory order, so they must share the same row order and stride;
    // the fourth byte of a pixel is not compared.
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
