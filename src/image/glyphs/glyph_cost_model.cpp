/*
 * Prices a cell's pixels against the pens and gathers the prices into 16 slot tables of 16
 * entries, ready for a search that adds one number per slot. Prepare builds the lookup tables,
 * RowKeys turns a row of cells into colour keys, and CellCosts reads both for one cell, so the
 * calls must come in that order and under the same mode and threshold. With SSE2 the last two work
 * on several values at once; the Plain versions do the same arithmetic one value at a time. In
 * mode 0 the four picture pixels under a CPC pixel are averaged before pricing.
 */
#include "image/glyphs/glyph_cost_model.h"

#include <algorithm>
#include <cmath>

#include "image/colour_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trameline {
namespace {

// The cap bounds a slot at 4 * 1023 = 4092 and a cell of 16 slots at 65472, so 16-bit sums cannot
// overflow.
constexpr int MaxPixelCost = 1023;
// Costs are whole numbers in eighths of a colour difference; the cap above is reached at an excess
// of about 128.
constexpr double CostUnitsPerDeltaE = 8.0;

// The colour a key stands for: the middle of its channel values.
LabColour LabOfKey(int key) {
  constexpr int mask = (1 << KeyBits) - 1;
  constexpr int step = 256 >> KeyBits;
  // Half a step is added because a key covers a range of values: its middle halves the largest
  // rounding error compared with its lower end.
  return LabOfRgb(((key >> (2 * KeyBits)) & mask) * step + step / 2,
                  ((key >> KeyBits) & mask) * step + step / 2, (key & mask) * step + step / 2);
}

}  // namespace

GlyphCostModel::GlyphCostModel()
    : pixelCost_(new std::uint16_t[static_cast<std::size_t>(ColourKeys) * PenCount]) {}

void GlyphCostModel::Prepare(int screenMode, const Pens& pens, int threshold) {
  // Text mode is priced as mode 2, and values outside 0..3 are first brought to the nearer end: -1
  // becomes 0, and 7 becomes 3 and then 2.
  const int mode = std::clamp(screenMode, 0, 3) == 3 ? 2 : std::clamp(screenMode, 0, 3);
  const int penCount = PensOfMode(mode);
  threshold = std::clamp(threshold, 0, 255);
  bool same = mode == mode_ && threshold == threshold_;
  for (int p = 0; p < penCount && same; ++p) same = penRgb_[p] == pens.penRgb[p];
  // Rebuilding computes a colour difference for each key and pen, so a repeated call with the same
  // mode, threshold and usable pens stops here.
  if (same) return;
  mode_ = mode;
  penCount_ = penCount;
  threshold_ = threshold;
  for (int p = 0; p < penCount; ++p) penRgb_[p] = pens.penRgb[p];
  for (int v = 0; v < 256; ++v)
    gainKey_[v] = static_cast<std::uint8_t>(std::min(255, (v * threshold) >> 7) >> (8 - KeyBits));

  LabColour penLab[PenCount];
  for (int p = 0; p < penCount; ++p) {
    penLab[p] =
        LabOfRgb(static_cast<int>(penRgb_[p] >> 16 & 0xFF),
                 static_cast<int>(penRgb_[p] >> 8 & 0xFF), static_cast<int>(penRgb_[p] & 0xFF));
  }
  for (int key = 0; key < ColourKeys; ++key) {
    const LabColour lab = LabOfKey(key);
    double distance[PenCount];
    double nearest = 1e9;
    for (int p = 0; p < penCount; ++p) {
      distance[p] = DeltaE76(lab, penLab[p]);
      nearest = std::min(nearest, distance[p]);
    }
    for (int p = 0; p < penCount; ++p) {
      // Subtracting the nearest pen's distance leaves what a choice adds beyond the best one.
      // Distances 4 and 7 give costs 0 and 24.
      const long cost = std::lround((distance[p] - nearest) * CostUnitsPerDeltaE);
      // The row length follows the current mode's pen count. The 16, 4 and 2 used as strides when
      // costs are read must match it.
      pixelCost_[static_cast<std::size_t>(key) * penCount + p] =
          static_cast<std::uint16_t>(std::min<long>(cost, MaxPixelCost));
    }
  }
}

