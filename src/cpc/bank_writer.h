#pragma once
// Collects packed records into banks sized for the CPC 6128 and writes each bank as
// the file "<dest>.BK<n>": the AMSDOS header, the records in frame order, then the
// two zero bytes of the end mark that the player and the replay stop at
// (docs/formats.md).
#include <cstdint>
#include <string>

#include "common/log_sink.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/output_set.h"

namespace trameline {

constexpr int BankDataSize = 65536;
constexpr int BankEndMarkSize = 2;
// A record joins a bank only while bankLength + its length + the end mark stays below
// the limit (an empty bank takes any record). Bank 0 is loaded at 0x0040 and must end
// below the player's loader at 0xA422; the others fill a 16 KB window at 0x4000.
constexpr int Bank0Limit = 41955;
constexpr int BankLimit = 16384;
constexpr std::uint16_t Bank0LoadAddress = 0x0040;
constexpr std::uint16_t BankLoadAddress = 0x4000;

class BankWriter {
 public:
  BankWriter();
  void ResetBanks();
  // Adds one packed record (1..4096 bytes), writing the current bank into the output
  // set first when the record would not fit. When a bank file cannot be written the
  // bank stays in memory and grows; every later call retries. Returns false when the
  // record could not be kept (bankData is full after failed writes, or a bad length).
  bool AppendRecord(const std::uint8_t* bytes, int length, OutputSet& outputs, LogSink& log);
  // Puts `length` bytes at the start of bank 0, before its first record (the sound head,
  // which counts against bank 0's room); only right after ResetBanks.
  void SetBank0Head(const std::uint8_t* bytes, int length);
  // Writes the bank being filled, then banks up to 4 holding only the end mark, so
  // that the player never loads a bank left over from an earlier run. Writes nothing
  // when nothing was appended since ResetBanks.
  void FlushBank(OutputSet& outputs, LogSink& log);
  int CurrentBankNumber() const { return bankNumber_; }
  int bankLength() const { return bankLength_; }
  // True once any bank file of this run could not be written in full.
  bool writeFailed() const { return writeFailed_; }

  static int Limit(int bankNumber) { return bankNumber == 0 ? Bank0Limit : BankLimit; }

 private:
  bool WriteBank(OutputSet& outputs, LogSink& log);
  bool WriteBankFile(OutputSet& outputs, const std::uint8_t* data, int length, LogSink& log);

  static constexpr int MaxRecords = BankDataSize / 3 + 1;  // a record is 3 bytes or more

  int bankNumber_ = 0;
  int bankLength_ = 0;
  int recordCount_ = 0;
  bool writeFailed_ = false;
  std::uint32_t recordEnds_[MaxRecords];  // end offset of each record in bankData_
  std::uint8_t bankData_[BankDataSize];
};

}  // namespace trameline
