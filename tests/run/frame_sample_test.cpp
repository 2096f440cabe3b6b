#include "run/frame_sample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/conversion_driver.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// Each frame its own grey level, with a coloured bar whose place moves with the frame,
// so that both the frame and its placement show in the picture.
testclips::FrameFill BarFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    const int level = testclips::FrameLevel(frame);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
        const bool bar = x / 8 == frame % (width / 8);
        p[0] = static_cast<std::uint8_t>(bar ? 40 : level);
        p[1] = static_cast<std::uint8_t>(bar ? 200 : level);
        p[2] = static_cast<std::uint8_t>(bar ? 90 : level / 2);
      }
    }
  };
}

// Keeps a copy of the WorkImage each time the driver shows a converted frame: then it
// holds the frame placed and, when the run dithers, dithered.
class WorkImageRecorder : public testhost::RecordingHost {
 public:
  explicit WorkImageRecorder(ConverterState& state) : RecordingHost(state), state_(state) {}
  void RenderPreview() override {
    RecordingHost::RenderPreview();
    auto copy = std::make_unique<WorkImage>();
    std::memcpy(copy->bits, state_.workImage->bits, WorkBytes);
    pictures.push_back(std::move(copy));
  }
  std::vector<std::unique_ptr<WorkImage>> pictures;  // in the run's order

 private:
  ConverterState& state_;
};

TEST(FrameSample, PicturesAreTheRunsWorkImagesOfEvenlySpreadFrames) {
  TempFolder dir;
  const std::string a = testclips::MakeRawClip(dir.path(), "a.avi", 320, 240, 10, BarFill());
  const std::string b = testclips::MakeRawClip(dir.path(), "b.avi", 320, 240, 6, BarFill());
  const std::string two = testclips::MakeTwoStreamClip(dir.path(), "two.avi", a, b);
  const std::string long_ =
      testclips::MakeRawClip(dir.path(), "long.avi", 320, 240, 150, BarFill());
  ASSERT_FALSE(two.empty());
  ASSERT_FALSE(long_.empty());

  struct Case {
    std::string clip;
    FrameRange range;
    int maxPictures;
    DitherKind ditherKind;
    bool keepRatioLower;
    std::vector<std::pair<int, int>> frames;  // (stream, frame) of each picture
    std::vector<int> runIndex;                // the picture's place among the run's frames
  };
  std::vector<std::pair<int, int>> all;
  std::vector<int> allIndex;
  for (int j = 0; j < 10; ++j) all.push_back({0, j}), allIndex.push_back(j);
  for (int j = 0; j < 6; ++j) all.push_back({1, j}), allIndex.push_back(10 + j);
  std::vector<std::pair<int, int>> longFrames;
  std::vector<int> longIndex;
  for (int i = 0; i < 64; ++i) {
    longFrames.push_back({0, (2 * i + 1) * 150 / 128});
    longIndex.push_back((2 * i + 1) * 150 / 128);
  }
  const Case cases[] = {
      // Fewer frames than pictures: every frame of both streams.
      {two, {}, 64, DitherKind::None, false, all, allIndex},
      // Four of the 16 frames: 2, 6, 10, 14 of the run, the last two in the second stream.
      {two, {}, 4, DitherKind::Kind2, true, {{0, 2}, {0, 6}, {1, 0}, {1, 4}}, {2, 6, 10, 14}},
      // A typed range of each stream: frames 3..7 of the first, 3..5 of the second,
      // 8 in all; frames 1, 4 and 6 of them.
      {two, {false, 3, 7}, 3, DitherKind::Kind1, false, {{0, 4}, {0, 7}, {1, 4}}, {1, 4, 6}},
      {long_, {}, 64, DitherKind::None, true, longFrames, longIndex},
  };
  auto library = MakeFfmpegVideoLibrary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip + " max " + std::to_string(c.maxPictures));
    ConverterState state;
    auto work = std::make_unique<WorkImage>();
    state.workImage = work.get();
    state.settings.picture.ditherKind = c.ditherKind;
    state.settings.keepRatioLower = c.keepRatioLower;
    state.settings.screenMode = Mode1;
    WorkImageRecorder host(state);
    host.texts[IdSourceEdit] = c.clip;
    host.texts[IdDestEdit] = dir.File("out");
    host.ticks[IdAutoDetectCheck] = c.range.wholeStreams ? 1 : 0;
    host.texts[IdFirstFrameEdit] = std::to_string(c.range.first);
    host.texts[IdLastFrameEdit] = std::to_string(c.range.last);
    host.ticks[IdAutoStopCheck] = 0;
    RunConversion(state, host, *library);

    const FrameRange range = FrameRangeOfHost(host);
    FrameSample sample;
    ASSERT_TRUE(sample.Read(*library, c.clip, state.settings, range, c.maxPictures));
    ASSERT_EQ(sample.Count(), static_cast<int>(c.frames.size()));
    for (int i = 0; i < sample.Count(); ++i) {
      EXPECT_EQ(sample.StreamIndex(i), c.frames[i].first) << i;
      EXPECT_EQ(sample.FrameNumber(i), c.frames[i].second) << i;
      ASSERT_LT(c.runIndex[i], static_cast<int>(host.pictures.size()));
      EXPECT_EQ(std::memcmp(sample.Picture(i).bits, host.pictures[c.runIndex[i]]->bits, WorkBytes),
                0)
          << "picture " << i;
    }
  }
}

