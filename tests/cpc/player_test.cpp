// The Z80 player, run instruction by instruction on the CPC machine model: every record
// of animations coded by the converter must leave the screen memory showing exactly its
// CellFrame through the glyph table, in every mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

std::string Hex(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

struct PlayResult {
  int records = 0;  // records whose screen was checked
  int passes = 0;   // pass starts seen (glyph 0 in every cell)
  std::string failure;
  std::string machineError;
};

// Plays `a` until `recordsToCheck` records have been played (counting on into the next
// passes), checking after each one the 16 KB of screen memory (the 48 bytes of each 2 KB
// that no cell covers show glyph 0: the player draws them from the 48 zero bytes behind
// the cells of its copy), the mode and the 17 inks; at every pass start, glyph 0 in every
// cell. `glyphs`: the table the image carries, when it is not the built-in one of the mode.
PlayResult PlayAndCheck(const Animation& a, int recordsToCheck, CpcMachineSettings settings = {},
                        const std::uint8_t* glyphs = nullptr) {
  auto machine = StartPlayer(a.destPath, settings);
  SelectGlyphTable(a.screenMode);
  if (glyphs == nullptr) glyphs = CurrentGlyphTable();
  std::vector<std::uint8_t> expected(0x4000);
  PlayResult r;

  auto fail = [&](const std::string& what) {
    if (r.failure.empty()) r.failure = what;
    return false;
  };
  auto check = [&](const std::uint8_t* cells, const std::string& when) {
    const CellFrame zero{};
    RenderCells(zero.data(), glyphs, expected.data(), CellFrameSize);
    RenderCells(cells, glyphs, expected.data());
    const std::uint8_t* screen = machine->screen();
    for (int o = 0; o < 0x4000; ++o) {
      if (screen[o] != expected[o])
        return fail(when + ": screen byte " + Hex(0xC000 + o) + " holds " + Hex(screen[o]) +
                    ", expected " + Hex(expected[o]) + " (cell " + std::to_string(o % 0x800) + ")");
    }
    const int mode = a.screenMode == 3 ? 2 : a.screenMode;
    if (machine->screenMode() != mode)
      return fail(when + ": mode " + std::to_string(machine->screenMode()));
    for (int pen = 0; pen <= PenCount; ++pen) {
      const std::uint8_t ink = HardwareInkCodes[a.pens.penInks[pen == PenCount ? 0 : pen]];
      if (machine->inkCode(pen) != ink)
        return fail(when + ": pen " + std::to_string(pen) + " ink " + Hex(machine->inkCode(pen)));
    }
    return true;
  };

  machine->SetBreakpoint(PlayerLabel::passReady, [&] {
    const CellFrame zero{};
    ++r.passes;
    return check(zero.data(), "pass " + std::to_string(r.passes));
  });
  machine->SetBreakpoint(PlayerLabel::recordDone, [&] {
    const int index = r.records % static_cast<int>(a.screens.size());
    const std::string when = "record " + std::to_string(r.records) + " ('" +
                             std::string(1, a.kinds[index]) + "', bank " +
                             std::to_string(a.banks[index]) + ")";
    if (!check(a.screens[index].data(), when)) return false;
    ++r.records;
    return r.records < recordsToCheck;
  });
  machine->Run(600'000'000);
  r.machineError = machine->error();
  return r;
}

// Cells changed from `f` so that DiffFrames gives a run list of `cells` cells.
CellFrame Changed(CellFrame f, int first, int count, int step, std::uint8_t x) {
  for (int k = 0; k < count; ++k) f[first + k * step] ^= x;
  return f;
}

class PlayerModes : public ::testing::TestWithParam<int> {};

TEST_P(PlayerModes, PlaysEveryKindOfRecordAcrossBanksAndLoopsBack) {
  const int mode = GetParam();
  TempFolder folder("player_mode" + std::to_string(mode));
  std::vector<CellFrame> frames;
  frames.push_back(StructuredFrame(100 + mode));                // 'O'
  frames.push_back(Changed(frames.back(), 10, 3, 700, 0x5A));   // 'D': three cells
  frames.push_back(frames.back());                              // 'I'
  frames.push_back(Changed(frames.back(), 1000, 1, 1, 0x05));   // 'N': one cell far in
  frames.push_back(Changed(frames.back(), 900, 201, 1, 0x11));  // 'N': a window
  frames.push_back(Changed(frames.back(), 0, 666, 3, 0xC3));    // 'D': 666 pairs
  frames.push_back(Changed(frames.back(), 1999, 1, 1, 0x80));   // 'D': the last cell
  for (int k = 0; k < 40; ++k) frames.push_back(StructuredFrame(1000 * mode + k));  // into bank 1
  frames.push_back(frames.back());
  Pens pens;
  for (int p = 0; p < PenCount; ++p) pens.SetPenInk(p, (p * 5 + mode) % InkCount);
  const Animation a = ConvertFrames(folder.path(), "clip", mode, frames, true, pens);

  for (char kind : {'O', 'D', 'I', 'N'})
    EXPECT_NE(std::string(a.kinds.begin(), a.kinds.end()).find(kind), std::string::npos) << kind;
  ASSERT_GE(a.banks.back(), 1) << "the records should fill bank 0 and go on in bank 1";

  const int records = static_cast<int>(a.screens.size());
  const PlayResult r = PlayAndCheck(a, records + 3);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.machineError, "");
  EXPECT_EQ(r.records, records + 3);
  EXPECT_EQ(r.passes, 2);
}

