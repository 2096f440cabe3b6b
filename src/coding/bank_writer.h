#pragma once
// Collects packed records into banks sized for the CPC 6128 and writes each bank as
// the file "<dest>.BK<n>" with its AMSDOS header and end mark (docs/formats.md).
#include <cstdint>
#include <string>

#include "common/log_sink.h"

namespace trameline {

constexpr int BankDataSize = 65536;

class BankWriter {
 public:
  BankWriter();
  void ResetBanks();
  // Adds one packed record, writing the current bank first when it would be full.
  // Returns false when the record could not be kept (the bank can no longer grow
  // after failed writes): the run must stop.
  bool AppendRecord(const std::uint8_t* bytes, int length, const std::string& destPath,
                    LogSink& log);
  // Writes the bank being filled if it holds any record, then the empty banks up to 4.
  void FlushBank(const std::string& destPath, LogSink& log);
  int CurrentBankNumber() const { return bankNumber_; }
  // True once any bank file of this run could not be written in full.
  bool writeFailed() const { return writeFailed_; }

 private:
  bool WriteBank(const std::string& destPath, LogSink& log);

  int bankNumber_ = 0;
  int bankLength_ = 0;
  bool writeFailed_ = false;
  std::uint8_t bankData_[BankDataSize];
};

}  // namespace trameline
