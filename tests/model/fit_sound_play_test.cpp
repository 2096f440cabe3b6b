// The whole clip planned with its sound (--fit --sound) on the CPC model: a clip whose
// pictures cost more than their period and whose records would fill the banks in a few
// seconds, played for a pass.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cpc/amsdos_header.h"
#include "cpc/bank_writer.h"
#include "cpc/sound_block.h"
#include "model/cpc_machine.h"
#include "model/cpc_memory_map.h"
#include "model/player_pass.h"
#include "run/replay.h"
#include "run/run_summary.h"
#include "support/player_harness.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "support/test_run.h"

namespace trameline {
namespace {

using testclips::RunFfmpeg;

TEST(FitSoundPlayTest, WholeRangeWithEveryFrameOnTimeAndPicturesOnTheSourcesClock) {
  TempFolder dir;
  // New noise at the scale of half-cells every picture: 5 s of it.
  const std::string pictures = testclips::MakeRawClip(dir.path(), "pictures.avi", 320, 200, 125,
                                                      testclips::BlockNoiseFill(5));
  ASSERT_FALSE(pictures.empty());
  // A rising tone: a new period in nearly every frame.
  const std::string clip = dir.File("clip.avi");
  ASSERT_TRUE(RunFfmpeg("-i " + pictures +
                        " -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(200*t+60*t*t)):s=22050:d=5\" "
                        "-c:v copy -c:a pcm_s16le -shortest " +
                        clip));
  testrun::TestRun run(dir, 0);
  // The window's two tick boxes, "Son" and "Tout le film dans le CPC".
  run.host().ticks[IdSoundCheck] = true;
  run.host().ticks[IdFitCheck] = true;
  const RunOutcome outcome = run.Run(clip, 0);
  ASSERT_FALSE(outcome.writeFailed);
  EXPECT_TRUE(outcome.fitWhole);
  const std::vector<testrun::LoggedRecord> logged = testrun::LoggedRecords(run.host());
  ASSERT_GT(logged.size(), 100u);
  // Every bank within its room.
  for (int n = 0; n <= 4; ++n) {
    const std::size_t size = run.File(".BK" + std::to_string(n)).size();
    EXPECT_LE(size, AmsdosHeaderSize + static_cast<std::size_t>(BankWriter::Limit(n)))
        << "bank " << n;
  }
  RunSummary summary;
  ASSERT_TRUE(ReadRunSummary(run.dest(), summary));
  ASSERT_GT(summary.firstPictureSeconds, 0.04);

  // The stream's frames as the replay reads them: the silence until the first picture,
  // then the whole range.
  auto state = std::make_unique<ConverterState>();
  testhost::RecordingHost host(*state);
  host.texts[IdDestEdit] = run.dest();
  ReplayReport report;
  ASSERT_EQ(ReplayBanks(*state, host, &report), static_cast<int>(logged.size()));
  const double frameUs = 6 * 3328.0;
  ASSERT_GE(static_cast<double>(report.sound.size()),
            (summary.firstPictureSeconds + 5.0) * 1e6 / frameUs);

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(run.File(".BIN"));
  auto machine = player_harness::StartPlayer(run.dest(), settings);
  struct Played {
    std::uint64_t timeUs;
    bool empty;                           // the ring held no frame
    std::array<std::uint8_t, 11> before;  // the chip's registers 0..10 before it
  };
  std::vector<Played> played;
  machine->SetBreakpoint(SoundLabel::playFrame, [&] {
    Played f{
        machine->timeUs(),
        machine->ReadMemory(SoundLabel::readIndex) == machine->ReadMemory(SoundLabel::writeIndex),
        {}};
    for (int r = 0; r < 11; ++r) f.before[r] = machine->psgRegister(r);
    played.push_back(f);
    return true;
  });
  std::vector<std::uint64_t> passStarts;
  machine->SetBreakpoint(SoundLabel::soundPass, [&] {
    passStarts.push_back(machine->timeUs());
    return true;
  });
  PlayerPass pass;
  std::string error;
  ASSERT_TRUE(TimePlayerPass(*machine, pass, error)) << error;

  // A frame every sixth interrupt through the pass, each the stream's next one, until
  // the next pass starts the sound again.
  ASSERT_EQ(passStarts.size(), 2u);
  std::size_t first = 0;
  while (first < played.size() && played[first].timeUs < passStarts[0]) ++first;
  const double passFrames = static_cast<double>(pass.endUs - pass.startUs) / frameUs;
  ASSERT_GT(static_cast<double>(played.size() - first), passFrames - 2);
  int checked = 0;
  for (std::size_t i = first; i + 1 < played.size() && played[i + 1].timeUs < passStarts[1]; ++i) {
    ASSERT_FALSE(played[i].empty) << "the ring ran dry at " << played[i].timeUs << " us";
    EXPECT_NEAR(static_cast<double>(played[i + 1].timeUs - played[i].timeUs), frameUs, 400)
        << "frame " << i - first;
    const std::size_t k = i - first;
    if (k >= report.sound.size()) continue;  // the replay counts two a record
    std::uint8_t expected[11];
    PsgFrameRegisters(report.sound[k], expected);
    for (int r = 0; r < 11; ++r)
      ASSERT_EQ(played[i + 1].before[r], expected[r]) << "frame " << k << ", register " << r;
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(report.sound.size()));

  // Each record's picture, whole once it is drawn, is the source's of that moment within
  // a period; the source starts at the summary's first picture from the pass's start
  // (the sound's clock). The last may be drawn after the source's end.
  std::size_t n = 0;
  const double originUs = static_cast<double>(pass.startUs) + summary.firstPictureSeconds * 1e6;
  int late = 0;
  for (const PlayerSlot& slot : pass.slots) {
    if (slot.kind == 0) continue;
    ASSERT_LT(n, logged.size());
    const double drawnUs = static_cast<double>(slot.startUs + slot.workUs) - originUs;
    const double sourceUs = logged[n].frame * 40000.0;
    if (n + 1 < logged.size()) {
      EXPECT_LT(drawnUs - sourceUs, 40000.0) << "record " << n;
      EXPECT_GT(drawnUs - sourceUs, -40000.0) << "record " << n;
    }
    late += slot.lengthUs > 40000;
    ++n;
  }
  EXPECT_EQ(n, logged.size());
  EXPECT_GT(late, 10);
  // The pass holds the whole range, to within a period and the restart.
  EXPECT_NEAR(static_cast<double>(pass.clipEndUs - pass.startUs) / 1e6,
              summary.firstPictureSeconds + 5.0, 0.1);
}

}  // namespace
}  // namespace trameline