INSTANTIATE_TEST_SUITE_P(AllModes, PlayerModes, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

// The player draws through code it writes for the glyph table it is given: a scan line
// that equals the line drawn before it (order 0 1 3 2 6 7 5 4) in every glyph is not read
// again. Tables other than the built-in ones, with the image's table replaced.
TEST(Player, DrawsAnyGlyphTableWhateverScanLinesItsGlyphsShare) {
  struct TableCase {
    const char* name;
    std::uint8_t (*line)(int glyph, int line, std::uint32_t noise);
  };
  const TableCase cases[] = {
      {"all lines alike",
       [](int g, int, std::uint32_t) { return static_cast<std::uint8_t>(g * 7 + 1); }},
      {"pairs alike but in glyph 200",
       [](int g, int r, std::uint32_t n) {
         return static_cast<std::uint8_t>(g == 200 && r == 1 ? n : g * 3 + (r >> 1) * 50);
       }},
      {"lines 1 and 3, 6 and 7 alike",
       [](int g, int r, std::uint32_t n) {
         const int k = r == 3 ? 1 : r == 7 ? 6 : r;
         return static_cast<std::uint8_t>(k == 1 || k == 6 ? g * 5 + k : n);
       }},
      {"every line its own",
       [](int, int, std::uint32_t n) { return static_cast<std::uint8_t>(n); }},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    std::vector<std::uint8_t> table(GlyphTableSize);
    for (int g = 0; g < 256; ++g)
      for (int r = 0; r < 8; ++r) table[8 * g + r] = c.line(g, r, random());

    TempFolder folder("player_table");
    std::vector<CellFrame> frames;
    frames.push_back(StructuredFrame(7));                                                 // 'O'
    frames.push_back(Changed(Changed(frames.back(), 0, 40, 9, 0x3C), 1999, 1, 1, 0x3C));  // 'D'
    frames.push_back(Changed(frames.back(), 1500, 90, 1, 0x81));                          // 'N'
    frames.push_back(StructuredFrame(8));                                                 // 'O'
    const Animation a = ConvertFrames(folder.path(), "table", 0, frames, true);
    std::vector<std::uint8_t> image = ReadFileBytes(a.destPath + ".BIN");
    std::copy(table.begin(), table.end(), image.begin() + AmsdosHeaderSize);
    std::FILE* file = std::fopen((a.destPath + ".BIN").c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);

    const PlayResult r = PlayAndCheck(a, 6, {}, table.data());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.machineError, "");
    EXPECT_EQ(r.records, 6);
    EXPECT_EQ(std::string(a.kinds.begin(), a.kinds.end()), "ODNO");
  }
}

TEST(Player, FillsMainMemoryAndAllFourExtraBlocks) {
  TempFolder folder("player_full");
  std::vector<CellFrame> frames;
  for (int k = 0; k < 44; ++k) frames.push_back(RandomFrame(7000 + k));  // barely packable
  const Animation a = ConvertFrames(folder.path(), "full", 1, frames, false);
  ASSERT_EQ(a.banks.back(), 4);

  const int records = static_cast<int>(a.screens.size());
  const PlayResult r = PlayAndCheck(a, records + 2);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.machineError, "");
  EXPECT_EQ(r.records, records + 2);
}

