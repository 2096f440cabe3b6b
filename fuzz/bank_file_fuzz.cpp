// libFuzzer target for the replay's bank reader: whatever the bytes of a bank file, the
// data found lies inside the file, records come out in order inside it, every record
// given out is one the coder writes, and applying them stays inside the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coding/frame_record.h"
#include "common/cell_frame.h"
#include "cpc/bank_reader.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file in a buffer of exactly its size, so that any overread is caught.
  std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size ? size : 1]);
  std::memcpy(file.get(), data, size);
  const BankData bank = LocateBankData(file.get(), size);
  if (bank.offset > size || bank.size > size - bank.offset) std::abort();

  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(file.get() + bank.offset, bank.size);
  std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[CellFrameSize]());
  std::size_t last = 0;
  int records = 0;
  for (;;) {
    const BankRecordReader::Step step = reader->Next();
    if (reader->position() > bank.size) std::abort();
    if (step == BankRecordReader::Step::End) break;
    if (step == BankRecordReader::Step::Damaged) {
      if (reader->problem() == nullptr) std::abort();
      break;
    }
    if (records > 0 && reader->position() <= last) std::abort();
    last = reader->position();
    if (reader->packedLength() < 3 || reader->position() + reader->packedLength() > bank.size)
      std::abort();
    if (RecordProblem(reader->record(), reader->recordLength()) != nullptr) std::abort();
    ApplyRecord(reader->record(), reader->recordLength(), frame.get());
    ++records;
  }
  if (reader->records() != records) std::abort();
  for (int i = CellCount; i < CellFrameSize; ++i)
    if (frame[i] != 0) std::abort();  // well-formed records never reach the 48 spare bytes
  return 0;
}
