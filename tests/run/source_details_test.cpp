/*
 * Checks the line that describes a chosen source, on real clips and on files without video, then
 * its rate and duration texts on bare numbers. Unreadable and missing files give the same
 * sentence, and an empty path gives an empty line.
 */
#include "run/source_details.h"

#include <gtest/gtest.h>

#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

TEST(SourceDetails, SizeFramesRateAndDuration) {
  TempFolder dir;
  const std::string at25 =
      testclips::MakeRawClip(dir.path(), "a.avi", 64, 40, 10, testclips::GreyLevelFill());
  // 30000/1001 is about 29.97, so 30 frames last 1.001 s and show as 1,0 s.
  const std::string ntsc =
      testclips::MakeClipAtRate(dir.path(), "b.mkv", 32, 24, 30, testclips::GreyLevelFill(),
                                "30000/1001", "-c:v mjpeg -q:v 3");
  const std::string text = testclips::MakeTextFile(dir.path(), "notes.avi");
  const std::string sound = testclips::MakeSoundFile(dir.path(), "tone.wav");
  ASSERT_FALSE(at25.empty() || ntsc.empty() || text.empty() || sound.empty());
  auto video = MakeFfmpegVideoLibrary();
  const struct {
    const std::string& path;
    const char* line;
  } cases[] = {
      {at25, "64x40, 10 images, 25 im/s, 0,4 s"},
      {ntsc, "32x24, 30 images, 29,97 im/s, 1,0 s"},
      {text, "Pas de vidéo lisible dans ce fichier"},
      {sound, "Pas de vidéo lisible dans ce fichier"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceDetails(*video, c.path), c.line) << c.path;
  EXPECT_EQ(SourceDetails(*video, ""), "");
  EXPECT_EQ(SourceDetails(*video, dir.File("missing.avi")), "Pas de vidéo lisible dans ce fichier");
}

// Rates drop needless zeros. Durations switch form on the rounded value: 59.94 gives 59,9 s, but
// 59.96 would round to 60,0 and becomes 1 min 00 s. Minutes are not turned into hours.
TEST(SourceDetails, RatesAndDurationsInFrench) {
  const struct {
    double rate;
    const char* text;
  } rates[] = {{25, "25"}, {12.5, "12,5"}, {29.97002997, "29,97"}, {59.94, "59,94"}, {0.5, "0,5"}};
  for (const auto& r : rates) EXPECT_EQ(FrameRateText(r.rate), r.text) << r.rate;
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "0,0 s"},          {4, "4,0 s"},         {59.94, "59,9 s"},
                   {59.96, "1 min 00 s"}, {65.4, "1 min 05 s"}, {3600, "60 min 00 s"}};
  for (const auto& d : durations) EXPECT_EQ(DurationText(d.seconds), d.text) << d.seconds;
}

}  // namespace
}  // namespace trameline
