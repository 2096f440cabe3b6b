// The player with sound on the CPC model: a run with --sound over a clip whose 'O'
// records take longer than their 40 ms and fill more than bank 0, played for a pass and
// the start of the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpc/palette_record.h"
#include "cpc/sound_block.h"
#include "cpc/sound_head.h"
#include "model/cpc_machine.h"
#include "model/cpc_memory_map.h"
#include "model/player_pass.h"
#include "run/replay.h"
#include "support/player_harness.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "support/test_run.h"

namespace trameline {
namespace {

using testclips::RunFfmpeg;

// Every fourth picture new noise (an 'O' record of about 2 KB that takes about 115 ms to
// draw), the others the same ('I'): 100 pictures, about 50 KB, two banks.
testclips::FrameFill NoiseEveryFourth() {
  const testclips::FrameFill noise = testclips::BlockNoiseFill(3);
  return [noise](int frame, std::uint8_t* bgr, int w, int h) { noise(frame / 4, bgr, w, h); };
}

// `frames` pictures of `fill` (320 x 200) with `seconds` of a rising tone (a new period
// in nearly every frame) as the clip of `dir`: its path, empty if it could not be made.
std::string ClipWithTone(const TempFolder& dir, int frames, const testclips::FrameFill& fill,
                         int seconds) {
  const std::string pictures =
      testclips::MakeRawClip(dir.path(), "pictures.avi", 320, 200, frames, fill);
  const std::string clip = dir.File("clip.avi");
  if (pictures.empty() ||
      !RunFfmpeg("-i " + pictures +
                 " -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200*t+120*t*t)):s=22050:d=" +
                 std::to_string(seconds) + "\" -c:v copy -c:a pcm_s16le -shortest " + clip))
    return "";
  return clip;
}

// 100 pictures, every fourth new noise, with a rising tone of 4 s.
std::string NoiseClipWithTone(const TempFolder& dir) {
  return ClipWithTone(dir, 100, NoiseEveryFourth(), 4);
}

struct PlayedFrame {
  std::uint64_t timeUs;
  bool empty;                           // the ring held no frame
  std::array<std::uint8_t, 11> before;  // the chip's registers 0..10 before it
};

// Records each frame the player plays at `playFrame` into `played`.
void RecordPlayedFrames(CpcMachine& machine, std::uint16_t playFrame, std::uint16_t readIndex,
                        std::uint16_t writeIndex, std::vector<PlayedFrame>& played) {
  machine.SetBreakpoint(playFrame, [&machine, &played, readIndex, writeIndex] {
    PlayedFrame f{
        machine.timeUs(), machine.ReadMemory(readIndex) == machine.ReadMemory(writeIndex), {}};
    for (int r = 0; r < 11; ++r) f.before[r] = machine.psgRegister(r);
    played.push_back(f);
    return true;
  });
}

// From the first frame at `passStart` on (its index in `first`): a frame at every sixth
// interrupt, none missing, and the chip's registers after frame k the stream's frame k
// over the first pass (`checked` counts those frames).
void CheckFramesFromPass(const std::vector<PlayedFrame>& played, std::uint64_t passStart,
                         const std::vector<PsgFrame>& sound, std::size_t& first, int& checked) {
  first = 0;
  while (played[first].timeUs < passStart) ++first;
  checked = 0;
  for (std::size_t i = first; i + 1 < played.size(); ++i) {
    ASSERT_FALSE(played[i].empty) << "the ring ran dry at " << played[i].timeUs << " us";
    EXPECT_NEAR(static_cast<double>(played[i + 1].timeUs - played[i].timeUs), 6 * 3328.0, 400)
        << "frame " << i - first;
    const std::size_t k = i - first;
    if (k < sound.size()) {
      std::uint8_t expected[11];
      PsgFrameRegisters(sound[k], expected);
      for (int r = 0; r < 11; ++r)
        ASSERT_EQ(played[i + 1].before[r], expected[r]) << "frame " << k << ", register " << r;
      ++checked;
    }
  }
}

TEST(SoundPlayTest, FramesEvery20MsThroughLongRecordsBankChangesAndThePassRestart) {
  TempFolder dir;
  const std::string clip = NoiseClipWithTone(dir);
  ASSERT_FALSE(clip.empty());
  testrun::TestRun run(dir, 0);
  run.SetSound(true);
  const RunOutcome outcome = run.Run(clip, 0);
  ASSERT_EQ(outcome.framesConverted, 100);
  ASSERT_GT(run.File(".BK1").size(), 130u) << "the records reach bank 1";

  // The frames the stream holds, as the replay reads them.
  auto state = std::make_unique<ConverterState>();
  testhost::RecordingHost host(*state);
  host.texts[IdDestEdit] = run.dest();
  ReplayReport report;
  ASSERT_EQ(ReplayBanks(*state, host, &report), 100);
  ASSERT_EQ(report.sound.size(), 200u);

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(run.File(".BIN"));
  auto machine = player_harness::StartPlayer(run.dest(), settings);
  std::vector<PlayedFrame> played;
  std::vector<std::uint64_t> passStarts;
  RecordPlayedFrames(*machine, SoundLabel::playFrame, SoundLabel::readIndex, SoundLabel::writeIndex,
                     played);
  machine->SetBreakpoint(SoundLabel::soundPass, [&] {
    passStarts.push_back(machine->timeUs());
    return true;
  });
  while (passStarts.size() < 2 || machine->timeUs() < passStarts[1] + 500000) {
    ASSERT_TRUE(machine->Run(100000)) << machine->error();
    ASSERT_LT(machine->timeUs(), 60'000'000u) << "no second pass";
  }
  EXPECT_EQ(machine->psgRegister(7) & 0xC0, 0) << "port A stays an input";

  // From the first pass's start: a frame at every sixth interrupt, none missing.
  std::size_t first = 0;
  int checked = 0;
  ASSERT_NO_FATAL_FAILURE(CheckFramesFromPass(played, passStarts[0], report.sound, first, checked));
  EXPECT_EQ(checked, 200);
  // The second pass starts the sound again from its first frame.
  std::size_t second = first;
  while (played[second].timeUs < passStarts[1]) ++second;
  std::uint8_t expected[11];
  PsgFrameRegisters(report.sound[0], expected);
  for (int r = 0; r < 11; ++r) EXPECT_EQ(played[second + 1].before[r], expected[r]) << r;
}

// Every picture new noise (each 'O' record takes two to three slots to draw): the
// converter holds the pictures whose records would start more than a slot late, so the
// sound plays on and every picture record starts near its slot, with or without --sync.
TEST(SoundPlayTest, CostlyPicturesAreHeldToKeepEveryRecordNearItsSlot) {
  TempFolder dir;
  const std::string clip = ClipWithTone(dir, 50, testclips::BlockNoiseFill(3), 2);
  ASSERT_FALSE(clip.empty());
  std::vector<std::uint8_t> bank0;
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "--sync" : "without --sync");
    TempFolder out;
    testrun::TestRun run(out, 0);
    run.SetSound(true);
    ASSERT_EQ(run.Run(clip, 25, sync).framesConverted, 50);
    ASSERT_EQ(run.host().LinesStartingWith("Son : ").size(), 2u);
    const std::vector<testrun::LoggedRecord> logged = testrun::LoggedRecords(run.host());
    int held = 0;
    for (const testrun::LoggedRecord& r : logged) held += r.kind == 'I';
    EXPECT_GT(held, 20);
    EXPECT_EQ(run.host().LinesStartingWith("Son : " + std::to_string(held) + " images").size(), 1u);
    if (sync) {
      EXPECT_EQ(run.File(".BK0"), bank0) << "--sync changes nothing with sound";
      continue;
    }
    bank0 = run.File(".BK0");

