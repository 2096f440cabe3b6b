#include "image/conversion/dithering.h"

#include <algorithm>
#include <cstring>

#include "image/work_image.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trameline {
namespace {

struct KindCoefficients {
  int k;
  int a[4];
};
constexpr KindCoefficients Kinds[3] = {
    {16000, {70, 30, 50, 10}}, {7500, {40, 20, 10, 5}}, {15000, {80, 20, 40, 10}}};

struct Neighbour {
  int dx, dy, weight;
};
constexpr Neighbour Pattern2x2[] = {{1, 0, 0}, {-1, 1, 1}, {0, 1, 2}, {1, 1, 3}};
// w3 is not used by the wide pattern.
constexpr Neighbour Pattern3x3[] = {{1, 0, 0}, {2, 0, 2}, {-2, 1, 1}, {-1, 1, 2}, {0, 1, 0},
                                    {1, 1, 2}, {2, 1, 1}, {-1, 2, 1}, {0, 2, 2},  {1, 2, 1}};

constexpr int MinError = 0 - 127;  // below any reachable error (-118)
constexpr int MaxError = 35;

int Clamp255(int value) {
  return std::min(std::max(value, 0), 255);
}

// The whole pass, one channel of one pixel after the other, with SpreadError and
// AddClamped: the behaviour every faster pass must reproduce.
[[maybe_unused]] void DitherPlain(std::uint8_t* bits, DitherKind ditherKind, int divisor,
                                  int ditherMatrix) {
  ErrorDiffuser diffuser;
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        std::uint8_t& value = bits[4 * (WorkWidth * y + x) + 2 - channel];
        const int level = QuantiseChannel(value);
        diffuser.ComputeWeights(value - level, ditherKind, divisor);
        value = static_cast<std::uint8_t>(level);
        diffuser.SpreadError(bits, x, y, channel, ditherMatrix);
      }
    }
  }
}

#if defined(__SSE2__)
// The fast pass works a row at a time. Every channel of every pixel receives the same
// amounts in the same order as in the plain pass, each clamped at once:
//  - amounts from rows below were added when those rows were done;
//  - amounts from the same row (w0 from x-1, and w2 from x-2 in the 3x3 pattern) are
//    added in the left-to-right walk that quantises the row, kept in registers;
//  - amounts for the rows above are written by that walk into per-pixel weight lanes,
//    then added to the whole next row(s) 16 channel bytes at a time, sources in scan
//    order. A clamped addition of w to a byte is a saturating add of max(w, 0) followed
//    by a saturating subtract of max(-w, 0), so the byte instructions clamp exactly.

// Everything the walk needs for one channel value: indexed by value + added amount
// + TableBias, so the clamp of the last addition is folded into the lookup.
constexpr int TableBias = 256;
constexpr int TableSize = 256 + 2 * TableBias;

struct alignas(16) PassEntry {
  std::uint8_t spread[8];  // magnitudes capped at 255: w0+, w0-, w1+, w1-, w2+, w2-, w3+, w3-
  std::int16_t w0;
  std::int16_t w2;
  std::uint8_t level;
  std::uint8_t unused[3];
};

// A weight beyond +-255 clamps a byte exactly as +-255 does.
int CapWeight(int weight) {
  return std::min(std::max(weight, -255), 255);
}

void BuildPassTable(PassEntry* table, DitherKind ditherKind, int divisor) {
  PassEntry ofError[MaxError - MinError + 1];
  ErrorDiffuser diffuser;
  for (int e = MinError; e <= MaxError; ++e) {
    diffuser.ComputeWeights(e, ditherKind, divisor);
    PassEntry& entry = ofError[e - MinError];
    std::memset(&entry, 0, sizeof entry);
    for (int i = 0; i < 4; ++i) {
      const int w = CapWeight(diffuser.weights[i]);
      entry.spread[2 * i] = static_cast<std::uint8_t>(w > 0 ? w : 0);
      entry.spread[2 * i + 1] = static_cast<std::uint8_t>(w < 0 ? -w : 0);
    }
    entry.w0 = static_cast<std::int16_t>(CapWeight(diffuser.weights[0]));
    entry.w2 = static_cast<std::int16_t>(CapWeight(diffuser.weights[2]));
  }
  for (int i = 0; i < TableSize; ++i) {
    const int value = Clamp255(i - TableBias);
    const int level = QuantiseChannel(value);
    table[i] = ofError[value - level - MinError];
    table[i].level = static_cast<std::uint8_t>(level);
  }
}

