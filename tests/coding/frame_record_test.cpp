/*
 * Checks the way a screen change travels from two frames to a packed record and back. The fixture
 * lets DiffFrames fill a run list and an 'N' buffer, hands both to ChooseRecord, then unpacks the
 * result to look at its bytes. The ApplyRecord and RecordProblem tests work without the fixture,
 * on unpacked records written by hand. Two-byte numbers in a record's header are stored low byte
 * first.
 */
#include "coding/frame_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/lz_packer.h"
#include "coding/lz_unpacker.h"
#include "common/cell_frame.h"
#include "support/formats_page.h"

namespace trameline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// GoogleTest builds a new fixture for each TEST_F, so every test starts from two zeroed frames.
// Tests change only currentFrame, so a cell's new value is also its XOR against previousFrame.
class RecordChooserTest : public ::testing::Test {
 protected:
  // Codes currentFrame against previousFrame as the driver does.
  RecordChoice Code(bool useN) {
    // The order matters: DiffFrames writes runList and nRecordBuffer, which ChooseRecord then
    // reads. Both calls must get the same useN.
    const std::uint16_t runLength =
        DiffFrames(currentFrame.data(), previousFrame.data(), runList, nRecordBuffer, false, useN);
    return chooser->ChooseRecord(runLength, useN, currentFrame.data(), runList, nRecordBuffer);
  }
  // Returns the plain bytes of a choice. packedRecord() takes no argument, so pass the choice made
  // last. The unpacker returns the offset of the end token, hence length - 1: the end token must
  // be the last byte of the packed record.
  Bytes Unpacked(const RecordChoice& choice) {
    Bytes out(LargestRecord);
    std::size_t written = 0;
    EXPECT_EQ(
        UnpackBounded(chooser->packedRecord(), choice.length, out.data(), out.size(), &written),
        choice.length - 1);
    out.resize(written);
    return out;
  }

  std::unique_ptr<RecordChooser> chooser = std::make_unique<RecordChooser>();
  CellFrame currentFrame{};
  CellFrame previousFrame{};
  std::uint8_t runList[RunListSize]{};
  std::uint8_t nRecordBuffer[NRecordBufferSize]{};
};

// The packed bytes are a flag byte 0x02 (bit 0 clear: a literal, bit 1 set: a match token), the
// literal 'I' and the end token 0x00.
TEST_F(RecordChooserTest, NoChangeGivesAnIRecordWhateverTheNOption) {
  for (bool useN : {false, true}) {
    const RecordChoice choice = Code(useN);
    EXPECT_EQ(choice.kind, 'I');
    EXPECT_EQ(Bytes(chooser->packedRecord(), chooser->packedRecord() + choice.length),
              (Bytes{0x02, 0x49, 0x00}));
  }
}

// A run list is made of two-byte pairs, so 1706 and 1708 are neighbouring lengths: the first is
// still sent as 'D', the second as a full screen. DiffFrames is bypassed here so that the length
// can be set exactly.
TEST_F(RecordChooserTest, RunLengthsAroundTheFullScreenBound) {
  for (int i = 0; i < RunListSize; ++i) runList[i] = static_cast<std::uint8_t>(i % 2 ? i : 0);
  for (int i = 0; i < CellCount; ++i) currentFrame[i] = static_cast<std::uint8_t>(i * 13);

  const RecordChoice d =
      chooser->ChooseRecord(1706, 0, currentFrame.data(), runList, nRecordBuffer);
  EXPECT_EQ(d.kind, 'D');
  const Bytes dRecord = Unpacked(d);
  // Kind byte, two length bytes and 1706 bytes of pairs: 3 + 1706 = 1709.
  ASSERT_EQ(dRecord.size(), 1709u);
  EXPECT_EQ(dRecord[0], 'D');
  EXPECT_EQ(dRecord[1] | (dRecord[2] << 8), 1706);
  EXPECT_TRUE(std::equal(dRecord.begin() + 3, dRecord.end(), runList));

  const RecordChoice o =
      chooser->ChooseRecord(1708, 0, currentFrame.data(), runList, nRecordBuffer);
  EXPECT_EQ(o.kind, 'O');
  const Bytes oRecord = Unpacked(o);
  // The kind byte and the whole 2048-byte frame, which includes the 48 bytes behind the 2000
  // cells.
  ASSERT_EQ(oRecord.size(), 2049u);
  EXPECT_EQ(oRecord[0], 'O');
  EXPECT_TRUE(std::equal(oRecord.begin() + 1, oRecord.end(), currentFrame.begin()));
}