    CpcMachineSettings settings;
    settings.memoryMap = MemoryMapForProgram(run.File(".BIN"));
    auto machine = player_harness::StartPlayer(run.dest(), settings);
    std::vector<PlayedFrame> played;
    machine->SetBreakpoint(SoundLabel::playFrame, [&] {
      played.push_back({machine->timeUs(),
                        machine->ReadMemory(SoundLabel::readIndex) ==
                            machine->ReadMemory(SoundLabel::writeIndex),
                        {}});
      return true;
    });
    PlayerPass pass;
    std::string error;
    ASSERT_TRUE(TimePlayerPass(*machine, pass, error)) << error;
    std::size_t first = 0;
    while (first < played.size() && played[first].timeUs < pass.startUs) ++first;
    ASSERT_GT(played.size() - first, 95u);
    for (std::size_t i = first; i + 1 < played.size() && played[i + 1].timeUs < pass.endUs; ++i) {
      ASSERT_FALSE(played[i].empty) << "the ring ran dry at " << played[i].timeUs << " us";
      EXPECT_NEAR(static_cast<double>(played[i + 1].timeUs - played[i].timeUs), 6 * 3328.0, 400)
          << "frame " << i - first;
    }
    // Picture record k starts at k slots from the pass's start; a new picture's at most a
    // slot and the model's error later (a hold after a long drawing starts later, then
    // catches up at once: it draws nothing).
    int k = 0;
    for (const PlayerSlot& slot : pass.slots) {
      if (slot.kind == 0 || slot.kind == 'S') continue;
      const double behindUs = static_cast<double>(slot.startUs - pass.startUs) - k * 12 * 3328.0;
      EXPECT_GT(behindUs, -3328.0) << "record " << k;
      if (slot.kind != 'I') {
        EXPECT_LT(behindUs, 40000.0 + 5000.0) << "record " << k;
      }
      ++k;
    }
    EXPECT_EQ(k, 50);
  }
}

