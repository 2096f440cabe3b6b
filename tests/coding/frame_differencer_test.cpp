/*
 * Checks how DiffFrames turns two frames into a run list of (skip, value) pairs and an XOR image
 * with an optional 'N' header. Each test starts from two equal frames, changes chosen cells, runs
 * the difference and reads the returned length and both buffers. The last tests cover the loss
 * filter, which writes old values back into the current frame. That filter depends on a counter
 * outside the fixture, so these tests read or adjust its parity before relying on it.
 */
#include "coding/frame_differencer.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/cell_frame.h"

namespace trameline {
namespace {

class FrameDifferencerTest : public ::testing::Test {
 protected:
  // Tests also call this midway to start over. It resets the two frames but leaves both output
  // buffers as the last call wrote them. The bytes behind the cells stay zero in both frames.
  void SetUp() override {
    for (int i = 0; i < CellCount; ++i) previous[i] = static_cast<std::uint8_t>(i * 7 + 1);
    current = previous;
  }

  std::uint16_t Diff(bool lossy = false, bool useN = false) {
    return DiffFrames(current.data(), previous.data(), runList, nRecordBuffer, lossy, useN);
  }
  // XOR with a nonzero value is sure to change the cell, and makes 0x5A the byte to expect in the
  // XOR image. A second call on the same cell would undo the first.
  void Change(int cell) { current[cell] = static_cast<std::uint8_t>(previous[cell] ^ 0x5A); }
  std::vector<std::uint8_t> Pairs(int bytes) const { return {runList, runList + bytes}; }
  int Le16(int offset) const { return nRecordBuffer[offset] | (nRecordBuffer[offset + 1] << 8); }

  // The loss filter works on the calls with lossy set that make the program-wide
  // counter odd; tests share the counter, so they look at its parity.
  static bool NextLossyCallFilters() { return (LossyCounter() + 1) % 2 == 1; }
  // Spends one lossy call on two equal frames of its own when the parity is wrong. The fixture's
  // frames stay as they are, but its output buffers are written.
  void MakeNextLossyCallFilter() {
    if (NextLossyCallFilters()) return;
    CellFrame a{}, b{};
    DiffFrames(a.data(), b.data(), runList, nRecordBuffer, 1, 0);
  }

