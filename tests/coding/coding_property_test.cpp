// Whole-chain property: whatever the frames, every record unpacks to exactly itself,
// and applying the records in order, straight or read back from the bank files,
// gives back every frame.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "coding/lz_unpacker.h"
#include "common/cell_frame.h"
#include "cpc/amsdos_header.h"
#include "cpc/bank_writer.h"
#include "support/file_bytes.h"
#include "support/log_recorder.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The kinds aim at different record choices: Random changes nearly all cells, Video changes areas
// of the picture, FewValues often changes little or nothing.
enum class Kind { Random, Video, FewValues };

// Successive screens: random cells, a panning picture with a moving block, noise and
// scene cuts, or sparse changes over a few values.
class FrameSource {
 public:
  FrameSource(Kind kind, unsigned seed) : kind_(kind), rng_(seed) {}

  // Edits the frame it is given, so the caller must pass the same one each time: FewValues writes
  // over a few cells and keeps the rest. With a lossy sequence the frame coming back in has
  // already been through the loss filter.
  void Next(CellFrame& frame) {
    ++t_;
    switch (kind_) {
      case Kind::Random:
        for (int i = 0; i < CellCount; ++i) frame[i] = static_cast<std::uint8_t>(rng_());
        break;
      case Kind::Video: {
        if (rng_() % 40 == 0) scene_ = static_cast<int>(rng_() % 16);
        // The block moves three columns a call and one row every second call. Its start wraps
        // round the screen, but a block near the right or bottom edge is cut off there.
        const int bx = (t_ * 3) % CellColumns, by = (t_ / 2) % CellRows;
        for (int y = 0; y < CellRows; ++y)
          for (int x = 0; x < CellColumns; ++x) {
            int pen = (scene_ + (x + t_ / 4) / 10 + y / 6) % 16;
            if (x >= bx && x < bx + 8 && y >= by && y < by + 5) pen = 15 - pen;
            // The pen fills both halves of the byte, so pen 5 gives 0x55 and its inverse inside
            // the block, 10, gives 0xAA.
            frame[y * CellColumns + x] = static_cast<std::uint8_t>(pen | (pen << 4));
          }
        for (int k = static_cast<int>(rng_() % 30); k > 0; --k)
          frame[rng_() % CellCount] = static_cast<std::uint8_t>(rng_());
        break;
      }
      case Kind::FewValues:
        if (rng_() % 8 == 0) break;  // an unchanged screen now and then
        for (int k = static_cast<int>(rng_() % 200); k > 0; --k)
          frame[rng_() % CellCount] = static_cast<std::uint8_t>(rng_() % 3);
        break;
    }
  }

 private:
  Kind kind_;
  std::mt19937 rng_;
  int t_ = 0;
  int scene_ = 0;
};

// What the chosen record must unpack to.
Bytes ExpectedRecord(const RecordChoice& choice, std::uint16_t runLength, const CellFrame& current,
                     const std::uint8_t* runList, const std::uint8_t* nRecordBuffer) {
  switch (choice.kind) {
    case 'I':
      return {'I'};
    case 'O': {
      Bytes r = {'O'};
      r.insert(r.end(), current.begin(), current.end());
      return r;
    }
    case 'D': {
      Bytes r = {'D', static_cast<std::uint8_t>(runLength),
                 static_cast<std::uint8_t>(runLength >> 8)};
      r.insert(r.end(), runList, runList + runLength);
      return r;
    }
    default: {
      // The buffer is already in record form: five header bytes, then the window, whose length is
      // in bytes 3 and 4. With 0x0B and 0x00 there, n is 11 and the record 16 bytes.
      const int n = nRecordBuffer[3] | (nRecordBuffer[4] << 8);
      return Bytes(nRecordBuffer, nRecordBuffer + 5 + n);
    }
  }
}

struct Sequence {
  Kind kind;
  unsigned seed;
  bool lossy;
  bool useN;
  int frames;
};

