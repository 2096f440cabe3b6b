// The sound head's three codes (the sound alone, with inks per scene, with blended inks):
// each is found again in bank 0 with its frames and its kind, a blended head's tables
// give the pens back, and a table byte that is no ink code is damage; the player patch
// tells the heads apart.
#include "cpc/sound_head.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpc/player_block.h"
#include "cpc/sound_block.h"

namespace trameline {
namespace {

TEST(SoundHead, EachCodeIsFoundWithItsFramesAndBlendedTablesAreChecked) {
  Pens pens;
  for (int p = 0; p < PenCount; ++p) pens.SetPenInks(p, (p * 7 + 3) % InkCount, (p * 5) % InkCount);
  const std::uint8_t frames[] = {0x00, 0x20, 0x0E};
  const struct {
    SoundInks inks;
    int codeSize;
  } cases[] = {{SoundInks::None, SoundHeadCodeSize},
               {SoundInks::Scenes, SoundScenesHeadCodeSize},
               {SoundInks::Blend, SoundBlendHeadCodeSize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.inks));
    std::vector<std::uint8_t> bank = BuildSoundHead(frames, sizeof frames, c.inks, pens);
    ASSERT_EQ(bank.size(), static_cast<std::size_t>(c.codeSize) + 1 + sizeof frames);
    EXPECT_EQ(SoundHeadCodeEnd(c.inks), 0x0040 + c.codeSize);
    bank.insert(bank.end(), {0, 0});  // the end mark
    const SoundHeadSpan span = FindSoundHead(bank.data(), bank.size());
    ASSERT_EQ(span.length, static_cast<long>(bank.size() - 2));
    EXPECT_EQ(span.inks, c.inks);
    EXPECT_EQ(span.framesLength, sizeof frames);
    EXPECT_EQ(std::memcmp(bank.data() + span.framesOffset, frames, sizeof frames), 0);
    Pens read;
    ReadSoundHeadTables(bank.data(), span, read);
    const Pens& expected = c.inks == SoundInks::Blend ? pens : Pens();
    EXPECT_EQ(std::memcmp(read.penInks, expected.penInks, PenCount), 0);
    EXPECT_EQ(std::memcmp(read.penInksB, expected.penInksB, PenCount), 0);
    if (c.inks == SoundInks::Blend) {
      bank[span.tablesOffset + 20] = 0x20;  // table B's pen 3
      EXPECT_EQ(FindSoundHead(bank.data(), bank.size()).length, -1);
    }

    std::uint8_t block[PlayerBlockSize];
    std::memcpy(block, SoundPlayerBlock, PlayerBlockSize);
    PatchSoundPlayerForInks(block, c.inks);
    EXPECT_EQ(SoundPlayerInks(block), c.inks);
    int changed = 0;
    for (int k = 0; k < PlayerBlockSize; ++k) changed += block[k] != SoundPlayerBlock[k];
    EXPECT_EQ(changed, c.inks == SoundInks::None ? 0 : 3);  // JP soundKind at recordOther
  }
}

}  // namespace
}  // namespace trameline