// Bank 0 at the largest size the player takes (41,954 bytes with its end mark), built
// record by record; banks 1 to 4 hold only the end mark, so the pass ends after bank 0.
TEST(Player, PlaysABank0OfTheLargestSizeAndEndsThePassAtAnEmptyBank) {
  TempFolder folder("player_largest");
  Animation a;
  a.destPath = (folder.path() / "big").string();
  a.screenMode = 0;
  LogRecorder log;
  SelectGlyphTable(0);
  ASSERT_EQ(WriteProgramImageNow(a.destPath, log, 0, a.pens.penInks), ProgramBodySize);

  std::vector<std::uint8_t> bank;
  CellFrame cells{};
  std::uint8_t packed[4096];
  auto add = [&](const std::vector<std::uint8_t>& record) {
    const int n = Pack(record.data(), static_cast<int>(record.size()), packed);
    bank.insert(bank.end(), packed, packed + n);
    ApplyRecord(record.data(), record.size(), cells.data());
    a.screens.push_back(cells);
    a.kinds.push_back(static_cast<char>(record[0]));
    a.banks.push_back(0);
  };
  constexpr int Bank0Room = 41954 - 2;  // records, then the end mark
  for (int k = 0; bank.size() + 2400 < Bank0Room; ++k) {
    std::vector<std::uint8_t> o(1 + CellFrameSize, 0);
    o[0] = 'O';
    const CellFrame f = RandomFrame(500 + k);
    std::copy(f.begin(), f.begin() + CellCount, o.begin() + 1);
    add(o);
  }
  // 'D' records of one pair pack to 7 bytes, 'I' records to 3: together they reach any
  // remaining length from 12 up.
  while ((Bank0Room - bank.size()) % 3 != 0)
    add({'D', 2, 0, static_cast<std::uint8_t>(bank.size() % 200),
         static_cast<std::uint8_t>(bank.size())});
  while (bank.size() < Bank0Room) add({'I'});
  ASSERT_EQ(bank.size(), static_cast<std::size_t>(Bank0Room));
  WriteBankFile(a.destPath + ".BK0", bank);
  for (int b = 1; b < 5; ++b) WriteBankFile(a.destPath + ".BK" + std::to_string(b), {});

  const int records = static_cast<int>(a.screens.size());
  const PlayResult r = PlayAndCheck(a, records + 2);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.machineError, "");
  EXPECT_EQ(r.records, records + 2);
  EXPECT_EQ(r.passes, 2);
}

// A record whose unpacked kind byte is 0 ends its bank, whatever follows it.
TEST(Player, EndsABankAtARecordOfKindZero) {
  TempFolder folder("player_kind0");
  Animation a;
  a.destPath = (folder.path() / "zero").string();
  LogRecorder log;
  SelectGlyphTable(0);
  ASSERT_EQ(WriteProgramImageNow(a.destPath, log, 0, a.pens.penInks), ProgramBodySize);
  std::uint8_t packed[4096];
  auto pack = [&](const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& bank) {
    const int n = Pack(record.data(), static_cast<int>(record.size()), packed);
    bank.insert(bank.end(), packed, packed + n);
  };
  std::vector<std::uint8_t> o(1 + CellFrameSize, 0), bank0, bank1;
  o[0] = 'O';
  const CellFrame f = StructuredFrame(9);
  std::copy(f.begin(), f.begin() + CellCount, o.begin() + 1);
  pack(o, bank0);
  pack({0, 1, 2, 3}, bank0);          // kind 0
  pack({'D', 2, 0, 0, 0x77}, bank0);  // never played
  pack({'D', 2, 0, 5, 0x66}, bank1);
  WriteBankFile(a.destPath + ".BK0", bank0);
  WriteBankFile(a.destPath + ".BK1", bank1);
  for (int b = 2; b < 5; ++b) WriteBankFile(a.destPath + ".BK" + std::to_string(b), {});
  CellFrame cells{};
  ApplyRecord(o.data(), o.size(), cells.data());
  a.screens.push_back(cells);
  cells[5] = 0x66;
  a.screens.push_back(cells);
  a.kinds = {'O', 'D'};
  a.banks = {0, 1};

  const PlayResult r = PlayAndCheck(a, 4);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.machineError, "");
  EXPECT_EQ(r.records, 4);
}