// "Rejouer" on a run with sound shows each picture when the CPC does: at its slot, or
// later when the drawing before it ran late, the sound started with the first picture.
TEST(SoundPlayTest, TheReplayShowsEachPictureWhenThePlayerStartsIt) {
  TempFolder dir;
  const std::string clip = ClipWithTone(dir, 40, NoiseEveryFourth(), 2);
  ASSERT_FALSE(clip.empty());
  testrun::TestRun run(dir, 0);
  run.SetSound(true);
  ASSERT_EQ(run.Run(clip, 25).framesConverted, 40);

  auto state = std::make_unique<ConverterState>();
  testhost::RecordingHost host(*state);
  host.texts[IdDestEdit] = run.dest();
  const int images = ReplayBanks(*state, host);
  ASSERT_EQ(host.soundStartTicks.size(), 1u);
  ASSERT_EQ(host.previewTicks.size(), static_cast<std::size_t>(images));
  EXPECT_EQ(host.previewTicks[0], host.soundStartTicks[0]);

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(run.File(".BIN"));
  auto machine = player_harness::StartPlayer(run.dest(), settings);
  PlayerPass pass;
  std::string error;
  ASSERT_TRUE(TimePlayerPass(*machine, pass, error)) << error;
  std::size_t k = 0;
  double latest = 0;  // the most a picture started behind its slot
  for (const PlayerSlot& slot : pass.slots) {
    if (slot.kind == 0 || slot.kind == 'S') continue;
    ASSERT_LT(k, host.previewTicks.size());
    const double cpcMs = static_cast<double>(slot.startUs - pass.startUs) / 1000;
    const double shownMs = host.previewTicks[k] - host.soundStartTicks[0];
    EXPECT_NEAR(shownMs, cpcMs, 6) << "picture " << k;
    latest = std::max(latest, cpcMs - static_cast<double>(k) * 39.936);
    ++k;
  }
  EXPECT_EQ(k, static_cast<std::size_t>(images));
  EXPECT_GT(latest, 30) << "the clip has pictures that start late";
  // The last picture stays until its sound, two frames a picture, is over.
  EXPECT_NEAR(host.tick - host.soundStartTicks[0], images * 2 * 19.968, 1);

  // "Arrêter" while the replay waits for a picture's time: it ends after the one shown.
  testhost::RecordingHost stopped(*state);
  stopped.texts[IdDestEdit] = run.dest();
  stopped.onPump = [&](int) {
    if (stopped.previews == 3) state->stopRequested = true;
  };
  EXPECT_EQ(ReplayBanks(*state, stopped), 3);
}

