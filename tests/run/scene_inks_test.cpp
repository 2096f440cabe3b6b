// Inks per scene: the cuts of clips whose scenes are flat stripes of known inks, those
// inks chosen for each scene, and a run that puts the palette records at the cuts.
#include "run/scene_inks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "coding/frame_record.h"
#include "cpc/bank_reader.h"
#include "cpc/palette_record.h"
#include "cpc/program_image_reader.h"
#include "image/colour_error.h"
#include "image/conversion/glyph_tables.h"
#include "run/conversion_driver.h"
#include "run/replay.h"
#include "support/file_bytes.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// Four horizontal stripes of 50 rows of the 200 (whole blocks of mode 1), each one
// ink's colour, the inks of `first` up to frame `cut`, of `second` from it.
testclips::FrameFill Stripes(std::vector<int> first, std::vector<int> second, int cut) {
  return [first, second, cut](int frame, std::uint8_t* bgr, int width, int height) {
    const std::vector<int>& inks = frame < cut ? first : second;
    for (int y = 0; y < height; ++y) {
      const std::uint32_t rgb = InkRgb[inks[y * 4 / height]];
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (y * width + x);
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
      }
    }
  };
}

const std::vector<int> FirstInks = {3, 13, 17, 22};
const std::vector<int> SecondInks = {0, 9, 20, 26};

std::set<int> UsedInks(const std::uint8_t* penInks) {
  return std::set<int>(penInks, penInks + 4);
}

// A run of a clip of two scenes cut at frame 25 (50 frames at 10 a second) in mode 1:
// the clip, the state, the video library and the inks chosen for each scene.
struct TwoScenesRun {
  std::string clip;
  std::unique_ptr<ConverterState> state = std::make_unique<ConverterState>();
  std::unique_ptr<WorkImage> work = std::make_unique<WorkImage>();
  std::unique_ptr<VideoLibrary> video;
  SceneInks inks;
};

void StartTwoScenesRun(const TempFolder& folder, TwoScenesRun& two) {
  two.clip = testclips::MakeClipAtRate(folder.path().string(), "two.avi", 320, 200, 50,
                                       Stripes(FirstInks, SecondInks, 25), "10",
                                       "-c:v rawvideo -pix_fmt bgr24");
  ASSERT_FALSE(two.clip.empty());
  two.state->workImage = two.work.get();
  two.state->settings.screenMode = 1;
  SelectGlyphTable(1);
  two.video = MakeFfmpegVideoLibrary();
  ClipInksRequest request;
  request.sourcePath = two.clip;
  request.settings = two.state->settings;
  two.inks = ChooseSceneInks(*two.video, request);
  ASSERT_EQ(two.inks.scenes.size(), 2u);
}

// Clips at 10 frames a second: a scene must last 20 frames.
TEST(SceneInks, CutsWhereThePictureChangesWhenBothScenesLastTwoSeconds) {
  TempFolder folder("scene_cuts");
  const struct {
    int cut, frames;
    bool found;
  } cases[] = {{25, 50, true}, {20, 40, true}, {15, 40, false}, {30, 45, false}};
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  ConversionSettings settings;
  settings.screenMode = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cut " << c.cut << " of " << c.frames);
    const std::string clip = testclips::MakeClipAtRate(
        folder.path().string(), "cut" + std::to_string(c.cut) + ".avi", 320, 200, c.frames,
        Stripes(FirstInks, SecondInks, c.cut), "10", "-c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(clip.empty());
    ClipInksRequest request;
    request.sourcePath = clip;
    request.settings = settings;
    const SceneInks inks = ChooseSceneInks(*video, request);
    ASSERT_TRUE(inks.sampled);
    ASSERT_EQ(inks.scenes.size(), c.found ? 2u : 1u);
    EXPECT_EQ(inks.scenes[0].frameNumber, 0);
    if (!c.found) continue;
    EXPECT_EQ(inks.scenes[1].frameNumber, c.cut);
    EXPECT_EQ(UsedInks(inks.scenes[0].penInks), std::set<int>(FirstInks.begin(), FirstInks.end()));
    EXPECT_EQ(UsedInks(inks.scenes[1].penInks),
              std::set<int>(SecondInks.begin(), SecondInks.end()));
    EXPECT_NEAR(inks.scenes[1].meanDeltaE, 0.0, 1e-6);
  }
}

