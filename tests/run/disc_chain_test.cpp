// The whole chain in one piece: a video clip converted by the driver, the disc image the
// run wrote, the player loaded from that disc on the CPC machine model, and the screen
// it shows after every record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cpc/amsdos_header.h"
#include "cpc/dsk_image.h"
#include "cpc/player_block.h"
#include "image/conversion/glyph_tables.h"
#include "model/cpc_machine.h"
#include "model/dsk_file_source.h"
#include "run/conversion_driver.h"
#include "support/player_harness.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// Soft colour gradients with a bright disc moving across: cells change in every mode,
// with records of several kinds.
testclips::FrameFill MovingDiscFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    const int cx = 60 + 70 * frame, cy = 100;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
        const int dx = x - cx, dy = 2 * (y - cy);
        const bool disc = dx * dx + dy * dy < 50 * 50;
        p[0] = disc ? 255 : static_cast<std::uint8_t>(x * 255 / width);
        p[1] = disc ? 255 : static_cast<std::uint8_t>(y * 255 / height);
        p[2] = disc ? 255 : static_cast<std::uint8_t>(frame == 3 ? 0 : 90);
      }
    }
  };
}

// Screen mode, and the glyphs: the mode's own table or one learned from the clip.
class DiscChain : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(DiscChain, TheDiscOfARunPlaysEveryConvertedScreen) {
  const auto [mode, learned] = GetParam();
  TempFolder dir;
  const int frames = 8;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 640, 200, frames, MovingDiscFill());
  ASSERT_FALSE(clip.empty());

  auto work = std::make_unique<WorkImage>();
  auto state = std::make_unique<ConverterState>();
  state->workImage = work.get();
  state->settings.screenMode = mode;
  state->pens.SetPenInk(3, 13);
  SelectGlyphTable(mode);
  testhost::RecordingHost host(*state);
  host.keepShownFrames = true;  // the converted screens, in order
  const std::string dest = dir.File("chain");
  host.texts[IdSourceEdit] = clip;
  host.texts[IdDestEdit] = dest;
  host.ticks[IdLearnedGlyphsCheck] = learned;
  auto video = MakeFfmpegVideoLibrary();
  const RunOutcome outcome = RunConversion(*state, host, *video);
  ASSERT_EQ(outcome.framesConverted, frames);
  EXPECT_EQ(state->glyphs.learned, learned);
  ASSERT_FALSE(outcome.writeFailed);
  ASSERT_EQ(host.shownFrames.size(), static_cast<std::size_t>(frames));
  EXPECT_EQ(host.log.back(), "Ecriture " + dest + ".DSK");

  // Everything comes from the disc image the run wrote.
  std::string error;
  auto files = MakeDskFileSource(dest + ".DSK", error);
  ASSERT_TRUE(files) << error;
  std::vector<std::uint8_t> program;
  ASSERT_TRUE(files->ReadFile("CHAIN   .BIN", program));
  EXPECT_EQ(program, ReadFileBytes(dest + ".BIN"));
  for (int n = 0; n < 5; ++n) {
    std::vector<std::uint8_t> bank;
    ASSERT_TRUE(files->ReadFile("CHAIN   .BK" + std::to_string(n), bank)) << n;
    EXPECT_EQ(bank, ReadFileBytes(dest + ".BK" + std::to_string(n))) << n;
  }

  CpcMachine machine({}, std::move(files));
  ASSERT_TRUE(machine.LoadProgram(program));
  // The program image carries the run's table: a learned one, with glyph 0 blank, in
  // place of the mode's own.
  const std::uint8_t* glyphs = learned ? state->glyphs.table : CurrentGlyphTable();
  EXPECT_EQ(std::memcmp(program.data() + AmsdosHeaderSize, glyphs, GlyphTableSize), 0);
  EXPECT_EQ(IsBuiltInGlyphTable(glyphs), !learned);
  if (learned) {
    const std::uint8_t blank[8] = {};
    EXPECT_EQ(std::memcmp(glyphs, blank, 8), 0);
  }
  std::vector<std::uint8_t> expected(0x4000);
  int records = 0;
  std::string failure;
  machine.SetBreakpoint(PlayerLabel::recordDone, [&] {
    // Every screen byte: the 48 of each 2 KB behind the cells show glyph 0.
    const CellFrame zero{};
    player_harness::RenderCells(zero.data(), glyphs, expected.data(), CellFrameSize);
    player_harness::RenderCells(host.shownFrames[records % frames].data(), glyphs, expected.data());
    for (int o = 0; o < 0x4000; ++o) {
      if (machine.screen()[o] != expected[o]) {
        failure = "record " + std::to_string(records) + ": screen offset " + std::to_string(o);
        return false;
      }
    }
    ++records;
    return records < frames + 2;  // on into the second pass
  });
  machine.Run(120'000'000);
  EXPECT_EQ(machine.error(), "");
  EXPECT_EQ(failure, "");
  EXPECT_EQ(records, frames + 2);
  EXPECT_EQ(machine.screenMode(), mode == 3 ? 2 : mode);
  EXPECT_EQ(machine.inkCode(3), HardwareInkCodes[13]);
  SelectGlyphTable(0);
}

// A destination whose bank name AMSDOS refuses gets a warning as the run starts; a run
// asked not to write the disc image leaves none (and removes no older one it did not make).
TEST(RunDisc, WarnsOfAnUnusableBankNameAndCanBeLeftOut) {
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 2, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  auto work = std::make_unique<WorkImage>();
  auto state = std::make_unique<ConverterState>();
  state->workImage = work.get();
  state->writeDiscImage = false;
  testhost::RecordingHost host(*state);
  const std::string dest = dir.File("my clip");
  host.texts[IdSourceEdit] = clip;
  host.texts[IdDestEdit] = dest;
  auto video = MakeFfmpegVideoLibrary();
  RunConversion(*state, host, *video);
  ASSERT_GE(host.log.size(), 2u);
  EXPECT_EQ(host.log[1].rfind("Attention : le nom \"MY CLIP \"", 0), 0u) << host.log[1];
  EXPECT_EQ(host.log.back(), "Ecriture " + dest + ".BK4");
  EXPECT_FALSE(std::filesystem::exists(dest + ".DSK"));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, DiscChain,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Bool()),
                         [](const auto& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Learned" : "");
                         });

}  // namespace
}  // namespace trameline