TEST(CodingProperty, RecordsGiveBackEveryFrame) {
  const TempFolder temp("property");
  const fs::path& folder = temp.path();
  const Sequence sequences[] = {
      {Kind::Video, 1, false, false, 120},   {Kind::Video, 2, false, true, 120},
      {Kind::Video, 3, true, true, 120},     {Kind::Random, 4, false, true, 30},
      {Kind::Random, 5, true, false, 30},    {Kind::FewValues, 6, false, true, 150},
      {Kind::FewValues, 7, true, true, 150}, {Kind::FewValues, 8, true, false, 150},
  };
  auto chooser = std::make_unique<RecordChooser>();
  auto writer = std::make_unique<BankWriter>();
  std::string kinds;
  for (const auto& s : sequences) {
    SCOPED_TRACE("sequence seed " + std::to_string(s.seed));
    const std::string dest = (folder / ("clip" + std::to_string(s.seed))).string();
    OutputSet outputs(dest);
    LogRecorder log;
    // One writer serves all the sequences, so each must start again from its first bank.
    writer->ResetBanks();
    FrameSource source(s.kind, s.seed);
    // Records hold changes, so the replay must start from the same zero frame as previous does.
    CellFrame current{}, previous{}, replayed{};
    std::uint8_t runList[RunListSize];
    std::uint8_t nRecordBuffer[NRecordBufferSize];
    std::vector<CellFrame> shown;
    for (int f = 0; f < s.frames; ++f) {
      source.Next(current);
      // With lossy set this call may put old values back into current. Everything below therefore
      // compares with current as it stands after the call, not with what the source drew.
      const std::uint16_t runLength =
          DiffFrames(current.data(), previous.data(), runList, nRecordBuffer, s.lossy, s.useN);
      const RecordChoice choice =
          chooser->ChooseRecord(runLength, s.useN, current.data(), runList, nRecordBuffer);

      Bytes record(LargestRecord + 16);
      std::size_t written = 0;
      // UnpackBounded returns the index of the end token, which must be the last packed byte: an
      // 'I' record of 3 bytes gives 2.
      ASSERT_EQ(UnpackBounded(chooser->packedRecord(), choice.length, record.data(), record.size(),
                              &written),
                choice.length - 1)
          << "frame " << f;
      record.resize(written);
      ASSERT_EQ(record, ExpectedRecord(choice, runLength, current, runList, nRecordBuffer))
          << "frame " << f << " kind " << choice.kind;

      // The replayed frame is carried over from record to record, so one wrong cell would still
      // show in later frames until something overwrote it.
      ApplyRecord(record.data(), record.size(), replayed.data());
      ASSERT_EQ(replayed, current) << "frame " << f << " kind " << choice.kind;
      ASSERT_TRUE(writer->AppendRecord(chooser->packedRecord(), choice.length, outputs, log));
      shown.push_back(current);
      kinds += choice.kind;
      // The next difference must start from the filtered frame, since that is what the replay has
      // on screen.
      previous = current;
    }
    // Records still held in the writer must go out before Commit, and the files are read back only
    // after it.
    writer->FlushBank(outputs, log);
    std::string reason;
    ASSERT_TRUE(outputs.Commit(reason)) << reason;

    // Read the banks back as the replay does: records up to the two zero bytes.
    CellFrame screen{};
    std::size_t next = 0;
    for (int n = 0; n < writer->CurrentBankNumber(); ++n) {
      const Bytes file = ReadFileBytes(dest + ".BK" + std::to_string(n));
      ASSERT_TRUE(HasAmsdosHeader(file.data(), file.size()));
      const std::uint8_t* bank = file.data() + AmsdosHeaderSize;
      const std::size_t size = file.size() - AmsdosHeaderSize;
      std::size_t at = 0;
      // Two zero bytes cannot open a record: a packed record starts with a flag byte, which may be
      // zero, followed by its kind letter as a literal, which is not.
      while (at + 1 < size && !(bank[at] == 0 && bank[at + 1] == 0)) {
        std::uint8_t record[LargestRecord];
        std::size_t written = 0;
        const int end = UnpackBounded(bank + at, size - at, record, sizeof record, &written);
        ASSERT_GE(end, 0) << "bank " << n;
        ApplyRecord(record, written, screen.data());
        ASSERT_LT(next, shown.size());
        ASSERT_EQ(screen, shown[next]) << "bank " << n << " record " << next;
        ++next;
        // The returned index counts from the start of this record, so one more steps past its end
        // token: an 'I' record moves the position by 3.
        at += static_cast<std::size_t>(end) + 1;
      }
      EXPECT_EQ(at + 2, size) << "bank " << n;  // the end mark closes the file
    }
    EXPECT_EQ(next, shown.size());
  }
  // Guards the choice of sequences: if a kind never came up, the checks above would pass without
  // having tried it.
  for (char kind : {'O', 'D', 'I', 'N'}) EXPECT_NE(kinds.find(kind), std::string::npos) << kind;
}

}  // namespace
}  // namespace trameline
