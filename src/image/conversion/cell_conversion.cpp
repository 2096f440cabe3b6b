#include "image/conversion/cell_conversion.h"

#include <algorithm>
#include <cstdlib>

#include "common/cell_frame.h"
#include "image/conversion/dithering.h"
#include "image/work_image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trameline {
namespace {

constexpr int LumaRed = 299, LumaGreen = 587, LumaBlue = 114;

// Mode 0 has two blocks of 4 picture rows (32 pixels, sums scaled down by 12 bits) and
// 16 pens; mode 1 four bands of 2 rows (16 pixels, 11 bits) and pens 0..3.
template <int Bands>
struct Layout {
  static constexpr int rows = 8 / Bands;
  static constexpr int shift = Bands == 2 ? 12 : 11;
  static constexpr int penCount = Bands == 2 ? 16 : 4;
  static constexpr int bitsPerPen = 8 / Bands;
};

const std::uint8_t* CellRow(const std::uint8_t* bits, int cy, int line) {
  return bits + static_cast<std::size_t>(WorkStride) * (WorkHeight - 1 - 8 * cy - line);
}

// The colour of block `band` of cell (cx, cy): its pixels' channel sums scaled by
// `threshold` and capped at 255, as blue, green, red.
template <int Bands>
inline void BandColour(const std::uint8_t* bits, int cy, int cx, int band, int threshold,
                       int* value) {
  using L = Layout<Bands>;
  int sum[3] = {0, 0, 0};  // blue, green, red
  for (int line = L::rows * band; line < L::rows * (band + 1); ++line) {
    const std::uint8_t* p = CellRow(bits, cy, line) + 32 * cx;
    for (int x = 0; x < 8; ++x) {
      for (int c = 0; c < 3; ++c) sum[c] += p[4 * x + c];
    }
  }
  for (int c = 0; c < 3; ++c) value[c] = std::min((sum[c] * threshold) >> L::shift, 255);
}

#if defined(__SSE2__)
// The pens' channels as byte vectors, and the search constants. The distance is
// formed as 16 * distance + pen, so one minimum over the keys gives the nearest pen
// with ties to the lowest; keys stay below 2^23 and so are exact as floats, whose
// minimum SSE2 has.
struct PenVectors {
  __m128i red, green, blue;
  __m128i redGreenWeights;  // (16 * 299, 16 * 587) per 32-bit lane
  __m128i blueWeights;      // (16 * 114, 1)
  __m128i penLow, penHigh;  // pen numbers 0..7 and 8..15 as 16-bit lanes
};

PenVectors MakePenVectors(const Pens& pens, int penCount) {
  alignas(16) std::uint8_t red[16] = {}, green[16] = {}, blue[16] = {};
  for (int p = 0; p < 16; ++p) {
    // Pens beyond the count copy pen 0: never strictly nearer, so never chosen.
    const std::uint32_t rgb = pens.penRgb[p < penCount ? p : 0];
    red[p] = static_cast<std::uint8_t>(rgb >> 16);
    green[p] = static_cast<std::uint8_t>(rgb >> 8);
    blue[p] = static_cast<std::uint8_t>(rgb);
  }
  PenVectors v;
  v.red = _mm_load_si128(reinterpret_cast<const __m128i*>(red));
  v.green = _mm_load_si128(reinterpret_cast<const __m128i*>(green));
  v.blue = _mm_load_si128(reinterpret_cast<const __m128i*>(blue));
  v.redGreenWeights = _mm_set1_epi32((16 * LumaGreen) << 16 | 16 * LumaRed);
  v.blueWeights = _mm_set1_epi32(1 << 16 | 16 * LumaBlue);
  v.penLow = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  v.penHigh = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
  return v;
}

inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

inline __m128 KeysOf(__m128i dRed, __m128i dGreen, __m128i dBlue, __m128i pens,
                     const PenVectors& v) {
  const __m128i rg = _mm_madd_epi16(_mm_unpacklo_epi16(dRed, dGreen), v.redGreenWeights);
  const __m128i b = _mm_madd_epi16(_mm_unpacklo_epi16(dBlue, pens), v.blueWeights);
  return _mm_cvtepi32_ps(_mm_add_epi32(rg, b));
}

inline __m128 KeysOfHigh(__m128i dRed, __m128i dGreen, __m128i dBlue, __m128i pens,
                         const PenVectors& v) {
  const __m128i rg = _mm_madd_epi16(_mm_unpackhi_epi16(dRed, dGreen), v.redGreenWeights);
  const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(dBlue, pens), v.blueWeights);
  return _mm_cvtepi32_ps(_mm_add_epi32(rg, b));
}

