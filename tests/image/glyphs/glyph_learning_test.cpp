#include "image/glyphs/glyph_learning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "common/cell_frame.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_slots.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_search.h"
#include "image/glyphs/learned_glyph_conversion.h"
#include "image/work_image.h"

namespace trameline {
namespace {

using Glyph = std::string;  // the 8 bytes of a glyph

Glyph GlyphAt(const std::uint8_t* table, int g) {
  return Glyph(reinterpret_cast<const char*>(table + 8 * g), 8);
}

// A picture made of a few known patterns drawn the way the CPC shows them, with
// pattern 0 blank: cell i shows pattern (i * 7 + i / 80) % count.
struct PatternClip {
  std::uint8_t patterns[GlyphTableSize] = {};
  CellFrame cells{};
  std::unique_ptr<WorkImage> picture = std::make_unique<WorkImage>();

  PatternClip(int mode, int count, const Pens& pens) {
    std::mt19937 rng(77 + mode);
    for (int p = 1; p < count; ++p) {
      for (int k = 0; k < 8; ++k) patterns[8 * p + k] = static_cast<std::uint8_t>(rng());
    }
    for (int i = 0; i < CellCount; ++i)
      cells[i] = static_cast<std::uint8_t>((i * 7 + i / 80) % count);
    DrawTableCells(picture->bits, cells.data(), mode, pens, patterns);
  }
};

TEST(GlyphSlotsTest, EveryByteOfEveryModeComesBackFromItsEntries) {
  for (int mode = 0; mode < 4; ++mode) {
    for (int byte = 0; byte < 256; ++byte) {
      std::uint8_t left, right;
      SlotEntriesOfByte(static_cast<std::uint8_t>(byte), mode, &left, &right);
      ASSERT_LT(left, 16);
      ASSERT_LT(right, 16);
      ASSERT_EQ(ByteOfSlotEntries(left, right, mode), byte) << "mode " << mode;
    }
  }
}

TEST(GlyphSlotsTest, EntriesOfKnownBytes) {
  struct Case {
    int mode;
    std::uint8_t byte;
    int left, right;
  };
  const Case cases[] = {
      {0, 0xC0, 1, 1},   // both pixels pen 1
      {0, 0x80, 1, 0},   // left pixel pen 1, right pen 0
      {0, 0x03, 8, 8},   // both pixels pen 8
      {1, 0xF0, 5, 5},   // four pixels pen 1
      {1, 0x88, 3, 0},   // pixel 0 pen 3
      {1, 0x01, 0, 8},   // pixel 3 pen 2
      {2, 0x80, 1, 0},   // leftmost pixel lit
      {2, 0x01, 0, 8},   // rightmost pixel lit
      {3, 0x5A, 10, 5},  // text mode reads as mode 2
  };
  for (const Case& c : cases) {
    std::uint8_t left, right;
    SlotEntriesOfByte(c.byte, c.mode, &left, &right);
    EXPECT_EQ(left, c.left) << "mode " << c.mode << " byte " << int{c.byte};
    EXPECT_EQ(right, c.right) << "mode " << c.mode << " byte " << int{c.byte};
  }
}

// The rule tables of modes 0 and 1 drawn through the table look like the pen bands.
TEST(TableDrawingTest, RuleTablesDrawAsTheirBands) {
  const Pens pens;
  CellFrame frame{};
  std::mt19937 rng(5);
  for (int i = 0; i < CellCount; ++i) frame[i] = static_cast<std::uint8_t>(rng());
  auto bands = std::make_unique<WorkImage>();
  auto table = std::make_unique<WorkImage>();
  const std::uint8_t* rule[4] = {Mode0Glyphs, Mode1Glyphs, Mode2Glyphs, TextFont};
  for (int mode = 0; mode < 4; ++mode) {
    DrawCells(bands->bits, frame.data(), mode, pens, rule[mode]);
    DrawTableCells(table->bits, frame.data(), mode, pens, rule[mode]);
    EXPECT_EQ(std::memcmp(bands->bits, table->bits, WorkBytes), 0) << "mode " << mode;
  }
}

// Every set of vector instructions the processor has gives the plain search's glyph,
// ties included, and its errors, those of ExactErrorsBelow and more as that large.
TEST(GlyphSearchTest, VectorSearchesAgreeWithThePlainOne) {
  std::mt19937 rng(9);
  auto glyphs = std::make_unique<GlyphSlotEntries>();
  for (int round = 0; round < 200; ++round) {
    CellSlotCosts cell;
    // Many ties; glyph errors about 4080, some exact and some not; full-range errors.
    const int spread = round % 3 == 0 ? 4 : round % 3 == 1 ? 520 : 4093;
    for (auto& slot : cell.slot)
      for (auto& cost : slot) cost = static_cast<std::uint16_t>(rng() % spread);
    for (int s = 0; s < GlyphSlots; ++s)
      for (int g = 0; g < GlyphCount; ++g) glyphs->Set(s, g, static_cast<int>(rng() % 16));
    std::uint16_t plain[GlyphCount];
    const int best = SearchGlyphWith(SearchInstructions::Plain, cell, *glyphs, plain);
    for (SearchInstructions instructions : {SearchInstructions::Avx2, SearchInstructions::Avx512}) {
      std::uint16_t fast[GlyphCount];
      const int found = SearchGlyphWith(instructions, cell, *glyphs, fast);
      if (found < 0) continue;  // not on this processor
      ASSERT_EQ(found, best) << round << " " << static_cast<int>(instructions);
      for (int g = 0; g < GlyphCount; ++g) {
        if (plain[g] < ExactErrorsBelow) {
          ASSERT_EQ(fast[g], plain[g])
              << round << " " << static_cast<int>(instructions) << " glyph " << g;
        } else {
          ASSERT_GE(fast[g], ExactErrorsBelow)
              << round << " " << static_cast<int>(instructions) << " glyph " << g;
        }
      }
      ASSERT_EQ(GlyphError(cell, *glyphs, best), plain[best]);
    }
    std::uint16_t chosen[GlyphCount];
    ASSERT_EQ(SearchGlyph(cell, *glyphs, chosen), best);
  }
}

// The cell errors built with vector instructions are those built one value at a time,
// whatever the mode and the threshold.
TEST(GlyphCostModelTest, VectorCellErrorsAgreeWithThePlainOnes) {
  auto picture = std::make_unique<WorkImage>();
  std::mt19937 rng(4);
  for (std::size_t i = 0; i < WorkBytes; ++i) picture->bits[i] = static_cast<std::uint8_t>(rng());
  const Pens pens;
  auto model = std::make_unique<GlyphCostModel>();
  auto keys = std::make_unique<CellRowKeys>();
  auto plainKeys = std::make_unique<CellRowKeys>();
  for (int mode = 0; mode < 4; ++mode) {
    for (int threshold : {128, 0, 77, 255}) {
      model->Prepare(mode, pens, threshold);
      for (int cy : {0, 13, 24}) {
        model->RowKeys(picture->bits, cy, *keys);
        model->RowKeysPlain(picture->bits, cy, *plainKeys);
        ASSERT_EQ(std::memcmp(keys->key, plainKeys->key, sizeof keys->key), 0)
            << mode << " " << threshold;
        for (int cx : {0, 41, 79}) {
          CellSlotCosts fast, plain;
          model->CellCosts(*keys, cx, fast);
          model->CellCostsPlain(*keys, cx, plain);
          ASSERT_EQ(std::memcmp(fast.slot, plain.slot, sizeof fast.slot), 0) << mode << " " << cx;
        }
      }
    }
  }
}

TEST(GlyphLearningTest, KnownPatternsComeBackExactlyInEveryMode) {
  const Pens pens;
  for (int mode = 0; mode < 4; ++mode) {
    PatternClip clip(mode, 9, pens);
    const std::uint8_t* pictures[] = {clip.picture->bits};
    std::uint8_t table[GlyphTableSize];
    LearnGlyphTable(pictures, 1, mode, pens, 128, table);

    EXPECT_EQ(GlyphAt(table, 0), Glyph(8, '\0')) << "mode " << mode;
    std::set<Glyph> learned;
    for (int g = 0; g < GlyphCount; ++g) learned.insert(GlyphAt(table, g));
    for (int p = 0; p < 9; ++p)
      EXPECT_TRUE(learned.count(GlyphAt(clip.patterns, p))) << "mode " << mode << " pattern " << p;

    LearnedGlyphConverter converter;
    converter.SetTable(table, mode);
    const CellFrame blank{};
    CellFrame frame{};
    converter.Convert(clip.picture->bits, frame.data(), blank.data(), PictureSettings{}, pens);
    for (int i = 0; i < CellCount; ++i) {
      ASSERT_EQ(GlyphAt(table, frame[i]), GlyphAt(clip.patterns, clip.cells[i]))
          << "mode " << mode << " cell " << i;
    }
    // The blank pattern is glyph 0 itself, the glyph the CPC starts from.
    EXPECT_EQ(frame[0], 0) << "mode " << mode;
  }
}

// A smooth picture with shapes, as a photograph gives: many near-equal glyphs.
void FillPhotoLike(WorkImage& image, int noise, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      int red = x * 255 / 639, green = y * 255 / 199, blue = (x / 3 + y * 2) % 256;
      if ((x - 220) * (x - 220) + 4 * (y - 90) * (y - 90) < 6000) red = 230, green = 190, blue = 60;
      int v[3] = {blue, green, red};
      std::uint8_t* p = image.bits + PixelOffset(x, y);
      for (int c = 0; c < 3; ++c) {
        const int n = noise ? static_cast<int>(rng() % (2 * noise + 1)) - noise : 0;
        p[c] = static_cast<std::uint8_t>(std::clamp(v[c] + n, 0, 255));
      }
      p[3] = 0;
    }
  }
}

