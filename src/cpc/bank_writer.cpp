#include "cpc/bank_writer.h"

#include <cstring>

#include "coding/frame_record.h"
#include "cpc/amsdos_header.h"

namespace trameline {
namespace {

std::string BankExtension(int bankNumber) {
  return "BK" + std::to_string(bankNumber);
}

}  // namespace

BankWriter::BankWriter() {
  ResetBanks();
}

void BankWriter::ResetBanks() {
  std::memset(bankData_, 0, sizeof bankData_);
  bankNumber_ = 0;
  bankLength_ = 0;
  recordCount_ = 0;
  writeFailed_ = false;
}

bool BankWriter::AppendRecord(const std::uint8_t* bytes, int length, OutputSet& outputs,
                              LogSink& log) {
  if (length < 1 || length > RecordBufferSize) return false;
  // A bank grown by failed writes may need several banks once writing works again.
  while (bankLength_ != 0 && bankLength_ + length + BankEndMarkSize >= Limit(bankNumber_)) {
    if (!WriteBank(outputs, log)) break;
  }
  if (bankLength_ + length + BankEndMarkSize > BankDataSize || recordCount_ == MaxRecords)
    return false;  // the failed write has just been logged
  std::memcpy(bankData_ + bankLength_, bytes, static_cast<std::size_t>(length));
  bankLength_ += length;
  recordEnds_[recordCount_++] = static_cast<std::uint32_t>(bankLength_);
  return true;
}

void BankWriter::SetBank0Head(const std::uint8_t* bytes, int length) {
  if (bankNumber_ != 0 || bankLength_ != 0 || length <= 0 || length >= Bank0Limit) return;
  std::memcpy(bankData_, bytes, static_cast<std::size_t>(length));
  bankLength_ = length;
  recordEnds_[recordCount_++] = static_cast<std::uint32_t>(length);
}

void BankWriter::FlushBank(OutputSet& outputs, LogSink& log) {
  if (bankNumber_ == 0 && bankLength_ == 0) return;  // nothing was appended
  while (bankLength_ != 0) {
    if (!WriteBank(outputs, log)) return;  // kept in memory for a later attempt
  }
  while (bankNumber_ < PlayerBankCount) {
    if (!WriteBankFile(outputs, nullptr, 0, log)) return;
    ++bankNumber_;
  }
}

// Writes the front of bankData_ as bank bankNumber_: the whole bank, or, when failed
// writes let it grow past its limit, the records that fit (at least one), so that no
// file ever overflows its place in the CPC's memory. The rest moves to the front.
bool BankWriter::WriteBank(OutputSet& outputs, LogSink& log) {
  const int limit = Limit(bankNumber_);
  int records = 0;
  while (records < recordCount_ && static_cast<int>(recordEnds_[records]) + BankEndMarkSize < limit)
    ++records;
  if (records == 0) records = 1;
  const int bytes = static_cast<int>(recordEnds_[records - 1]);

  if (!WriteBankFile(outputs, bankData_, bytes, log)) return false;

  ++bankNumber_;
  const int rest = bankLength_ - bytes;
  std::memmove(bankData_, bankData_ + bytes, static_cast<std::size_t>(rest));
  std::memset(bankData_ + rest, 0, static_cast<std::size_t>(bytes));
  for (int k = records; k < recordCount_; ++k)
    recordEnds_[k - records] = recordEnds_[k] - static_cast<std::uint32_t>(bytes);
  recordCount_ -= records;
  bankLength_ = rest;
  return true;
}

// Header, records and end mark, as one file of the run's output set (logged
// "Ecriture %s", or "Erreur écriture %s : <reason>" with nothing left behind).
bool BankWriter::WriteBankFile(OutputSet& outputs, const std::uint8_t* data, int length,
                               LogSink& log) {
  static constexpr std::uint8_t EndMark[BankEndMarkSize] = {0, 0};
  const std::string extension = BankExtension(bankNumber_);
  const std::uint16_t load = bankNumber_ == 0 ? Bank0LoadAddress : BankLoadAddress;
  std::uint8_t header[AmsdosHeaderSize];
  BuildAmsdosHeader(header, outputs.FinalPath(extension), load,
                    static_cast<std::uint16_t>(length + BankEndMarkSize), 0);
  const std::span<const std::uint8_t> records(data, data ? static_cast<std::size_t>(length) : 0);
  if (!outputs.Write(extension, {header, records, EndMark}, log)) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

}  // namespace trameline