  CellFrame current{};
  CellFrame previous{};
  std::uint8_t runList[RunListSize]{};
  std::uint8_t nRecordBuffer[NRecordBufferSize]{};
};

TEST_F(FrameDifferencerTest, EqualFramesGiveZeroAndSevenUncountedPairs) {
  EXPECT_EQ(Diff(), 0);
  std::vector<std::uint8_t> expected;
  // A pair with skip 255 passes 255 cells and writes the next, 256 in all. Seven reach cell 1791;
  // an eighth would land on 2047, beyond the 2000 cells. They are not counted because no change
  // follows them.
  for (int cell : {255, 511, 767, 1023, 1279, 1535, 1791}) {
    expected.push_back(255);
    expected.push_back(previous[cell]);
  }
  EXPECT_EQ(Pairs(14), expected);
}

TEST_F(FrameDifferencerTest, SingleChanges) {
  Change(0);
  EXPECT_EQ(Diff(), 2);
  EXPECT_EQ(Pairs(2), (std::vector<std::uint8_t>{0, current[0]}));

  SetUp();
  // Three pairs of skip 255 cover cells 0 to 767, which leaves a skip of 1000 - 768 = 232. Their
  // values are the unchanged ones, so writing them does no harm.
  Change(1000);
  EXPECT_EQ(Diff(), 8);
  EXPECT_EQ(Pairs(8), (std::vector<std::uint8_t>{255, previous[255], 255, previous[511], 255,
                                                 previous[767], 232, current[1000]}));

  SetUp();
  Change(1999);
  const int result = Diff();
  // Seven pairs of unchanged cells (255 .. 1791), then 207 skipped cells.
  EXPECT_EQ(result, 16);
  EXPECT_EQ(runList[14], 1999 - 1792);
  EXPECT_EQ(runList[15], current[1999]);
}

TEST_F(FrameDifferencerTest, EveryCellChangedFillsTheListAndTheXorImage) {
  for (int i = 0; i < CellCount; ++i) Change(i);
  EXPECT_EQ(Diff(false, true), 2000);
  // Changed cells side by side cost two bytes each, so the 2000 bytes of the list are used up
  // after half the screen.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(runList[2 * i], 0);
    ASSERT_EQ(runList[2 * i + 1], current[i]);
  }
  EXPECT_EQ(nRecordBuffer[0], 'N');
  EXPECT_EQ(Le16(1), 0);
  EXPECT_EQ(Le16(3), 2000);
  for (int i = 0; i < CellCount; ++i) ASSERT_EQ(nRecordBuffer[5 + i], 0x5A);
}

TEST_F(FrameDifferencerTest, ChangesBeyondAFullListAreNotCounted) {
  for (int i = 0; i < 1000; ++i) Change(i);
  Change(1999);
  EXPECT_EQ(Diff(), 2000);
  EXPECT_EQ(nRecordBuffer[5 + 1999], 0x5A);  // the XOR image still covers every cell
}

TEST_F(FrameDifferencerTest, NWindows) {
  const std::uint8_t header[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  std::copy(header, header + 5, nRecordBuffer);
  EXPECT_EQ(Diff(false, true), 0);  // no window: the header is left alone
  EXPECT_TRUE(std::equal(header, header + 5, nRecordBuffer));

  Change(10);
  Change(20);
  EXPECT_EQ(Diff(false, true), 4);  // pairs (10, v) and (9, v)
  EXPECT_EQ(nRecordBuffer[0], 'N');
  // The window runs from the first changed cell to the last, both included: 20 - 10 + 1 = 11
  // cells, with zeros for the unchanged ones between.
  EXPECT_EQ(Le16(1), 10);
  EXPECT_EQ(Le16(3), 11);
  const std::vector<std::uint8_t> window(nRecordBuffer + 5, nRecordBuffer + 16);
  std::vector<std::uint8_t> expected(11, 0);
  expected[0] = expected[10] = 0x5A;
  EXPECT_EQ(window, expected);

  SetUp();
  Change(1500);
  Diff(false, true);
  EXPECT_EQ(Le16(1), 1500);
  EXPECT_EQ(Le16(3), 1);
  EXPECT_EQ(nRecordBuffer[5], 0x5A);

  SetUp();
  Change(1500);
  std::fill(nRecordBuffer, nRecordBuffer + 5, 0xEE);
  Diff(false, false);  // without useN only the XOR image is written
  EXPECT_EQ(nRecordBuffer[0], 0xEE);
  EXPECT_EQ(nRecordBuffer[5 + 1500], 0x5A);
}

TEST_F(FrameDifferencerTest, LossFilterWorksOnEveryOtherLossyCall) {
  const int cell = 10 * 80 + 40;
  const std::uint32_t before = LossyCounter();
  Diff(false);
  EXPECT_EQ(LossyCounter(), before);  // calls without lossy do not count
  // Three calls in a row meet both parities, whatever the counter was at the start.
  for (int call = 0; call < 3; ++call) {
    SetUp();
    Change(cell);
    const bool filters = NextLossyCallFilters();
    const int result = Diff(true);
    EXPECT_EQ(LossyCounter(), before + call + 1);
    if (filters) {
      EXPECT_EQ(result, 0) << "call " << call;
      EXPECT_EQ(current[cell], previous[cell]);
    } else {
      EXPECT_EQ(result, 2 * 4) << "call " << call;  // 3 pairs of unchanged cells, then it
      EXPECT_NE(current[cell], previous[cell]);
    }
  }
}

// Neighbours are found by index alone (such as -1, +1, -81 and +81), with no regard for row ends,
// so cells on opposite sides of the screen can keep each other. Rows 0 and 24 are left out of the
// filter.
TEST_F(FrameDifferencerTest, LossFilterKeepsCellsWithAChangedNeighbour) {
  struct Case {
    const char* name;
    std::vector<int> changed;
    std::vector<int> survivors;
  };
  const Case cases[] = {
      {"side by side", {500, 501}, {500, 501}},
      {"row 0", {40}, {40}},
      {"row 24", {24 * 80 + 40}, {24 * 80 + 40}},
      {"cell 1919 (its +81 is a zero byte behind the cells)", {1919}, {}},
      // Column 0 of row 5: the last cell of row 4 is its left neighbour by index.
      {"column 0 and the end of the row above", {5 * 80, 5 * 80 - 1}, {5 * 80, 5 * 80 - 1}},
      // Column 79 of row 5: the first cell of row 6 is its right neighbour.
      {"column 79 and the start of the row below", {5 * 80 + 79, 6 * 80}, {5 * 80 + 79, 6 * 80}},
      // Column 0's -81 is the last cell two rows above.
      {"column 0 and column 79 two rows above", {7 * 80, 5 * 80 + 79}, {7 * 80, 5 * 80 + 79}},
      {"column 0 alone", {5 * 80}, {}},
      {"cell 80 alone (index -1 counts as unchanged)", {80}, {}},
      {"diagonal neighbours", {1000, 1081}, {1000, 1081}},
      {"two apart", {1000, 1002}, {}},
  };
  for (const auto& c : cases) {
    // A lossy call of the other parity would keep all the changes, and the cases that expect no
    // survivors would fail.
    MakeNextLossyCallFilter();
    SetUp();
    for (int cell : c.changed) Change(cell);
    Diff(true);
    for (int cell : c.changed) {
      const bool survives =
          std::find(c.survivors.begin(), c.survivors.end(), cell) != c.survivors.end();
      EXPECT_EQ(current[cell] != previous[cell], survives) << c.name << ", cell " << cell;
    }
  }
}

}  // namespace
}  // namespace trameline