TEST(FrameSample, ProgressCountsTheDecodedSamplesAndCanStop) {
  TempFolder dir;
  const std::string clip = testclips::MakeRawClip(dir.path(), "c.avi", 64, 40, 40, BarFill());
  ASSERT_FALSE(clip.empty());
  auto library = MakeFfmpegVideoLibrary();
  ConversionSettings settings;
  FrameSample sample;
  // Two pictures of 40 frames are frames 10 and 30: samples 0..30 are decoded.
  std::vector<std::pair<int, int>> calls;
  ASSERT_TRUE(sample.Read(*library, clip, settings, FrameRange{}, 2, [&](int done, int total) {
    calls.push_back({done, total});
    return true;
  }));
  ASSERT_EQ(calls.size(), 31u);
  EXPECT_EQ(calls.front(), std::make_pair(1, 31));
  EXPECT_EQ(calls.back(), std::make_pair(31, 31));
  EXPECT_EQ(sample.FrameNumber(0), 10);
  EXPECT_EQ(sample.FrameNumber(1), 30);

  EXPECT_FALSE(sample.Read(*library, clip, settings, FrameRange{}, 2,
                           [](int done, int) { return done < 5; }));
  EXPECT_EQ(sample.Count(), 0);
}

TEST(FrameSample, NoPictureWithoutAReadableSourceOrAFrameInRange) {
  TempFolder dir;
  const std::string clip = testclips::MakeRawClip(dir.path(), "c.avi", 64, 40, 5, BarFill());
  auto library = MakeFfmpegVideoLibrary();
  ConversionSettings settings;
  FrameSample sample;
  EXPECT_FALSE(sample.Read(*library, dir.File("missing.avi"), settings, FrameRange{}));
  EXPECT_FALSE(sample.Read(*library, testclips::MakeTextFile(dir.path(), "notes.avi"), settings,
                           FrameRange{}));
  EXPECT_FALSE(sample.Read(*library, clip, settings, FrameRange{false, 7, 9}));
  EXPECT_FALSE(sample.Read(*library, clip, settings, FrameRange{false, 3, 2}));
  EXPECT_EQ(sample.Count(), 0);
  EXPECT_TRUE(sample.Read(*library, clip, settings, FrameRange{false, 4, 9}));
  EXPECT_EQ(sample.Count(), 1);
  EXPECT_EQ(sample.FrameNumber(0), 4);
}

}  // namespace
}  // namespace trameline