// Played from drive B: the player keeps the drive the firmware ran it from.
TEST(Player, ReadsTheBanksFromTheDriveItWasRunFrom) {
  TempFolder folder("player_drive");
  const Animation a =
      ConvertFrames(folder.path(), "drive", 2, {StructuredFrame(1), StructuredFrame(2)}, false);
  CpcMachineSettings settings;
  settings.startDrive = 1;
  const PlayResult r = PlayAndCheck(a, 4, settings);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.machineError, "");
  EXPECT_EQ(r.records, 4);
}

TEST(Player, StopsBeforePlayingWhenABankFileIsMissing) {
  TempFolder folder("player_missing");
  const Animation a = ConvertFrames(folder.path(), "film", 0, {StructuredFrame(3)}, false);
  std::filesystem::remove(a.destPath + ".BK3");
  auto machine = StartPlayer(a.destPath);
  bool played = false;
  machine->SetBreakpoint(PlayerLabel::record, [&] {
    played = true;
    return false;
  });
  EXPECT_TRUE(machine->Run(60'000'000));
  EXPECT_EQ(machine->error(), "");
  EXPECT_TRUE(machine->halted());
  EXPECT_EQ(machine->pc(), PlayerLabel::missing);
  EXPECT_FALSE(played);
  EXPECT_FALSE(machine->takenOver());
  ASSERT_EQ(machine->messages().size(), 1u);
  EXPECT_EQ(machine->messages()[0], "FILM    .BK3 not found");
}

TEST(Player, LoadsNothingFromAHeaderlessBankFile) {
  TempFolder folder("player_headerless");
  const Animation a =
      ConvertFrames(folder.path(), "raw", 0, {StructuredFrame(4), StructuredFrame(5)}, false);
  // Bank 1 written raw: records and end mark, no AMSDOS header.
  std::vector<std::uint8_t> raw = a.packed[0];
  raw.push_back(0);
  raw.push_back(0);
  std::FILE* file = std::fopen((a.destPath + ".BK1").c_str(), "wb");
  std::fwrite(raw.data(), 1, raw.size(), file);
  std::fclose(file);

  auto machine = StartPlayer(a.destPath);
  const std::vector<std::uint8_t> before(machine->extraBlock(4), machine->extraBlock(4) + 0x4000);
  machine->SetBreakpoint(PlayerLabel::loaded, [] { return false; });
  EXPECT_TRUE(machine->Run(60'000'000));
  EXPECT_EQ(machine->error(), "");
  EXPECT_EQ(machine->pc(), PlayerLabel::loaded);
  const std::vector<std::uint8_t> after(machine->extraBlock(4), machine->extraBlock(4) + 0x4000);
  EXPECT_EQ(after, before);
  // Bank 0 did arrive, byte for byte.
  const std::vector<std::uint8_t> bank0 = ReadFileBytes(a.destPath + ".BK0");
  EXPECT_EQ(0, std::memcmp(machine->mainRam() + 0x0040, bank0.data() + AmsdosHeaderSize,
                           bank0.size() - AmsdosHeaderSize));
}

TEST(PlayerBlock, KeepsItsDataFieldsAtTheirOffsets) {
  EXPECT_EQ(PlayerBlockSize, 616);
  EXPECT_LE(PlayerCodeSize, 587);
  EXPECT_EQ(PlayerLabel::start, 0xA400);
  EXPECT_EQ(PlayerLabel::BankFileName, 0xA400 + 587);
  EXPECT_EQ(PlayerLabel::BankTable, 0xA400 + 599);
  EXPECT_EQ(PlayerLabel::ModeByte, 0xA400 + 615);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(PlayerBlock) + 587, 12), "XXXXXXXX.BK0");
  EXPECT_EQ(PlayerBlock[598], '0');
  const std::uint8_t table[16] = {0xC0, 0x40, 0x00, 0xC4, 0x00, 0x40, 0xC5, 0x00,
                                  0x40, 0xC6, 0x00, 0x40, 0xC7, 0x00, 0x40, 0x00};
  EXPECT_EQ(0, std::memcmp(PlayerBlock + 599, table, sizeof table));
  EXPECT_EQ(PlayerBlock[615], 0);
  // The loop that runs again once bank 0 lies at 0x0040..0xA421 starts above it.
  EXPECT_GE(PlayerLabel::load, 0xA422);
}

}  // namespace
}  // namespace trameline
