// The player with sound on the CPC model: a run with --sound over a clip whose 'O'
// records take longer than their 40 ms and fill more than bank 0, played for a pass and
// the start of the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cpc/sound_block.h"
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

struct PlayedFrame {
  std::uint64_t timeUs;
  bool empty;                           // the ring held no frame
  std::array<std::uint8_t, 11> before;  // the chip's registers 0..10 before it
};

TEST(SoundPlayTest, FramesEvery20MsThroughLongRecordsBankChangesAndThePassRestart) {
  TempFolder dir;
  const std::string pictures =
      testclips::MakeRawClip(dir.path(), "pictures.avi", 320, 200, 100, NoiseEveryFourth());
  ASSERT_FALSE(pictures.empty());
  // A rising tone: a new period in nearly every frame.
  const std::string clip = dir.File("clip.avi");
  ASSERT_TRUE(RunFfmpeg("-i " + pictures +
                        " -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200*t+120*t*t)):s=22050:d=4\" "
                        "-c:v copy -c:a pcm_s16le -shortest " +
                        clip));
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
  machine->SetBreakpoint(SoundLabel::playFrame, [&] {
    PlayedFrame f{
        machine->timeUs(),
        machine->ReadMemory(SoundLabel::readIndex) == machine->ReadMemory(SoundLabel::writeIndex),
        {}};
    for (int r = 0; r < 11; ++r) f.before[r] = machine->psgRegister(r);
    played.push_back(f);
    return true;
  });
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
  while (played[first].timeUs < passStarts[0]) ++first;
  int checked = 0;
  for (std::size_t i = first; i + 1 < played.size(); ++i) {
    ASSERT_FALSE(played[i].empty) << "the ring ran dry at " << played[i].timeUs << " us";
    EXPECT_NEAR(static_cast<double>(played[i + 1].timeUs - played[i].timeUs), 6 * 3328.0, 400)
        << "frame " << i - first;
    // The chip's registers after frame k are the stream's frame k (over the first pass).
    const std::size_t k = i - first;
    if (k < report.sound.size()) {
      std::uint8_t expected[11];
      PsgFrameRegisters(report.sound[k], expected);
      for (int r = 0; r < 11; ++r)
        ASSERT_EQ(played[i + 1].before[r], expected[r]) << "frame " << k << ", register " << r;
      ++checked;
    }
  }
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
  const std::string pictures = testclips::MakeRawClip(dir.path(), "pictures.avi", 320, 200, 50,
                                                      testclips::BlockNoiseFill(3));
  ASSERT_FALSE(pictures.empty());
  const std::string clip = dir.File("clip.avi");
  ASSERT_TRUE(RunFfmpeg("-i " + pictures +
                        " -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200*t+120*t*t)):s=22050:d=2\" "
                        "-c:v copy -c:a pcm_s16le -shortest " +
                        clip));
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
  const std::string pictures =
      testclips::MakeRawClip(dir.path(), "pictures.avi", 320, 200, 40, NoiseEveryFourth());
  ASSERT_FALSE(pictures.empty());
  const std::string clip = dir.File("clip.avi");
  ASSERT_TRUE(RunFfmpeg("-i " + pictures +
                        " -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200*t+120*t*t)):s=22050:d=2\" "
                        "-c:v copy -c:a pcm_s16le -shortest " +
                        clip));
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

}  // namespace
}  // namespace trameline
