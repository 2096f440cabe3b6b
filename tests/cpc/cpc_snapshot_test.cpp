// The snapshot's bytes: where each field goes in the header, and what the reader refuses.
#include "cpc/cpc_snapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trameline {
namespace {

// Every field set to a value of its own, so that a field written at the wrong offset or
// in the wrong byte order shows.
CpcSnapshot DistinctFields() {
  CpcSnapshot s;
  s.af = 0x0102;
  s.bc = 0x0304;
  s.de = 0x0506;
  s.hl = 0x0708;
  s.af2 = 0x1112;
  s.bc2 = 0x1314;
  s.de2 = 0x1516;
  s.hl2 = 0x1718;
  s.ix = 0x2122;
  s.iy = 0x2324;
  s.sp = 0x2526;
  s.pc = 0x2728;
  s.r = 0x31;
  s.i = 0x32;
  s.iff1 = 1;
  s.iff2 = 0;
  s.interruptMode = 2;
  s.selectedPen = 16;
  for (int p = 0; p < 17; ++p) s.inks[p] = static_cast<std::uint8_t>(0x40 + p);  // ink codes
  s.multiConfiguration = 0x8E;
  s.ramConfiguration = 0xC5;
  s.crtcSelected = 12;
  for (int k = 0; k < 18; ++k) s.crtc[k] = static_cast<std::uint8_t>(0x50 + k);
  s.romSelection = 7;
  s.ppiA = 0x61;
  s.ppiB = 0x62;
  s.ppiC = 0x63;
  s.ppiControl = 0x64;
  s.psgSelected = 7;
  for (int k = 0; k < 16; ++k) s.psg[k] = static_cast<std::uint8_t>(0x70 + k);
  s.cpcType = 2;
  s.interruptNumber = 5;
  for (int k = 0; k < 6; ++k) s.multiMode[k] = static_cast<std::uint8_t>(0x80 + k);
  s.fddMotor = 1;
  for (int k = 0; k < 4; ++k) s.fddTrack[k] = static_cast<std::uint8_t>(0x90 + k);
  s.printerData = 0x99;
  s.crtcType = 1;
  s.crtcHorizontalCount = 0xA1;
  s.crtcCharacterLine = 0xA2;
  s.crtcRasterLine = 0xA3;
  s.crtcAdjustCount = 0xA4;
  s.crtcHsyncCount = 0xA5;
  s.crtcVsyncCount = 0xA6;
  s.crtcFlags = 0xB1B2;
  s.gaVsyncDelay = 0xB3;
  s.gaLineCounter = 51;
  s.interruptRequested = 1;
  for (std::size_t a = 0; a < s.memory.size(); ++a)
    s.memory[a] = static_cast<std::uint8_t>(a * 7 + (a >> 16));
  return s;
}

TEST(SnapshotFile, EveryFieldHasItsOffset) {
  const std::vector<std::uint8_t> file = EncodeSnapshot(DistinctFields());
  ASSERT_EQ(file.size(), SnapshotFileSize);
  std::vector<std::uint8_t> expected(SnapshotHeaderSize, 0);
  auto put = [&](std::size_t at, std::vector<int> bytes) {
    for (int b : bytes) expected[at++] = static_cast<std::uint8_t>(b);
  };
  put(0x00, {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'});
  put(0x10, {3});
  put(0x11, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07});  // F A C B E D L H
  put(0x19, {0x31, 0x32, 1, 0});                                // R I IFF1 IFF2
  put(0x1D, {0x22, 0x21, 0x24, 0x23, 0x26, 0x25, 0x28, 0x27});  // IX IY SP PC, low first
  put(0x25, {2});
  put(0x26, {0x12, 0x11, 0x14, 0x13, 0x16, 0x15, 0x18, 0x17});  // F' A' C' B' E' D' L' H'
  put(0x2E, {16});
  for (int p = 0; p < 17; ++p) expected[0x2F + p] = static_cast<std::uint8_t>(p);  // colour numbers
  put(0x40, {0x8E, 0xC5, 12});
  for (int k = 0; k < 18; ++k) expected[0x43 + k] = static_cast<std::uint8_t>(0x50 + k);
  put(0x55, {7, 0x61, 0x62, 0x63, 0x64, 7});
  for (int k = 0; k < 16; ++k) expected[0x5B + k] = static_cast<std::uint8_t>(0x70 + k);
  put(0x6B, {128, 0, 2, 5, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85});
  put(0x9C, {1, 0x90, 0x91, 0x92, 0x93, 0x99});
  put(0xA4, {1});
  put(0xA9, {0xA1, 0, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xB2, 0xB1, 0xB3, 51, 1});
  for (std::size_t at = 0; at < SnapshotHeaderSize; ++at)
    EXPECT_EQ(file[at], expected[at]) << "header byte 0x" << std::hex << at;
  const CpcSnapshot s = DistinctFields();
  EXPECT_TRUE(std::equal(s.memory.begin(), s.memory.end(), file.begin() + SnapshotHeaderSize));
}

TEST(SnapshotFile, ReadsBackWhatItWrote) {
  const std::vector<std::uint8_t> file = EncodeSnapshot(DistinctFields());
  CpcSnapshot read;
  std::string error;
  ASSERT_TRUE(DecodeSnapshot(file.data(), file.size(), read, error)) << error;
  EXPECT_EQ(EncodeSnapshot(read), file);
  EXPECT_EQ(read.inks[16], 16);  // the reader gives colour numbers
  EXPECT_EQ(read.pc, 0x2728);
  EXPECT_EQ(read.crtcFlags, 0xB1B2);
}

// Versions 1 and 2 for emulators that read no later one: the header stops where that
// version's table stops, the rest of its 256 bytes 0; read back, it gives the same bytes.
TEST(SnapshotFile, AnOlderVersionHoldsOnlyItsOwnFields) {
  const struct {
    int version;
    std::size_t end;  // first offset the version does not have
  } cases[] = {{1, 0x6D}, {2, 0x75}, {3, 0x100}};
  const std::vector<std::uint8_t> full = EncodeSnapshot(DistinctFields());
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> file = EncodeSnapshot(DistinctFields(), c.version);
    ASSERT_EQ(file.size(), SnapshotFileSize) << c.version;
    EXPECT_EQ(file[0x10], c.version);
    for (std::size_t at = 0; at < SnapshotHeaderSize; ++at) {
      if (at == 0x10) continue;
      EXPECT_EQ(file[at], at < c.end ? full[at] : 0)
          << "version " << c.version << ", header byte 0x" << std::hex << at;
    }
    EXPECT_TRUE(std::equal(full.begin() + SnapshotHeaderSize, full.end(),
                           file.begin() + SnapshotHeaderSize));
    CpcSnapshot read;
    std::string error;
    ASSERT_TRUE(DecodeSnapshot(file.data(), file.size(), read, error)) << error;
    EXPECT_EQ(EncodeSnapshot(read, c.version), file) << c.version;
  }
}

TEST(SnapshotFile, OlderVersionsAndA64KbDumpRead) {
  std::vector<std::uint8_t> file = EncodeSnapshot(DistinctFields());
  file[0x10] = 1;
  file[0x6B] = 64;
  file.resize(SnapshotHeaderSize + 64 * 1024);
  CpcSnapshot read;
  std::string error;
  ASSERT_TRUE(DecodeSnapshot(file.data(), file.size(), read, error)) << error;
  EXPECT_EQ(read.pc, 0x2728);
  EXPECT_EQ(read.psg[15], 0x7F);
  EXPECT_EQ(read.cpcType, 0);  // version 1 has no such field
  EXPECT_EQ(read.multiMode[0], 0);
  EXPECT_EQ(read.gaLineCounter, 0);  // nor the version 3 ones
  EXPECT_EQ(read.fddTrack[3], 0);
  EXPECT_EQ(read.memory[0xFFFF], file[SnapshotHeaderSize + 0xFFFF]);
  EXPECT_EQ(read.memory[0x10000], 0);  // no extra blocks
}

TEST(SnapshotFile, RefusesWhatIsNotAPlainSnapshot) {
  const std::vector<std::uint8_t> good = EncodeSnapshot(DistinctFields());
  struct Case {
    const char* why;
    std::size_t size;
    std::size_t at;
    int value;  // -1: no change
  };
  const Case cases[] = {
      {"empty", 0, 0, -1},
      {"header cut short", 255, 0, -1},
      {"signature", good.size(), 3, 'X'},
      {"version 0", good.size(), 0x10, 0},
      {"version 4", good.size(), 0x10, 4},
      {"memory in chunks only", good.size(), 0x6B, 0},
      {"256 KB", good.size(), 0x6C, 1},
      {"memory cut short", good.size() - 1, 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = good;
    if (c.value >= 0) file[c.at] = static_cast<std::uint8_t>(c.value);
    file.resize(c.size);
    CpcSnapshot read;
    std::string error;
    EXPECT_FALSE(DecodeSnapshot(file.data(), file.size(), read, error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
  }
}

}  // namespace
}  // namespace trameline
