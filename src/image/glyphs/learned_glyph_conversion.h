#pragma once
// Conversion with a glyph table learned from the clip, in every mode: each cell
// becomes the glyph whose pixels, drawn in the run's pens, are nearest to the cell's
// pixels in the WorkImage (image/glyphs/glyph_cost_model.h). A cell keeps the glyph it had in
// the previous picture unless another is better by more than a margin, so that still
// parts of the picture do not flicker between near-equal glyphs.
#include <cstdint>
#include <memory>

#include "image/conversion/glyph_slots.h"
#include "image/conversion/picture_settings.h"
#include "image/glyphs/glyph_cost_model.h"
#include "image/pens.h"

namespace trameline {

// In error units (eighths of a delta E unit summed over a cell's pixels): two and a
// half units a pixel on average. Smaller margins let the noise of a still video flip
// cells between near-equal glyphs and make pans cost more bytes for little gain (on
// photograph pans, 2 units a pixel cost 6 to 10 % more bytes for 0.2 to 0.6 % less
// colour error, and 1 unit 20 % more again for 0.7 % less).
constexpr int GlyphStabilityMargin = 1280;

class LearnedGlyphConverter {
 public:
  LearnedGlyphConverter();
  ~LearnedGlyphConverter();
  // table: the run's 2048 bytes in the screenMode's format (3 = text mode, read as mode 2).
  void SetTable(const std::uint8_t* table, int screenMode);
  // The margin a better glyph must pass to replace the kept one, in error units
  // (GlyphStabilityMargin unless a run balances its scenes' bytes, run/scene_bytes.h).
  void SetMargin(int margin) { margin_ = margin; }
  int margin() const { return margin_; }
  // bits: WorkImage pixel memory (dithered in place when the settings dither); frame:
  // bytes 0..1999 written; previous: the cells of the picture before, or null for the
  // first picture of a run, whose cells all take their nearest glyph. Pens and threshold
  // are read at the call.
  void Convert(std::uint8_t* bits, std::uint8_t* frame, const std::uint8_t* previous,
               const PictureSettings& picture, const Pens& pens);

 private:
  int mode_ = 0;
  int margin_ = GlyphStabilityMargin;
  std::unique_ptr<GlyphCostModel> model_;
  std::unique_ptr<GlyphSlotEntries> glyphs_;
  std::unique_ptr<CellRowKeys> keys_;
};

}  // namespace trameline