TEST(SceneInks, RunPutsThePaletteHeadFirstAndAPaletteRecordAtTheCut) {
  TempFolder folder("scene_run");
  TwoScenesRun two;
  ASSERT_NO_FATAL_FAILURE(StartTwoScenesRun(folder, two));
  const std::string& clip = two.clip;
  std::unique_ptr<ConverterState>& state = two.state;
  std::unique_ptr<VideoLibrary>& video = two.video;
  SceneInks& inks = two.inks;
  state->scenes = inks.scenes;
  testhost::RecordingHost host(*state);
  host.texts[IdSourceEdit] = clip;
  host.texts[IdDestEdit] = folder.File("film");
  const RunOutcome outcome = RunConversion(*state, host, *video);
  ASSERT_EQ(outcome.framesConverted, 50);

  const std::vector<std::uint8_t> bank = ReadFileBytes(folder.File("film") + ".BK0");
  const BankData data = LocateBankData(bank.data(), bank.size());
  ASSERT_EQ(data.problem, "");
  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(bank.data() + data.offset, data.size);
  std::vector<char> kinds;
  std::vector<Pens> palettes;
  while (reader->Next() == BankRecordReader::Step::Record) {
    kinds.push_back(static_cast<char>(reader->record()[0]));
    if (kinds.back() == 'P') {
      palettes.emplace_back();
      ReadPaletteRecord(reader->record(), reader->recordLength(), palettes.back());
    }
  }
  ASSERT_EQ(kinds.size(), 52u);  // the head, 25 pictures, a palette, 25 pictures
  EXPECT_EQ(kinds[0], 'P');
  EXPECT_EQ(kinds[26], 'P');
  ASSERT_EQ(palettes.size(), 2u);
  EXPECT_EQ(UsedInks(palettes[0].penInks), std::set<int>(FirstInks.begin(), FirstInks.end()));
  EXPECT_EQ(UsedInks(palettes[1].penInks), std::set<int>(SecondInks.begin(), SecondInks.end()));
  // The bank's first bytes are the palette head, as the player runs it.
  EXPECT_EQ(bank[data.offset], 0x00);
  EXPECT_EQ(bank[data.offset + 1], 'P');
  // The replay shows each picture in its scene's inks and gives the pens back after.
  const Pens before = state->pens;
  host.keepShownFrames = true;
  host.ticks[IdShowImagesCheck] = true;
  ASSERT_EQ(ReplayBanks(*state, host), 50);
  ASSERT_EQ(host.shownPens.size(), 50u);
  EXPECT_EQ(UsedInks(host.shownPens[24].penInks), UsedInks(palettes[0].penInks));
  EXPECT_EQ(UsedInks(host.shownPens[25].penInks), UsedInks(palettes[1].penInks));
  EXPECT_EQ(std::memcmp(state->pens.penInks, before.penInks, PenCount), 0);
}

// Scenes whose pens hold pairs: bank 0 starts with the blend head that takes 'P' records
// of both tables and the first scene's 'P' behind it; the second scene's 'P' of both
// tables comes at the cut; the program's player takes them; the replay shows each
// picture in its scene's two tables.
TEST(SceneInks, RunWithBlendedScenesPutsBothTablesAtTheCut) {
  TempFolder folder("scene_blend_run");
  TwoScenesRun two;
  ASSERT_NO_FATAL_FAILURE(StartTwoScenesRun(folder, two));
  const std::string& clip = two.clip;
  std::unique_ptr<ConverterState>& state = two.state;
  std::unique_ptr<VideoLibrary>& video = two.video;
  SceneInks& inks = two.inks;
  // Table B: each used pen's ink and its neighbour in the ink list.
  for (SceneStart& scene : inks.scenes)
    for (int k = 0; k < 4; ++k) scene.penInksB[k] = (scene.penInks[k] + 1) % InkCount;
  state->scenes = inks.scenes;
  testhost::RecordingHost host(*state);
  host.texts[IdSourceEdit] = clip;
  host.texts[IdDestEdit] = folder.File("film");
  const RunOutcome outcome = RunConversion(*state, host, *video);
  ASSERT_EQ(outcome.framesConverted, 50);

  const std::vector<std::uint8_t> bank = ReadFileBytes(folder.File("film") + ".BK0");
  const BankData data = LocateBankData(bank.data(), bank.size());
  ASSERT_EQ(data.problem, "");
  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(bank.data() + data.offset, data.size);
  std::vector<char> kinds;
  std::vector<Pens> palettes;
  while (reader->Next() == BankRecordReader::Step::Record) {
    kinds.push_back(static_cast<char>(reader->record()[0]));
    if (kinds.size() == 1) {
      EXPECT_EQ(reader->recordLength(), BlendScenesRecordLength);
    }
    if (kinds.back() == 'P') {
      EXPECT_EQ(reader->recordLength(), PalettePairRecordLength);
      palettes.emplace_back();
      ReadPaletteRecord(reader->record(), reader->recordLength(), palettes.back());
    }
  }
  ASSERT_EQ(kinds.size(), 53u);  // the head, a palette, 25 pictures, a palette, 25 pictures
  EXPECT_EQ(kinds[0], 'B');
  EXPECT_EQ(kinds[1], 'P');
  EXPECT_EQ(kinds[27], 'P');
  ASSERT_EQ(palettes.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(std::memcmp(palettes[s].penInks, inks.scenes[s].penInks, 4), 0) << s;
    EXPECT_EQ(std::memcmp(palettes[s].penInksB, inks.scenes[s].penInksB, 4), 0) << s;
  }
  const std::vector<std::uint8_t> program = ReadFileBytes(folder.File("film") + ".BIN");
  ProgramImageInfo info;
  ASSERT_EQ(ReadProgramImage(program.data(), program.size(), info), "");
  EXPECT_TRUE(info.blend);
  EXPECT_TRUE(info.palettes);
  const std::vector<std::string> lines = host.LinesStartingWith("Encres de la sc\u00e8ne 2 : ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(std::to_string(inks.scenes[1].penInks[0]) + '/' +
                          std::to_string(inks.scenes[1].penInksB[0])),
            std::string::npos)
      << lines[0];

  host.keepShownFrames = true;
  host.ticks[IdShowImagesCheck] = true;
  ASSERT_EQ(ReplayBanks(*state, host), 50);
  ASSERT_EQ(host.shownPens.size(), 50u);
  for (const int picture : {24, 25}) {
    const Pens& scene = palettes[picture < 25 ? 0 : 1];
    EXPECT_EQ(std::memcmp(host.shownPens[picture].penInks, scene.penInks, PenCount), 0);
    EXPECT_EQ(std::memcmp(host.shownPens[picture].penInksB, scene.penInksB, PenCount), 0);
  }
}

