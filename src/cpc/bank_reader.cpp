#include "cpc/bank_reader.h"

#include <cstring>

#include "coding/lz_unpacker.h"
#include "coding/psg_frames.h"
#include "cpc/amsdos_header.h"
#include "cpc/bank_writer.h"

namespace trameline {
namespace {

int Le16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// Two of: user 0 and binary type; a bank's load address; the writer's banner. A
// headerless bank begins with a flag byte and a kind letter and meets these only by
// a rare chance.
bool LooksLikeBankHeader(const std::uint8_t* file, std::size_t fileSize) {
  if (fileSize < static_cast<std::size_t>(AmsdosHeaderSize)) return false;
  const int load = Le16(file + 21);
  const int signs = (file[0] == 0 && file[18] == 2) +
                    (load == Bank0LoadAddress || load == BankLoadAddress) +
                    HasTramelineBanner(file);
  return signs >= 2;
}

}  // namespace

BankData LocateBankData(const std::uint8_t* file, std::size_t fileSize) {
  BankData d;
  if (HasAmsdosHeader(file, fileSize)) {
    d.offset = AmsdosHeaderSize;
    const std::size_t held = fileSize - AmsdosHeaderSize;
    const auto length = static_cast<std::size_t>(Le16(file + 24));
    d.size = length <= held ? length : held;
    if (length > held) {
      d.problem = "cut short: its header gives " + std::to_string(length) +
                  " bytes of records, the file holds " + std::to_string(held);
    }
    return d;
  }
  if (LooksLikeBankHeader(file, fileSize)) {
    d.offset = AmsdosHeaderSize;
    d.size = fileSize - AmsdosHeaderSize;
    d.problem = "its AMSDOS header is damaged (wrong checksum)";
    return d;
  }
  d.size = fileSize;  // an older bank without header
  return d;
}

void BankRecordReader::Start(const std::uint8_t* data, std::size_t size, bool bank0) {
  data_ = data;
  size_ = size;
  position_ = 0;
  recordLength_ = 0;
  packedLength_ = 0;
  records_ = 0;
  done_ = false;
  problem_ = nullptr;
  soundHead_ = bank0 ? FindSoundHead(data, size) : SoundHeadSpan{};
  if (soundHead_.length < 0) {
    soundHead_ = {};
    Damaged("a sound head whose frames or bank table are wrong");
    return;
  }
  position_ = static_cast<std::size_t>(soundHead_.length);
  // The first frames read as an 'S' record's.
  if (soundHead_.length > 0) {
    std::uint8_t frames[1 + LargestSoundPayload];
    frames[0] = SoundKind;
    std::memcpy(frames + 1, data + soundHead_.framesOffset, soundHead_.framesLength);
    if (soundHead_.framesLength == 0 ||
        SoundRecordProblem(frames, 1 + soundHead_.framesLength) != nullptr)
      Damaged("a sound head whose frames do not read");
  }
}

BankRecordReader::Step BankRecordReader::Next() {
  if (done_) return problem_ ? Step::Damaged : Step::End;
  position_ += packedLength_;  // behind the record given out last
  packedLength_ = 0;
  recordLength_ = 0;
  const std::size_t left = size_ - position_;
  // Two zero bytes where a record would begin end the bank (no record begins so); the
  // data may also simply end (banks without an end mark). Behind the end mark the
  // writer puts nothing.
  if (left == 0) {
    done_ = true;
    return Step::End;
  }
  if (data_[position_] == 0 && (left == 1 || data_[position_ + 1] == 0)) {
    for (std::size_t k = position_; k < size_; ++k)
      if (data_[k] != 0) return Damaged("bytes behind the end mark");
    done_ = true;
    return Step::End;
  }
  std::size_t written = 0;
  const int end = UnpackBounded(data_ + position_, left, record_, sizeof record_, &written);
  if (end < 0) return Damaged("a record that cannot be unpacked");
  if (const char* problem = RecordProblem(record_, written)) return Damaged(problem);
  packedLength_ = static_cast<std::size_t>(end) + 1;
  recordLength_ = written;
  ++records_;
  return Step::Record;
}

}  // namespace trameline