// colour: block channel values in bytes 0..2 (blue, green, red).
template <int PenCount>
inline int NearestPenOf(__m128i colour, const PenVectors& v) {
  const __m128i zero = _mm_setzero_si128();
  __m128i spread = _mm_unpacklo_epi8(colour, colour);
  spread = _mm_unpacklo_epi16(spread, spread);
  const __m128i blue = _mm_shuffle_epi32(spread, 0x00);
  const __m128i green = _mm_shuffle_epi32(spread, 0x55);
  const __m128i red = _mm_shuffle_epi32(spread, 0xAA);
  const __m128i dRed = AbsDiff(v.red, red);
  const __m128i dGreen = AbsDiff(v.green, green);
  const __m128i dBlue = AbsDiff(v.blue, blue);
  const __m128i rLow = _mm_unpacklo_epi8(dRed, zero);
  const __m128i gLow = _mm_unpacklo_epi8(dGreen, zero);
  const __m128i bLow = _mm_unpacklo_epi8(dBlue, zero);
  __m128 best = KeysOf(rLow, gLow, bLow, v.penLow, v);
  if constexpr (PenCount == 16) {
    const __m128i rHigh = _mm_unpackhi_epi8(dRed, zero);
    const __m128i gHigh = _mm_unpackhi_epi8(dGreen, zero);
    const __m128i bHigh = _mm_unpackhi_epi8(dBlue, zero);
    const __m128 k1 = KeysOfHigh(rLow, gLow, bLow, v.penLow, v);
    const __m128 k2 = KeysOf(rHigh, gHigh, bHigh, v.penHigh, v);
    const __m128 k3 = KeysOfHigh(rHigh, gHigh, bHigh, v.penHigh, v);
    best = _mm_min_ps(_mm_min_ps(best, k1), _mm_min_ps(k2, k3));
  }
  best = _mm_min_ps(best, _mm_shuffle_ps(best, best, 0x4E));
  best = _mm_min_ps(best, _mm_shuffle_ps(best, best, 0xB1));
  return _mm_cvtss_si32(best) & 15;
}

// Channel values of one block: the sums over its rows of 8 pixels, times threshold,
// shifted down and limited to 255; bytes 0..2 = blue, green, red.
template <int Rows, int Shift>
inline __m128i BlockColour(const std::uint8_t* const* rows, int offset, __m128i threshold) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  __m128i blueRed = _mm_setzero_si128();  // 16-bit lanes b, r, b, r, ... of 4 pixel columns
  __m128i greenRest = _mm_setzero_si128();
  for (int r = 0; r < Rows; ++r) {
    for (int half = 0; half < 2; ++half) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + offset + 16 * half));
      blueRed = _mm_add_epi16(blueRed, _mm_and_si128(v, lowBytes));
      greenRest = _mm_add_epi16(greenRest, _mm_srli_epi16(v, 8));
    }
  }
  blueRed = _mm_add_epi16(blueRed, _mm_srli_si128(blueRed, 8));
  blueRed = _mm_add_epi16(blueRed, _mm_srli_si128(blueRed, 4));
  greenRest = _mm_add_epi16(greenRest, _mm_srli_si128(greenRest, 8));
  greenRest = _mm_add_epi16(greenRest, _mm_srli_si128(greenRest, 4));
  const __m128i sums = _mm_unpacklo_epi16(_mm_unpacklo_epi16(blueRed, greenRest),
                                          _mm_setzero_si128());  // 32-bit b, g, r, rest
  // Sums < 2^15 and threshold < 2^8: the 16-bit multiply-add forms sum * threshold.
  const __m128i scaled = _mm_srli_epi32(_mm_madd_epi16(sums, threshold), Shift);
  const __m128i words = _mm_packs_epi32(scaled, scaled);
  return _mm_packus_epi16(words, words);
}