// --blend: each scene's inks are pairs. Two scenes of four stripes of mixed colours (and
// one plain ink): every scene's pens hold exactly the pairs that show its colours, the
// first pair a <= b within 15 of L* of each colour.
TEST(SceneInks, WithBlendEachSceneTakesThePairsOfItsColours) {
  const std::vector<std::pair<int, int>> first = {{1, 3}, {2, 4}, {6, 13}, {19, 26}};
  const std::vector<std::pair<int, int>> second = {{0, 0}, {9, 10}, {12, 14}, {21, 22}};
  const auto fill = [&](int frame, std::uint8_t* bgr, int width, int height) {
    const auto& pairs = frame < 25 ? first : second;
    for (int y = 0; y < height; ++y) {
      const auto [a, b] = pairs[y * 4 / height];
      const std::uint32_t rgb = BlendedInkRgb(a, b);
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (y * width + x);
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
      }
    }
  };
  // The pair a search reports for a colour: the first of all a <= b within the limit.
  const auto firstPairOf = [](std::uint32_t rgb) {
    for (int a = 0; a < InkCount; ++a)
      for (int b = a; b < InkCount; ++b)
        if (std::fabs(InkLab(a).l - InkLab(b).l) <= 15 && BlendedInkRgb(a, b) == rgb)
          return std::pair<int, int>(a, b);
    return std::pair<int, int>(-1, -1);
  };
  TempFolder folder("scene_blend");
  const std::string clip =
      testclips::MakeClipAtRate(folder.path().string(), "mixed.avi", 320, 200, 50, fill, "10",
                                "-c:v rawvideo -pix_fmt bgr24");
  ASSERT_FALSE(clip.empty());
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  for (const GlyphChoice glyphs : {GlyphChoice::Rule, GlyphChoice::Learned}) {
    SCOPED_TRACE(glyphs == GlyphChoice::Learned ? "learned" : "rule");
    ClipInksRequest request;
    request.sourcePath = clip;
    request.settings.screenMode = 1;
    request.glyphs = glyphs;
    request.blend = true;
    const SceneInks inks = ChooseSceneInks(*video, request);
    ASSERT_EQ(inks.scenes.size(), 2u);
    for (int s = 0; s < 2; ++s) {
      std::set<std::pair<int, int>> want, got;
      for (const auto& [a, b] : s == 0 ? first : second)
        want.insert(firstPairOf(BlendedInkRgb(a, b)));
      for (int k = 0; k < 4; ++k)
        got.insert({inks.scenes[s].penInks[k], inks.scenes[s].penInksB[k]});
      EXPECT_EQ(got, want) << s;
      EXPECT_NEAR(inks.scenes[s].meanDeltaE, 0.0, 1e-6) << s;
    }
  }
}

}  // namespace
}  // namespace trameline
