// Inks per scene on the machine model: the program image's player patched for palette
// records, bank 0 headed by the palette head, 'P' records between pictures in banks 0
// and 1. After every record the screen shows its cells and the gate array holds the
// inks of its scene; a palette takes no 40 ms of its own.
#include <gtest/gtest.h>

#include <string>

#include "coding/lz_unpacker.h"
#include "cpc/palette_head.h"
#include "cpc/palette_record.h"
#include "model/cpc_memory_map.h"
#include "support/formats_page.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

Pens SomePens(int seed) {
  Pens pens;
  for (int p = 0; p < PenCount; ++p) pens.SetPenInk(p, (p * 7 + seed * 5) % InkCount);
  return pens;
}

struct Step {
  char kind;
  CellFrame screen;
  Pens pens;
};

TEST(PalettePlayer, SetsEachScenesInksBetweenPicturesAcrossBanksAndPasses) {
  TempFolder folder("palette_player");
  const std::string dest = (folder.path() / "scenes").string();
  const int mode = 1;
  RecordBuilder build(dest);
  const Pens first = SomePens(1);
  PlayerParts parts;
  parts.palettes = true;
  ASSERT_EQ(build.WriteProgram(mode, first.penInks, parts), ProgramBodySize);

  std::vector<Step> steps;
  Pens pens = first;
  std::uint8_t packed[PackedBound(PaletteRecordLength)];
  {
    std::uint8_t head[64];
    ASSERT_LE(PaletteHeadBytesSize(), 64);
    const int length = BuildPaletteHead(pens.penInks, head);
    build.writer->AppendRecord(head, length, build.outputs, build.log);
    steps.push_back({'P', build.previous, pens});
  }
  auto palette = [&](const Pens& next) {
    pens = next;
    std::uint8_t record[PaletteRecordLength];
    BuildPaletteRecord(pens.penInks, record);
    build.writer->AppendRecord(packed, Pack(record, PaletteRecordLength, packed), build.outputs,
                               build.log);
    steps.push_back({'P', build.previous, pens});
  };
  auto picture = [&](const CellFrame& frame) {
    const char kind = build.AppendPicture(frame);
    steps.push_back({kind, build.current, pens});
  };
  picture(StructuredFrame(1));
  picture(StructuredFrame(2));
  palette(SomePens(2));
  picture(StructuredFrame(3));
  CellFrame f = build.previous;
  f[5] ^= 0x33;
  picture(f);  // 'D' in the second scene
  for (int k = 0; k < 30; ++k) picture(StructuredFrame(10 + k));
  ASSERT_GE(build.writer->CurrentBankNumber(), 1);
  palette(SomePens(3));  // in bank 1
  picture(StructuredFrame(99));
  build.writer->FlushBank(build.outputs, build.log);
  std::string reason;
  ASSERT_TRUE(build.outputs.Commit(reason)) << reason;

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(ReadFileBytes(dest + ".BIN"));
  auto machine = StartPlayer(dest, settings);
  const std::uint8_t* glyphs = CurrentGlyphTable();
  std::vector<std::uint8_t> expected(0x4000);
  const int total = static_cast<int>(steps.size());
  int done = 0;
  std::string failure;
  std::vector<std::pair<std::uint64_t, char>> starts;  // of each record (not the bank ends)
  machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
    // HL: the packed record, whose first literal (behind the flag byte) is its kind.
    const auto hl = static_cast<std::uint16_t>(machine->registerValue(CpcRegister::HL) + 1);
    const char kind = static_cast<char>(machine->ReadMemory(hl));
    if (kind != 0) starts.emplace_back(machine->timeUs(), kind);
    return true;
  });
  machine->SetBreakpoint(PlayerLabel::recordDone, [&] {
    const Step& step = steps[done % total];
    const CellFrame zero{};
    RenderCells(zero.data(), glyphs, expected.data(), CellFrameSize);
    RenderCells(step.screen.data(), glyphs, expected.data());
    const std::string when = "record " + std::to_string(done) + " ('" + step.kind + "')";
    // Behind the pass start the cells are zero again: the head's screen is all glyph 0.
    if (std::memcmp(machine->screen(), expected.data(), 0x4000) != 0 && failure.empty())
      failure = when + ": screen";
    for (int pen = 0; pen <= PenCount && failure.empty(); ++pen) {
      const std::uint8_t ink = HardwareInkCodes[step.pens.penInks[pen == PenCount ? 0 : pen]];
      if (machine->inkCode(pen) != ink) failure = when + ": pen " + std::to_string(pen);
    }
    ++done;
    return failure.empty() && done < total + 3;
  });
  machine->Run(600'000'000);
  EXPECT_EQ(machine->error(), "");
  EXPECT_EQ(failure, "");
  EXPECT_EQ(done, total + 3);  // into the second pass, the head's inks set again
  // A palette leaves at once: the picture behind it starts within a few ms; a picture
  // keeps its 40 ms.
  ASSERT_GE(starts.size(), static_cast<std::size_t>(total));
  for (int k = 0; k + 1 < total; ++k) {
    EXPECT_EQ(starts[k].second, steps[k].kind) << "record " << k;
    const std::uint64_t slot = starts[k + 1].first - starts[k].first;
    if (steps[k].kind == 'P') {
      EXPECT_LT(slot, 3000u) << "record " << k;
    } else {
      EXPECT_GE(slot, 36000u) << "record " << k;  // 12 interrupts counted from any phase
    }
  }
}

