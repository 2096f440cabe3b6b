// The timing of one pass of the player on the CPC model, as the report takes it from the
// player's record loop: against the animation's records and a pass timed by hand.
#include "model/player_pass.h"

#include <gtest/gtest.h>

#include "cpc/amsdos_header.h"
#include "cpc/program_image.h"
#include "support/file_bytes.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

constexpr std::uint64_t InterruptUs = 3328;

CellFrame Changed(CellFrame f, int first, int count) {
  for (int k = 0; k < count; ++k) f[first + 3 * k] ^= 0x5A;
  return f;
}

TEST(PlayerPass, GivesEachRecordAndBankEndInOrderWithItsTimes) {
  TempFolder folder("pass");
  // Scene cuts (barely packable 'O' records, over 40 ms each) fill bank 0 and spill into
  // bank 1; small changes and repeats between them.
  std::vector<CellFrame> frames;
  for (int n = 0; n < 24; ++n) {
    frames.push_back(RandomFrame(100 + n));
    frames.push_back(Changed(frames.back(), 7, 40));
    frames.push_back(frames.back());
  }
  const Animation a = ConvertFrames(folder.path(), "pass", 0, frames, false);
  ASSERT_GT(a.banks.back(), 0);

  // By hand: every start of the record loop after the first pass began.
  std::vector<std::uint64_t> starts;
  {
    auto machine = StartPlayer(a.destPath);
    bool playing = false;
    machine->SetBreakpoint(PlayerLabel::passReady, [&] {
      playing = true;
      return true;
    });
    machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
      if (playing) starts.push_back(machine->timeUs());
      return true;
    });
    machine->Run(60'000'000);
    ASSERT_TRUE(machine->error().empty()) << machine->error();
  }

  auto machine = StartPlayer(a.destPath);
  PlayerPass pass;
  std::string error;
  ASSERT_TRUE(TimePlayerPass(*machine, pass, error)) << error;
  EXPECT_EQ(pass.records(), static_cast<int>(frames.size()));
  EXPECT_EQ(pass.banks(), a.banks.back() + 1);

  // The kinds in play order, an end mark behind each bank that holds records, and one
  // more for the first empty bank, where the pass ends.
  std::vector<char> expected;
  for (std::size_t i = 0; i < a.kinds.size(); ++i) {
    if (i > 0 && a.banks[i] != a.banks[i - 1]) expected.push_back(0);
    expected.push_back(a.kinds[i]);
  }
  expected.push_back(0);
  std::vector<char> kinds;
  for (const PlayerSlot& s : pass.slots) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, expected);

  ASSERT_GE(starts.size(), pass.slots.size() + 1);
  EXPECT_EQ(pass.startUs, starts[0]);
  for (std::size_t i = 0; i < pass.slots.size(); ++i) {
    const PlayerSlot& s = pass.slots[i];
    EXPECT_EQ(s.startUs, starts[i]) << i;
    EXPECT_EQ(s.lengthUs, starts[i + 1] - starts[i]) << i;
    if (s.kind == 'O') {
      EXPECT_GT(s.workUs, 40000u) << i;  // drawn late: the next one starts at once
      EXPECT_LT(s.lengthUs - s.workUs, 100u) << i;
    }
    if (s.kind == 'I' && i > 0 && pass.slots[i - 1].kind == 'I') {
      EXPECT_LT(s.workUs, 1000u);  // waits for the twelfth interrupt
      EXPECT_NEAR(static_cast<double>(s.lengthUs), 12.0 * InterruptUs, 50.0) << i;
    }
  }
  EXPECT_EQ(pass.endUs, starts[pass.slots.size()]);
  EXPECT_EQ(pass.clipEndUs, pass.slots.back().startUs);
}

TEST(PlayerPass, BanksWithoutRecordsEndAtOnce) {
  TempFolder folder("pass_empty");
  const Animation a = ConvertFrames(folder.path(), "empty", 0, {}, false);
  for (int n = 0; n <= 4; ++n) WriteBankFile(a.destPath + ".BK" + std::to_string(n), {});
  auto machine = StartPlayer(a.destPath);
  PlayerPass pass;
  std::string error;
  ASSERT_TRUE(TimePlayerPass(*machine, pass, error)) << error;
  EXPECT_EQ(pass.records(), 0);
  EXPECT_TRUE(pass.slots.empty());
}

// A record the player never gets past (here its end made a loop, as damaged
// banks can make the player loop): the pass is ended after a few seconds of CPC time,
// not the two hours allowed for the longest pass.
TEST(PlayerPass, ARecordThatNeverEndsEndsThePassSoon) {
  TempFolder folder("pass_stall");
  const Animation a =
      ConvertFrames(folder.path(), "stall", 0, {RandomFrame(1), RandomFrame(2)}, false);
  std::vector<std::uint8_t> program = ReadFileBytes(a.destPath + ".BIN");
  const std::size_t at = AmsdosHeaderSize + (PlayerLabel::recordDone - ProgramLoadAddress);
  ASSERT_LT(at + 2, program.size());
  program[at] = 0x3D;  // DEC A, then JR back to it: a loop that is no halt
  program[at + 1] = 0x18;
  program[at + 2] = 0xFD;
  ASSERT_TRUE(WriteFileBytes(a.destPath + ".BIN", program));
  auto machine = StartPlayer(a.destPath);
  PlayerPass pass;
  std::string error;
  EXPECT_FALSE(TimePlayerPass(*machine, pass, error));
  EXPECT_EQ(error, "no record of the pass ended within 5 s of CPC time: the banks are damaged");
  EXPECT_LT(machine->timeUs(), 60'000'000u);  // loading takes about 10 s
}

}  // namespace
}  // namespace trameline
