// Sampling by presentation time (--rate, "Cadence"): which source frame each record
// shows, for constant and variable frame rates; the stream times the video input gives;
// held pictures as 'I' records; the run summary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/conversion/glyph_tables.h"
#include "run/conversion_driver.h"
#include "run/run_summary.h"
#include "run/time_sampler.h"
#include "support/file_bytes.h"
#include "support/test_clips.h"
#include "support/test_run.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

using testrun::LoggedRecord;
using testrun::LoggedRecords;
using testrun::TestRun;

// Frame durations of the variable-rate clip, repeated: 20, 40 and 60 ms.
constexpr char VariableTimes[] =
    "settb=1/1000,setpts=(120*floor(N/3)+20*eq(mod(N\\,3)\\,1)+60*eq(mod(N\\,3)\\,2))/1000/TB";

double VariableTime(int n) {
  static constexpr int Within[3] = {0, 20, 60};
  return (120 * (n / 3) + Within[n % 3]) / 1000.0;
}

// The frames the records of a sampler show, given each frame's time: what the driver
// does with the pictures it decodes. recordUs: each record's CPC time.
std::vector<int> SampledFrames(const std::vector<double>& times, double endTime, double rate,
                               std::int64_t recordUs) {
  TimeSampler sampler(rate);
  std::vector<int> frames;
  for (std::size_t j = 0; j <= times.size(); ++j) {
    sampler.PictureAt(j < times.size() ? times[j] : endTime);
    while (sampler.RecordDue()) {
      frames.push_back(static_cast<int>(j) - 1);
      sampler.RecordDone(recordUs);
    }
  }
  return frames;
}

std::vector<double> EvenTimes(double fps, int frames, double offset = 0) {
  std::vector<double> t;
  for (int j = 0; j < frames; ++j) t.push_back(offset + j / fps);
  return t;
}

struct SamplingCase {
  const char* name;
  double fps;  // 0: the variable-rate clip
  double rate;
  std::int64_t recordUs;
  std::vector<int> frames;  // the first records' frames
};

// Record n shows the source at time k / rate, k = floor(CPC time * rate), the CPC's
// time moving on by each record's length.
const SamplingCase SamplingCases[] = {
    {"24fps_at_25", 24, 25, 40000, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"25fps_at_25", 25, 25, 40000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"30fps_at_25", 30, 25, 40000, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 13}},
    {"50fps_at_25", 50, 25, 40000, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
    {"60fps_at_25", 60, 25, 40000, {0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24, 26}},
    {"60fps_at_12.5", 60, 12.5, 40000, {0, 0, 4, 4, 9, 9, 14, 14, 19, 19, 24, 24}},
    {"30fps_at_10", 30, 10, 40000, {0, 0, 0, 3, 3, 6, 6, 6, 9, 9, 12, 12}},
    {"variable_at_25", 0, 25, 40000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"variable_at_12.5", 0, 12.5, 40000, {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10}},
    {"variable_at_10", 0, 10, 40000, {0, 0, 0, 2, 2, 5, 5, 5, 8, 8, 10, 10}},
    // Records of 120 ms on the CPC: the pictures it has no time for are left out.
    {"25fps_at_25_slow_records", 25, 25, 120000, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33}},
    {"60fps_at_12.5_slow_records", 60, 12.5, 100000, {0, 4, 9, 14, 24, 28, 33, 38, 48, 52, 57, 62}},
};

class SamplingTable : public ::testing::TestWithParam<SamplingCase> {};