// The lengths compared are the packed ones. For cell 0 becoming 1, 'N' 0 0 1 0 1 is a byte longer
// than 'D' 2 0 0 1 when plain, but its last 0 1 repeats the two bytes before and packs into one
// token. That makes 7 bytes for each, and the tie goes to 'D'.
TEST_F(RecordChooserTest, NRecordOnlyWhenStrictlyShorter) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> changes;
    char kindWithN;
    int lengthWithN;
    int lengthWithoutN;  // the 'D' record
  };
  const Case cases[] = {
      {"cell 1000: 'D' 12 bytes, 'N' 8", {{1000, 5}}, 'N', 8, 12},
      {"cell 0: 'D' 7 bytes, 'N' 8", {{0, 5}}, 'D', 7, 7},
      {"equal lengths keep 'D'", {{0, 1}}, 'D', 7, 7},
  };
  for (const auto& c : cases) {
    for (const auto& [cell, value] : c.changes) currentFrame[cell] = value;
    const RecordChoice withN = Code(1);
    EXPECT_EQ(withN.kind, c.kindWithN) << c.name;
    EXPECT_EQ(withN.length, c.lengthWithN) << c.name;
    const RecordChoice withoutN = Code(0);
    EXPECT_EQ(withoutN.kind, 'D') << c.name;
    EXPECT_EQ(withoutN.length, c.lengthWithoutN) << c.name;
    // The frame is shared by all cases, so a cell left set would count as a change in the next
    // one.
    currentFrame.fill(0);
  }
  currentFrame[1000] = 5;
  const RecordChoice n = Code(1);
  // The first cell is 0x03E8 = 1000, the count is 1, then comes one XOR byte.
  EXPECT_EQ(Unpacked(n), (Bytes{'N', 0xE8, 0x03, 0x01, 0x00, 0x05}));
}

// Changing the first and the last cell stretches the window over all 2000 cells. The choice must
// then be the same as with the option off, down to the length.
TEST_F(RecordChooserTest, AWindowOfAllCellsIsNeverAnNRecord) {
  currentFrame[0] = 5;
  currentFrame[1999] = 5;
  const RecordChoice withN = Code(1);
  EXPECT_EQ(withN.kind, 'D');
  EXPECT_EQ(withN.length, Code(0).length);
}

TEST(ApplyRecord, AppliesEachKind) {
  CellFrame frame{};
  for (int i = 0; i < CellCount; ++i) frame[i] = static_cast<std::uint8_t>(i);

  CellFrame xored = frame;
  // Start 10, count 3, then one XOR byte per cell; the 0x00 in the middle leaves cell 11 as it
  // was.
  const Bytes n = {'N', 10, 0, 3, 0, 0x01, 0x00, 0xFF};
  ApplyRecord(n.data(), n.size(), xored.data());
  EXPECT_EQ(xored[10], 10 ^ 0x01);
  EXPECT_EQ(xored[11], 11);
  EXPECT_EQ(xored[12], 12 ^ 0xFF);
  EXPECT_EQ(xored[13], 13);

  CellFrame overwritten = frame;
  // Four bytes of pairs (skip, value). Skip 2 puts 0xAA in cell 2; the position then stands at
  // cell 3, so skip 0 puts 0xBB there.
  const Bytes d = {'D', 4, 0, 2, 0xAA, 0, 0xBB};
  ApplyRecord(d.data(), d.size(), overwritten.data());
  EXPECT_EQ(overwritten[1], 1);
  EXPECT_EQ(overwritten[2], 0xAA);
  EXPECT_EQ(overwritten[3], 0xBB);
  EXPECT_EQ(overwritten[4], 4);

  Bytes o(LargestRecord, 0x77);
  o[0] = 'O';
  CellFrame full = frame;
  ApplyRecord(o.data(), o.size(), full.data());
  for (int i = 0; i < CellCount; ++i) ASSERT_EQ(full[i], 0x77);
  EXPECT_EQ(full[CellCount], 0);  // the 48 bytes behind the cells are not written

  // 'I', an unknown kind and an empty record all leave the frame untouched.
  for (const Bytes& nothing : {Bytes{'I'}, Bytes{'Z', 1, 2, 3}, Bytes{}}) {
    CellFrame same = frame;
    ApplyRecord(nothing.data(), nothing.size(), same.data());
    EXPECT_EQ(same, frame);
  }
}

