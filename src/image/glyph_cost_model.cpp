/*
 * Turns picture cells into tables of error per slot and entry, so that a glyph can be weighed by
 * adding 16 looked-up numbers. Prepare comes first: it fills the gain table and the cost of
 * showing each quantised colour with each pen. RowKeys then reduces a row of cells to colour keys,
 * and CellCosts adds up the pixel costs of one cell from those keys. Keys depend on the threshold,
 * so they must be made again after Prepare has changed it.
 */
#include "image/glyph_cost_model.h"

#include <algorithm>
#include <cmath>

#include "image/colour_error.h"

namespace trameline {
namespace {

constexpr int PenCountOfMode(int mode) { return mode == 0 ? 16 : mode == 1 ? 4 : 2; }
// Keeps a whole cell within 16 bits: 64 pixels * 1023 = 65472, below 65535. A higher cap could
// make the sums wrap and a bad glyph look good.
constexpr int MaxPixelCost = 1023;
constexpr double CostUnitsPerDeltaE = 8.0;

// The colour a key stands for: the middle of its channel values.
LabColour LabOfKey(int key) {
  constexpr int mask = (1 << KeyBits) - 1;
  constexpr int step = 256 >> KeyBits;
  return LabOfRgb(((key >> (2 * KeyBits)) & mask) * step + step / 2,
                  ((key >> KeyBits) & mask) * step + step / 2, (key & mask) * step + step / 2);
}

}  // namespace

GlyphCostModel::GlyphCostModel() : pixelCost_(new std::uint16_t[static_cast<std::size_t>(ColourKeys) * PenCount]) {}

void GlyphCostModel::Prepare(int screenMode, const Pens& pens, int threshold) {
  const int mode = std::clamp(screenMode, 0, 3) == 3 ? 2 : std::clamp(screenMode, 0, 3);
  const int penCount = PenCountOfMode(mode);
  threshold = std::clamp(threshold, 0, 255);
  bool same = mode == mode_ && threshold == threshold_;
  // Just the pens the mode can show are compared, so a change to another pen does not rebuild the
  // table.
  for (int p = 0; p < penCount && same; ++p) same = penRgb_[p] == pens.penRgb[p];
  if (same) return;
  mode_ = mode;
  penCount_ = penCount;
  threshold_ = threshold;
  for (int p = 0; p < penCount; ++p) penRgb_[p] = pens.penRgb[p];
  // The gain saturates before the low bits are dropped: value 200 at threshold 192 gives 300, held
  // at 255.
  for (int v = 0; v < 256; ++v) gainKey_[v] = static_cast<std::uint8_t>(std::min(255, (v * threshold) >> 7) >> (8 - KeyBits));

  LabColour penLab[PenCount];
  for (int p = 0; p < penCount; ++p) {
    penLab[p] = LabOfRgb(static_cast<int>(penRgb_[p] >> 16 & 0xFF),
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
      // The nearest pen costs 0 and the others their excess: distances 10 and 12.5 become 0 and
      // 20. The part no pen can avoid is left out, which keeps the costs small.
      const long cost = std::lround((distance[p] - nearest) * CostUnitsPerDeltaE);
      // Rows are penCount apart, not PenCount; CellCosts relies on this with its strides of 16, 4
      // and 2.
      pixelCost_[static_cast<std::size_t>(key) * penCount + p] = static_cast<std::uint16_t>(std::min<long>(cost, MaxPixelCost));
    }
  }
}

void GlyphCostModel::RowKeys(const std::uint8_t* bits, int cy, CellRowKeys& out) const {
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t* p = bits + PixelOffset(0, 8 * cy + k);
    std::uint32_t* key = out.key[k];
    for (int x = 0; x < WorkWidth; ++x, p += 4) {
      // Byte 2 goes to the top bits and byte 0 to the bottom, the order LabOfKey takes apart.
      key[x] = static_cast<std::uint32_t>(gainKey_[p[2]]) << (2 * KeyBits) | gainKey_[p[1]] << KeyBits | gainKey_[p[0]];
    }
  }
}

void GlyphCostModel::CellCosts(const CellRowKeys& keys, int cx, CellSlotCosts& out) const {
  const std::uint16_t* cost = pixelCost_.get();
  for (int k = 0; k < 8; ++k) {
    for (int h = 0; h < 2; ++h) {
      const std::uint32_t* key = keys.key[k] + 8 * cx + 4 * h;
      std::uint16_t* slot = out.slot[2 * k + h];
      if (mode_ == 0) {
        const std::uint16_t* c0 = cost + 16 * key[0];
        const std::uint16_t* c1 = cost + 16 * key[1];
        const std::uint16_t* c2 = cost + 16 * key[2];
        const std::uint16_t* c3 = cost + 16 * key[3];
        for (int e = 0; e < 16; ++e) slot[e] = static_cast<std::uint16_t>(c0[e] + c1[e] + c2[e] + c3[e]);
      } else {
        // Two halves of two pixels with 4 ways each: mode 1 a CPC pixel's pen, mode 2
        // the two pixels' bits.
        int left[4], right[4];
        if (mode_ == 1) {
          for (int q = 0; q < 4; ++q) {
            left[q] = cost[4 * key[0] + q] + cost[4 * key[1] + q];
            right[q] = cost[4 * key[2] + q] + cost[4 * key[3] + q];
          }
        } else {
          for (int q = 0; q < 4; ++q) {
            // Bit 0 of q is the left pixel of the pair and bit 1 the right one, as in the slot
            // entries.
            left[q] = cost[2 * key[0] + (q & 1)] + cost[2 * key[1] + (q >> 1)];
            right[q] = cost[2 * key[2] + (q & 1)] + cost[2 * key[3] + (q >> 1)];
          }
        }
        // Entry 6 is left[2] + right[1]: the low two bits choose for the left pair, the high two
        // for the right.
        for (int e = 0; e < 16; ++e) slot[e] = static_cast<std::uint16_t>(left[e & 3] + right[e >> 2]);
      }
    }
  }
}

}  // namespace trameline
