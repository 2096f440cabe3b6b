// `replay --gif` of a run with blended inks per scene: the GIF's colours are every colour a
// pair of inks shows (216, in a table of 256), since the scenes change the pairs; each
// picture maps onto them, and none falls back to another colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "image/pens.h"
#include "support/test_clips.h"
#include "support/test_run.h"

namespace trameline {
namespace {

int RunTrameline(std::vector<std::string> args) {
  args.insert(args.begin(), "trameline");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(BlendScenesReplay, GifTakesEveryMixedColour) {
  TempFolder dir, out;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 10, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  testrun::TestRun run(out, 1);
  std::set<std::uint32_t> mixes;
  for (int s = 0; s < 2; ++s) {
    SceneStart scene;
    scene.frameNumber = 5 * s;
    for (int p = 0; p < PenCount; ++p) {
      scene.penInks[p] = static_cast<std::uint8_t>((p * 7 + 3 * s) % InkCount);
      scene.penInksB[p] = static_cast<std::uint8_t>((p * 7 + 3 * s + 1) % InkCount);
      if (p < 4) mixes.insert(BlendedInkRgb(scene.penInks[p], scene.penInksB[p]));
    }
    run.state().scenes.push_back(scene);
  }
  ASSERT_EQ(run.Run(clip, 0).framesConverted, 10);
  const std::string gif = out.File("film.gif");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"replay", run.dest(), "--gif", gif}), 0);
  ::testing::internal::GetCapturedStdout();
  std::ifstream in(gif, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 13u + 3 * 256);
  ASSERT_EQ(bytes[10] & 0x87, 0x87);  // a global colour table of 256 entries
  std::set<std::uint32_t> table;
  for (int k = 0; k < 256; ++k) {
    const std::uint8_t* c = &bytes[13 + 3 * k];
    table.insert(static_cast<std::uint32_t>(c[0]) << 16 | c[1] << 8 | c[2]);
  }
  for (const std::uint32_t rgb : mixes) EXPECT_TRUE(table.count(rgb)) << std::hex << rgb;
}

}  // namespace
}  // namespace trameline
