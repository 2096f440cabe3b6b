// Inks per scene at the bytes of the clip's one ink set: each scene's trial against the
// clip's inks, on pictures of fine grey texture in mode 2.
#include "run/scene_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "image/glyphs/glyph_learning.h"
#include "image/glyphs/learned_glyph_conversion.h"

namespace trameline {
namespace {

// Grey texture whose detail moves with `phase`: every cell holds edges.
void FillTexture(WorkImage& picture, double phase) {
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      const double v = 128 + 60 * std::sin((x + phase) / 5.0) * std::cos((y + phase) / 3.0) +
                       50 * std::sin((x * 0.7 + y * 1.3 + phase) / 11.0);
      const auto grey = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      std::uint8_t* p = picture.bits + PixelOffset(x, y);
      p[0] = p[1] = p[2] = grey;
      p[3] = 0;
    }
  }
}

void SetInks(std::uint8_t* inks, int pen0, int pen1) {
  const Pens defaults;
  std::memcpy(inks, defaults.penInks, PenCount);
  inks[0] = static_cast<std::uint8_t>(pen0);
  inks[1] = static_cast<std::uint8_t>(pen1);
}

TEST(SceneBytes, ScenesSpendNoMoreThanTheClipsInksAndKeepTheirInksOnlyWhenNoWorse) {
  const int mode = 2;
  auto pictures = std::make_unique<WorkImage[]>(2);
  for (int i = 0; i < 2; ++i) FillTexture(pictures[i], 9.0 * i);
  const std::uint8_t* bits[2];
  for (int i = 0; i < 2; ++i) bits[i] = pictures[i].bits;

  const struct {
    const char* what;
    int clip0, clip1;  // the clip's inks
    int pen0, pen1;    // the scene's own
    bool clipInks;     // expected: the scene takes the clip's inks
    int leastMargin, mostMargin;
    bool keepInks = false;
  } cases[] = {
      {"the clip's own inks", 0, 26, 0, 26, false, 0, GlyphStabilityMargin},
      {"blue and bright blue show a grey picture worse", 0, 26, 1, 2, true, 0,
       GlyphStabilityMargin},
      // Pens the user chose stay; the margin alone follows the bytes.
      {"worse inks kept", 3, 13, 0, 26, false, GlyphStabilityMargin + 1, GlyphStabilityMargin * 8,
       true},
      // Black and grey come nearer to the texture than black and white and move fewer
      // edges: the saved bytes go to a smaller margin.
      {"nearer inks that spend less", 0, 26, 0, 13, false, 0, GlyphStabilityMargin - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t clipInks[PenCount];
    SetInks(clipInks, c.clip0, c.clip1);
    Pens clipPens;
    for (int k = 0; k < PenCount; ++k) clipPens.SetPenInk(k, clipInks[k]);
    std::uint8_t table[2048];
    LearnGlyphTable(bits, 2, mode, clipPens, 128, table);
    // Scene 0 holds the pictures, scene 1 none of them.
    std::vector<SceneStart> scenes(2);
    for (std::uint8_t* inks : {scenes[0].penInks, scenes[0].penInksB})
      SetInks(inks, c.pen0, c.pen1);
    for (std::uint8_t* inks : {scenes[1].penInks, scenes[1].penInksB}) SetInks(inks, 3, 13);
    scenes[1].frameNumber = 100;
    const std::vector<int> sceneOf(2, 0);
    const std::vector<SceneBalance> balances =
        BalanceSceneBytes({pictures.get(), 2}, sceneOf, scenes, clipInks, Pens{}, mode, 128, table,
                          table, c.keepInks);
    ASSERT_EQ(balances.size(), 2u);
    const SceneBalance& b = balances[0];
    EXPECT_EQ(b.clipInks, c.clipInks);
    EXPECT_GE(b.keepMargin, c.leastMargin);
    EXPECT_LE(b.keepMargin, c.mostMargin);
    EXPECT_GT(b.referenceBytes, 0);
    if (!c.keepInks) {
      // Here the run's table is the clip's: the choice spends no more, for no worse.
      EXPECT_LE(b.bytes, b.referenceBytes);
      EXPECT_LE(b.deltaE, b.referenceDeltaE);
    }
    EXPECT_EQ(scenes[0].keepMargin, b.keepMargin);
    if (c.clipInks) {
      EXPECT_EQ(0, std::memcmp(scenes[0].penInks, clipInks, PenCount));
      EXPECT_EQ(0, std::memcmp(scenes[0].penInksB, clipInks, PenCount));
    } else {
      EXPECT_EQ(scenes[0].penInks[0], c.pen0);
    }
    // A scene without a picture in the sample keeps its inks and the converter's margin.
    EXPECT_EQ(scenes[1].penInks[0], 3);
    EXPECT_EQ(scenes[1].penInks[1], 13);
    EXPECT_EQ(scenes[1].keepMargin, 0);
  }
}

}  // namespace
}  // namespace trameline