template <int Bands>
void ConvertBands(const std::uint8_t* bits, std::uint8_t* frame, int threshold, const Pens& pens) {
  using L = Layout<Bands>;
  const PenVectors pv = MakePenVectors(pens, L::penCount);
  const __m128i scale = _mm_set1_epi32(threshold);
  for (int cy = 0; cy < CellRows; ++cy) {
    const std::uint8_t* rows[8];
    for (int line = 0; line < 8; ++line) rows[line] = CellRow(bits, cy, line);
    std::uint8_t* out = frame + CellColumns * cy;
    for (int cx = 0; cx < CellColumns; ++cx) {
      int cell = 0;
      for (int band = 0; band < Bands; ++band) {
        const __m128i colour =
            BlockColour<L::rows, L::shift>(rows + L::rows * band, 32 * cx, scale);
        cell |= NearestPenOf<L::penCount>(colour, pv) << (L::bitsPerPen * band);
      }
      out[cx] = static_cast<std::uint8_t>(cell);
    }
  }
}
#else
template <int Bands>
void ConvertBands(const std::uint8_t* bits, std::uint8_t* frame, int threshold, const Pens& pens) {
  using L = Layout<Bands>;
  for (int cy = 0; cy < CellRows; ++cy) {
    for (int cx = 0; cx < CellColumns; ++cx) {
      int cell = 0;
      for (int band = 0; band < Bands; ++band) {
        int value[3];
        BandColour<Bands>(bits, cy, cx, band, threshold, value);
        cell |= NearestPen(value[2], value[1], value[0], L::penCount, pens)
                << (L::bitsPerPen * band);
      }
      frame[CellColumns * cy + cx] = static_cast<std::uint8_t>(cell);
    }
  }
}
#endif

// The distance NearestPen compares.
int PenDistance(const int* value, std::uint32_t rgb) {
  return LumaRed * std::abs(value[2] - static_cast<int>((rgb >> 16) & 0xFF)) +
         LumaGreen * std::abs(value[1] - static_cast<int>((rgb >> 8) & 0xFF)) +
         LumaBlue * std::abs(value[0] - static_cast<int>(rgb & 0xFF));
}

// The cells as ConvertBands makes them, but a cell keeps its byte in `previous` when
// the pen it shows in every block is within `margin` of that block's nearest pen.
template <int Bands>
void ConvertBandsKeeping(const std::uint8_t* bits, std::uint8_t* frame, int threshold,
                         const Pens& pens, const std::uint8_t* previous, int margin) {
  using L = Layout<Bands>;
  constexpr int penMask = (1 << L::bitsPerPen) - 1;
  for (int cy = 0; cy < CellRows; ++cy) {
    for (int cx = 0; cx < CellColumns; ++cx) {
      const int shown = previous[CellColumns * cy + cx];
      int cell = 0;
      bool keep = true;
      for (int band = 0; band < Bands; ++band) {
        int value[3];
        BandColour<Bands>(bits, cy, cx, band, threshold, value);
        const int nearest = NearestPen(value[2], value[1], value[0], L::penCount, pens);
        cell |= nearest << (L::bitsPerPen * band);
        const int shownPen = (shown >> (L::bitsPerPen * band)) & penMask;
        keep = keep && PenDistance(value, pens.penRgb[shownPen]) <=
                           PenDistance(value, pens.penRgb[nearest]) + margin;
      }
      frame[CellColumns * cy + cx] = static_cast<std::uint8_t>(keep ? shown : cell);
    }
  }
}

template <int Bands>
void ConvertMode(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                 const Pens& pens) {
  if (bits == nullptr || frame == nullptr) return;
  DitherWorkImage(bits, picture);
  ConvertBands<Bands>(bits, frame, std::clamp(picture.threshold, 0, 255), pens);
}

}  // namespace

void ConvertMode0(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                  const Pens& pens) {
  ConvertMode<2>(bits, frame, picture, pens);
}

void ConvertMode1(std::uint8_t* bits, std::uint8_t* frame, const PictureSettings& picture,
                  const Pens& pens) {
  ConvertMode<4>(bits, frame, picture, pens);
}

void ConvertColourKeeping(int mode, std::uint8_t* bits, std::uint8_t* frame,
                          const PictureSettings& picture, const Pens& pens,
                          const std::uint8_t* previous, int margin) {
  if (bits == nullptr || frame == nullptr || previous == nullptr) return;
  DitherWorkImage(bits, picture);
  const int threshold = std::clamp(picture.threshold, 0, 255);
  if (mode == 0) {
    ConvertBandsKeeping<2>(bits, frame, threshold, pens, previous, margin);
  } else {
    ConvertBandsKeeping<4>(bits, frame, threshold, pens, previous, margin);
  }
}

int NearestPen(int red, int green, int blue, int penCount, const Pens& pens) {
  const int count = std::clamp(penCount, 1, PenCount);
  int best = 0;
  int bestDistance = 0;
  for (int p = 0; p < count; ++p) {
    const std::uint32_t rgb = pens.penRgb[p];
    const int distance = LumaRed * std::abs(red - static_cast<int>((rgb >> 16) & 0xFF)) +
                         LumaGreen * std::abs(green - static_cast<int>((rgb >> 8) & 0xFF)) +
                         LumaBlue * std::abs(blue - static_cast<int>(rgb & 0xFF));
    if (p == 0 || distance < bestDistance) {
      best = p;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace trameline
