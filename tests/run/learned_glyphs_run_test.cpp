// Runs with glyphs learned from the clip: what the driver converts, writes and logs,
// and what the replay draws.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "cpc/program_image.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "run/conversion_driver.h"
#include "run/replay.h"
#include "run/run_glyphs.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// One picture of soft gradients and a disc, under fresh noise of one level a channel in
// every frame.
testclips::FrameFill NoisyStillFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    // The seed depends on the frame number alone, so a frame has the same noise in each run of the
    // test, while two frames of a clip get different noise over the same picture.
    std::mt19937 rng(static_cast<unsigned>(frame) + 1);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int dx = x - 300, dy = 2 * (y - 100);
        const bool disc = dx * dx + dy * dy < 70 * 70;
        const int value[3] = {disc ? 60 : x * 255 / width, disc ? 190 : y * 255 / height,
                              disc ? 230 : (x + y) % 256};
        for (int c = 0; c < 3; ++c) {
          // The remainder 0, 1 or 2 less one shifts the channel by -1, 0 or +1. The clamp is
          // needed at both ends: without it, a 0 shifted to -1 would be stored as 255, and a 255
          // shifted to 256 as 0, a jump far beyond one level.
          const int v = value[c] + static_cast<int>(rng() % 3) - 1;
          bgr[3 * (static_cast<std::size_t>(y) * width + x) + c] =
              static_cast<std::uint8_t>(v < 0     ? 0
                                        : v > 255 ? 255
                                                  : v);
        }
      }
    }
  };
}

class LearnedGlyphsRun : public ::testing::TestWithParam<int> {
 protected:
  // Runs one whole conversion in the test's mode with learning ticked. The results stay in
  // outcome_, state_ and host_ for the test to check, and the output files go under dest_.
  void Convert(const std::string& clip) {
    state_->workImage = work_.get();
    state_->settings.screenMode = GetParam();
    SelectGlyphTable(GetParam());
    host_.texts[IdSourceEdit] = clip;
    host_.texts[IdDestEdit] = dest_;
    host_.ticks[IdLearnedGlyphsCheck] = 1;
    outcome_ = RunConversion(*state_, host_, *video_);
  }
  // The selected table outlives the fixture, so mode 0's is put back for the tests that run next.
  void TearDown() override { SelectGlyphTable(0); }

  TempFolder dir_;
  // Members are initialised in the order they are declared: dest_ needs dir_ before it, and host_
  // needs the state that state_ owns.
  std::string dest_ = dir_.File("film");
  std::unique_ptr<WorkImage> work_ = std::make_unique<WorkImage>();
  std::unique_ptr<ConverterState> state_ = std::make_unique<ConverterState>();
  testhost::RecordingHost host_{*state_};
  std::unique_ptr<VideoLibrary> video_ = MakeFfmpegVideoLibrary();
  RunOutcome outcome_;
};

// The margin keeps every cell of a still picture on its glyph through the noise: after
// the first record, only 'I' records.
TEST_P(LearnedGlyphsRun, NoiseOnAStillClipGivesOnlyIRecordsAfterTheFirst) {
  const int frames = 12;
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "still.avi", 640, 200, frames, NoisyStillFill());
  ASSERT_FALSE(clip.empty());
  Convert(clip);
  ASSERT_EQ(outcome_.framesConverted, frames);
  EXPECT_TRUE(state_->glyphs.learned);
  // The first record may be of either kind, so their sum is checked: 1 here and 11 'I' records
  // make up the 12 frames.
  EXPECT_EQ(state_->countO + state_->countD, 1);
  EXPECT_EQ(state_->countI, frames - 1);
  // The expected text contains the frame count, so it must change together with frames.
  EXPECT_EQ(host_.log[1], "Motifs appris du film sur 12 images");
}

// The replay reads the run's table from <dest>.BIN and draws the screens through it.
TEST_P(LearnedGlyphsRun, TheReplayDrawsTheTableOfTheProgramImage) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "still.avi", 640, 200, 3, NoisyStillFill());
  ASSERT_FALSE(clip.empty());
  Convert(clip);
  std::uint8_t learned[GlyphTableSize];
  std::memcpy(learned, state_->glyphs.table, GlyphTableSize);
  const CellFrame last = state_->previousFrame;

  auto replayState = std::make_unique<ConverterState>();
  // Both states draw into the same WorkImage, which is fine as the conversion has ended and what
  // is compared later was copied or is held elsewhere.
  replayState->workImage = work_.get();
  replayState->settings.screenMode = GetParam();
  testhost::RecordingHost replayHost(*replayState);
  replayHost.texts[IdDestEdit] = dest_;
  ASSERT_EQ(ReplayBanks(*replayState, replayHost), 3);
  EXPECT_TRUE(replayState->glyphs.learned);
  EXPECT_EQ(std::memcmp(replayState->glyphs.table, learned, GlyphTableSize), 0);
  EXPECT_EQ(replayState->currentFrame, last);

  auto drawn = std::make_unique<WorkImage>();
  auto expected = std::make_unique<WorkImage>();
  // One picture goes through the replay's own state, the other through the table and cells kept
  // from the conversion; only the pens are common to both.
  DrawScreen(*replayState, drawn->bits);
  DrawTableCells(expected->bits, last.data(), GetParam(), replayState->pens, learned);
  EXPECT_EQ(std::memcmp(drawn->bits, expected->bits, WorkBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, LearnedGlyphsRun, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

// A run without learned glyphs leaves a replay on the mode's own table.
TEST(RunGlyphs, AProgramImageWithABuiltInTableIsNotTakenAsLearned) {
  TempFolder dir;
  auto owned = std::make_unique<ConverterState>();
  ConverterState& state = *owned;
  testhost::RecordingHost log(state);
  state.settings.destPath = dir.File("film");
  for (int mode = 0; mode < 4; ++mode) {
    SelectGlyphTable(mode);
    OutputSet outputs(state.settings.destPath);
    ASSERT_NE(WriteProgramImage(outputs, log, mode, state.pens.penInks), 0);
    std::string reason;
    ASSERT_TRUE(outputs.Commit(reason)) << reason;
    // Set before each call, so that the false expected below can only come from the call itself.
    state.glyphs.learned = true;
    TakeGlyphsOfProgramImage(state);
    EXPECT_FALSE(state.glyphs.learned) << mode;
  }
  SelectGlyphTable(0);
  state.settings.destPath = dir.File("missing");
  TakeGlyphsOfProgramImage(state);
  EXPECT_FALSE(state.glyphs.learned);
}

}  // namespace
}  // namespace trameline
