// The snapshot of a run, made on the machine model and read back from its file: it holds
// the player ready for its first pass, and the machine started from it plays what the
// machine started from the run's disc image plays, record after record.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cpc/cpc_snapshot.h"
#include "cpc/run_disc.h"
#include "model/cpc_machine.h"
#include "model/dsk_file_source.h"
#include "model/snapshot_source.h"
#include "support/formats_page.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

using Screens = std::vector<std::vector<std::uint8_t>>;

// The screen memory after each of the first `records` records.
Screens PlayRecords(CpcMachine& machine, int records) {
  Screens screens;
  machine.SetBreakpoint(PlayerLabel::recordDone, [&] {
    screens.emplace_back(machine.screen(), machine.screen() + 0x4000);
    return static_cast<int>(screens.size()) < records;
  });
  machine.Run(600'000'000);
  machine.ClearBreakpoint(PlayerLabel::recordDone);
  return screens;
}

std::unique_ptr<CpcMachine> StartFromDisc(const std::string& dest) {
  std::string error;
  auto files = MakeDskFileSource(dest + ".DSK", error);
  EXPECT_TRUE(files) << error;
  if (!files) return nullptr;
  char name[8];
  CpcBankName(dest, name);
  std::vector<std::uint8_t> program;
  EXPECT_TRUE(files->ReadFile(std::string(name, 8) + ".BIN", program));
  auto machine = std::make_unique<CpcMachine>(CpcMachineSettings{}, std::move(files));
  EXPECT_TRUE(machine->LoadProgram(program)) << machine->error();
  return machine;
}

// Made by the model, written to <dest>.SNA, read back from the file.
bool SnapshotThroughItsFile(const std::string& dest, CpcSnapshot& snapshot, std::string& error) {
  ModelSnapshotSource source;
  CpcSnapshot made;
  const OutputSet files(dest, false);
  if (!source.StateAtFirstPass(files, made, error)) return false;
  if (!WriteSnapshotFile(dest + ".SNA", made, error)) return false;
  const std::vector<std::uint8_t> file = ReadFileBytes(dest + ".SNA");
  return DecodeSnapshot(file.data(), file.size(), snapshot, error);
}

CellFrame Changed(CellFrame f, int first, int count, int step, std::uint8_t x) {
  for (int k = 0; k < count; ++k) f[first + k * step] ^= x;
  return f;
}

struct PlayCase {
  const char* name;
  int mode;
  bool useN;
  std::vector<CellFrame> (*frames)(int mode);
  int lastBank;  // the bank the last record lands in
};

