// Blended inks on the machine model: the program image's player patched for blending,
// bank 0 headed by the blend head, pictures behind it. The gate array shows table A and
// table B on alternate screen refreshes, set only while the vsync is on; the pictures
// keep their 40 ms, and the head takes none.
#include <gtest/gtest.h>

#include <string>

#include "coding/lz_unpacker.h"
#include "cpc/blend_head.h"
#include "cpc/blended_inks.h"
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
  while (!machine->takenOver() && machine->error().empty() && machine->timeUs() < 60'000'000)
    machine->Run(10'000);
  ASSERT_TRUE(machine->takenOver()) << machine->error();
  // Mid-refresh samples, well away from the vsync: A and B alternate.
  const std::uint64_t frameUs = FrameT / 4;
  machine->Run(frameUs - machine->timeUs() % frameUs + frameUs / 2);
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

TEST(BlendHead, UnpacksToBothTablesAndOnlyTheBlendPatchChangesThePlayer) {
  const Pens pens = BlendedPens();
  std::uint8_t head[BlendHeadLength];
  const int length = BuildBlendHead(pens, head);
  std::uint8_t record[RecordBufferSize];
  std::size_t written = 0;
  ASSERT_EQ(UnpackBounded(head, length, record, sizeof record, &written), length - 1);
  ASSERT_EQ(written, BlendRecordLength);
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
  PatchPlayerForBlend(block);
  EXPECT_TRUE(PlayerTakesBlend(block));
  int changed = 0;
  for (int k = 0; k < PlayerBlockSize; ++k) changed += block[k] != PlayerBlock[k];
  EXPECT_EQ(changed, 5);  // JP blendKind over recordOther, the handler's address
}

}  // namespace
}  // namespace trameline