void GlyphCostModel::RowKeysPlain(const std::uint8_t* bits, int cy, CellRowKeys& out) const {
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t* p = bits + PixelOffset(0, 8 * cy + k);
    std::uint32_t* key = out.key[k];
    if (mode_ == 0) {
      // A mode-0 pixel is 4 picture pixels wide: their mean colour stands for all four.
      for (int x = 0; x < WorkWidth; x += 4, p += 16) {
        int mean[3];
        // Adding 2 before the shift rounds to nearest: 10, 10, 11 and 11 sum to 42, and 44 >> 2 =
        // 11. The mean is taken before the gain, because the gain clips at 255 and averaging
        // clipped values would give another colour.
        for (int c = 0; c < 3; ++c) mean[c] = (p[c] + p[4 + c] + p[8 + c] + p[12 + c] + 2) >> 2;
        const std::uint32_t k4 = static_cast<std::uint32_t>(gainKey_[mean[2]]) << (2 * KeyBits) |
                                 gainKey_[mean[1]] << KeyBits | gainKey_[mean[0]];
        // The key is written four times so that the layout stays one key per picture pixel in
        // every mode, and a slot can be found the same way.
        key[x] = key[x + 1] = key[x + 2] = key[x + 3] = k4;
      }
      continue;
    }
    for (int x = 0; x < WorkWidth; ++x, p += 4) {
      key[x] = static_cast<std::uint32_t>(gainKey_[p[2]]) << (2 * KeyBits) |
               gainKey_[p[1]] << KeyBits | gainKey_[p[0]];
    }
  }
}

void GlyphCostModel::CellCostsPlain(const CellRowKeys& keys, int cx, CellSlotCosts& out) const {
  const std::uint16_t* cost = pixelCost_.get();
  for (int k = 0; k < 8; ++k) {
    for (int h = 0; h < 2; ++h) {
      // A cell is 8 picture pixels wide and a slot 4, so cell 3, right half, starts at key 28.
      const std::uint32_t* key = keys.key[k] + 8 * cx + 4 * h;
      std::uint16_t* slot = out.slot[2 * k + h];
      if (mode_ == 0) {
        for (int e = 0; e < 16; ++e) {
          slot[e] = static_cast<std::uint16_t>(cost[16 * key[0] + e] + cost[16 * key[1] + e] +
                                               cost[16 * key[2] + e] + cost[16 * key[3] + e]);
        }
      } else {
        // Two halves of two pixels with 4 ways each: mode 1 a CPC pixel's pen, mode 2
        // the two pixels' bits.
        int left[4], right[4];
        for (int q = 0; q < 4; ++q) {
          if (mode_ == 1) {
            left[q] = cost[4 * key[0] + q] + cost[4 * key[1] + q];
            right[q] = cost[4 * key[2] + q] + cost[4 * key[3] + q];
          } else {
            // For q = 2 the left pixel is priced with pen 0 and its neighbour with pen 1.
            left[q] = cost[2 * key[0] + (q & 1)] + cost[2 * key[1] + (q >> 1)];
            right[q] = cost[2 * key[2] + (q & 1)] + cost[2 * key[3] + (q >> 1)];
          }
        }
        for (int e = 0; e < 16; ++e)
          slot[e] = static_cast<std::uint16_t>(left[e & 3] + right[e >> 2]);
      }
    }
  }
}

#if defined(__SSE2__)
void GlyphCostModel::RowKeys(const std::uint8_t* bits, int cy, CellRowKeys& out) const {
  // Four pixels at a time: the gain (value * threshold >> 7, at most 255) on 16-bit
  // lanes, then the top KeyBits of blue, green and red put side by side.
  const __m128i zero = _mm_setzero_si128();
  // The threshold has been clamped to 0..255, so the product is at most 65025 and fits an unsigned
  // 16-bit lane. The shift that follows must be the logical one, since products above 32767 would
  // count as negative in an arithmetic shift.
  const __m128i gain = _mm_set1_epi16(static_cast<short>(threshold_));
  const __m128i channel = _mm_set1_epi32((1 << KeyBits) - 1);
  // At 128 the gain gives each value back unchanged (v * 128 >> 7 = v), so the multiplication can
  // be skipped.
  const bool identity = threshold_ == 128;
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t* p = bits + PixelOffset(0, 8 * cy + k);
    std::uint32_t* key = out.key[k];
    for (int x = 0; x < WorkWidth; x += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
      if (mode_ == 0) {
        // The mean of the 4 pixels (rounded), in all four lanes.
        __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero));
        // The first addition paired pixels 0 + 2 and 1 + 3; folding the upper half down completes
        // the sum of four in the low four lanes. The upper lanes hold partial sums, which the
        // later shuffle discards.
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
        const __m128i one = _mm_packus_epi16(mean, zero);
        v = _mm_shuffle_epi32(one, 0);
      }
      if (!identity) {
        const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), gain), 7);
        const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), gain), 7);
        // The saturating pack does the clipping at 255: 255 * 255 >> 7 is 508 and becomes 255.
        v = _mm_packus_epi16(low, high);
      }
      // Blue is the lowest byte of the pixel. The mask removes the bits of the channels above it,
      // and in the red step also those of the fourth byte.
      const __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 8 - KeyBits), channel);
      const __m128i green =
          _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 16 - KeyBits), channel), KeyBits);
      const __m128i red =
          _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 24 - KeyBits), channel), 2 * KeyBits);
      // The store is an aligned one: each key row has to start on a 16-byte boundary, and steps of
      // four 32-bit keys keep to it.
      _mm_store_si128(reinterpret_cast<__m128i*>(key + x),
                      _mm_or_si128(blue, _mm_or_si128(green, red)));
    }
  }
}

