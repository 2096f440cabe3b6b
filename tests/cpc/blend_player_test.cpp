// Blended inks on the machine model: the program image's player patched for blending,
// bank 0 headed by the blend head, pictures behind it. The gate array shows table A and
// table B on alternate screen refreshes, set only while the vsync is on; the pictures
// keep their 40 ms, and the head takes none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/lz_unpacker.h"
#include "cpc/blend_head.h"
#include "cpc/blend_scenes_head.h"
#include "cpc/blended_inks.h"
#include "cpc/palette_record.h"
#include "model/cpc_memory_map.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

Pens BlendedPens() {
  Pens pens;
  for (int p = 0; p < PenCount; ++p)
    pens.SetPenInks(p, (p * 7 + 3) % InkCount, (p * 5 + 1) % InkCount);
  pens.SetPenInk(4, 13);  // one pen not blended
  return pens;
}

bool ShowsTable(const CpcMachine& m, const std::uint8_t table[PenCount]) {
  for (int pen = 0; pen <= PenCount; ++pen)
    if (m.inkCode(pen) != HardwareInkCodes[table[pen == PenCount ? 0 : pen]]) return false;
  return true;
}

// Runs the player until it takes the machine over (within 60 s), then to the middle of
// the next refresh (refreshes of `frameUs`).
void RunToMidRefresh(CpcMachine& m, std::uint64_t frameUs) {
  while (!m.takenOver() && m.error().empty() && m.timeUs() < 60'000'000) m.Run(10'000);
  ASSERT_TRUE(m.takenOver()) << m.error();
  m.Run(frameUs - m.timeUs() % frameUs + frameUs / 2);
}

TEST(BlendPlayer, ShowsTableAAndBOnAlternateRefreshesSetAtTheVsync) {
  TempFolder folder("blend_player");
  const std::string dest = (folder.path() / "blend").string();
  const int mode = 0;
  RecordBuilder build(dest);
  const Pens pens = BlendedPens();
  PlayerParts parts;
  parts.blend = true;
  ASSERT_EQ(build.WriteProgram(mode, pens.penInks, parts), ProgramBodySize);
  std::uint8_t head[BlendHeadLength];
  build.writer->AppendRecord(head, BuildBlendHead(pens, head), build.outputs, build.log);
  std::vector<char> kinds = {'B'};
  for (int k = 0; k < 12; ++k) kinds.push_back(build.AppendPicture(StructuredFrame(20 + k)));
  build.writer->FlushBank(build.outputs, build.log);
  std::string reason;
  ASSERT_TRUE(build.outputs.Commit(reason)) << reason;

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(ReadFileBytes(dest + ".BIN"));
  auto machine = StartPlayer(dest, settings);
  std::vector<std::pair<std::uint64_t, char>> starts;
  machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
    const auto hl = static_cast<std::uint16_t>(machine->registerValue(CpcRegister::HL) + 1);
    const char kind = static_cast<char>(machine->ReadMemory(hl));
    if (kind != 0) starts.emplace_back(machine->timeUs(), kind);
    return true;
  });
  // Every table is set inside the vsync: 2 lines before every sixth request, 8 lines.
  constexpr std::uint64_t FrameT = 6 * 3328 * 4;
  int tablesSet = 0;
  std::string failure;
  machine->SetBreakpoint(BlendHeadLabel::biTable, [&] {
    ++tablesSet;
    const std::uint64_t phase = (machine->tstates() + 2 * 256) % FrameT;
    if (phase >= 8 * 256 && failure.empty())
      failure = "a table set outside the vsync, " + std::to_string(phase) + " T-states in";
    return true;
  });
  // Mid-refresh samples, well away from the vsync: A and B alternate.
  const std::uint64_t frameUs = FrameT / 4;
  ASSERT_NO_FATAL_FAILURE(RunToMidRefresh(*machine, frameUs));
  int previousTable = -1;
  for (int frame = 0; frame < 40 && failure.empty(); ++frame) {
    const bool a = ShowsTable(*machine, pens.penInks), b = ShowsTable(*machine, pens.penInksB);
    if (a == b) failure = "frame " + std::to_string(frame) + ": neither table";
    const int table = a ? 0 : 1;
    if (table == previousTable) failure = "frame " + std::to_string(frame) + ": the same table";
    previousTable = table;
    ASSERT_TRUE(machine->Run(frameUs)) << machine->error();
  }
  EXPECT_EQ(failure, "");
  EXPECT_GE(tablesSet, 40);
  // IY still counts every interrupt: the head leaves at once, each picture keeps at
  // least its 40 ms (an 'O' takes longer to draw).
  while (starts.size() < kinds.size() && machine->error().empty() && machine->timeUs() < 60'000'000)
    machine->Run(20'000);
  ASSERT_GE(starts.size(), kinds.size()) << machine->error();
  for (std::size_t k = 0; k + 1 < kinds.size(); ++k) {
    EXPECT_EQ(starts[k].second, kinds[k]) << k;
    const std::uint64_t slot = starts[k + 1].first - starts[k].first;
    if (kinds[k] == 'B') {
      EXPECT_LT(slot, 3000u) << k;
    } else {
      EXPECT_GE(slot, 36000u) << k;
    }
  }
}

