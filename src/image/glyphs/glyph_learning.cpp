#include "image/glyphs/glyph_learning.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cell_frame.h"
#include "image/conversion/glyph_slots.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_cost_model.h"
#include "image/glyphs/glyph_search.h"

namespace trameline {
namespace {

// Enough cells for 255 free glyphs (about 250 a glyph) while one pass stays short.
constexpr int MaxLearnedCells = 65536;
constexpr int MaxSeedingCells = 8192;
constexpr int MaxRounds = 40;

// A small fixed-seed generator (splitmix64), so that the table depends on nothing but
// the pictures and the settings.
class Generator {
 public:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_ = 0x5452414D454C494Eull;
};

struct Glyph {
  std::uint8_t entry[GlyphSlots];
};

// The glyph that fits the cell best on its own: the entry of least error in every slot.
Glyph BestPatternOf(const CellSlotCosts& cell) {
  Glyph glyph;
  for (int s = 0; s < GlyphSlots; ++s) {
    int best = 0;
    for (int e = 1; e < SlotEntries; ++e) {
      if (cell.slot[s][e] < cell.slot[s][best]) best = e;
    }
    glyph.entry[s] = static_cast<std::uint8_t>(best);
  }
  return glyph;
}

unsigned CostOf(const CellSlotCosts& cell, const Glyph& glyph) {
  unsigned sum = 0;
  for (int s = 0; s < GlyphSlots; ++s) sum += cell.slot[s][glyph.entry[s]];
  return sum;
}

void PutGlyph(GlyphSlotEntries& glyphs, int g, const Glyph& glyph) {
  for (int s = 0; s < GlyphSlots; ++s) glyphs.Set(s, g, glyph.entry[s]);
}

// k-means++ seeding on a spread subset of the cells: each new glyph is the best pattern
// of a cell drawn with a chance in proportion to its error under the glyphs so far.
// When every cell is matched exactly, the remaining glyphs stay blank.
void Seed(const std::vector<CellSlotCosts>& cells, GlyphSlotEntries& glyphs) {
  const int count = static_cast<int>(cells.size());
  const int seeding = std::min(count, MaxSeedingCells);
  std::vector<unsigned> error(seeding);
  std::vector<int> index(seeding);
  const Glyph blank{};
  unsigned long long total = 0;
  for (int i = 0; i < seeding; ++i) {
    index[i] = static_cast<int>(static_cast<long long>(i) * count / seeding);
    error[i] = CostOf(cells[index[i]], blank);
    total += error[i];
  }
  Generator generator;
  for (int g = 1; g < GlyphCount && total > 0; ++g) {
    unsigned long long target = generator.Next() % total;
    int chosen = 0;
    while (chosen < seeding - 1 && target >= error[chosen]) target -= error[chosen++];
    const Glyph glyph = BestPatternOf(cells[index[chosen]]);
    PutGlyph(glyphs, g, glyph);
    total = 0;
    for (int i = 0; i < seeding; ++i) {
      error[i] = std::min(error[i], CostOf(cells[index[i]], glyph));
      total += error[i];
    }
  }
}

}  // namespace

void LearnGlyphTable(const std::uint8_t* const* pictures, int pictureCount, int screenMode,
                     const Pens& pens, int threshold, std::uint8_t* table) {
  std::vector<const Pens*> picturePens(static_cast<std::size_t>(std::max(pictureCount, 0)), &pens);
  LearnGlyphTable(pictures, picturePens.data(), pictureCount, screenMode, threshold, table);
}

void LearnGlyphTable(const std::uint8_t* const* pictures, const Pens* const* picturePens,
                     int pictureCount, int screenMode, int threshold, std::uint8_t* table) {
  const int mode = screenMode == 3 ? 2 : std::clamp(screenMode, 0, 2);
  auto model = std::make_unique<GlyphCostModel>();
  const Pens* prepared = nullptr;
  if (pictureCount > 0) {
    prepared = picturePens[0];
    model->Prepare(mode, *prepared, threshold);
  } else {
    model->Prepare(mode, Pens(), threshold);
  }

  // The cells of the sample, spread evenly when there are more than MaxLearnedCells.
  const long long available = static_cast<long long>(std::max(pictureCount, 0)) * CellCount;
  const int count = static_cast<int>(std::min<long long>(available, MaxLearnedCells));
  std::vector<CellSlotCosts> cells(count);
  {
    auto keys = std::make_unique<CellRowKeys>();
    int next = 0;
    int keyedPicture = -1, keyedRow = -1;
    for (long long n = 0; n < available && next < count; ++n) {
      if (n != next * available / count) continue;
      const int picture = static_cast<int>(n / CellCount);
      const int cell = static_cast<int>(n % CellCount);
      const int cy = cell / CellColumns;
      if (picture != keyedPicture || cy != keyedRow) {
        if (picturePens[picture] != prepared &&
            std::memcmp(picturePens[picture]->penInks, prepared->penInks, PenCount) != 0) {
          prepared = picturePens[picture];
          model->Prepare(mode, *prepared, threshold);
        }
        model->RowKeys(pictures[picture], cy, *keys);
        keyedPicture = picture;
        keyedRow = cy;
      }
      model->CellCosts(*keys, cell % CellColumns, cells[next++]);
    }
  }

  auto glyphs = std::make_unique<GlyphSlotEntries>();
  *glyphs = GlyphSlotEntries{};
  if (count > 0) Seed(cells, *glyphs);

  // Lloyd rounds: every cell goes to its nearest glyph, then every glyph but 0 takes, in
  // each slot, the entry of least error summed over its cells. Neither step can raise
  // the total error; a glyph left without cells is given the best pattern of the cell
  // worst served.
  std::vector<int> owner(count, -1);
  std::vector<unsigned> error(count);
  auto sums = std::make_unique<std::uint32_t[]>(GlyphCount * GlyphSlots * SlotEntries);
  std::uint16_t costs[GlyphCount];
  for (int round = 0; round < MaxRounds && count > 0; ++round) {
    bool moved = false;
    std::memset(sums.get(), 0, sizeof(std::uint32_t) * GlyphCount * GlyphSlots * SlotEntries);
    int members[GlyphCount] = {};
    for (int i = 0; i < count; ++i) {
      const int g = SearchGlyph(cells[i], *glyphs, costs);
      error[i] = costs[g];
      if (g != owner[i]) moved = true;
      owner[i] = g;
      ++members[g];
      std::uint32_t* sum = sums.get() + g * GlyphSlots * SlotEntries;
      const std::uint16_t* slot = &cells[i].slot[0][0];
      for (int k = 0; k < GlyphSlots * SlotEntries; ++k) sum[k] += slot[k];
    }
    if (!moved) break;
    std::vector<int> worst;  // the cells worst served, the worst at the back
    bool ranked = false;
    for (int g = 1; g < GlyphCount; ++g) {
      if (members[g] == 0) {
        if (!ranked) {
          ranked = true;
          worst.resize(count);
          for (int i = 0; i < count; ++i) worst[i] = i;
          const int kept = std::min(count, GlyphCount);
          std::partial_sort(worst.begin(), worst.begin() + kept, worst.end(), [&](int a, int b) {
            return error[a] != error[b] ? error[a] > error[b] : a < b;
          });
          worst.resize(kept);
          std::reverse(worst.begin(), worst.end());
        }
        if (worst.empty() || error[worst.back()] == 0) continue;
        PutGlyph(*glyphs, g, BestPatternOf(cells[worst.back()]));
        worst.pop_back();
        continue;
      }
      const std::uint32_t* sum = sums.get() + g * GlyphSlots * SlotEntries;
      for (int s = 0; s < GlyphSlots; ++s) {
        int best = 0;
        for (int e = 1; e < SlotEntries; ++e) {
          if (sum[s * SlotEntries + e] < sum[s * SlotEntries + best]) best = e;
        }
        glyphs->Set(s, g, best);
      }
    }
  }

  for (int g = 0; g < GlyphCount; ++g) {
    for (int k = 0; k < 8; ++k) {
      table[8 * g + k] =
          ByteOfSlotEntries(glyphs->entry[2 * k][g], glyphs->entry[2 * k + 1][g], mode);
    }
  }
}

}  // namespace trameline