TEST_P(SamplingTable, TakesThePictureShownAtEachSampleTime) {
  const SamplingCase& c = GetParam();
  const int frames = 80;
  std::vector<double> times;
  if (c.fps > 0) {
    times = EvenTimes(c.fps, frames, 1.5);  // the stream's clock need not start at 0
  } else {
    for (int n = 0; n < frames; ++n) times.push_back(VariableTime(n));
  }
  std::vector<int> got = SampledFrames(times, times.back() + 0.04, c.rate, c.recordUs);
  ASSERT_GE(got.size(), c.frames.size());
  got.resize(c.frames.size());
  EXPECT_EQ(got, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Clips, SamplingTable, ::testing::ValuesIn(SamplingCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

TEST(TimeSamplerTest, CoversTheSourceToTheEndOfItsLastPicture) {
  // 2 s at 30 frames a second: 50 records at 25 a second, the last frame held to the end.
  const std::vector<int> frames = SampledFrames(EvenTimes(30, 60), 2.0, 25, 40000);
  ASSERT_EQ(frames.size(), 50u);
  EXPECT_EQ(frames.back(), 58);
  // Times that go back (a damaged stream) hold the picture rather than rewinding.
  const std::vector<int> back = SampledFrames({0.0, 0.08, 0.04, 0.16}, 0.2, 25, 40000);
  EXPECT_EQ(back, (std::vector<int>{0, 0, 2, 2, 3}));
  TimeSampler sampler(12.5);
  sampler.PictureAt(0);
  EXPECT_FALSE(sampler.RecordDue());
  EXPECT_EQ(sampler.CoveredSeconds(), 0.0);
}

// ---- on clips made by ffmpeg, through the video input and the driver ----

struct ClipCase {
  const char* name;
  const char* rate;     // ffmpeg's input rate
  const char* options;  // codec and container options
  const char* file;
  double fps;  // what the input should report (0: the variable-rate clip)
};

const ClipCase ClipCases[] = {
    {"24fps", "24", "-c:v mjpeg -q:v 3", "c24.avi", 24},
    {"25fps", "25", "-c:v mjpeg -q:v 3", "c25.avi", 25},
    {"30fps", "30", "-c:v mpeg4 -bf 2 -q:v 3 -video_track_timescale 15360", "c30.mp4", 30},
    {"50fps", "50", "-c:v mjpeg -q:v 3", "c50.mkv", 50},
    {"60fps", "60", "-c:v mpeg4 -q:v 3", "c60.mp4", 60},
    {"variable", "25", "-fps_mode passthrough -enc_time_base 1/1000 -c:v mjpeg -q:v 3", "vfr.mkv",
     0},
};

std::string MakeClip(const TempFolder& dir, const ClipCase& c, int frames) {
  std::string options = c.options;
  if (c.fps == 0) options = std::string("-vf '") + VariableTimes + "' " + options;
  return testclips::MakeClipAtRate(dir.path(), c.file, 64, 48, frames, testclips::GreyLevelFill(),
                                   c.rate, options);
}

class ClipTimes : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTimes, StreamGivesItsRateAndEachPicturesTime) {
  const ClipCase& c = GetParam();
  TempFolder dir;
  const int frames = 24;
  const std::string clip = MakeClip(dir, c, frames);
  ASSERT_FALSE(clip.empty());
  auto video = MakeFfmpegVideoLibrary();
  auto file = video->Open(clip);
  ASSERT_TRUE(file);
  auto stream = file->OpenVideoStream(0);
  ASSERT_TRUE(stream);
  if (c.fps > 0) {
    EXPECT_NEAR(stream->FrameRate(), c.fps, 1e-6);
  }
  EXPECT_LT(stream->PictureTime(), 0.0);
  for (int j = 0; j < frames; ++j) {
    ASSERT_TRUE(stream->DecodeNext()) << j;
    const double expected = c.fps > 0 ? j / c.fps : VariableTime(j);
    EXPECT_NEAR(stream->PictureTime(), expected, 1e-3) << "frame " << j;
  }
}

TEST_P(ClipTimes, DriverSamplesTheFramesShownAtTwentyFiveAndTwelveAndAHalfRecordsASecond) {
  const ClipCase& c = GetParam();
  TempFolder dir;
  const int frames = 30;
  const std::string clip = MakeClip(dir, c, frames);
  ASSERT_FALSE(clip.empty());
  std::vector<double> times;
  for (int j = 0; j < frames; ++j) times.push_back(c.fps > 0 ? j / c.fps : VariableTime(j));
  const double end = times.back() + (c.fps > 0 ? 1 / c.fps : 0.04);
  for (double rate : {25.0, 12.5}) {
    TestRun run(dir);
    const RunOutcome outcome = run.Run(clip, rate);
    EXPECT_FALSE(outcome.writeFailed);
    const std::vector<int> expected = SampledFrames(times, end, rate, 40000);
    const std::vector<LoggedRecord> records = LoggedRecords(run.host());
    ASSERT_EQ(records.size(), expected.size()) << "rate " << rate;
    int changes = 0;
    for (std::size_t n = 0; n < records.size(); ++n) {
      EXPECT_EQ(records[n].frame, expected[n]) << "record " << n << ", rate " << rate;
      // A picture shown again is held by an 'I' record of 3 bytes.
      if (n > 0 && expected[n] == expected[n - 1]) {
        EXPECT_EQ(records[n].kind, 'I') << "record " << n;
        EXPECT_EQ(records[n].length, 3);
      }
      changes += records[n].kind != 'I';
    }
    EXPECT_GE(changes, 3);
    RunSummary summary;
    ASSERT_TRUE(ReadRunSummary(run.dest(), summary));
    EXPECT_EQ(summary.recordRate, rate);
    EXPECT_EQ(summary.records, static_cast<int>(records.size()));
    EXPECT_NEAR(summary.sourceSeconds, std::ceil(end * rate - 1e-3) / rate, 1e-3);
    if (c.fps > 0) {
      EXPECT_NEAR(summary.sourceFrameRate, c.fps, 1e-3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ClipTimes, ::testing::ValuesIn(ClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampledRunTest, TwentyFiveRecordsASecondOfATwentyFiveFrameClipAreTheFrameByFrameRun) {
  TempFolder dir;
  const ClipCase c = ClipCases[1];
  const std::string clip = MakeClip(dir, c, 40);
  ASSERT_FALSE(clip.empty());
  TempFolder a, b;
  TestRun byFrame(a), byTime(b);
  byFrame.Run(clip, 0);
  byTime.Run(clip, 25);
  for (const char* extension : {".BIN", ".BK0", ".BK1", ".BK4", ".DSK"})
    EXPECT_EQ(byFrame.File(extension), byTime.File(extension)) << extension;
  EXPECT_EQ(byFrame.host().LinesStartingWith("Image"), byTime.host().LinesStartingWith("Image"));
  RunSummary summary;
  ASSERT_TRUE(ReadRunSummary(byFrame.dest(), summary));
  EXPECT_EQ(summary.recordRate, 0);
  EXPECT_EQ(summary.records, 40);
  EXPECT_EQ(summary.pictures, 40);
  EXPECT_NEAR(summary.sourceSeconds, 1.6, 1e-9);
  EXPECT_NEAR(summary.sourceFrameRate, 25, 1e-9);
}

}  // namespace
}  // namespace trameline