// Sound with inks per scene (no blending): each 'P' sets the scene's 17 inks at once and
// waits for no slot; the ring never runs dry.
TEST(SoundPlayTest, WithScenesEachPaletteSetsItsInksAtOnce) {
  TempFolder dir;
  const std::string clip = NoiseClipWithTone(dir);
  ASSERT_FALSE(clip.empty());
  testrun::TestRun run(dir, 0);
  run.SetSound(true);
  Pens scenePens[2];
  for (int s = 0; s < 2; ++s) {
    SceneStart scene;
    scene.frameNumber = 50 * s;
    for (int p = 0; p < PenCount; ++p) {
      scenePens[s].SetPenInk(p, (p * 7 + 3 + 5 * s) % InkCount);
      scene.penInks[p] = scene.penInksB[p] = scenePens[s].penInks[p];
    }
    run.state().scenes.push_back(scene);
  }
  ASSERT_EQ(run.Run(clip, 0).framesConverted, 100);
  const std::vector<std::uint8_t> program = run.File(".BIN");
  ASSERT_EQ(SoundPlayerInks(program.data() + 128 + 2048), SoundInks::Scenes);

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(program);
  auto machine = player_harness::StartPlayer(run.dest(), settings);
  const SoundHeadAddresses labels = SoundHeadLabels(SoundInks::Scenes);
  int gaps = 0, frames = 0, palettes = 0, checked = 0;
  std::uint64_t waitFrom = 0, longestPaletteWait = 0;
  std::vector<std::uint64_t> passStarts;
  bool afterPalette = false;
  std::string failure;
  machine->SetBreakpoint(labels.playFrame, [&] {
    if (passStarts.size() == 1) {
      ++frames;
      gaps += machine->ReadMemory(labels.readIndex) == machine->ReadMemory(labels.writeIndex);
    }
    return true;
  });
  machine->SetBreakpoint(labels.soundPass, [&] {
    passStarts.push_back(machine->timeUs());
    return true;
  });
  machine->SetBreakpoint(PlayerLabel::record, [&] {
    waitFrom = machine->timeUs();
    return true;
  });
  machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
    const auto hl = static_cast<std::uint16_t>(machine->registerValue(CpcRegister::HL) + 1);
    const char kind = static_cast<char>(machine->ReadMemory(hl));
    if (afterPalette) {  // the record behind a palette: the scene's inks are shown
      const Pens& pens = scenePens[(palettes - 1) % 2];
      for (int pen = 0; pen <= PenCount; ++pen)
        if (machine->inkCode(pen) != HardwareInkCodes[pens.penInks[pen == PenCount ? 0 : pen]] &&
            failure.empty())
          failure = "palette " + std::to_string(palettes) + ": pen " + std::to_string(pen);
      ++checked;
    }
    afterPalette = kind == 'P';
    if (kind == 'P') {
      ++palettes;
      longestPaletteWait = std::max(longestPaletteWait, machine->timeUs() - waitFrom);
    }
    return true;
  });
  while (passStarts.size() < 2 || machine->timeUs() < passStarts[1] + 500000) {
    ASSERT_TRUE(machine->Run(100000)) << machine->error();
    ASSERT_LT(machine->timeUs(), 60'000'000u) << "no second pass";
  }
  EXPECT_EQ(failure, "");
  EXPECT_GE(checked, 3);  // both scenes' and the second pass's first
  EXPECT_LT(longestPaletteWait, 100u);
  EXPECT_EQ(gaps, 0);
  EXPECT_GE(frames, 200);
}

