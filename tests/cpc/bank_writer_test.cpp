#include "cpc/bank_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpc/amsdos_header.h"
#include "support/file_bytes.h"
#include "support/formats_page.h"
#include "support/log_recorder.h"
#include "support/player_harness.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class BankWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { dest = (folder / "film").string(); }

  // A record of `length` bytes whose bytes tell records apart.
  Bytes Record(int length) {
    // Filler runs from 0x10 to 0xD7 and repeats after 200 records. The length must be at least 1,
    // since the first byte is set without a check.
    Bytes r(static_cast<std::size_t>(length), static_cast<std::uint8_t>(0x10 + (serial++ % 200)));
    r[0] = 0x00;
    if (length > 1) r[1] = 'D';
    return r;
  }
  bool Append(const Bytes& record) {
    // Noted before the call, so a record the writer refuses would count too; a test that expects a
    // refusal calls the writer directly.
    appended.insert(appended.end(), record.begin(), record.end());
    return writer->AppendRecord(record.data(), static_cast<int>(record.size()), Outputs(), log);
  }
  // The output set of the current destination (a new one when the test changes it).
  OutputSet& Outputs() {
    // Assigning the new set destroys the previous one, and files not committed by then never get
    // their own names.
    if (!outputs || outputs->destPath() != dest) outputs = std::make_unique<OutputSet>(dest);
    return *outputs;
  }
  void Flush() { writer->FlushBank(Outputs(), log); }
  // The banks written so far, put in place under their own names.
  void Commit() {
    std::string reason;
    EXPECT_TRUE(Outputs().Commit(reason)) << reason;
  }
  // Fills the current bank to `bytes` with records of at most 4096 bytes.
  void FillTo(int bytes) {
    // From an empty bank, 41000 takes ten records of 4096 and one of 40. The target must fit in
    // the current bank, because a switch to the next restarts the length.
    while (writer->bankLength() < bytes)
      ASSERT_TRUE(Append(Record(std::min(4096, bytes - writer->bankLength()))));
  }
  std::string BankName(int n) const { return dest + ".BK" + std::to_string(n); }

  // The bank's body behind its header, checked against the header and the end mark.
  Bytes CheckedBody(int n) {
    // CurrentPath gives the present name of the file, so this works before and after the commit.
    const Bytes file = ReadFileBytes(Outputs().CurrentPath("BK" + std::to_string(n)));
    EXPECT_GE(file.size(), static_cast<std::size_t>(AmsdosHeaderSize + BankEndMarkSize));
    if (file.size() < static_cast<std::size_t>(AmsdosHeaderSize + BankEndMarkSize)) return {};
    Bytes header(file.begin(), file.begin() + AmsdosHeaderSize);
    std::uint8_t expected[AmsdosHeaderSize];
    // The header counts the two end mark bytes as part of the body.
    const auto body = static_cast<std::uint16_t>(file.size() - AmsdosHeaderSize);
    BuildAmsdosHeader(expected, BankName(n), n == 0 ? 0x0040 : 0x4000, body, 0);
    EXPECT_EQ(header, Bytes(expected, expected + AmsdosHeaderSize)) << "bank " << n;
    EXPECT_EQ(file[file.size() - 1], 0) << "bank " << n;
    EXPECT_EQ(file[file.size() - 2], 0) << "bank " << n;
    // The limit is exclusive and covers the end mark: 41954 passes for bank 0, 16383 for later
    // ones.
    EXPECT_LT(static_cast<int>(body), BankWriter::Limit(n)) << "bank " << n;
    return Bytes(file.begin() + AmsdosHeaderSize, file.end() - BankEndMarkSize);
  }
  Bytes AllBodies(int banks) {
    Bytes all;
    for (int n = 0; n < banks; ++n) {
      const Bytes body = CheckedBody(n);
      all.insert(all.end(), body.begin(), body.end());
    }
    return all;
  }
  std::vector<std::string> Lines(const char* text, std::initializer_list<int> banks,
                                 const char* reason = "") const {
    std::vector<std::string> lines;
    for (int n : banks) lines.push_back(text + BankName(n) + reason);
    return lines;
  }
  static constexpr const char* NoFolder = " : dossier ou fichier introuvable";

  TempFolder temp_{"banks"};
  // Initialized from temp_, so it has to stay below it.
  const fs::path folder = temp_.path();
  std::string dest;
  LogRecorder log;
  std::unique_ptr<BankWriter> writer = std::make_unique<BankWriter>();
  std::unique_ptr<OutputSet> outputs;
  Bytes appended;
  int serial = 0;
};