// Blended inks per scene: the head that takes 'P' records of both tables, the first
// scene's 'P' behind it, pictures, the second scene's 'P', pictures. Right after each 'P'
// the head holds both of its tables; from the next vsync on every refresh shows one whole
// table of that scene, A and B alternating through the change and into the next pass.
TEST(BlendPlayer, SceneRecordsSetBothTablesBetweenPicturesShownFromTheNextVsync) {
  TempFolder folder("blend_scenes_player");
  const std::string dest = (folder.path() / "scenes").string();
  RecordBuilder build(dest);
  Pens scenes[2] = {BlendedPens(), Pens()};
  for (int p = 0; p < PenCount; ++p) scenes[1].SetPenInks(p, (p * 3 + 11) % InkCount, (p + 2) % 27);
  PlayerParts parts;
  parts.blend = parts.palettes = true;
  ASSERT_EQ(build.WriteProgram(0, scenes[0].penInks, parts), ProgramBodySize);
  std::uint8_t head[BlendScenesHeadLength];
  build.writer->AppendRecord(head, BuildBlendHead(scenes[0], head, true), build.outputs, build.log);
  std::vector<char> kinds = {'B'};
  for (int s = 0; s < 2; ++s) {
    std::uint8_t record[PalettePairRecordLength];
    BuildPalettePairRecord(scenes[s], record);
    std::uint8_t packed[PackedBound(PalettePairRecordLength)];
    build.writer->AppendRecord(packed, Pack(record, PalettePairRecordLength, packed), build.outputs,
                               build.log);
    kinds.push_back('P');
    for (int k = 0; k < 6; ++k) kinds.push_back(build.AppendPicture(StructuredFrame(40 * s + k)));
  }
  build.writer->FlushBank(build.outputs, build.log);
  std::string reason;
  ASSERT_TRUE(build.outputs.Commit(reason)) << reason;

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(ReadFileBytes(dest + ".BIN"));
  auto machine = StartPlayer(dest, settings);
  // The head's tables as the interrupt reads them: 8 pens, a flag byte, 8, a flag, the border.
  const auto headHolds = [&](const Pens& pens) {
    const std::uint16_t at[2] = {BlendScenesHeadLabel::BlendTableA,
                                 BlendScenesHeadLabel::BlendTableB};
    const std::uint8_t* tables[2] = {pens.penInks, pens.penInksB};
    for (int t = 0; t < 2; ++t)
      for (int p = 0; p <= PenCount; ++p)
        if (machine->ReadMemory(static_cast<std::uint16_t>(at[t] + p + p / 8)) !=
            HardwareInkCodes[tables[t][p == PenCount ? 0 : p]])
          return false;
    return true;
  };
  struct Start {
    std::uint64_t us;
    char kind;
  };
  std::vector<Start> starts;
  std::vector<std::uint64_t> scenesAt[2];  // when each scene's 'P' starts
  std::string failure;
  machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
    const auto hl = static_cast<std::uint16_t>(machine->registerValue(CpcRegister::HL) + 1);
    const char kind = static_cast<char>(machine->ReadMemory(hl));
    if (kind == 0) return true;
    const int record = static_cast<int>(starts.size() % kinds.size());
    if (record > 0 && kinds[record - 1] == 'P' && failure.empty()) {
      const int scene = record == 2 ? 0 : 1;
      if (!headHolds(scenes[scene]))
        failure = "record " + std::to_string(starts.size()) + ": the tables are not scene " +
                  std::to_string(scene + 1) + "'s";
    }
    if (kind == 'P') scenesAt[record == 1 ? 0 : 1].push_back(machine->timeUs());
    starts.push_back({machine->timeUs(), kind});
    return true;
  });
  constexpr std::uint64_t FrameT = 6 * 3328 * 4;
  machine->SetBreakpoint(BlendScenesHeadLabel::biTable, [&] {
    const std::uint64_t phase = (machine->tstates() + 2 * 256) % FrameT;
    if (phase >= 8 * 256 && failure.empty()) failure = "a table set outside the vsync";
    return true;
  });
  const std::uint64_t frameUs = FrameT / 4;
  ASSERT_NO_FATAL_FAILURE(RunToMidRefresh(*machine, frameUs));
  // The scene a refresh must show: the last whose 'P' started a refresh and more before.
  const auto sceneDue = [&](std::uint64_t now, bool* settled) {
    std::uint64_t latest = 0;
    int scene = 0;
    *settled = true;
    for (int s = 0; s < 2; ++s) {
      for (const std::uint64_t at : scenesAt[s]) {
        if (at + frameUs + 1000 > now) {
          if (at <= now) *settled = false;
        } else if (at >= latest) {
          latest = at;
          scene = s;
        }
      }
    }
    return scene;
  };
  int previousTable = -1, shownSecond = 0;
  for (int frame = 0; frame < 400 && failure.empty() && starts.size() < kinds.size() + 3; ++frame) {
    bool settled = true;
    const int due = sceneDue(machine->timeUs(), &settled);
    int shown = -1, table = -1;
    for (int s = 0; s < 2; ++s) {
      if (ShowsTable(*machine, scenes[s].penInks)) shown = s, table = 0;
      if (ShowsTable(*machine, scenes[s].penInksB)) shown = s, table = 1;
    }
    const std::string at = "refresh " + std::to_string(frame) + ": ";
    if (shown < 0) failure = at + "no whole table";
    if (settled && shown != due) failure = at + "scene " + std::to_string(shown + 1) + " shown";
    if (table == previousTable) failure = at + "the same table again";
    shownSecond += shown == 1;
    previousTable = table;
    ASSERT_TRUE(machine->Run(frameUs)) << machine->error();
  }
  EXPECT_EQ(failure, "");
  EXPECT_GE(shownSecond, 8);
  // Into the second pass, whose head and first 'P' bring scene 1 back.
  ASSERT_GE(starts.size(), kinds.size() + 3) << machine->error();
  EXPECT_GE(scenesAt[0].size(), 2u);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    EXPECT_EQ(starts[k].kind, kinds[k % kinds.size()]) << k;
    const std::uint64_t slot = starts[k + 1].us - starts[k].us;
    if (starts[k].kind == 'B' || starts[k].kind == 'P') {
      EXPECT_LT(slot, 3000u) << k;
    } else if (k + 1 != kinds.size()) {  // the bank end lasts its 40 ms too
      EXPECT_GE(slot, 36000u) << k;
    }
  }
}