void PrintTo(const PlayCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<CellFrame> EveryKind(int mode) {
  std::vector<CellFrame> f;
  f.push_back(StructuredFrame(200 + mode));          // 'O'
  f.push_back(Changed(f.back(), 10, 3, 700, 0x5A));  // 'D'
  f.push_back(f.back());                             // 'I'
  f.push_back(StructuredFrame(300 + mode));          // 'O'
  f.push_back(Changed(f.back(), 0, 500, 4, 0xC3));   // 'D'
  return f;
}

std::vector<CellFrame> XorWindows(int) {
  std::vector<CellFrame> f;
  f.push_back(StructuredFrame(41));
  for (int k = 0; k < 6; ++k) f.push_back(Changed(f.back(), 100 + 250 * k, 120 + 20 * k, 1, 0x11));
  return f;
}

std::vector<CellFrame> FiveFullBanks(int) {
  std::vector<CellFrame> f;
  for (int k = 0; k < 44; ++k) f.push_back(RandomFrame(9000 + k));  // barely packable
  return f;
}

class SnapshotPlay : public ::testing::TestWithParam<PlayCase> {};

TEST_P(SnapshotPlay, PlaysTheScreensTheDiscPlays) {
  const PlayCase& c = GetParam();
  TempFolder folder(std::string("snapshot_") + c.name);
  Pens pens;
  for (int p = 0; p < PenCount; ++p) pens.SetPenInk(p, (p * 7 + c.mode) % InkCount);
  const Animation a = ConvertFrames(folder.path(), "clip", c.mode, c.frames(c.mode), c.useN, pens);
  ASSERT_EQ(a.banks.back(), c.lastBank);
  if (c.useN) {
    ASSERT_NE(std::string(a.kinds.begin(), a.kinds.end()).find('N'), std::string::npos);
  }
  LogRecorder log;
  OutputSet discFile(a.destPath, false);
  ASSERT_TRUE(WriteRunDisc(discFile, log));
  std::string reason;
  ASSERT_TRUE(discFile.Commit(reason)) << reason;

  const int records = static_cast<int>(a.screens.size()) + 2;  // on into the second pass
  auto disc = StartFromDisc(a.destPath);
  ASSERT_TRUE(disc);
  const Screens fromDisc = PlayRecords(*disc, records);
  EXPECT_EQ(disc->error(), "");

  CpcSnapshot snapshot;
  std::string error;
  ASSERT_TRUE(SnapshotThroughItsFile(a.destPath, snapshot, error)) << error;
  CpcMachine machine(CpcMachineSettings{}, nullptr);
  ASSERT_TRUE(machine.LoadSnapshot(snapshot)) << machine.error();
  const Screens fromSnapshot = PlayRecords(machine, records);
  EXPECT_EQ(machine.error(), "");
  EXPECT_EQ(machine.screenMode(), c.mode == 3 ? 2 : c.mode);
  for (int pen = 0; pen < PenCount; ++pen)
    EXPECT_EQ(machine.inkCode(pen), HardwareInkCodes[pens.penInks[pen]]) << pen;
  EXPECT_EQ(machine.inkCode(16), HardwareInkCodes[pens.penInks[0]]);

  ASSERT_EQ(fromDisc.size(), static_cast<std::size_t>(records));
  ASSERT_EQ(fromSnapshot.size(), static_cast<std::size_t>(records));
  const std::uint8_t* glyphs = CurrentGlyphTable();
  for (int r = 0; r < records; ++r) {
    const int index = r % static_cast<int>(a.screens.size());
    std::vector<std::uint8_t> expected = fromSnapshot[r];
    RenderCells(a.screens[index].data(), glyphs, expected.data());
    ASSERT_EQ(fromSnapshot[r], expected) << "record " << r << " ('" << a.kinds[index] << "')";
    ASSERT_EQ(fromSnapshot[r], fromDisc[r]) << "record " << r << " ('" << a.kinds[index] << "')";
  }
  SelectGlyphTable(0);
}

INSTANTIATE_TEST_SUITE_P(Runs, SnapshotPlay,
                         ::testing::Values(PlayCase{"Mode0", 0, false, EveryKind, 0},
                                           PlayCase{"Mode1", 1, false, EveryKind, 0},
                                           PlayCase{"Mode2", 2, false, EveryKind, 0},
                                           PlayCase{"TextMode", 3, false, EveryKind, 0},
                                           PlayCase{"XorWindows", 1, true, XorWindows, 0},
                                           PlayCase{"FiveFullBanks", 1, false, FiveFullBanks, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Read back field by field: the player just past its set-up, at the first instruction of
// its first pass, with every bank where it loaded it.
TEST(Snapshot, HoldsThePlayerAtItsFirstPassWithItsBanksLoaded) {
  TempFolder folder("snapshot_fields");
  Pens pens;
  for (int p = 0; p < PenCount; ++p) pens.SetPenInk(p, (p * 3 + 1) % InkCount);
  std::vector<CellFrame> frames;
  for (int k = 0; k < 30; ++k) frames.push_back(StructuredFrame(600 + k));  // into bank 1
  const Animation a = ConvertFrames(folder.path(), "film", 2, frames, false, pens);
  ASSERT_GE(a.banks.back(), 1);
  CpcSnapshot s;
  std::string error;
  ASSERT_TRUE(SnapshotThroughItsFile(a.destPath, s, error)) << error;

  EXPECT_EQ(s.pc, PlayerLabel::pass);
  EXPECT_EQ(s.sp, 0xA688);  // the player's stack, 0xA679..0xA687
  EXPECT_EQ(s.iff1, 1);
  EXPECT_EQ(s.iff2, 1);
  EXPECT_EQ(s.interruptMode, 1);
  EXPECT_EQ(s.multiConfiguration, 0x8E);  // the ModeByte: mode 2, both ROMs off
  EXPECT_EQ(s.ramConfiguration, 0xC7);    // the last bank's, as the loader left it
  EXPECT_EQ(s.selectedPen, 0);            // the inks are set from the border down to pen 0
  for (int pen = 0; pen < PenCount; ++pen)
    EXPECT_EQ(s.inks[pen], HardwareInkCodes[pens.penInks[pen]] & 0x1F) << pen;
  EXPECT_EQ(s.inks[16], HardwareInkCodes[pens.penInks[0]] & 0x1F);
  EXPECT_LT(s.gaLineCounter, 52);
  EXPECT_LT(s.interruptNumber, 6);
  const CpcSnapshot firmware;  // the chips the player leaves as the firmware set them
  EXPECT_EQ(s.crtc, firmware.crtc);
  EXPECT_EQ(s.crtc[1], 40);     // 80 bytes a line
  EXPECT_EQ(s.crtc[6], 25);     // 25 character rows
  EXPECT_EQ(s.crtc[9], 7);      // of 8 scan lines
  EXPECT_EQ(s.crtc[12], 0x30);  // at 0xC000, offset 0
  EXPECT_EQ(s.crtc[13], 0);
  EXPECT_EQ(s.psg[7], 0x3F);  // tone and noise off on every channel
  for (int k = 8; k <= 10; ++k) EXPECT_EQ(s.psg[k], 0) << k;
  EXPECT_EQ(s.ppiControl, 0x82);
  EXPECT_EQ(s.cpcType, 2);

  // Memory: the interrupt jump to the player's handler, the player's fields (the bank
  // digit counted on to 5) and its inks, bank 0 at 0x0040 and banks 1 to 4 in blocks 4
  // to 7.
  const std::vector<std::uint8_t>& m = s.memory;
  EXPECT_EQ(m[0x38], 0xC3);
  EXPECT_EQ(m[0x39] | (m[0x3A] << 8), PlayerLabel::interrupt);
  std::vector<std::uint8_t> image = ReadFileBytes(a.destPath + ".BIN");
  image[AmsdosHeaderSize + 2048 + 598] = '5';
  const int fields = PlayerLabel::BankFileName - 0x9C00;
  EXPECT_TRUE(std::equal(image.begin() + AmsdosHeaderSize + fields, image.end(),
                         m.begin() + PlayerLabel::BankFileName));
  for (int bank = 0; bank < 5; ++bank) {
    const std::vector<std::uint8_t> file = ReadFileBytes(a.destPath + ".BK" + std::to_string(bank));
    const std::size_t at = bank == 0 ? 0x0040 : 0x10000 + 0x4000 * (bank - 1);
    EXPECT_TRUE(std::equal(file.begin() + AmsdosHeaderSize, file.end(), m.begin() + at)) << bank;
  }
}

// The formats page's worked header: a mode-1 run of 30 pictures with the default pens.
TEST(Snapshot, TheFormatsPageShowsTheHeaderOfARun) {
  TempFolder folder("snapshot_page");
  std::vector<CellFrame> frames;
  for (int k = 0; k < 30; ++k) frames.push_back(StructuredFrame(600 + k));
  const Animation a = ConvertFrames(folder.path(), "film", 1, frames, false);
  CpcSnapshot s;
  std::string error;
  ASSERT_TRUE(SnapshotThroughItsFile(a.destPath, s, error)) << error;
  const std::vector<std::uint8_t> file = EncodeSnapshot(s);
  const std::span<const std::uint8_t> header(file.data(), 0x100);
  for (std::size_t at = 0; at < 0x70; at += 16) {
    EXPECT_NE(FormatsPage().find(DumpLine(header, at) + "   "), std::string::npos)
        << DumpLine(header, at);
  }
  const std::string counters = "    B0: " + HexBytes(header.subspan(0xB0, 6)) + " ...";
  EXPECT_NE(FormatsPage().find(counters), std::string::npos) << counters;
  char pass[16];
  std::snprintf(pass, sizeof pass, "0x%04X", static_cast<unsigned>(PlayerLabel::pass));
  EXPECT_NE(FormatsPage().find(std::string("`pass` is at ") + pass), std::string::npos) << pass;
}

// A bank name the disc system refuses: the disc's player would stop at its first bank,
// the snapshot holds the banks already.
TEST(Snapshot, PlaysWhereTheDiscCouldNotFindTheBanks) {
  TempFolder folder("snapshot_name");
  std::vector<CellFrame> frames = EveryKind(0);
  const Animation a = ConvertFrames(folder.path(), "a?b", 0, frames, false);
  CpcSnapshot s;
  std::string error;
  ASSERT_TRUE(SnapshotThroughItsFile(a.destPath, s, error)) << error;
  CpcMachine machine(CpcMachineSettings{}, nullptr);
  ASSERT_TRUE(machine.LoadSnapshot(s)) << machine.error();
  const Screens screens = PlayRecords(machine, static_cast<int>(frames.size()));
  EXPECT_EQ(machine.error(), "");
  ASSERT_EQ(screens.size(), frames.size());
  std::vector<std::uint8_t> expected = screens.back();
  RenderCells(a.screens.back().data(), CurrentGlyphTable(), expected.data());
  EXPECT_EQ(screens.back(), expected);
}

// The model refuses a snapshot it cannot be, and a firmware call from a machine that was
// started from one.
TEST(Snapshot, TheModelRefusesWhatItHasNot) {
  CpcSnapshot s;
  s.pc = 0x4000;
  s.sp = 0xBFF0;
  const std::uint8_t program[] = {0xCD, 0x77, 0xBC};  // CALL CAS IN OPEN
  std::copy(std::begin(program), std::end(program), s.memory.begin() + 0x4000);
  struct Case {
    const char* why;
    void (*change)(CpcSnapshot&);
  };
  const Case refused[] = {
      {"RAM configuration", [](CpcSnapshot& c) { c.ramConfiguration = 0xC3; }},
      {"gate array byte", [](CpcSnapshot& c) { c.multiConfiguration = 0x0C; }},
      {"interrupt mode", [](CpcSnapshot& c) { c.interruptMode = 3; }},
  };
  for (const Case& c : refused) {
    CpcSnapshot bad = s;
    c.change(bad);
    CpcMachine machine(CpcMachineSettings{}, nullptr);
    EXPECT_FALSE(machine.LoadSnapshot(bad)) << c.why;
    EXPECT_NE(machine.error(), "") << c.why;
  }
  CpcMachineSettings settings;
  settings.memoryMap.push_back({0x4000, 0x4002, CpcRead | CpcExecute});
  CpcMachine machine(settings, nullptr);
  ASSERT_TRUE(machine.LoadSnapshot(s)) << machine.error();
  EXPECT_FALSE(machine.Run(1000));
  EXPECT_NE(machine.error().find("snapshot"), std::string::npos) << machine.error();
}

}  // namespace
}  // namespace trameline