TEST_F(BankWriterTest, ShortRunWritesFiveBanksWithHeaderAndEndMark) {
  ASSERT_TRUE(Append(Record(3)));
  ASSERT_TRUE(Append(Record(700)));
  EXPECT_EQ(writer->CurrentBankNumber(), 0);
  EXPECT_TRUE(log.lines.empty());
  Flush();
  Commit();

  EXPECT_EQ(log.lines, Lines("Ecriture ", {0, 1, 2, 3, 4}));
  EXPECT_EQ(CheckedBody(0), appended);
  EXPECT_EQ(ReadFileBytes(BankName(0)).size(), 128u + 703u + 2u);
  for (int n = 1; n < 5; ++n) {
    EXPECT_TRUE(CheckedBody(n).empty());
    EXPECT_EQ(ReadFileBytes(BankName(n)).size(), 130u);
  }
  EXPECT_FALSE(fs::exists(BankName(5)));
  EXPECT_FALSE(writer->writeFailed());
  std::vector<std::string> names;
  // Listing the folder, rather than checking single names, also catches a leftover lock or
  // temporary file.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"film.BK0", "film.BK1", "film.BK2", "film.BK3", "film.BK4"}));
}

TEST_F(BankWriterTest, FlushWithNothingAppendedWritesNothing) {
  Flush();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(fs::is_empty(folder));

  ASSERT_TRUE(Append(Record(3)));
  // Resetting drops the pending record as well, so the flush finds nothing to write.
  writer->ResetBanks();
  Flush();
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(BankWriterTest, BankZeroLimitAtItsEdge) {
  FillTo(41000);
  // 41000 + 952 + 2 = 41954, below 41955: joins bank 0.
  ASSERT_TRUE(Append(Record(952)));
  EXPECT_EQ(writer->CurrentBankNumber(), 0);
  EXPECT_TRUE(log.lines.empty());
  // One byte more than fits: bank 0 is written, the record starts bank 1.
  ASSERT_TRUE(Append(Record(1)));
  EXPECT_EQ(writer->CurrentBankNumber(), 1);
  EXPECT_EQ(log.lines, Lines("Ecriture ", {0}));
  EXPECT_EQ(writer->bankLength(), 1);
  EXPECT_EQ(ReadFileBytes(Outputs().CurrentPath("BK0")).size(), 128u + 41954u);
}

TEST_F(BankWriterTest, BankZeroRefusesTheRecordThatReachesTheLimit) {
  FillTo(41000);
  ASSERT_TRUE(Append(Record(953)));  // 41000 + 953 + 2 = 41955: not below the limit
  EXPECT_EQ(writer->CurrentBankNumber(), 1);
  EXPECT_EQ(writer->bankLength(), 953);
}

TEST_F(BankWriterTest, LaterBanksLimitAtTheirEdge) {
  FillTo(41000);
  ASSERT_TRUE(Append(Record(4000)));  // starts bank 1
  ASSERT_EQ(writer->CurrentBankNumber(), 1);
  FillTo(16000);
  ASSERT_TRUE(Append(Record(382)));  // 16000 + 382 + 2 = 16384: starts bank 2
  EXPECT_EQ(writer->CurrentBankNumber(), 2);

  FillTo(16000);
  ASSERT_TRUE(Append(Record(381)));  // 16383: joins
  EXPECT_EQ(writer->CurrentBankNumber(), 2);
  EXPECT_EQ(writer->bankLength(), 16381);
  Flush();
  EXPECT_EQ(ReadFileBytes(Outputs().CurrentPath("BK2")).size(), 128u + 16383u);
  EXPECT_EQ(AllBodies(5), appended);
}

TEST_F(BankWriterTest, UnwritableFolderIsReportedAndRetried) {
  dest = (folder / "missing" / "film").string();
  FillTo(41000);
  ASSERT_TRUE(Append(Record(2000)));  // bank 0 full: its write fails, the record is kept
  EXPECT_EQ(log.lines, Lines("Erreur écriture ", {0}, NoFolder));
  EXPECT_TRUE(writer->writeFailed());
  EXPECT_EQ(writer->CurrentBankNumber(), 0);
  // Bank 0 held 43000 bytes, already over its limit, and now grows to 45000.
  ASSERT_TRUE(Append(Record(2000)));  // retried, fails again
  EXPECT_EQ(log.lines, Lines("Erreur écriture ", {0, 0}, NoFolder));
  EXPECT_FALSE(fs::exists(folder / "missing"));

  // Writing works again: the grown bank goes out as banks that keep their limits.
  fs::create_directories(folder / "missing");
  log.lines.clear();
  // Bank 0 takes at most 41952 of the 45000 kept bytes. The rest goes to bank 1 with the new 100,
  // well below 16384, so only one write is logged.
  ASSERT_TRUE(Append(Record(100)));
  EXPECT_EQ(log.lines, Lines("Ecriture ", {0}));
  EXPECT_EQ(writer->CurrentBankNumber(), 1);
  Flush();
  EXPECT_EQ(log.lines, Lines("Ecriture ", {0, 1, 2, 3, 4}));
  EXPECT_EQ(AllBodies(5), appended);
}

TEST_F(BankWriterTest, ShortRunIntoAnUnwritableFolderLeavesNoFile) {
  dest = (folder / "missing" / "film").string();
  ASSERT_TRUE(Append(Record(3)));
  Flush();
  // One line only: the flush gives up at the first failed bank and does not try the other four.
  EXPECT_EQ(log.lines, Lines("Erreur écriture ", {0}, NoFolder));
  EXPECT_FALSE(fs::exists(folder / "missing"));
  // A later flush into a folder that now exists writes everything.
  fs::create_directories(folder / "missing");
  log.lines.clear();
  Flush();
  EXPECT_EQ(log.lines, Lines("Ecriture ", {0, 1, 2, 3, 4}));
  EXPECT_EQ(AllBodies(5), appended);
}

TEST_F(BankWriterTest, BankDataNeverOutgrowsItsBuffer) {
  dest = (folder / "missing" / "film").string();
  int kept = 0;
  bool stopped = false;
  // Forty tries would come to 160000 bytes; the bound ends the loop even if no refusal comes.
  for (int i = 0; i < 40 && !stopped; ++i) {
    const Bytes record = Record(4000);
    // Calls the writer directly so that appended holds only the accepted records.
    if (writer->AppendRecord(record.data(), 4000, Outputs(), log)) {
      appended.insert(appended.end(), record.begin(), record.end());
      kept += 4000;
    } else {
      stopped = true;
    }
  }
  ASSERT_TRUE(stopped);
  EXPECT_EQ(kept, 64000);  // a 17th record would leave no room for the end mark
  EXPECT_EQ(log.lines.back(), "Erreur écriture " + BankName(0) + NoFolder);
  // Nothing kept is lost once the folder can be written.
  fs::create_directories(folder / "missing");
  Flush();
  // After a flush the number equals the count of banks written, at least five, so it can tell
  // AllBodies how many to read.
  EXPECT_GE(writer->CurrentBankNumber(), 5);
  EXPECT_EQ(AllBodies(writer->CurrentBankNumber()), appended);
}

TEST_F(BankWriterTest, AFolderWhereTheBankGoesIsLeftAloneAndNoTemporaryStays) {
  fs::create_directories(BankName(0));  // a folder where the bank file would go
  ASSERT_TRUE(Append(Record(3)));
  Flush();
  std::string reason;
  EXPECT_FALSE(Outputs().Commit(reason));
  EXPECT_EQ(reason, BankName(0) + " : c'est un dossier");
  EXPECT_TRUE(fs::is_directory(BankName(0)));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The first file could not be put in place: none is, so no mix of two runs is left.
  EXPECT_EQ(names, (std::vector<std::string>{"film.BK0"}));
}

TEST_F(BankWriterTest, RefusesBadLengths) {
  const Bytes big(5000, 1);
  // Lengths 0 and 5000 are refused before anything is stored, so the bank stays empty; FillTo
  // relies on 4096 being accepted.
  EXPECT_FALSE(writer->AppendRecord(big.data(), 0, Outputs(), log));
  EXPECT_FALSE(writer->AppendRecord(big.data(), 5000, Outputs(), log));
  EXPECT_EQ(writer->bankLength(), 0);
}

// The formats page's worked bank file: a mode-2 run of a black picture, then the same
// with cell 1 white.
TEST(BankWriter, TheFormatsPageShowsTheBankFileOfARun) {
  TempFolder folder("page_run");
  CellFrame black{}, second{};
  second[1] = 0xFF;
  const player_harness::Animation a =
      player_harness::ConvertFrames(folder.path(), "film", 2, {black, second}, false);
  const std::vector<std::uint8_t> bank = ReadFileBytes(a.destPath + ".BK0");
  ASSERT_EQ(bank.size(), 140u);
  for (std::size_t at = 0; at < 0x80; at += 16) {
    EXPECT_NE(FormatsPage().find(DumpLine(bank, at) + "   "), std::string::npos)
        << DumpLine(bank, at);
  }
  const std::span<const std::uint8_t> bytes(bank);
  for (const auto& [at, count] :
       {std::pair<std::size_t, std::size_t>{0x80, 3}, {0x83, 7}, {0x8A, 2}}) {
    char line[16];
    std::snprintf(line, sizeof line, "    %02zX: ", at);
    const std::string shown = line + HexBytes(bytes.subspan(at, count)) + "   ";
    EXPECT_NE(FormatsPage().find(shown), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace trameline
