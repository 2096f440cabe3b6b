// The whole clip planned for the CPC (--fit): the plan's idea of the screen against
// what its records draw, the banks it fills for clips of every length, its records on
// the CPC's clock against the source's on the machine model, and the same plan every
// time.
#include "run/fit_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coding/lz_unpacker.h"
#include "cpc/amsdos_header.h"
#include "cpc/bank_writer.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "model/cpc_memory_map.h"
#include "model/player_pass.h"
#include "run/replay.h"
#include "run/run_summary.h"
#include "run/scene_inks.h"
#include "support/player_harness.h"
#include "support/test_clips.h"
#include "support/test_run.h"

namespace trameline {
namespace {

using testrun::LoggedRecords;
using testrun::TestRun;

// Distances of mode 0's own cells in the default pens.
const CellDistances& Mode0Distances() {
  static const std::unique_ptr<CellDistances> distances = [] {
    auto d = std::make_unique<CellDistances>();
    auto scratch = std::make_unique<WorkImage>();
    SelectGlyphTable(Mode0);
    Pens pens;
    d->Build(Mode0, pens, CurrentGlyphTable(), false, *scratch);
    return d;
  }();
  return *distances;
}

// The same in pens 0 and 1 of near inks: most cells look alike.
const CellDistances& Mode0NearDistances() {
  static const std::unique_ptr<CellDistances> distances = [] {
    auto d = std::make_unique<CellDistances>();
    auto scratch = std::make_unique<WorkImage>();
    SelectGlyphTable(Mode0);
    Pens pens;
    for (int k = 0; k < PenCount; ++k) pens.SetPenInk(k, k % 2 == 0 ? 13 : 14);
    d->Build(Mode0, pens, CurrentGlyphTable(), false, *scratch);
    return d;
  }();
  return *distances;
}

FitSettings Mode0Settings() {
  FitSettings s;
  s.costRow = CostRowOfMode(CalibratedPlayerCost(), Mode0);
  return s;
}

// Samples of a pan `step` cells a sample over a field of cell bytes, each held for
// `hold` samples; with `changes` > 0 only that many cells change a sample instead.
std::vector<CellFrame> PanTargets(int count, int step, int hold, int changes = 0) {
  std::vector<CellFrame> targets(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    CellFrame& t = targets[static_cast<std::size_t>(k)];
    const int shift = (k / hold) * step;
    for (int c = 0; c < CellCount; ++c) {
      const int x = c % CellColumns + shift, y = c / CellColumns;
      t[c] = static_cast<std::uint8_t>(((x / 3) * 37 + (y / 2) * 11 + (x * y) % 7) & 0xFF);
    }
    if (changes > 0) {
      t = k == 0 ? CellFrame{} : targets[static_cast<std::size_t>(k - 1)];
      for (int i = 0; i < changes; ++i)
        t[(k * 131 + i * 977) % CellCount] = static_cast<std::uint8_t>(k * 7 + i);
    }
  }
  return targets;
}

// Bank after bank as the bank writer fills them: a record joins while the bank's
// length, its own and the end mark stay below the limit. The banks used.
int BanksFilled(const FitPlan& plan) {
  int bank = 0, length = 0;
  for (const FitRecord& r : plan.records) {
    if (length > 0 && length + r.length + 2 >= (bank == 0 ? 41955 : 16384)) {
      ++bank;
      length = 0;
    }
    length += r.length;
    EXPECT_EQ(r.bank, bank);
  }
  return plan.records.empty() ? 0 : bank + 1;
}

TEST(FitPlan, ItsScreenIsWhatItsRecordsDrawRecordByRecord) {
  // A fast pan held over pairs of samples: the banks cannot take every change, so
  // cells are left as the screen shows them and pictures are held.
  const std::vector<CellFrame> targets = PanTargets(500, 5, 2);
  FitSettings settings = Mode0Settings();
  settings.keepScreens = true;
  FitPlanner planner;
  const FitPlan plan = planner.Plan(targets, Mode0Distances(), settings);
  ASSERT_TRUE(plan.whole);
  ASSERT_EQ(plan.screens.size(), plan.records.size());
  CellFrame replayed{};
  std::vector<std::uint8_t> unpacked(RecordBufferSize);
  int behind = 0, held = 0;
  for (std::size_t n = 0; n < plan.records.size(); ++n) {
    const FitRecord& r = plan.records[n];
    std::size_t length = 0;
    ASSERT_GE(UnpackBounded(plan.packed.data() + r.offset, r.length, unpacked.data(),
                            unpacked.size(), &length),
              0);
    ASSERT_EQ(RecordProblem(unpacked.data(), length), nullptr) << "record " << n;
    EXPECT_EQ(unpacked[0], static_cast<std::uint8_t>(r.kind));
    ApplyRecord(unpacked.data(), length, replayed.data());
    for (int c = 0; c < CellCount; ++c)
      ASSERT_EQ(replayed[c], plan.screens[n][c]) << "record " << n << ", cell " << c;
    const CellFrame& target = targets[static_cast<std::size_t>(r.target)];
    for (int c = 0; c < CellCount; ++c) behind += replayed[c] != target[c];
    held += n > 0 && r.target == plan.records[n - 1].target;
  }
  EXPECT_GT(behind, 1000);
  EXPECT_GT(held, 0);
  EXPECT_GE(plan.totalPacked, 107476 * 97 / 100);
}

TEST(FitPlan, NeverOverflowsTheBanksFromOneSecondToTenMinutes) {
  const struct {
    const char* clip;
    int seconds;
    int step, changes;  // a pan of `step` cells a sample, or `changes` cells a sample
    int banks;
    bool whole;
  } cases[] = {
      {"1 s pan", 1, 3, 0, 5, true},
      {"10 s pan", 10, 3, 0, 5, true},
      {"60 s pan", 60, 2, 0, 5, true},
      {"10 min of scattered changes", 600, 0, 12, 5, true},
      // 15,000 records of at least 3 bytes are more than one bank holds.
      {"10 min into one bank", 600, 0, 12, 1, false},
  };
  for (const auto& c : cases) {
    const std::vector<CellFrame> targets = PanTargets(25 * c.seconds, c.step, 1, c.changes);
    FitSettings settings = Mode0Settings();
    settings.banks = c.banks;
    FitPlanner planner;
    const FitPlan plan = planner.Plan(targets, Mode0Distances(), settings);
    EXPECT_EQ(plan.whole, c.whole) << c.clip;
    EXPECT_LE(BanksFilled(plan), c.banks) << c.clip;
    if (!c.whole) continue;
    // Every sample shown, to the last.
    EXPECT_EQ(plan.records.back().target, 25 * c.seconds - 1) << c.clip;
    EXPECT_GE(plan.clipUs - plan.firstPictureUs, c.seconds * 1e6 - 40000) << c.clip;
    if (c.seconds >= 60) {
      EXPECT_GE(plan.totalPacked, 107476 * 97 / 100) << c.clip;
    }
  }
}

// With sound: a 60 s pan that fills the banks, with the sound head in bank 0 and an 'S'
// record before every fourth picture record. The banks, as the writer fills them with
// both, hold everything; each picture record keeps to its slot of the sound's clock.
TEST(FitPlan, WithSoundCountsItsRecordsInTheBanksAndKeepsEachRecordToItsSlot) {
  const int seconds = 60;
  const std::vector<CellFrame> targets = PanTargets(25 * seconds, 3, 1);
  FitSound sound;
  sound.headBytes = 400;
  sound.originUs = 6 * SoundFrameUs;
  const int slots = static_cast<int>((sound.originUs + seconds * 1e6) / SoundSlotUs) + 2;
  for (int k = 0; k < slots; ++k) {
    if (k % 4 == 0) {
      sound.lengths.push_back(static_cast<std::uint16_t>(30 + k % 50));
      sound.workUs.push_back(800);
    }
    sound.firstBefore.push_back(static_cast<int>(sound.lengths.size()));
  }
  FitSettings settings = Mode0Settings();
  settings.sound = &sound;
  FitPlanner planner;
  const FitPlan plan = planner.Plan(targets, Mode0Distances(), settings);
  ASSERT_TRUE(plan.whole);
  EXPECT_EQ(plan.records.back().target, 25 * seconds - 1);
  EXPECT_EQ(plan.firstPictureUs, sound.originUs);
  int bank = 0, length = sound.headBytes, soundBytes = sound.headBytes, total = 0;
  const auto join = [&](int bytes) {
    if (length > 0 && length + bytes + 2 >= (bank == 0 ? 41955 : 16384)) {
      ++bank;
      length = 0;
    }
    length += bytes;
    total += bytes;
  };
  for (std::size_t k = 0; k < plan.records.size(); ++k) {
    for (int i = sound.firstBefore[k]; i < sound.firstBefore[k + 1]; ++i) {
      join(sound.lengths[static_cast<std::size_t>(i)]);
      soundBytes += sound.lengths[static_cast<std::size_t>(i)];
    }
    const FitRecord& r = plan.records[k];
    join(r.length);
    ASSERT_EQ(r.bank, bank) << "record " << k;
    const double slotUs = static_cast<double>(k) * SoundSlotUs;
    EXPECT_GE(r.startUs, slotUs) << "record " << k;
    EXPECT_LE(r.startUs + r.workUs, slotUs + SoundSlotUs + 200000) << "record " << k;
  }
  EXPECT_LT(bank, 5);
  EXPECT_EQ(plan.soundBytes, soundBytes);
  EXPECT_GE(total + sound.headBytes, 107476 * 97 / 100);
  // One picture record a slot, to within the records that run late.
  EXPECT_NEAR(static_cast<double>(plan.records.size()),
              (sound.originUs + seconds * 1e6) / SoundSlotUs, 10);
}

// Inks per scene: three scenes of a long pan that fills the banks, the second seen in
// near inks. Each later scene's palette record goes just before the first record that
// shows one of its samples, the records after it show only that scene, the banks hold
// the palettes with the pictures and bank 0's head, and the plan is the same every time.
TEST(FitPlan, WithScenesAPaletteBeforeEachScenesFirstRecordAndTheBanksHoldThem) {
  const int samples = 25 * 60;
  const std::vector<CellFrame> targets = PanTargets(samples, 3, 1);
  FitScenes scenes;
  for (int t = 0; t < samples; ++t) scenes.sceneOf.push_back(t < 500 ? 0 : t < 1000 ? 1 : 2);
  scenes.distances = {&Mode0Distances(), &Mode0NearDistances(), &Mode0Distances()};
  scenes.paletteBytes = {0, 20, 21};
  scenes.paletteWorkUs = {0, 900, 900};
  FitSettings settings = Mode0Settings();
  settings.scenes = &scenes;
  settings.bank0Bytes = 56;
  settings.keepScreens = true;
  FitPlanner planner;
  const FitPlan plan = planner.Plan(targets, Mode0Distances(), settings);
  ASSERT_TRUE(plan.whole);
  EXPECT_EQ(plan.records.back().target, samples - 1);
  // The bank writer, after bank 0's head. (A record that did not fit a bank is coded
  // again for a later sample and may come out short enough for that bank: the writer
  // then puts it there, one bank behind the plan, never ahead.)
  int bank = 0, bankLength = settings.bank0Bytes;
  for (const FitRecord& r : plan.records) {
    if (bankLength + r.length + 2 >= (bank == 0 ? 41955 : 16384)) {
      ++bank;
      bankLength = 0;
    }
    bankLength += r.length;
    EXPECT_LE(bank, r.bank);
  }
  EXPECT_LT(bank, 5);
  EXPECT_EQ(plan.palettes, 2);
  EXPECT_EQ(plan.paletteBytes, 41);
  int scene = 0, pictures = 0, total = settings.bank0Bytes;
  std::size_t screen = 0;
  CellFrame replayed{};
  std::vector<std::uint8_t> unpacked(RecordBufferSize);
  for (std::size_t n = 0; n < plan.records.size(); ++n) {
    const FitRecord& r = plan.records[n];
    total += r.length;
    if (r.kind == 'P') {
      EXPECT_EQ(r.scene, scene + 1) << "record " << n;
      EXPECT_EQ(r.length, scenes.paletteBytes[static_cast<std::size_t>(r.scene)]);
      scene = r.scene;
      // The next record shows the scene's first sample due, no earlier one.
      ASSERT_LT(n + 1, plan.records.size());
      EXPECT_EQ(scenes.sceneOf[static_cast<std::size_t>(plan.records[n + 1].target)], scene);
      continue;
    }
    ++pictures;
    EXPECT_EQ(r.scene, scene) << "record " << n;
    EXPECT_EQ(scenes.sceneOf[static_cast<std::size_t>(r.target)], scene) << "record " << n;
    // The screen the plan believes is the one its records draw, across the palettes.
    std::size_t length = 0;
    ASSERT_GE(UnpackBounded(plan.packed.data() + r.offset, r.length, unpacked.data(),
                            unpacked.size(), &length),
              0);
    ApplyRecord(unpacked.data(), length, replayed.data());
    ASSERT_LT(screen, plan.screens.size());
    ASSERT_EQ(0, std::memcmp(replayed.data(), plan.screens[screen++].data(), CellCount))
        << "record " << n;
  }
  EXPECT_EQ(scene, 2);
  EXPECT_EQ(screen, plan.screens.size());
  EXPECT_GE(total, 107476 * 97 / 100);
  FitPlanner again;
  const FitPlan second = again.Plan(targets, Mode0Distances(), settings);
  EXPECT_EQ(second.packed, plan.packed);
  EXPECT_EQ(second.records.size(), plan.records.size());
}

TEST(FitPlan, TheSamePlanEveryTime) {
  const std::vector<CellFrame> targets = PanTargets(300, 4, 1);
  FitPlanner first, second;
  const FitPlan a = first.Plan(targets, Mode0Distances(), Mode0Settings());
  const FitPlan b = second.Plan(targets, Mode0Distances(), Mode0Settings());
  const FitPlan c = first.Plan(targets, Mode0Distances(), Mode0Settings());
  EXPECT_EQ(a.packed, b.packed);
  EXPECT_EQ(a.packed, c.packed);
  EXPECT_EQ(a.threshold, b.threshold);
}

// The packed records of banks 0 to 4 in play order.
int RecordsInBanks(const std::string& dest) {
  int records = 0;
  for (int n = 0; n <= 4; ++n) {
    const std::vector<std::uint8_t> file = ReadFileBytes(dest + ".BK" + std::to_string(n));
    std::size_t at = AmsdosHeaderSize;
    std::vector<std::uint8_t> out(4096);
    while (at + 1 < file.size() && !(file[at] == 0 && file[at + 1] == 0)) {
      at += static_cast<std::size_t>(Unpack(file.data() + at, out.data())) + 1;
      ++records;
    }
  }
  return records;
}

// Noise at the scale of half-cells: each picture costs the CPC more than its period
// and the banks could hold a few seconds of it, not the clip.
TEST(FitPlan, CpcKeepsTheSourcesClockOnTheModelWhenPicturesCostMoreThanTheirPeriod) {
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "noise.avi", 320, 200, 125, testclips::BlockNoiseFill(5));
  ASSERT_FALSE(clip.empty());
  std::vector<std::uint8_t> banks[2];
  for (int pass = 0; pass < 2; ++pass) {
    TestRun run(dir, 0);
    run.host().ticks[IdFitCheck] = true;
    const RunOutcome outcome = run.Run(clip, 0);
    ASSERT_FALSE(outcome.writeFailed);
    EXPECT_TRUE(outcome.fitWhole);
    EXPECT_FALSE(outcome.autoStopped);
    const std::vector<testrun::LoggedRecord> logged = LoggedRecords(run.host());
    ASSERT_EQ(static_cast<int>(logged.size()), RecordsInBanks(run.dest()));
    for (int n = 0; n <= 4; ++n) {
      const std::vector<std::uint8_t> bank = run.File(".BK" + std::to_string(n));
      banks[pass].insert(banks[pass].end(), bank.begin(), bank.end());
    }
    if (pass == 1) break;

    RunSummary summary;
    ASSERT_TRUE(ReadRunSummary(run.dest(), summary));
    EXPECT_TRUE(summary.keepTime);
    EXPECT_NEAR(summary.sourceSeconds, 5.0, 1e-3);
    ASSERT_GT(summary.firstPictureSeconds, 0.04);
    auto machine = player_harness::StartPlayer(run.dest());
    PlayerPass pass;
    std::string error;
    ASSERT_TRUE(TimePlayerPass(*machine, pass, error)) << error;
    // Each record's picture, whole once it is drawn, is the source's of that moment
    // within a period; the source's clock starts when the first picture is drawn. The
    // last picture may be drawn after the source's end.
    std::size_t n = 0;
    const double origin =
        static_cast<double>(pass.slots.front().startUs + pass.slots.front().workUs);
    int late = 0;
    double lastRecordUs = 0;
    for (const PlayerSlot& slot : pass.slots) {
      if (slot.kind == 0) continue;
      ASSERT_LT(n, logged.size());
      const double drawnUs = static_cast<double>(slot.startUs + slot.workUs) - origin;
      const double sourceUs = logged[n].frame * 40000.0;
      if (n > 0 && n + 1 < logged.size()) {
        EXPECT_LT(drawnUs - sourceUs, 40000.0) << "record " << n;
        EXPECT_GT(drawnUs - sourceUs, -40000.0) << "record " << n;
      }
      late += slot.lengthUs > 40000;
      lastRecordUs = static_cast<double>(slot.lengthUs);
      ++n;
    }
    EXPECT_GT(late, 10);
    // The whole source on the CPC, to within a period and the last picture's drawing.
    const double clip = static_cast<double>(pass.clipEndUs - pass.startUs) / 1e6;
    EXPECT_NEAR(clip - summary.firstPictureSeconds, 5.0, 0.04 + lastRecordUs / 1e6);
  }
  EXPECT_EQ(banks[0], banks[1]);
}

// Two scenes of four stripes, each in four inks of its own, with a bar that moves down a
// row every frame so that the plan has changes to send; 10 frames a second.
testclips::FrameFill TwoScenes(int cut) {
  return [cut](int frame, std::uint8_t* bgr, int width, int height) {
    static const int inks[2][4] = {{3, 13, 17, 22}, {0, 9, 20, 26}};
    const int* scene = inks[frame < cut ? 0 : 1];
    for (int y = 0; y < height; ++y) {
      const bool bar = y / 8 == frame % (height / 8);
      const std::uint32_t rgb = InkRgb[scene[bar ? 3 - y * 4 / height : y * 4 / height]];
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (y * width + x);
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
      }
    }
  };
}