TEST(BlendHead, UnpacksToBothTablesAndOnlyTheBlendPatchChangesThePlayer) {
  const Pens pens = BlendedPens();
  for (const bool scenes : {false, true}) {
    SCOPED_TRACE(scenes ? "with inks per scene" : "one pair of tables");
    std::uint8_t head[BlendScenesHeadLength];
    const int length = BuildBlendHead(pens, head, scenes);
    EXPECT_EQ(length, scenes ? BlendScenesHeadLength : BlendHeadLength);
    // The same head up to the plain one's end token, the scene code behind.
    if (scenes) {
      std::uint8_t plain[BlendHeadLength];
      BuildBlendHead(pens, plain);
      EXPECT_EQ(std::memcmp(head, plain, BlendHeadLength - 2), 0);
    }
    std::uint8_t record[RecordBufferSize];
    std::size_t written = 0;
    ASSERT_EQ(UnpackBounded(head, length, record, sizeof record, &written), length - 1);
    ASSERT_EQ(written, scenes ? BlendScenesRecordLength : BlendRecordLength);
    EXPECT_EQ(record[0], 'B');
    EXPECT_EQ(RecordProblem(record, written), nullptr);
    EXPECT_NE(RecordProblem(record, written - 1), nullptr);
    Pens read;
    ReadBlendRecord(record, read);
    EXPECT_EQ(std::memcmp(read.penInks, pens.penInks, PenCount), 0);
    EXPECT_EQ(std::memcmp(read.penInksB, pens.penInksB, PenCount), 0);
    EXPECT_EQ(std::memcmp(read.penRgb, pens.penRgb, sizeof pens.penRgb), 0);
    record[BlendTableAt[1] + 3] = 0x20;
    EXPECT_NE(RecordProblem(record, written), nullptr);

    std::uint8_t block[PlayerBlockSize];
    std::memcpy(block, PlayerBlock, PlayerBlockSize);
    EXPECT_FALSE(PlayerTakesBlend(block));
    PatchPlayerForBlend(block, scenes);
    EXPECT_TRUE(PlayerTakesBlend(block));
    EXPECT_EQ(PlayerTakesBlendScenes(block), scenes);
    int changed = 0;
    for (int k = 0; k < PlayerBlockSize; ++k) changed += block[k] != PlayerBlock[k];
    EXPECT_EQ(changed, 5);  // JP blendKind (blendSceneKind) over recordOther, the handler
  }
}

}  // namespace
}  // namespace trameline
