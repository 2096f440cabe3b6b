// Keeping the source's time (--sync): the converter's model of the player against the
// CPC machine model, and the CPC's predicted clock against the source's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "coding/lz_unpacker.h"
#include "coding/player_cost.h"
#include "cpc/amsdos_header.h"
#include "image/conversion/glyph_tables.h"
#include "model/player_pass.h"
#include "run/conversion_driver.h"
#include "run/run_summary.h"
#include "support/player_harness.h"
#include "support/test_clips.h"
#include "support/test_run.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

using testrun::LoggedRecord;
using testrun::LoggedRecords;
using testrun::TestRun;

// Squares of changing colours at the scale of half-cells: every frame changes the whole
// screen and packs badly, so each record takes the CPC well over 40 ms.
testclips::FrameFill NoiseFill() {
  return testclips::BlockNoiseFill(5);
}

// A bright bar sweeping across a dark picture, a few cells a frame, with a cut to a
// second picture halfway.
testclips::FrameFill SweepFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
        const bool bar = ((x + 24 * frame) / 48) % 4 == 0;
        const bool second = frame >= 20;
        p[0] = static_cast<std::uint8_t>(bar ? 250 : (second ? (x * 255) / width : 30));
        p[1] = static_cast<std::uint8_t>(bar ? 250 : (second ? (y * 255) / height : 60));
        p[2] = static_cast<std::uint8_t>(bar ? 250 : 90);
      }
    }
  };
}

// The packed records of banks 0 to 4, in play order, with -1 behind each bank that
// holds records (its end mark).
std::vector<std::vector<std::uint8_t>> PlayOrder(const std::string& dest) {
  std::vector<std::vector<std::uint8_t>> order;
  for (int n = 0; n <= 4; ++n) {
    const std::vector<std::uint8_t> file = ReadFileBytes(dest + ".BK" + std::to_string(n));
    if (file.size() < AmsdosHeaderSize + 2) break;
    std::size_t at = AmsdosHeaderSize;
    bool any = false;
    while (at + 1 < file.size() && !(file[at] == 0 && file[at + 1] == 0)) {
      const int end = Unpack(file.data() + at, std::vector<std::uint8_t>(4096).data());
      order.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at) + end + 1);
      at += static_cast<std::size_t>(end) + 1;
      any = true;
    }
    if (!any) break;
    order.emplace_back();  // the bank's end mark
  }
  return order;
}

// The predicted CPC start of each record (microseconds from the first) and the
// predicted length of the records, bank ends between banks included.
std::vector<double> PredictedStarts(const std::vector<std::vector<std::uint8_t>>& order,
                                    const PlayerCostRow& row, double& clipUs) {
  const PlayerCostModel& model = CalibratedPlayerCost();
  PlayerClock clock(model);
  std::vector<double> starts;
  std::vector<std::uint8_t> scratch(4096);
  for (const auto& record : order) {
    PlayerCostFeatures f = BankEndFeatures();
    if (!record.empty()) {
      starts.push_back(clock.nowUs());
      clipUs = clock.nowUs();
      EXPECT_TRUE(RecordCostFeatures(record.data(), static_cast<std::uint16_t>(record.size()), f,
                                     scratch.data()));
    }
    clock.Slot(PredictWorkUs(row, f));
    if (!record.empty()) clipUs = clock.nowUs();
  }
  return starts;
}

double MeasuredClipUs(const std::string& dest) {
  auto machine = player_harness::StartPlayer(dest);
  PlayerPass pass;
  std::string error;
  EXPECT_TRUE(TimePlayerPass(*machine, pass, error)) << error;
  return static_cast<double>(pass.clipEndUs - pass.startUs);
}

TEST(KeepTime, CpcStaysWithinOnePeriodOfTheSourceWhenItsRecordsAreTooBig) {
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "noise.avi", 320, 200, 50, NoiseFill());
  ASSERT_FALSE(clip.empty());
  for (double rate : {25.0, 12.5}) {
    TestRun run(dir, 0);
    const RunOutcome outcome = run.Run(clip, rate, true);
    ASSERT_FALSE(outcome.writeFailed);
    const std::vector<LoggedRecord> records = LoggedRecords(run.host());
    double clipUs = 0;
    const std::vector<double> starts =
        PredictedStarts(PlayOrder(run.dest()), CostRowOfMode(CalibratedPlayerCost(), 0), clipUs);
    ASSERT_EQ(starts.size(), records.size());
    ASSERT_GT(records.size(), 5u);
    int skipped = 0;
    for (std::size_t n = 0; n < records.size(); ++n) {
      // The picture shown is the source's at most one period behind the CPC's clock
      // (frame j of a 25 frames a second clip is presented at j / 25 s).
      const double behind = starts[n] / 1e6 - records[n].frame / 25.0;
      EXPECT_GE(behind, -1e-6) << "record " << n;
      EXPECT_LT(behind, 1.0 / rate + 1e-6) << "record " << n;
      if (n > 0) skipped += records[n].frame - records[n - 1].frame - 1;
    }
    EXPECT_GT(skipped, 20) << "rate " << rate;
    // The source's two seconds, on the CPC too.
    RunSummary summary;
    ASSERT_TRUE(ReadRunSummary(run.dest(), summary));
    EXPECT_TRUE(summary.keepTime);
    EXPECT_NEAR(summary.predictedSeconds, clipUs / 1e6, 1e-3);
    const double measured = MeasuredClipUs(run.dest());
    EXPECT_NEAR(clipUs / measured, 1.0, 0.03) << "rate " << rate;
    EXPECT_NEAR(measured / 1e6, 2.0, 0.2) << "rate " << rate;
  }
}