std::set<int> UsedInks(const std::uint8_t* penInks) {
  return std::set<int>(penInks, penInks + 4);
}

// --fit with inks per scene, mode 1: the pictures the CPC model draws after the cut are
// in the second scene's inks, every one equal to the replay's (screen and inks), and
// two runs write the same banks.
TEST(FitPlan, WithScenesThePicturesAfterTheCutShowInTheirSceneInksOnTheModel) {
  TempFolder dir;
  const int cut = 25;
  const std::string clip =
      testclips::MakeClipAtRate(dir.path().string(), "scenes.avi", 320, 200, 50, TwoScenes(cut),
                                "10", "-c:v rawvideo -pix_fmt bgr24");
  ASSERT_FALSE(clip.empty());
  const std::set<int> sceneInks[2] = {{3, 13, 17, 22}, {0, 9, 20, 26}};
  std::vector<std::uint8_t> banks[2];
  for (int pass = 0; pass < 2; ++pass) {
    TestRun run(dir, 1);
    ClipInksRequest request;
    request.sourcePath = clip;
    request.settings = run.state().settings;
    const SceneInks inks = ChooseSceneInks(run.video(), request);
    ASSERT_EQ(inks.scenes.size(), 2u);
    run.state().scenes = inks.scenes;
    run.host().ticks[IdFitCheck] = true;
    const RunOutcome outcome = run.Run(clip, 0);
    ASSERT_FALSE(outcome.writeFailed);
    EXPECT_TRUE(outcome.fitWhole);
    for (int n = 0; n <= 4; ++n) {
      const std::vector<std::uint8_t> bank = run.File(".BK" + std::to_string(n));
      banks[pass].insert(banks[pass].end(), bank.begin(), bank.end());
    }
    if (pass == 1) break;
    const std::vector<testrun::LoggedRecord> logged = LoggedRecords(run.host());
    EXPECT_EQ(run.host().LinesStartingWith("Encres de la sc\u00e8ne").size(), 2u);

    // The replay: every record's screen and the pens it is shown in.
    run.host().keepShownFrames = true;
    run.host().ticks[IdShowImagesCheck] = true;
    ASSERT_EQ(ReplayBanks(run.state(), run.host()), static_cast<int>(logged.size()));
    const std::vector<CellFrame>& screens = run.host().shownFrames;
    const std::vector<Pens>& pens = run.host().shownPens;
    ASSERT_EQ(screens.size(), logged.size());
    int after = 0;
    for (std::size_t n = 0; n < logged.size(); ++n) {
      const int scene = logged[n].frame < cut ? 0 : 1;
      after += scene;
      EXPECT_EQ(UsedInks(pens[n].penInks), sceneInks[scene]) << "record " << n;
    }
    EXPECT_GT(after, 20);
    // The last picture, converted in the second scene's inks, shows its stripes.
    auto drawn = std::make_unique<WorkImage>();
    DrawCells(drawn->bits, screens.back().data(), 1, pens.back(), CurrentGlyphTable());
    const int secondStripes[4] = {0, 9, 20, 26};
    for (int stripe = 0; stripe < 4; ++stripe) {
      const std::uint8_t* p = drawn->bits + PixelOffset(320, 25 + 50 * stripe);
      EXPECT_EQ(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16),
                InkRgb[secondStripes[stripe]])
          << "stripe " << stripe;
    }

    // The player on the model, picture record after picture record.
    CpcMachineSettings settings;
    settings.memoryMap = MemoryMapForProgram(run.File(".BIN"));
    auto machine = player_harness::StartPlayer(run.dest(), settings);
    std::vector<std::uint8_t> expected(0x4000);
    char kind = 0;
    std::size_t done = 0;
    std::string failure;
    machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
      const auto hl = static_cast<std::uint16_t>(machine->registerValue(CpcRegister::HL) + 1);
      kind = static_cast<char>(machine->ReadMemory(hl));
      return true;
    });
    machine->SetBreakpoint(PlayerLabel::recordDone, [&] {
      if (kind == 'P') return true;
      const std::string when = "record " + std::to_string(done);
      const CellFrame zero{};
      player_harness::RenderCells(zero.data(), CurrentGlyphTable(), expected.data(), CellFrameSize);
      player_harness::RenderCells(screens[done].data(), CurrentGlyphTable(), expected.data());
      if (std::memcmp(machine->screen(), expected.data(), expected.size()) != 0)
        failure = when + ": screen";
      for (int pen = 0; pen < 4 && failure.empty(); ++pen)
        if (machine->inkCode(pen) != HardwareInkCodes[pens[done].penInks[pen]])
          failure = when + ": pen " + std::to_string(pen);
      ++done;
      return failure.empty() && done < logged.size();
    });
    machine->Run(400'000'000);
    EXPECT_EQ(machine->error(), "");
    EXPECT_EQ(failure, "");
    EXPECT_EQ(done, logged.size());
  }
  EXPECT_EQ(banks[0], banks[1]);
}

}  // namespace
}  // namespace trameline
