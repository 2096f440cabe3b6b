// <dest>.BIN: the AMSDOS header, the glyph table, the player with its bank name and
// mode byte, and the InkArea, 2,809 bytes whatever the settings.
#include "cpc/program_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "cpc/program_image_reader.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

constexpr int ImageSize = AmsdosHeaderSize + ProgramBodySize;
constexpr int PlayerAt = AmsdosHeaderSize + GlyphTableSize;  // in the file
// The parts lie back to back, so each offset is the sum of the sizes before it. The tests read 17
// ink codes from here: pens 0 to 15, then the border.
constexpr int InkAreaAt = PlayerAt + PlayerBlockSize;

// The length is explicit, so zero bytes are kept. The range is not checked: at + n must lie within
// the vector, which is why most tests assert the image size first.
std::string Text(const std::vector<std::uint8_t>& bytes, int at, int n) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at, static_cast<std::size_t>(n));
}

// Low byte first: 0x00, 0x9C reads as 0x9C00.
int Le16(const std::vector<std::uint8_t>& b, int at) {
  return b[at] | (b[at + 1] << 8);
}

class ProgramImageTest : public ::testing::Test {
 protected:
  // Runs one whole export into the test's folder and returns the file's bytes. The glyph table is
  // shared state picked by SelectGlyphTable, so it has to be chosen before WriteProgramImage runs.
  // The selection stays in force afterwards, and tests compare against CurrentGlyphTable() on that
  // basis.
  std::vector<std::uint8_t> Write(const std::string& name, int mode = 0,
                                  const Pens& pens = Pens()) {
    const std::string dest = (folder_.path() / name).string();
    SelectGlyphTable(mode);
    OutputSet outputs(dest);
    result_ = WriteProgramImage(outputs, log_, mode, pens.penInks);
    std::string reason;
    // Zero means the write failed, so there is nothing to commit; the caller then expects an empty
    // vector from the read below.
    if (result_ != 0) {
      EXPECT_TRUE(outputs.Commit(reason)) << reason;
    }
    return ReadFileBytes(dest + ".BIN");
  }
  TempFolder folder_{"program_image"};
  LogRecorder log_;
  // Neither 0 (failure) nor ProgramBodySize (success), so a result that was never set cannot pass
  // for either.
  int result_ = -1;
};

TEST_F(ProgramImageTest, HoldsHeaderGlyphsPlayerAndInksIn2809Bytes) {
  const Pens pens;
  const auto image = Write("film", 1, pens);
  const std::string bin = (folder_.path() / "film.BIN").string();
  // The return value counts the body without the AMSDOS header, unlike the file size checked next.
  EXPECT_EQ(result_, ProgramBodySize);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(ImageSize));
  ASSERT_EQ(log_.lines, std::vector<std::string>{"Ecriture " + bin});

  // Header.
  EXPECT_EQ(image[0], 0);
  EXPECT_EQ(Text(image, 1, 8), "FILM    ");
  EXPECT_EQ(Text(image, 9, 3), "BIN");
  // File type 2 is binary in an AMSDOS header.
  EXPECT_EQ(image[18], 2);
  EXPECT_EQ(Le16(image, 19), ProgramBodySize);
  EXPECT_EQ(Le16(image, 21), 0x9C00);
  EXPECT_EQ(Le16(image, 24), ProgramBodySize);
  // The entry address is 0xA400 - 0x9C00 = 2048 bytes past the load address. 256 glyphs of 8 bytes
  // fill that gap, so execution starts on the player's first byte.
  EXPECT_EQ(Le16(image, 26), 0xA400);
  // The accented letters are single bytes here; in UTF-8 the text would be 37 bytes long instead
  // of 34.
  EXPECT_EQ(Text(image, 28, 34), "--- G\xE9n\xE9r\xE9 par Trameline V1.01 ---");
  EXPECT_EQ(Le16(image, 64), ProgramBodySize);
  EXPECT_EQ(image[66], 0);
  int sum = 0;
  for (int i = 0; i <= 66; ++i) sum += image[i];
  // The checksum covers bytes 0 to 66, up to its own field, so it must be computed after the name,
  // lengths and addresses are in place. 67 bytes add up to at most 17,085, so the mask cuts
  // nothing off.
  EXPECT_EQ(Le16(image, 67), sum & 0xFFFF);
  EXPECT_EQ(image[69 + 53], ' ');  // the signature's last character, then its zero
  EXPECT_EQ(image[123], 0);

  // Body: the mode's glyph table, the player, the inks with the border behind.
  SelectGlyphTable(1);
  EXPECT_EQ(0, std::memcmp(image.data() + AmsdosHeaderSize, Mode1Glyphs, GlyphTableSize));
  EXPECT_EQ(Text(image, PlayerAt + 587, 12), "FILM    .BK0");
  EXPECT_EQ(image[PlayerAt + 615], 0x8D);
  // Of the player, just the 8 name bytes and the mode byte may differ from the template. The
  // ".BK0" at 595 to 598 is part of the template and is compared here too.
  for (int at = 0; at < PlayerBlockSize; ++at) {
    if (at >= 587 && at < 595) continue;  // the name
    if (at == 615) continue;              // the mode byte
    ASSERT_EQ(image[PlayerAt + at], PlayerBlock[at]) << "player byte " << at;
  }
  for (int p = 0; p < PenCount; ++p)
    EXPECT_EQ(image[InkAreaAt + p], HardwareInkCodes[pens.penInks[p]]);
  // The border takes pen 0's ink.
  EXPECT_EQ(image[InkAreaAt + 16], HardwareInkCodes[pens.penInks[0]]);
}