// Sound, blended inks and inks per scene together: scene 2's pens from picture 50 on.
// Every frame of the stream plays in order, one every 20 ms, the ring never dry; every
// refresh shows one whole table of its scene, A and B in turn; 'P' records take no slot,
// so no picture record starts before its slot by the interrupt count.
TEST(SoundPlayTest, WithBlendedScenesTablesAlternateAndEveryFramePlaysInOrder) {
  TempFolder dir;
  const std::string clip = NoiseClipWithTone(dir);
  ASSERT_FALSE(clip.empty());
  testrun::TestRun run(dir, 0);
  run.SetSound(true);
  Pens scenePens[2];
  for (int s = 0; s < 2; ++s) {
    SceneStart scene;
    scene.frameNumber = 50 * s;
    for (int p = 0; p < PenCount; ++p) {
      scenePens[s].SetPenInks(p, (p * 7 + 3 + s) % InkCount, (p * 5 + 1 + 2 * s) % InkCount);
      scene.penInks[p] = scenePens[s].penInks[p];
      scene.penInksB[p] = scenePens[s].penInksB[p];
    }
    run.state().scenes.push_back(scene);
  }
  ASSERT_EQ(run.Run(clip, 0).framesConverted, 100);
  const std::vector<std::uint8_t> program = run.File(".BIN");
  ASSERT_EQ(SoundPlayerInks(program.data() + 128 + 2048), SoundInks::Blend);

  auto state = std::make_unique<ConverterState>();
  testhost::RecordingHost host(*state);
  host.texts[IdDestEdit] = run.dest();
  host.keepShownFrames = true;
  host.ticks[IdShowImagesCheck] = true;
  ReplayReport report;
  ASSERT_EQ(ReplayBanks(*state, host, &report), 100);
  ASSERT_EQ(report.sound.size(), 200u);
  // The replay shows the pictures in the first scene's two tables, then (from the first
  // picture converted at or behind the cut; a picture held for the sound's clock still
  // shows the one before) in the second's.
  int changes = 0;
  for (int picture = 0; picture < 100; ++picture) {
    const Pens& shown = host.shownPens[static_cast<std::size_t>(picture)];
    const int scene = changes;
    EXPECT_EQ(std::memcmp(shown.penInks, scenePens[scene].penInks, PenCount) == 0 &&
                  std::memcmp(shown.penInksB, scenePens[scene].penInksB, PenCount) == 0,
              true)
        << picture;
    if (picture + 1 < 100 &&
        std::memcmp(host.shownPens[static_cast<std::size_t>(picture + 1)].penInksB, shown.penInksB,
                    PenCount) != 0) {
      ++changes;
      EXPECT_GE(picture + 1, 50);
    }
    if (changes > 1) break;
  }
  EXPECT_EQ(changes, 1);

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(program);
  auto machine = player_harness::StartPlayer(run.dest(), settings);
  const SoundHeadAddresses labels = SoundHeadLabels(SoundInks::Blend);
  std::vector<PlayedFrame> played;
  std::vector<std::uint64_t> passStarts, pictureStarts, scenesAt[2];
  int palettes = 0;
  RecordPlayedFrames(*machine, labels.playFrame, labels.readIndex, labels.writeIndex, played);
  machine->SetBreakpoint(labels.soundPass, [&] {
    passStarts.push_back(machine->timeUs());
    return true;
  });
  // A palette waits for no slot: its wait (record to recordStart) is the call alone.
  std::uint64_t waitFrom = 0, longestPaletteWait = 0;
  machine->SetBreakpoint(PlayerLabel::record, [&] {
    waitFrom = machine->timeUs();
    return true;
  });
  machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
    const auto hl = static_cast<std::uint16_t>(machine->registerValue(CpcRegister::HL) + 1);
    const char kind = static_cast<char>(machine->ReadMemory(hl));
    if (kind == 'P') {
      scenesAt[palettes++ % 2].push_back(machine->timeUs());
      longestPaletteWait = std::max(longestPaletteWait, machine->timeUs() - waitFrom);
    }
    if (passStarts.size() == 1 && kind != 0 && kind != 'S' && kind != 'P')
      pictureStarts.push_back(machine->timeUs());
    return true;
  });
  // Right before each table is set: what the refresh behind it showed.
  std::string failure;
  int previousTable = -1, refreshes = 0;
  std::uint64_t lastSwap = 0;
  machine->SetBreakpoint(SoundBlendLabel::btTable, [&] {
    const std::uint64_t now = machine->timeUs();
    int shown = -1, table = -1;
    for (int s = 0; s < 2; ++s) {
      for (int t = 0; t < 2; ++t) {
        const std::uint8_t* inks = t == 0 ? scenePens[s].penInks : scenePens[s].penInksB;
        bool all = true;
        for (int pen = 0; pen <= PenCount; ++pen)
          all = all && machine->inkCode(pen) == HardwareInkCodes[inks[pen == PenCount ? 0 : pen]];
        if (all) shown = s, table = t;
      }
    }
    // The scene of the last 'P' before the swap that began this refresh.
    int due = -1;
    bool settled = true;
    std::uint64_t latest = 0;
    for (int s = 0; s < 2; ++s) {
      for (const std::uint64_t at : scenesAt[s]) {
        if (at + 3000 > lastSwap) {  // its tables are set within its unpacking
          if (at <= now) settled = false;
        } else if (at >= latest) {
          latest = at;
          due = s;
        }
      }
    }
    const std::string at = "refresh at " + std::to_string(now) + " us: ";
    if (lastSwap != 0 && failure.empty()) {
      if (shown < 0) failure = at + "no whole table";
      if (settled && due >= 0 && shown != due)
        failure = at + "scene " + std::to_string(shown + 1) + " shown";
      if (table == previousTable) failure = at + "the same table again";
      if (now - lastSwap > 20500) failure = at + "a refresh missed";
    }
    previousTable = table;
    lastSwap = now;
    ++refreshes;
    return true;
  });
  while (passStarts.size() < 2 || machine->timeUs() < passStarts[1] + 500000) {
    ASSERT_TRUE(machine->Run(100000)) << machine->error();
    ASSERT_LT(machine->timeUs(), 60'000'000u) << "no second pass";
  }
  EXPECT_EQ(failure, "");
  EXPECT_GT(refreshes, 200);
  EXPECT_GE(scenesAt[0].size(), 2u) << "each pass starts in the first scene's tables";

  std::size_t first = 0;
  int checked = 0;
  ASSERT_NO_FATAL_FAILURE(CheckFramesFromPass(played, passStarts[0], report.sound, first, checked));
  EXPECT_EQ(checked, 200);
  EXPECT_LT(longestPaletteWait, 100u);
  // Picture record k starts no earlier than k slots of 12 interrupts into the pass.
  ASSERT_EQ(pictureStarts.size(), 100u);
  for (std::size_t k = 0; k < pictureStarts.size(); ++k)
    EXPECT_GE(pictureStarts[k] + 1000, passStarts[0] + k * 12 * 3328) << k;
}