// A player change that the calibration (bench/calibrate_player_cost) has not followed
// shows here: the predicted length of a clip's records against the model's, every mode.
TEST(KeepTime, PlayerCostModelPredictsThePassOfAClipInEveryMode) {
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "sweep.avi", 320, 200, 40, SweepFill());
  ASSERT_FALSE(clip.empty());
  for (int mode = 0; mode <= 3; ++mode) {
    TestRun run(dir, mode);
    ASSERT_FALSE(run.Run(clip, 0, false).writeFailed);
    double clipUs = 0;
    PredictedStarts(PlayOrder(run.dest()), CostRowOfMode(CalibratedPlayerCost(), mode), clipUs);
    const double measured = MeasuredClipUs(run.dest());
    EXPECT_NEAR(clipUs / measured, 1.0, 0.03)
        << "mode " << mode << ": the player changed? Calibrate again: "
        << "build/bench/bench_calibrate_player_cost src/coding/player_cost_constants.inc";
    EXPECT_GT(measured, 40 * 39000.0) << "mode " << mode;
  }
}

// The player keeps one scan-line page per line that differs from the line it read
// before: the rule tables keep 2, 4, 4 and 8, and the model's row for those pages is
// the mode's own, so a run with the mode's table is timed as before.
TEST(KeepTime, PagesOfTheRuleTablesGiveTheirModesRows) {
  const int expected[4] = {2, 4, 4, 8};
  const int timedAs[4] = {0, 1, 1, 3};
  for (int mode = 0; mode <= 3; ++mode) {
    SelectGlyphTable(mode);
    const int pages = GlyphTablePages(CurrentGlyphTable());
    EXPECT_EQ(pages, expected[mode]) << "mode " << mode;
    const PlayerCostRow row = CostRowForPages(CalibratedPlayerCost(), pages);
    const PlayerCostRow own = CostRowOfMode(CalibratedPlayerCost(), timedAs[mode]);
    for (int k = 0; k < PlayerCostFeatureCount; ++k)
      EXPECT_DOUBLE_EQ(row.perFeatureUs[k], own.perFeatureUs[k]) << "mode " << mode;
  }
  std::uint8_t table[GlyphTableSize] = {};
  EXPECT_EQ(GlyphTablePages(table), 1);
  table[8 * 200 + 4] = 1;  // line 4, read last, differs from line 5 in one glyph
  EXPECT_EQ(GlyphTablePages(table), 2);
}

// A learned table whose eight lines all differ is drawn as slowly in mode 0 as the text
// mode's: the run's prediction follows its pages, within 3 % of the model's pass.
TEST(KeepTime, PlayerCostModelFollowsALearnedTable) {
  TempFolder dir;
  // Noise of single pixels: every scan line of a cell differs from the next.
  const testclips::FrameFill fine = [](int frame, std::uint8_t* bgr, int width, int height) {
    std::uint32_t h = 2166136261u + static_cast<std::uint32_t>(frame) * 16777619u;
    for (int i = 0; i < width * height * 3; ++i) {
      h = h * 1664525u + 1013904223u;
      bgr[i] = static_cast<std::uint8_t>(h >> 24);
    }
  };
  const std::string clip = testclips::MakeRawClip(dir.path(), "fine.avi", 320, 200, 30, fine);
  ASSERT_FALSE(clip.empty());
  TestRun run(dir, 0);
  run.host().ticks[IdLearnedGlyphsCheck] = true;
  ASSERT_FALSE(run.Run(clip, 25, true).writeFailed);
  const std::vector<std::uint8_t> program = run.File(".BIN");
  ASSERT_GE(program.size(), AmsdosHeaderSize + GlyphTableSize);
  const int pages = GlyphTablePages(program.data() + AmsdosHeaderSize);
  EXPECT_GT(pages, 4);
  double clipUs = 0;
  PredictedStarts(PlayOrder(run.dest()), CostRowForPages(CalibratedPlayerCost(), pages), clipUs);
  const double measured = MeasuredClipUs(run.dest());
  EXPECT_NEAR(clipUs / measured, 1.0, 0.03);
  RunSummary summary;
  ASSERT_TRUE(ReadRunSummary(run.dest(), summary));
  EXPECT_NEAR(summary.predictedSeconds, clipUs / 1e6, 1e-3);
}

}  // namespace
}  // namespace trameline
