// Runs whose inks are chosen with blended pairs (--pens auto --blend): on a small clip of
// soft colours no ink shows, the pairs the choice gives make a run whose replayed screen
// comes nearer to the clip than the plain inks' run, and the run carries both tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cpc/bank_reader.h"
#include "cpc/blended_inks.h"
#include "image/colour_error.h"
#include "image/conversion/glyph_tables.h"
#include "run/clip_inks.h"
#include "run/conversion_driver.h"
#include "run/replay.h"
#include "run/run_glyphs.h"
#include "support/file_bytes.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// Soft gradients between colours no ink shows, the same in every frame.
testclips::FrameFill SoftColoursFill() {
  return [](int, std::uint8_t* bgr, int width, int height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
        p[0] = static_cast<std::uint8_t>(60 + 120 * y / height);
        p[1] = static_cast<std::uint8_t>(40 + 150 * x / width);
        p[2] = static_cast<std::uint8_t>(200 - 120 * (x + y) / (width + height));
      }
    }
  };
}

// Sets `state` to `mode` with `work` as its work image, and picks the inks for `clip`.
ClipInks ChooseInksInMode(VideoLibrary& video, ConverterState& state, WorkImage& work,
                          const std::string& clip, int mode, GlyphChoice glyphs, bool blend) {
  state.workImage = &work;
  state.settings.screenMode = mode;
  SelectGlyphTable(mode);
  ClipInksRequest request;
  request.sourcePath = clip;
  request.settings = state.settings;
  request.glyphs = glyphs;
  request.blend = blend;
  ClipInks inks = ChooseClipInks(video, request);
  EXPECT_TRUE(inks.sampled);
  return inks;
}

// The mean error of the screen `replayState` shows against picture `frame` of `fill`
// (640 x 200).
double ShownDeltaE(const ConverterState& replayState, const testclips::FrameFill& fill, int frame) {
  auto shown = std::make_unique<WorkImage>();
  auto source = std::make_unique<WorkImage>();
  DrawScreen(replayState, shown->bits);
  const std::vector<std::uint8_t> bgr = testclips::DrawFrame(fill, frame, 640, 200);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      std::memcpy(source->bits + PixelOffset(x, y), bgr.data() + 3 * (y * WorkWidth + x), 3);
      source->bits[PixelOffset(x, y) + 3] = 0;
    }
  }
  return MeasurePicture(shown->bits, source->bits).MeanDeltaE();
}

struct RunResult {
  InkChoice choice;
  double shownDeltaE = 0;  // the replay's last screen against the clip's picture
  bool blendHead = false;  // bank 0 starts with the blend head
  Pens replayPens;         // its tables when it does, else the chosen pens
};

RunResult RunWithAutoInks(const std::string& clip, const std::string& dest, int mode, bool blend) {
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  auto state = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  const ClipInks inks =
      ChooseInksInMode(*video, *state, *work, clip, mode, GlyphChoice::Learned, blend);
  RunResult result;
  result.choice = inks.choice;
  state->pens = PensOfChoice(inks.choice);
  testhost::RecordingHost host(*state);
  host.texts[IdSourceEdit] = clip;
  host.texts[IdDestEdit] = dest;
  host.ticks[IdLearnedGlyphsCheck] = 1;
  EXPECT_EQ(RunConversion(*state, host, *video).framesConverted, 4);

  // The pens as the bank gives them to the player: the blend head's two tables.
  result.replayPens = PensOfChoice(inks.choice);
  const std::vector<std::uint8_t> bank = ReadFileBytes(dest + ".BK0");
  const BankData data = LocateBankData(bank.data(), bank.size());
  EXPECT_EQ(data.problem, "");
  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(bank.data() + data.offset, data.size);
  if (reader->Next() == BankRecordReader::Step::Record && reader->record()[0] == BlendKind) {
    result.blendHead = true;
    ReadBlendRecord(reader->record(), result.replayPens);
  }
  auto replayState = std::make_unique<ConverterState>();
  replayState->workImage = work.get();
  replayState->settings.screenMode = mode;
  testhost::RecordingHost replayHost(*replayState);
  replayHost.texts[IdDestEdit] = dest;
  EXPECT_EQ(ReplayBanks(*replayState, replayHost), 4);
  replayState->pens = result.replayPens;  // the replay gives the pens back at its end
  result.shownDeltaE = ShownDeltaE(*replayState, SoftColoursFill(), 3);
  SelectGlyphTable(0);
  return result;
}