TEST(PaletteRecord, HeadUnpacksToThePaletteAndTheDefaultImageIsUnpatched) {
  const Pens pens = SomePens(4);
  std::uint8_t head[64];
  const int length = BuildPaletteHead(pens.penInks, head);
  std::uint8_t record[RecordBufferSize];
  std::size_t written = 0;
  ASSERT_EQ(UnpackBounded(head, length, record, sizeof record, &written), length - 1);
  EXPECT_EQ(RecordProblem(record, written), nullptr);
  std::uint8_t plain[PaletteRecordLength];
  BuildPaletteRecord(pens.penInks, plain);
  EXPECT_EQ(std::memcmp(record, plain, PaletteRecordLength), 0);
  Pens read;
  ReadPaletteRecord(record, written, read);
  EXPECT_EQ(std::memcmp(read.penInks, pens.penInks, PenCount), 0);

  // The patch changes the three bytes at recordOther only.
  std::uint8_t block[PlayerBlockSize];
  std::memcpy(block, PlayerBlock, PlayerBlockSize);
  PatchPlayerForPalettes(block);
  int changed = 0;
  for (int k = 0; k < PlayerBlockSize; ++k) changed += block[k] != PlayerBlock[k];
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(block[PlayerLabel::recordOther - PlayerLabel::start], 0xC3);
}

TEST(PaletteRecord, ReaderTakesOnlyInkCodes) {
  std::uint8_t record[PaletteRecordLength];
  BuildPaletteRecord(Pens().penInks, record);
  EXPECT_EQ(RecordProblem(record, PaletteRecordLength), nullptr);
  EXPECT_NE(RecordProblem(record, PaletteRecordLength - 1), nullptr);
  record[9] = 0x20;
  EXPECT_NE(RecordProblem(record, PaletteRecordLength), nullptr);
  // The five codes that repeat a colour read as the ink of that colour.
  record[9] = 0x41;
  Pens read;
  ReadPaletteRecord(record, PaletteRecordLength, read);
  EXPECT_EQ(read.penInks[8], 13);
}

// The formats page's worked record of both tables: the default pens in table A, pens 0
// and 1 blended (0/1, 24/25) in table B.
TEST(PaletteRecord, PairRecordCarriesBothTablesAsThePageShows) {
  Pens pens;
  pens.SetPenInks(0, 0, 1);
  pens.SetPenInks(1, 24, 25);
  std::uint8_t record[PalettePairRecordLength];
  BuildPalettePairRecord(pens, record);
  const std::span<const std::uint8_t> bytes(record, PalettePairRecordLength);
  for (const std::size_t offset : {0, 16, 32})
    EXPECT_NE(FormatsPage().find(DumpLine(bytes, offset) + "\n"), std::string::npos)
        << DumpLine(bytes, offset);
  std::uint8_t packed[PackedBound(PalettePairRecordLength)];
  const int length = Pack(record, PalettePairRecordLength, packed);
  EXPECT_NE(FormatsPage().find("`" + HexBytes({packed, static_cast<std::size_t>(length)}) + "`"),
            std::string::npos)
      << HexBytes({packed, static_cast<std::size_t>(length)});

  EXPECT_EQ(RecordProblem(record, PalettePairRecordLength), nullptr);
  Pens read;
  ReadPaletteRecord(record, PalettePairRecordLength, read);
  EXPECT_EQ(std::memcmp(read.penInks, pens.penInks, PenCount), 0);
  EXPECT_EQ(std::memcmp(read.penInksB, pens.penInksB, PenCount), 0);
  // Read as a record of one table, table A in both.
  ReadPaletteRecord(record, PaletteRecordLength, read);
  EXPECT_EQ(std::memcmp(read.penInksB, pens.penInks, PenCount), 0);
  // Table B's codes are checked too, which a record of one table leaves alone.
  record[PaletteRecordLength + 2] = 0x20;
  EXPECT_NE(RecordProblem(record, PalettePairRecordLength), nullptr);
  EXPECT_EQ(RecordProblem(record, PaletteRecordLength), nullptr);
}

}  // namespace
}  // namespace trameline