// Sound and blended inks: a pass's start copies the head's frames into the ring with
// interrupts off (up to 1 ms), which can hold the vsync's request until the vsync has
// ended. Each start moved across a whole refresh (the firmware's KL INIT BACK taking
// longer): the tables still change at every refresh, on the vsync's interrupt, also when
// it came late.
TEST(SoundPlayTest, WithBlendedInksAPassStartHoldingTheVsyncMissesNoRefresh) {
  TempFolder dir;
  const std::string clip = NoiseClipWithTone(dir);
  ASSERT_FALSE(clip.empty());
  testrun::TestRun run(dir, 0);
  run.SetSound(true);
  SceneStart scene;
  for (int p = 0; p < PenCount; ++p) {
    scene.penInks[p] = static_cast<std::uint8_t>((p * 7 + 3) % InkCount);
    scene.penInksB[p] = static_cast<std::uint8_t>((p * 5 + 1) % InkCount);
  }
  run.state().scenes.push_back(scene);
  ASSERT_EQ(run.Run(clip, 0).framesConverted, 100);
  const std::vector<std::uint8_t> program = run.File(".BIN");
  ASSERT_EQ(SoundPlayerInks(program.data() + 128 + 2048), SoundInks::Blend);
  const SoundHeadAddresses labels = SoundHeadLabels(SoundInks::Blend);

  int heldVsyncs = 0;
  for (std::uint32_t shift = 0; shift < 6 * 3328; shift += 208) {
    CpcMachineSettings settings;
    settings.memoryMap = MemoryMapForProgram(program);
    settings.firmwareTiming.klInitBackUs += shift;
    auto machine = player_harness::StartPlayer(run.dest(), settings);
    std::uint64_t passStart = 0, lastInterrupt = 0;
    int sinceSwap = -1;  // interrupts since the last change of table (-1: none yet)
    bool lateAfterPass = false, heldVsyncSwapped = false;
    std::string failure;
    machine->SetBreakpoint(labels.soundPass, [&] {
      if (passStart == 0) passStart = machine->timeUs();
      return true;
    });
    machine->SetBreakpoint(labels.soundInterrupt, [&] {
      const std::uint64_t now = machine->timeUs();
      // The first interrupt behind the pass's start, taken more than the vsync's 6 lines
      // (384 us) behind its request.
      lateAfterPass = passStart != 0 && lastInterrupt < passStart && now > passStart &&
                      now - lastInterrupt > 3328 + 400;
      lastInterrupt = now;
      if (sinceSwap >= 0) ++sinceSwap;
      return true;
    });
    machine->SetBreakpoint(SoundBlendLabel::btTable, [&] {
      // Every refresh changes the table, so from the first change on (the player's
      // handler runs from the take-over) every sixth interrupt does and no other.
      if (sinceSwap >= 0 && sinceSwap != 6 && failure.empty())
        failure = "a change of table at " + std::to_string(machine->timeUs()) + " us, " +
                  std::to_string(sinceSwap) + " interrupts after the last";
      heldVsyncSwapped = heldVsyncSwapped || lateAfterPass;
      sinceSwap = 0;
      return true;
    });
    while (passStart == 0 || machine->timeUs() < passStart + 100000) {
      ASSERT_TRUE(machine->Run(20000)) << machine->error();
      ASSERT_LT(machine->timeUs(), 30'000'000u) << "no pass";
    }
    EXPECT_EQ(failure, "") << "start moved by " << shift << " us";
    heldVsyncs += heldVsyncSwapped;
  }
  EXPECT_GE(heldVsyncs, 1) << "no start held the vsync's request";
}

}  // namespace
}  // namespace trameline