// Per-pixel weight bytes of one row, one lane per signed weight part, in the pixel's
// channel layout (blue, green, red, 0); two zero pixels of margin at each end stand for
// the neighbours outside the picture.
constexpr int LanePad = 4;  // pixels, keeps the row start aligned
constexpr int LaneBytes = 4 * (WorkWidth + 2 * LanePad);

struct alignas(16) SpreadLanes {
  std::uint8_t lane[8][LaneBytes];
  const std::uint8_t* At(int k, int x) const { return lane[k] + 4 * (x + LanePad); }
};

inline void Transpose4(__m128i a0, __m128i a1, __m128i a2, __m128i a3, std::uint8_t* out0,
                       std::uint8_t* out1, std::uint8_t* out2, std::uint8_t* out3) {
  const __m128i t0 = _mm_unpacklo_epi32(a0, a1);
  const __m128i t1 = _mm_unpacklo_epi32(a2, a3);
  const __m128i t2 = _mm_unpackhi_epi32(a0, a1);
  const __m128i t3 = _mm_unpackhi_epi32(a2, a3);
  _mm_store_si128(reinterpret_cast<__m128i*>(out0), _mm_unpacklo_epi64(t0, t1));
  _mm_store_si128(reinterpret_cast<__m128i*>(out1), _mm_unpackhi_epi64(t0, t1));
  _mm_store_si128(reinterpret_cast<__m128i*>(out2), _mm_unpacklo_epi64(t2, t3));
  _mm_store_si128(reinterpret_cast<__m128i*>(out3), _mm_unpackhi_epi64(t2, t3));
}

// Quantises one stored row left to right and records the weights for the rows above.
template <bool Wide>
void QuantiseRow(std::uint8_t* __restrict row, const PassEntry* __restrict table,
                 SpreadLanes* __restrict lanes) {
  const PassEntry* t = table + TableBias;
  const __m128i zero = _mm_setzero_si128();
  int w0b = 0, w0g = 0, w0r = 0;     // w0 of pixel x-1
  int w2b1 = 0, w2g1 = 0, w2r1 = 0;  // w2 of pixel x-1
  int w2b2 = 0, w2g2 = 0, w2r2 = 0;  // w2 of pixel x-2
  for (int x = 0; x < WorkWidth; x += 4) {
    __m128i low[4], high[4];
    for (int k = 0; k < 4; ++k) {
      std::uint8_t* p = row + 4 * (x + k);
      int blue = p[0], green = p[1], red = p[2];
      if (Wide) {
        blue = Clamp255(blue + w2b2);
        green = Clamp255(green + w2g2);
        red = Clamp255(red + w2r2);
      }
      const PassEntry& eb = t[blue + w0b];
      const PassEntry& eg = t[green + w0g];
      const PassEntry& er = t[red + w0r];
      p[0] = eb.level;
      p[1] = eg.level;
      p[2] = er.level;
      w0b = eb.w0;
      w0g = eg.w0;
      w0r = er.w0;
      if (Wide) {
        w2b2 = w2b1, w2g2 = w2g1, w2r2 = w2r1;
        w2b1 = eb.w2, w2g1 = eg.w2, w2r1 = er.w2;
      }
      const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(eb.spread));
      const __m128i vg = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(eg.spread));
      const __m128i vr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(er.spread));
      const __m128i bg = _mm_unpacklo_epi8(vb, vg);
      const __m128i r0 = _mm_unpacklo_epi8(vr, zero);
      low[k] = _mm_unpacklo_epi16(bg, r0);   // w0+, w0-, w1+, w1- as (b, g, r, 0)
      high[k] = _mm_unpackhi_epi16(bg, r0);  // w2+, w2-, w3+, w3-
    }
    const int at = 4 * (x + LanePad);
    SpreadLanes& s = *lanes;
    Transpose4(low[0], low[1], low[2], low[3], s.lane[0] + at, s.lane[1] + at, s.lane[2] + at,
               s.lane[3] + at);
    Transpose4(high[0], high[1], high[2], high[3], s.lane[4] + at, s.lane[5] + at, s.lane[6] + at,
               s.lane[7] + at);
  }
}

// Clamped addition of weight k of the pixels starting at source column x.
inline __m128i AddWeight(__m128i target, const SpreadLanes& s, int k, int x) {
  const __m128i plus = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.At(2 * k, x)));
  const __m128i minus = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.At(2 * k + 1, x)));
  return _mm_subs_epu8(_mm_adds_epu8(target, plus), minus);
}