void GlyphCostModel::CellCosts(const CellRowKeys& keys, int cx, CellSlotCosts& out) const {
  const std::uint16_t* cost = pixelCost_.get();
  auto row = [cost](std::uint32_t key, int width, int half) {
    return _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(cost + static_cast<std::size_t>(key) * width + 8 * half));
  };
  for (int k = 0; k < 8; ++k) {
    for (int h = 0; h < 2; ++h) {
      const std::uint32_t* key = keys.key[k] + 8 * cx + 4 * h;
      __m128i* slot = reinterpret_cast<__m128i*>(out.slot[2 * k + h]);
      if (mode_ == 0) {
        // The four pixels share their mean's key.
        for (int half = 0; half < 2; ++half)
          _mm_store_si128(slot + half, _mm_slli_epi16(row(key[0], 16, half), 2));
        continue;
      }
      __m128i left, right;  // the 4 ways of each half in lanes 0..3
      if (mode_ == 1) {
        auto pen4 = [cost](std::uint32_t key) {
          // Loads four 16-bit costs, a full row of the mode-1 table, so one addition prices the
          // four pens at once.
          return _mm_loadl_epi64(
              reinterpret_cast<const __m128i*>(cost + 4 * static_cast<std::size_t>(key)));
        };
        left = _mm_add_epi16(pen4(key[0]), pen4(key[1]));
        right = _mm_add_epi16(pen4(key[2]), pen4(key[3]));
      } else {
        // Pixel a's two costs repeated (a0 a1 a0 a1) plus pixel b's spread (b0 b0 b1 b1).
        auto bit2 = [cost](std::uint32_t key) {
          // A mode-2 row is two 16-bit costs, 32 bits in all, so nothing beyond the row is read.
          return _mm_cvtsi32_si128(
              *reinterpret_cast<const int*>(cost + 2 * static_cast<std::size_t>(key)));
        };
        auto pair = [&](std::uint32_t a, std::uint32_t b) {
          const __m128i va = bit2(a), vb = bit2(b);
          return _mm_add_epi16(_mm_unpacklo_epi32(va, va), _mm_unpacklo_epi16(vb, vb));
        };
        left = pair(key[0], key[1]);
        right = pair(key[2], key[3]);
      }
      // Entry e = left[e & 3] + right[e >> 2].
      const __m128i leftTwice = _mm_unpacklo_epi64(left, left);
      const __m128i spread = _mm_unpacklo_epi16(right, right);  // r0 r0 r1 r1 r2 r2 r3 r3
      // Spreading once more gives r0 four times and then r1 four times, for entries 0..7; entry 6
      // is thus left 2 plus r1. The upper half does the same with r2 and r3 for entries 8..15.
      _mm_store_si128(slot, _mm_add_epi16(leftTwice, _mm_unpacklo_epi32(spread, spread)));
      _mm_store_si128(slot + 1, _mm_add_epi16(leftTwice, _mm_unpackhi_epi32(spread, spread)));
    }
  }
}
#else
void GlyphCostModel::RowKeys(const std::uint8_t* bits, int cy, CellRowKeys& out) const {
  // Without SSE2 the public calls forward to the plain versions, so callers need not know which
  // build they run in.
  RowKeysPlain(bits, cy, out);
}

void GlyphCostModel::CellCosts(const CellRowKeys& keys, int cx, CellSlotCosts& out) const {
  CellCostsPlain(keys, cx, out);
}
#endif

}  // namespace trameline