TEST(BlendInksRun, PairsComeNearerToTheClipThanPlainInks) {
  TempFolder dir("blend_run");
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "soft.avi", 640, 200, 4, SoftColoursFill());
  ASSERT_FALSE(clip.empty());
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const RunResult plain =
        RunWithAutoInks(clip, dir.File("plain" + std::to_string(mode)), mode, false);
    const RunResult blended =
        RunWithAutoInks(clip, dir.File("blend" + std::to_string(mode)), mode, true);
    EXPECT_FALSE(plain.blendHead);
    EXPECT_TRUE(blended.blendHead);
    // The head holds the chosen pairs, and the screen shows their mix.
    EXPECT_EQ(std::memcmp(blended.replayPens.penInks, blended.choice.penInks, PenCount), 0);
    EXPECT_EQ(std::memcmp(blended.replayPens.penInksB, blended.choice.penInksB, PenCount), 0);
    EXPECT_LT(blended.choice.meanDeltaE, plain.choice.meanDeltaE);
    // The run shows what the choice measured (the learned table reaches every pixel's
    // nearest pen on this clip), and the pairs well below the plain inks.
    EXPECT_NEAR(blended.shownDeltaE, blended.choice.meanDeltaE, 0.1);
    EXPECT_NEAR(plain.shownDeltaE, plain.choice.meanDeltaE, 0.1);
    EXPECT_LT(blended.shownDeltaE, plain.shownDeltaE - 3.0);
  }
}

// Soft colours and a few bars, panned 3 pixels a frame.
testclips::FrameFill PannedColoursFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int u = x + 3 * frame;
        std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
        p[0] = static_cast<std::uint8_t>(60 + 120 * y / height + (u % 97 < 9 ? 60 : 0));
        p[1] = static_cast<std::uint8_t>(40 + 150 * (u % 400) / 400);
        p[2] = static_cast<std::uint8_t>(200 - 120 * ((u + y) % 600) / 600);
      }
    }
  };
}

struct RuleRun {
  bool blended = false;    // the chosen pens hold pairs
  std::size_t bytes = 0;   // of the records behind the first picture
  double shownDeltaE = 0;  // the replay's last screen against the clip's last picture
  bool replayEqual = false;
};

// The mode's own conversion with --pens auto (and --blend): the bytes it writes, and
// whether the replay shows the cells the converter believed the screen shows.
RuleRun RunRuleGlyphs(const std::string& clip, const std::string& dest, int mode, bool blend,
                      int frames) {
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  auto state = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  const ClipInks inks =
      ChooseInksInMode(*video, *state, *work, clip, mode, GlyphChoice::Rule, blend);
  state->pens = PensOfChoice(inks.choice);
  RuleRun result;
  result.blended = state->pens.Blended();
  testhost::RecordingHost host(*state);
  host.texts[IdSourceEdit] = clip;
  host.texts[IdDestEdit] = dest;
  EXPECT_EQ(RunConversion(*state, host, *video).framesConverted, frames);
  // The pan's bytes: the packed records behind the first picture (and the blend head).
  const std::vector<std::uint8_t> bank = ReadFileBytes(dest + ".BK0");
  const BankData data = LocateBankData(bank.data(), bank.size());
  EXPECT_EQ(data.problem, "");
  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(bank.data() + data.offset, data.size);
  int pictures = 0;
  while (reader->Next() == BankRecordReader::Step::Record) {
    if (reader->record()[0] == BlendKind) continue;
    if (pictures++ > 0) result.bytes += reader->packedLength();
  }
  EXPECT_EQ(pictures, frames);  // all in bank 0
  auto replayState = std::make_unique<ConverterState>();
  auto replayWork = std::make_unique<WorkImage>();
  replayState->workImage = replayWork.get();
  replayState->settings.screenMode = mode;
  testhost::RecordingHost replayHost(*replayState);
  replayHost.texts[IdDestEdit] = dest;
  EXPECT_EQ(ReplayBanks(*replayState, replayHost), frames);
  result.replayEqual = replayState->currentFrame == state->currentFrame;
  replayState->pens = state->pens;
  result.shownDeltaE = ShownDeltaE(*replayState, PannedColoursFill(), frames - 1);
  SelectGlyphTable(0);
  return result;
}

// With the mode's own conversion, close mixes would flip a block between two pens from
// picture to picture on a pan; the blended run keeps what the screen shows within a
// margin, so that it spends about the plain inks' bytes, shows its pairs' colours, and
// the replay shows exactly the cells the converter coded against.
TEST(BlendInksRun, RuleGlyphsWithPairsSpendAboutThePlainBytesOnAPan) {
  TempFolder dir("blend_rule");
  constexpr int Frames = 16;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "pan.avi", 640, 200, Frames, PannedColoursFill());
  ASSERT_FALSE(clip.empty());
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const RuleRun plain =
        RunRuleGlyphs(clip, dir.File("plain" + std::to_string(mode)), mode, false, Frames);
    const RuleRun blended =
        RunRuleGlyphs(clip, dir.File("blend" + std::to_string(mode)), mode, true, Frames);
    EXPECT_FALSE(plain.blended);
    ASSERT_TRUE(blended.blended);
    EXPECT_TRUE(plain.replayEqual);
    EXPECT_TRUE(blended.replayEqual);
    EXPECT_LE(blended.bytes, plain.bytes * 11 / 10) << plain.bytes;
    EXPECT_LT(blended.shownDeltaE, plain.shownDeltaE) << plain.shownDeltaE;
  }
}

}  // namespace
}  // namespace trameline