TEST(ApplyRecord, StaysInsideTheFrameAndTheRecord) {
  // The frame sits at the end of a larger buffer so that a stray write shows.
  std::vector<std::uint8_t> memory(CellFrameSize + 512, 0x11);
  std::uint8_t* frame = memory.data();

  // Starts at 0x07FE = 2046 with 16 cells, of which only two fit in the frame's 2048 bytes. Each
  // of those becomes 0x11 ^ 1 = 0x10.
  const Bytes nPastTheEnd = {'N', 0xFE, 0x07, 0x10, 0x00, 1, 1, 1, 1, 1, 1,
                             1,   1,    1,    1,    1,    1, 1, 1, 1, 1};
  ApplyRecord(nPastTheEnd.data(), nPastTheEnd.size(), frame);
  EXPECT_EQ(frame[2046], 0x10);
  EXPECT_EQ(frame[2047], 0x10);

  // The header's length wins over the longer record. Each pair moves on 256 cells, so four pairs
  // write cells 255, 511, 767 and 1023; a fifth would have hit 1279.
  const Bytes dPastTheEnd = {'D', 8, 0,   255, 1,   255, 2,   255, 3,   255, 4,
                             255, 5, 255, 6,   255, 7,   255, 8,   255, 9};
  ApplyRecord(dPastTheEnd.data(), dPastTheEnd.size(), frame);  // only 8 bytes of pairs used
  EXPECT_EQ(frame[255], 1);
  EXPECT_EQ(frame[1023], 4);
  EXPECT_EQ(frame[1279], 0x11);

  // The eighth pair lands on 2047, the last byte of the frame. The ninth and tenth would land on
  // 2303 and 2559, both inside the 512 guard bytes checked at the end.
  const Bytes dLeavesTheFrame = {'D', 20,  0, 255, 1, 255, 2, 255, 3, 255, 4, 255,
                                 5,   255, 6, 255, 7, 255, 8, 255, 9, 255, 10};
  ApplyRecord(dLeavesTheFrame.data(), dLeavesTheFrame.size(), frame);
  EXPECT_EQ(frame[2047], 8);

  // Here the record's end wins over the header's length: one whole pair is applied, and the last
  // byte is a skip without a value.
  const Bytes dCutShort = {'D', 0xFF, 0xFF, 0, 0x99, 0};  // r far beyond the record
  ApplyRecord(dCutShort.data(), dCutShort.size(), frame);
  EXPECT_EQ(frame[0], 0x99);

  const Bytes oCutShort = {'O', 0x42, 0x43};
  ApplyRecord(oCutShort.data(), oCutShort.size(), frame);
  EXPECT_EQ(frame[1], 0x43);
  EXPECT_EQ(frame[2], 0x11);

  for (std::size_t i = CellFrameSize; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0x11) << i;
}

