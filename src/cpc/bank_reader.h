#pragma once
// Reads a bank file back, record by record, for the replay: where its records lie
// (behind the AMSDOS header when it has one), and where and how a damaged file goes
// wrong, so that the replay can say so instead of showing wrong images
// (docs/formats.md).
#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/frame_record.h"
#include "cpc/sound_head.h"

namespace trameline {

// The records of a bank file: data bytes from `offset` of the file on.
struct BankData {
  std::size_t offset = 0;  // 128 behind a header; 0 for a headerless (older) bank
  std::size_t size = 0;    // records and end mark
  std::string problem;     // what is wrong with the header or the length; empty if nothing
};

// A file whose header checksum is right takes the length the header gives (bytes
// beyond it, such as the padding of a copy from a CPC disc, are not data); one that
// only looks like a header of a bank, with a wrong checksum, is damaged.
BankData LocateBankData(const std::uint8_t* file, std::size_t fileSize);

class BankRecordReader {
 public:
  enum class Step { Record, End, Damaged };

  // Starts on a bank's data bytes (not the header); they must outlive the reading. Bank 0
  // of a run with sound starts with the sound head: its records follow it.
  void Start(const std::uint8_t* data, std::size_t size, bool bank0 = false);
  // Bank 0's sound head, when it has one (length 0 otherwise).
  const SoundHeadSpan& soundHead() const { return soundHead_; }

  // Unpacks the record at the current position into record() (Record); or finds the
  // end mark, or the end of the data (End); or stops at damage (Damaged: problem()
  // says what, position() where, counted from the data's first byte). A damaged
  // record is not given out; nothing is read after damage.
  Step Next();

  const std::uint8_t* record() const { return record_; }
  std::size_t recordLength() const { return recordLength_; }  // unpacked
  std::size_t packedLength() const { return packedLength_; }
  std::size_t position() const { return position_; }
  int records() const { return records_; }  // records given out
  const char* problem() const { return problem_; }

 private:
  Step Damaged(const char* problem) {
    problem_ = problem;
    done_ = true;
    return Step::Damaged;
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  std::size_t recordLength_ = 0;
  std::size_t packedLength_ = 0;
  int records_ = 0;
  bool done_ = false;
  const char* problem_ = nullptr;
  SoundHeadSpan soundHead_;
  std::uint8_t record_[RecordBufferSize];
};

}  // namespace trameline