struct NameCase {
  const char* component;
  const char* bankName;    // the player's name field
  const char* headerName;  // header offsets 1..11: name and extension
};

class ProgramImageNames : public ProgramImageTest,
                          public ::testing::WithParamInterface<NameCase> {};

// The player and the header cut the same name differently. For "a.bcdef" the player keeps the dot
// and pads to "A.BCDEF ", while the header pads "A" to 8 and takes the three characters behind the
// dot, "BCD". For "animation" both drop the ninth letter, and the header still finds BIN behind
// the dot.
TEST_P(ProgramImageNames, NameTheBanksAndTheHeader) {
  const NameCase& c = GetParam();
  const auto image = Write(c.component);
  ASSERT_EQ(image.size(), static_cast<std::size_t>(ImageSize));
  EXPECT_EQ(Text(image, PlayerAt + 587, 12), std::string(c.bankName) + ".BK0");
  EXPECT_EQ(Text(image, 1, 11), c.headerName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramImageNames,
    ::testing::Values(NameCase{"film", "FILM    ", "FILM    BIN"},
                      NameCase{"animation", "ANIMATIO", "ANIMATIOBIN"},  // cut after 8
                      NameCase{"film2", "FILM2   ", "FILM2   BIN"},      // digits kept
                      NameCase{"Le_Film", "LE_FILM ", "LE_FILM BIN"},
                      NameCase{"a.bcdef", "A.BCDEF ",
                               "A       BCD"}));  // the header stops at the dot

// The folder has a dot in its own name, so looking for the dot in the whole path instead of behind
// the last slash would split the header name in the wrong place.
TEST_F(ProgramImageTest, TakesTheNameBehindTheLastSlash) {
  std::filesystem::create_directories(folder_.path() / "v1.2");
  const auto image = Write("v1.2/clip");
  EXPECT_EQ(Text(image, PlayerAt + 587, 8), "CLIP    ");
  EXPECT_EQ(Text(image, 1, 11), "CLIP    BIN");
}

TEST_F(ProgramImageTest, ModeByteTurnsTheRomsOffAndShowsTextModeAsMode2) {
  // 0x8C plus the hardware mode in the low two bits. Modes 2 and 3 share 0x8E, so the glyph table
  // has to tell them apart when an image is read back.
  const std::uint8_t expected[4] = {0x8C, 0x8D, 0x8E, 0x8E};
  for (int mode = 0; mode < 4; ++mode) {
    const auto image = Write("m", mode);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(ImageSize));
    EXPECT_EQ(image[PlayerAt + 615], expected[mode]) << mode;
    EXPECT_EQ(0, std::memcmp(image.data() + AmsdosHeaderSize, CurrentGlyphTable(), GlyphTableSize));
  }
}

TEST_F(ProgramImageTest, AllPensOnInk0GiveSeventeenEqualCodes) {
  Pens pens;
  for (int p = 0; p < PenCount; ++p) pens.SetPenInk(p, 0);
  const auto image = Write("black", 0, pens);
  // The bound is inclusive so that the border code, index 16, is checked as well.
  for (int i = 0; i <= PenCount; ++i) EXPECT_EQ(image[InkAreaAt + i], HardwareInkCodes[0]) << i;
}

TEST_F(ProgramImageTest, ASecondRunOverwritesTheFirst) {
  Write("again", 0);
  const auto second = Write("again", 2);
  ASSERT_EQ(second.size(), static_cast<std::size_t>(ImageSize));
  // The first run would have left 0x8C here, so this value can come from the second run alone.
  EXPECT_EQ(second[PlayerAt + 615], 0x8E);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "again.BIN.tmp"));
}

TEST_F(ProgramImageTest, AnUnwritableFolderLogsTheFailureAndLeavesNoFile) {
  // The stream is a temporary, closed at the end of this statement, so the file exists before the
  // loop tries to use it as a folder.
  std::ofstream(folder_.path() / "plain") << "a file, not a folder";
  const std::pair<std::string, std::string> cases[] = {
      {"missing/film", "dossier ou fichier introuvable"},
      {"plain/film", "un élément du chemin n'est pas un dossier"}};
  for (const auto& [name, reason] : cases) {
    // The log is shared by both cases and the comparison below is for the whole list.
    log_.lines.clear();
    const auto image = Write(name);
    const std::string bin = (folder_.path() / name).string() + ".BIN";
    EXPECT_EQ(result_, 0) << name;
    EXPECT_TRUE(image.empty()) << name;
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"Ecriture " + bin,
                                                    "Erreur écriture " + bin + " : " + reason}));
  }
}

