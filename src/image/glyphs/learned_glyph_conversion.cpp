/*
 * Turns a picture into one glyph code per cell, with the table given beforehand by SetTable. Each
 * row of cells becomes colour keys, each cell slot errors, and the search picks a glyph from them.
 * Convert overwrites the shared model and keys, so calls on one converter must not overlap.
 */
#include "image/glyphs/learned_glyph_conversion.h"

#include "common/cell_frame.h"
#include "image/conversion/dithering.h"
#include "image/glyphs/glyph_search.h"

namespace trameline {

LearnedGlyphConverter::LearnedGlyphConverter()
    : model_(std::make_unique<GlyphCostModel>()),
      glyphs_(std::make_unique<GlyphSlotEntries>()),
      keys_(std::make_unique<CellRowKeys>()) {
  *glyphs_ = GlyphSlotEntries{};
}

LearnedGlyphConverter::~LearnedGlyphConverter() = default;

void LearnedGlyphConverter::SetTable(const std::uint8_t* table, int screenMode) {
  mode_ = screenMode == 3 ? 2 : screenMode;
  SlotEntriesOfTable(table, mode_, *glyphs_);
}

void LearnedGlyphConverter::Convert(std::uint8_t* bits, std::uint8_t* frame,
                                    const std::uint8_t* previous, const PictureSettings& picture,
                                    const Pens& pens) {
  if (bits == nullptr || frame == nullptr) return;
  // Must come before RowKeys, which reads the pixels this changes.
  DitherWorkImage(bits, picture);
  model_->Prepare(mode_, pens, picture.threshold);
  CellSlotCosts cell;
  alignas(32) std::uint16_t costs[GlyphCount];
  for (int cy = 0; cy < CellRows; ++cy) {
    model_->RowKeys(bits, cy, *keys_);
    for (int cx = 0; cx < CellColumns; ++cx) {
      const int i = CellColumns * cy + cx;
      model_->CellCosts(*keys_, cx, cell);
      const int best = SearchGlyph(cell, *glyphs_, costs);
      if (previous == nullptr) {
        frame[i] = static_cast<std::uint8_t>(best);
        continue;
      }
      // Read before frame[i] is written, so previous may be the same buffer as frame.
      const int kept = previous[i];
      // The search holds large errors only as large: the kept glyph's is needed exactly.
      const int keptCost =
          costs[kept] < ExactErrorsBelow ? costs[kept] : GlyphError(cell, *glyphs_, kept);
      // With margin 1280 and a best error of 3000, a kept glyph stays up to and including 4280.
      frame[i] = static_cast<std::uint8_t>(keptCost <= costs[best] + margin_ ? kept : best);
    }
  }
}

}  // namespace trameline
