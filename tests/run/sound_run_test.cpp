// Runs with --sound: the player with sound and the sound head only where the source has a
// soundtrack; otherwise the files of a run without it, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coding/psg_frames.h"
#include "cpc/bank_reader.h"
#include "cpc/palette_record.h"
#include "cpc/player_block.h"
#include "cpc/sound_block.h"
#include "cpc/sound_head.h"
#include "run/replay.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "support/test_run.h"

namespace trameline {
namespace {

constexpr std::size_t PlayerInFile = 128 + 2048;

// 50 grey levels of 64 x 40 in `dir` with 2 s of a 523.25 Hz sine, as `clip`: whether
// ffmpeg made it.
bool MakeGreyClipWithSine(const TempFolder& dir, const std::string& clip) {
  const std::string pictures =
      testclips::MakeRawClip(dir.path(), "pictures.avi", 64, 40, 50, testclips::GreyLevelFill());
  return testclips::RunFfmpeg("-i " + pictures +
                              " -f lavfi -i sine=frequency=523.25:duration=2 -c:v copy "
                              "-c:a pcm_s16le -shortest " +
                              clip);
}

TEST(SoundRunTest, AClipWithoutSoundtrackGivesTheFilesOfARunWithoutSound) {
  TempFolder dir, plain, sound;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 6, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  testrun::TestRun without(plain, 1);
  without.Run(clip, 0);
  testrun::TestRun with(sound, 1);
  with.SetSound(true);
  with.Run(clip, 0);
  for (const char* ext : {".BIN", ".BK0", ".BK1", ".INF", ".DSK", ".SNA"})
    EXPECT_EQ(without.File(ext), with.File(ext)) << ext;
  EXPECT_EQ(with.host().LinesStartingWith("Son : la source n'a pas de piste son").size(), 1u);
}

TEST(SoundRunTest, ASoundtrackGivesTheSoundHeadAndItsPlayer) {
  TempFolder dir, out;
  const std::string clip = dir.File("clip.avi");
  ASSERT_TRUE(MakeGreyClipWithSine(dir, clip));
  testrun::TestRun run(out, 1);
  run.SetSound(true);
  ASSERT_EQ(run.Run(clip, 0).framesConverted, 50);

  const std::vector<std::uint8_t> bin = run.File(".BIN");
  ASSERT_EQ(bin.size(), 2809u);
  EXPECT_EQ(std::memcmp(bin.data() + PlayerInFile, SoundPlayerBlock, 587), 0);
  EXPECT_NE(std::memcmp(bin.data() + PlayerInFile, PlayerBlock, 587), 0);

  const std::vector<std::uint8_t> bank0 = run.File(".BK0");
  const BankData data = LocateBankData(bank0.data(), bank0.size());
  const SoundHeadSpan head = FindSoundHead(bank0.data() + data.offset, data.size);
  ASSERT_GT(head.length, SoundHeadCodeSize);
  EXPECT_EQ(bank0[data.offset + head.framesOffset], 0xFF) << "the first frame sets every register";

  // Two frames an image over the pass, every one C5 (period 119) on one voice.
  auto state = std::make_unique<ConverterState>();
  testhost::RecordingHost host(*state);
  host.texts[IdDestEdit] = run.dest();
  ReplayReport report;
  ASSERT_EQ(ReplayBanks(*state, host, &report), 50);
  ASSERT_EQ(report.sound.size(), 100u);
  EXPECT_EQ(ReadRunSound(run.dest()), report.sound) << "what \"Rejouer\" plays";
  for (std::size_t f = 2; f + 2 < report.sound.size(); ++f) {
    const PsgFrame& frame = report.sound[f];
    int voices = 0;
    for (int v = 0; v < 3; ++v) {
      if (frame.volume[v] == 0) continue;
      ++voices;
      EXPECT_EQ(frame.tone[v], 119) << f;
    }
    EXPECT_EQ(voices, 1) << f;
  }
  // Each grey drawn whole takes about three slots: the two pictures after it are held.
  EXPECT_EQ(run.host().LinesStartingWith("Son : ").size(), 2u);
  EXPECT_EQ(run.host().LinesStartingWith("Son : 6 images").size(), 1u);
}

// A planned run ("Tout le film dans le CPC") with sound, blended inks and inks per scene:
// the sound head with both tables, the first scene's 'P' right behind it, the second
// scene's 'P' of both tables before its first picture, and the plan's banks as written.
TEST(SoundRunTest, APlannedRunWithSoundTakesBlendedScenes) {
  TempFolder dir, out;
  const std::string clip = dir.File("clip.avi");
  ASSERT_TRUE(MakeGreyClipWithSine(dir, clip));
  testrun::TestRun run(out, 1);
  run.SetSound(true);
  run.host().ticks[IdFitCheck] = true;
  Pens scenePens[2];
  for (int s = 0; s < 2; ++s) {
    SceneStart scene;
    scene.frameNumber = 25 * s;
    for (int p = 0; p < PenCount; ++p) {
      scenePens[s].SetPenInks(p, (p * 7 + 3 * s) % InkCount, (p * 7 + 3 * s + 1) % InkCount);
      scene.penInks[p] = scenePens[s].penInks[p];
      scene.penInksB[p] = scenePens[s].penInksB[p];
    }
    run.state().scenes.push_back(scene);
  }
  ASSERT_GT(run.Run(clip, 0).framesConverted, 0);
  const std::vector<std::uint8_t> bin = run.File(".BIN");
  EXPECT_EQ(SoundPlayerInks(bin.data() + PlayerInFile), SoundInks::Blend);
  const std::vector<std::uint8_t> bank0 = run.File(".BK0");
  const BankData data = LocateBankData(bank0.data(), bank0.size());
  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(bank0.data() + data.offset, data.size, true);
  EXPECT_EQ(reader->soundHead().inks, SoundInks::Blend);
  Pens head;
  ReadSoundHeadTables(bank0.data() + data.offset, reader->soundHead(), head);
  EXPECT_EQ(std::memcmp(head.penInksB, scenePens[0].penInksB, PenCount), 0);
  std::vector<Pens> palettes;
  bool first = true;
  while (reader->Next() == BankRecordReader::Step::Record) {
    if (reader->record()[0] == 'P') {
      EXPECT_EQ(reader->recordLength(), PalettePairRecordLength);
      palettes.emplace_back();
      ReadPaletteRecord(reader->record(), reader->recordLength(), palettes.back());
    } else {
      EXPECT_FALSE(first) << "the first record behind the head is the first scene's 'P'";
    }
    first = false;
  }
  ASSERT_EQ(palettes.size(), 2u);
  for (int s = 0; s < 2; ++s)
    EXPECT_EQ(std::memcmp(palettes[s].penInksB, scenePens[s].penInksB, PenCount), 0) << s;
}

}  // namespace
}  // namespace trameline