// Records read back from a bank file: those the coder writes pass, anything else is
// told apart as damage.
TEST(RecordProblem, TakesWhatTheCoderWritesAndNothingElse) {
  // RecordProblem returns nullptr for a good record and otherwise a text saying what is wrong.
  // Most bad cases sit one step from a good one, so each limit is tested from both sides.
  Bytes o(LargestRecord, 0);
  o[0] = 'O';
  Bytes longestD = {'D', 0xAA, 0x06};  // 1706 bytes of pairs (0, value): 853 cells
  for (int k = 0; k < 853; ++k) longestD.insert(longestD.end(), {0, 1});
  Bytes lastCellD = {'D', 16, 0};  // seven pairs of skip 255, then the last cell
  for (int k = 0; k < 7; ++k) lastCellD.insert(lastCellD.end(), {255, 1});
  lastCellD.insert(lastCellD.end(), {207, 2});  // 7 * 256 + 208 = 2000 cells
  Bytes pastLastCellD = lastCellD;
  pastLastCellD[pastLastCellD.size() - 2] = 208;  // one cell further: 2001
  // 0x06AC = 1708 bytes, or 854 pairs of skip 0. These stay well inside the screen, so the length
  // alone makes the record bad.
  Bytes tooLongD = {'D', 0xAC, 0x06};
  tooLongD.resize(3 + 1708, 0);
  struct Case {
    const char* why;
    Bytes record;
    bool good;
  };
  const Case cases[] = {
      {"'O'", o, true},
      {"'O' one byte short", Bytes(o.begin(), o.end() - 1), false},
      {"'I'", {'I'}, true},
      {"'I' with a byte behind", {'I', 0}, false},
      {"'D' of one pair", {'D', 2, 0, 5, 9}, true},
      {"'D' of 1706 bytes", longestD, true},
      {"'D' up to the last cell", lastCellD, true},
      {"'D' past the last cell", pastLastCellD, false},
      {"'D' of 1708 bytes (an 'O' would be sent)", tooLongD, false},
      {"'D' with an odd run list", {'D', 3, 0, 5, 9, 1}, false},
      {"'D' shorter than its run list", {'D', 4, 0, 5, 9}, false},
      {"'D' of no pair", {'D', 0, 0}, false},
      {"'N' of one cell", {'N', 0xE8, 0x03, 1, 0, 5}, true},
      {"'N' up to the last cell", {'N', 0xCE, 0x07, 2, 0, 5, 6}, true},
      {"'N' past the last cell", {'N', 0xCF, 0x07, 2, 0, 5, 6}, false},
      {"'N' of no cell", {'N', 0, 0, 0, 0}, false},
      {"'N' longer than its window", {'N', 0, 0, 1, 0, 5, 6}, false},
      {"an empty record", {}, false},
      {"an unknown kind", {'Z', 1, 2}, false},
  };
  for (const Case& c : cases) {
    const char* problem = RecordProblem(c.record.data(), c.record.size());
    EXPECT_EQ(problem == nullptr, c.good) << c.why << (problem ? std::string(": ") + problem : "");
  }
}

// The formats page's worked records, each as its bytes and packed: cell 1000 of a screen
// of zeros becomes 5 ('D' and, with the option, 'N'), then cell 0 alone.
TEST_F(RecordChooserTest, TheFormatsPageShowsTheWorkedRecords) {
  // The search includes the backticks, so the page must quote exactly these bytes, spelled as
  // HexBytes spells them, and not merely contain them within a longer string.
  const auto onPage = [](const Bytes& bytes) {
    return FormatsPage().find("`" + HexBytes(bytes) + "`") != std::string::npos;
  };
  const auto packed = [&](const RecordChoice& choice) {
    return Bytes(chooser->packedRecord(), chooser->packedRecord() + choice.length);
  };
  for (const auto& [cell, useN] : {std::pair{1000, false}, {1000, true}, {0, false}}) {
    currentFrame.fill(0);
    currentFrame[cell] = 5;
    const RecordChoice choice = Code(useN);
    EXPECT_TRUE(onPage(Unpacked(choice))) << HexBytes(Unpacked(choice));
    EXPECT_TRUE(onPage(packed(choice))) << HexBytes(packed(choice));
  }
}

}  // namespace
}  // namespace trameline