TEST(GlyphLearningTest, TheSamePicturesGiveTheSameTable) {
  const Pens pens;
  auto a = std::make_unique<WorkImage>();
  auto b = std::make_unique<WorkImage>();
  FillPhotoLike(*a, 6, 1);
  FillPhotoLike(*b, 6, 2);
  const std::uint8_t* pictures[] = {a->bits, b->bits};
  for (int mode : {0, 2}) {
    std::uint8_t first[GlyphTableSize], second[GlyphTableSize];
    LearnGlyphTable(pictures, 2, mode, pens, 128, first);
    LearnGlyphTable(pictures, 2, mode, pens, 128, second);
    EXPECT_EQ(std::memcmp(first, second, GlyphTableSize), 0) << "mode " << mode;
    std::set<Glyph> distinct;
    for (int g = 0; g < GlyphCount; ++g) distinct.insert(GlyphAt(first, g));
    EXPECT_GT(distinct.size(), 200u) << "mode " << mode;  // a photograph fills the table
  }
}

// A still picture under fresh noise of one level a channel in every frame: after the
// first, no cell changes.
TEST(LearnedGlyphConverterTest, NoiseOnAStillPictureChangesNoCell) {
  const Pens pens;
  auto picture = std::make_unique<WorkImage>();
  for (int mode = 0; mode < 4; ++mode) {
    FillPhotoLike(*picture, 1, 100);
    const std::uint8_t* pictures[] = {picture->bits};
    std::uint8_t table[GlyphTableSize];
    LearnGlyphTable(pictures, 1, mode, pens, 128, table);
    LearnedGlyphConverter converter;
    converter.SetTable(table, mode);
    CellFrame previous{}, frame{};
    converter.Convert(picture->bits, previous.data(), nullptr, PictureSettings{}, pens);
    for (int f = 1; f < 6; ++f) {
      FillPhotoLike(*picture, 1, 100 + f);
      converter.Convert(picture->bits, frame.data(), previous.data(), PictureSettings{}, pens);
      int changed = 0;
      for (int i = 0; i < CellCount; ++i) changed += frame[i] != previous[i];
      EXPECT_EQ(changed, 0) << "mode " << mode << " frame " << f;
    }
  }
}

