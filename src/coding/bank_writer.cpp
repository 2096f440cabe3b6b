#include "coding/bank_writer.h"

#include <cstdio>
#include <cstring>

#include "coding/frame_record.h"
#include "cpc/amsdos_header.h"

namespace trameline {
namespace {

std::string BankFileName(const std::string& destPath, int bankNumber) {
  return destPath + ".BK" + std::to_string(bankNumber);
}

}  // namespace

BankWriter::BankWriter() { ResetBanks(); }

void BankWriter::ResetBanks() {
  std::memset(bankData_, 0, sizeof bankData_);
  bankNumber_ = 0;
  bankLength_ = 0;
  recordCount_ = 0;
  writeFailed_ = false;
}

bool BankWriter::AppendRecord(const std::uint8_t* bytes, int length, const std::string& destPath,
                              LogSink& log) {
  if (length < 1 || length > RecordBufferSize) return false;
  // A bank grown by failed writes may need several banks once writing works again.
  while (bankLength_ != 0 && bankLength_ + length + BankEndMarkSize >= Limit(bankNumber_)) {
    if (!WriteBank(destPath, log)) break;
  }
  if (bankLength_ + length + BankEndMarkSize > BankDataSize || recordCount_ == MaxRecords)
    return false;  // the failed write has just been logged
  std::memcpy(bankData_ + bankLength_, bytes, static_cast<std::size_t>(length));
  bankLength_ += length;
  recordEnds_[recordCount_++] = static_cast<std::uint32_t>(bankLength_);
  return true;
}

void BankWriter::FlushBank(const std::string& destPath, LogSink& log) {
  if (bankNumber_ == 0 && bankLength_ == 0) return;  // nothing was appended
  while (bankLength_ != 0) {
    if (!WriteBank(destPath, log)) return;  // kept in memory for a later attempt
  }
  while (bankNumber_ < PlayerBankCount) {
    if (!WriteBankFile(BankFileName(destPath, bankNumber_), nullptr, 0, log)) return;
    ++bankNumber_;
  }
}

// Writes the front of bankData_ as bank bankNumber_: the whole bank, or, when failed
// writes let it grow past its limit, the records that fit (at least one), so that no
// file ever overflows its place in the CPC's memory. The rest moves to the front.
bool BankWriter::WriteBank(const std::string& destPath, LogSink& log) {
  const int limit = Limit(bankNumber_);
  int records = 0;
  while (records < recordCount_ &&
         static_cast<int>(recordEnds_[records]) + BankEndMarkSize < limit)
    ++records;
  if (records == 0) records = 1;
  const int bytes = static_cast<int>(recordEnds_[records - 1]);

  if (!WriteBankFile(BankFileName(destPath, bankNumber_), bankData_, bytes, log)) return false;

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

// Header, records, end mark, through a temporary file in the same folder renamed
// into place only when everything was written and closed: a failed write leaves no
// partial bank file standing.
bool BankWriter::WriteBankFile(const std::string& name, const std::uint8_t* data, int length,
                               LogSink& log) {
  static constexpr std::uint8_t EndMark[BankEndMarkSize] = {0, 0};
  const std::string temporary = name + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    writeFailed_ = true;
    log.AddLogLine("Erreur écriture " + name);
    return false;
  }
  log.AddLogLine("Ecriture " + name);
  const std::uint16_t load = bankNumber_ == 0 ? Bank0LoadAddress : BankLoadAddress;
  bool ok = WriteAmsdosHeader(file, name, load, static_cast<std::uint16_t>(length + BankEndMarkSize), 0);
  if (ok && length > 0)
    ok = std::fwrite(data, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length);
  if (ok) ok = std::fwrite(EndMark, 1, BankEndMarkSize, file) == BankEndMarkSize;
  if (std::fflush(file) != 0) ok = false;
  if (std::fclose(file) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), name.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    writeFailed_ = true;
    log.AddLogLine("Erreur écriture " + name);
  }
  return ok;
}

}  // namespace trameline