// Calls WriteProgramImage directly, without the fixture's commit, to see that a refusal leaves the
// output set untouched. Mode 4 and ink 27 are the first values past their ranges, 0 to 3 and 0 to
// 26. Each refusal logs one line.
TEST_F(ProgramImageTest, RefusesAModeOrInkOutOfRange) {
  const std::string dest = (folder_.path() / "bad").string();
  OutputSet outputs(dest);
  Pens pens;
  EXPECT_EQ(WriteProgramImage(outputs, log_, 4, pens.penInks), 0);
  std::uint8_t inks[16] = {};
  inks[3] = 27;
  EXPECT_EQ(WriteProgramImage(outputs, log_, 0, inks), 0);
  EXPECT_FALSE(outputs.HasWritten());
  EXPECT_FALSE(std::filesystem::exists(dest + ".BIN"));
  ASSERT_EQ(log_.lines.size(), 2u);
  // rfind limited to position 0 is a "starts with" test.
  EXPECT_EQ(log_.lines[0].rfind("Erreur écriture " + dest + ".BIN", 0), 0u);
}

TEST_F(ProgramImageTest, WriteAmsdosFileKeepsAnEarlierFileWhenItCannotWrite) {
  const std::string path = (folder_.path() / "keep.BIN").string();
  const std::uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(WriteAmsdosFile(path, data, 0x4000, 3, 0x4000), 3);
  // A process that may write no file longer than 100 bytes: the header alone fails.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process; ignored, the oversized write fails with an error
    // that WriteAmsdosFile can report by returning 0.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the exit handlers and stream buffers inherited from the test process, which
    // would otherwise run or be flushed twice.
    _exit(WriteAmsdosFile(path, data, 0x4000, 2, 0x4000) == 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The child tried to write 2 data bytes, so a length of header plus 3 shows that the earlier
  // file survived.
  EXPECT_EQ(ReadFileBytes(path).size(), static_cast<std::size_t>(AmsdosHeaderSize + 3));
  // One entry in the folder means that no temporary file stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The replay reads the run's mode, pens and glyph table back from the image.
TEST_F(ProgramImageTest, ReadsBackTheModeThePensAndTheGlyphTable) {
  Pens pens;
  // 5 and 27 share no factor, so the 16 pens get 16 different inks (pen 0 gets 3, pen 5 gets 28 %
  // 27 = 1) and a swapped pair would show.
  for (int p = 0; p < PenCount; ++p) pens.SetPenInk(p, (p * 5 + 3) % InkCount);
  for (int mode = 0; mode < 4; ++mode) {
    const auto image = Write("back", mode, pens);
    ProgramImageInfo info;
    EXPECT_EQ(ReadProgramImage(image.data(), image.size(), info), "") << mode;
    EXPECT_EQ(info.screenMode, mode);
    EXPECT_EQ(0, std::memcmp(info.penInks, pens.penInks, PenCount)) << mode;
    EXPECT_EQ(0, std::memcmp(info.glyphTable, CurrentGlyphTable(), GlyphTableSize)) << mode;
  }
}

TEST_F(ProgramImageTest, ADamagedImageIsRefusedWithTheReason) {
  const auto good = Write("good", 1);
  // Returns a copy of the good image with one byte changed. A header change needs fixChecksum, or
  // the checksum test would refuse the image before the field in question is looked at. Body
  // changes do not, since the sum stops at byte 66.
  const auto changed = [&](std::size_t at, std::uint8_t value, bool fixChecksum) {
    std::vector<std::uint8_t> image = good;
    image[at] = value;
    if (fixChecksum) {
      unsigned sum = 0;
      for (int i = 0; i <= 66; ++i) sum += image[i];
      image[67] = static_cast<std::uint8_t>(sum & 0xFF);
      image[68] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
    }
    return image;
  };
  struct Case {
    const char* why;
    std::vector<std::uint8_t> image;
    const char* said;
  };
  // 0x8F is refused although screen mode 3 exists, because that mode is stored as 0x8E.
  const Case cases[] = {
      {"a byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
       "2808 bytes instead of 2809"},
      {"empty", {}, "0 bytes"},
      {"header checksum", changed(30, 'x', false), "header is damaged"},
      {"another load address", changed(22, 0x9D, true), "another load address"},
      {"mode byte", changed(PlayerAt + 615, 0x00, false), "mode byte"},
      {"mode 3", changed(PlayerAt + 615, 0x8F, false), "mode byte"},
      {"ink code", changed(InkAreaAt + 3, 0x00, false), "ink code of pen 3 (0x00)"},
  };
  for (const Case& c : cases) {
    ProgramImageInfo info;
    // A marker outside 0 to 3: the reader may fill info only once the whole image has been
    // accepted.
    info.screenMode = 7;
    // For the empty case data() may be null, so the size has to be checked before the first byte
    // is read.
    const std::string problem = ReadProgramImage(c.image.data(), c.image.size(), info);
    EXPECT_NE(problem.find(c.said), std::string::npos) << c.why << ": " << problem;
    EXPECT_EQ(info.screenMode, 7) << c.why << ": left alone";
  }
}

}  // namespace
}  // namespace trameline