// The caller's pixel memory need not be aligned.
inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Row y+1 of the 2x2 pattern: target x gets w3 of x-1, w2 of x, w1 of x+1.
void SpreadNext2x2(std::uint8_t* __restrict next, const SpreadLanes& s) {
  for (int x = 0; x < WorkWidth; x += 4) {
    __m128i v = Load16(next + 4 * x);
    v = AddWeight(v, s, 3, x - 1);
    v = AddWeight(v, s, 2, x);
    v = AddWeight(v, s, 1, x + 1);
    Store16(next + 4 * x, v);
  }
}

// Row y+1 of the 3x3 pattern: w1, w2, w0, w2, w1 of x-2 .. x+2.
void SpreadNext3x3(std::uint8_t* __restrict next, const SpreadLanes& s) {
  for (int x = 0; x < WorkWidth; x += 4) {
    __m128i v = Load16(next + 4 * x);
    v = AddWeight(v, s, 1, x - 2);
    v = AddWeight(v, s, 2, x - 1);
    v = AddWeight(v, s, 0, x);
    v = AddWeight(v, s, 2, x + 1);
    v = AddWeight(v, s, 1, x + 2);
    Store16(next + 4 * x, v);
  }
}

// Row y+2 of the 3x3 pattern: w1, w2, w1 of x-1 .. x+1.
void SpreadSecond3x3(std::uint8_t* __restrict second, const SpreadLanes& s) {
  for (int x = 0; x < WorkWidth; x += 4) {
    __m128i v = Load16(second + 4 * x);
    v = AddWeight(v, s, 1, x - 1);
    v = AddWeight(v, s, 2, x);
    v = AddWeight(v, s, 1, x + 1);
    Store16(second + 4 * x, v);
  }
}

void DitherFast(std::uint8_t* bits, DitherKind ditherKind, int divisor, bool wide) {
  PassEntry table[TableSize];
  BuildPassTable(table, ditherKind, divisor);
  SpreadLanes lanes;
  std::memset(&lanes, 0, sizeof lanes);
  for (int y = 0; y < WorkHeight; ++y) {
    std::uint8_t* row = bits + static_cast<std::size_t>(WorkStride) * y;
    if (wide) {
      QuantiseRow<true>(row, table, &lanes);
      if (y + 1 < WorkHeight) SpreadNext3x3(row + WorkStride, lanes);
      if (y + 2 < WorkHeight) SpreadSecond3x3(row + 2 * WorkStride, lanes);
    } else {
      QuantiseRow<false>(row, table, &lanes);
      if (y + 1 < WorkHeight) SpreadNext2x2(row + WorkStride, lanes);
    }
  }
}
#endif

}  // namespace

int DitherDivisor(const PictureSettings& picture) {
  const int ditherKind = static_cast<int>(picture.ditherKind);
  if (ditherKind < 1 || ditherKind > 3) return 0;
  const int level = std::clamp(picture.ditherLevel, 0, 100);
  const int effective = picture.ditherMatrix == 3 ? level / 3 : level;
  return effective == 0 ? 100000 : Kinds[ditherKind - 1].k / effective;
}

void ErrorDiffuser::ComputeWeights(int error, DitherKind kind, int divisor) {
  const int ditherKind = static_cast<int>(kind);
  for (int i = 0; i < 4; ++i) {
    weights[i] = (ditherKind < 1 || ditherKind > 3 || divisor == 0)
                     ? 0
                     : Kinds[ditherKind - 1].a[i] * error / divisor;
  }
}

void ErrorDiffuser::SpreadError(std::uint8_t* bits, int x, int y, int channel,
                                int ditherMatrix) const {
  if (ditherMatrix == 3) {
    for (const Neighbour& n : Pattern3x3)
      AddClamped(bits, x + n.dx, y + n.dy, weights[n.weight], channel);
  } else {
    for (const Neighbour& n : Pattern2x2)
      AddClamped(bits, x + n.dx, y + n.dy, weights[n.weight], channel);
  }
}

void ErrorDiffuser::AddClamped(std::uint8_t* bits, int x, int y, int amount, int channel) {
  if (x < 0 || x >= WorkWidth || y < 0 || y >= WorkHeight || channel < 0 || channel > 2) return;
  std::uint8_t& value = bits[4 * (WorkWidth * y + x) + 2 - channel];
  value = static_cast<std::uint8_t>(Clamp255(value + amount));
}

void DitherWorkImage(std::uint8_t* bits, const PictureSettings& picture) {
  const int divisor = DitherDivisor(picture);
  if (bits == nullptr || divisor == 0) return;
#if defined(__SSE2__)
  DitherFast(bits, picture.ditherKind, divisor, picture.ditherMatrix == 3);
#else
  DitherPlain(bits, picture.ditherKind, divisor, picture.ditherMatrix == 3 ? 3 : 2);
#endif
}

}  // namespace trameline