// Whatever instructions the search may use, a conversion gives the same cells, also
// where the glyph kept from the picture before is far off (its error is then needed
// exactly, though the byte search holds large errors only as large).
TEST(LearnedGlyphConverterTest, EverySearchGivesTheSameCells) {
  const Pens pens;
  auto first = std::make_unique<WorkImage>();
  auto second = std::make_unique<WorkImage>();
  auto work = std::make_unique<WorkImage>();
  FillPhotoLike(*first, 6, 1);
  FillPhotoLike(*second, 40, 7);
  for (int mode = 0; mode < 4; ++mode) {
    const std::uint8_t* pictures[] = {first->bits};
    std::uint8_t table[GlyphTableSize];
    LearnGlyphTable(pictures, 1, mode, pens, 128, table);
    CellFrame cells[3]{}, before{};
    for (int limit = 0; limit <= 2; ++limit) {
      LimitGlyphSearch(static_cast<SearchInstructions>(limit));
      LearnedGlyphConverter converter;
      converter.SetTable(table, mode);
      std::memcpy(work->bits, first->bits, WorkBytes);
      converter.Convert(work->bits, before.data(), nullptr, PictureSettings{}, pens);
      std::memcpy(work->bits, second->bits, WorkBytes);
      converter.Convert(work->bits, cells[limit].data(), before.data(), PictureSettings{}, pens);
    }
    LimitGlyphSearch(SearchInstructions::Avx512);
    EXPECT_EQ(cells[0], cells[1]) << "mode " << mode;
    EXPECT_EQ(cells[0], cells[2]) << "mode " << mode;
    int changed = 0;
    for (int i = 0; i < CellCount; ++i) changed += cells[0][i] != before[i];
    EXPECT_GT(changed, 20) << "mode " << mode;
  }
}

}  // namespace
}  // namespace trameline
