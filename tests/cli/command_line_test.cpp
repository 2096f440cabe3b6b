/*
 * Drives the command line from its words to the files a run leaves on disk, checking exit status,
 * printed text and file bytes. Most tests call the entry point in-process and catch what it
 * prints; those that need a resource limit, a signal or a changed environment go through a shell,
 * the built binary or a forked child. One fixture makes a short clip with ffmpeg for its whole
 * suite, and a second, derived from it, converts that clip once and hands out copies of the result
 * to be damaged. The shared clip and conversion are static, so they must be made before a test
 * uses them, and a failure there fails the tests that need them.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/number_options.h"
#include "cpc/bank_reader.h"
#include "cpc/blended_inks.h"
#include "cpc/output_set.h"
#include "cpc/program_image_reader.h"
#include "image/colour_error.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

// Takes the words by value because argv needs writable char pointers. The program name must go in
// before the pointers are collected: an insert afterwards could move the strings and leave the
// pointers dangling.
int RunTrameline(std::vector<std::string> args) {
  args.insert(args.begin(), "trameline");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the list with a null, as main's argv has one. The count passed below comes from args, so
  // the null is not counted.
  argv.push_back(nullptr);
  return RunCommandLine(static_cast<int>(args.size()), argv.data());
}

// What the program image `dest`.BIN says of itself.
void ReadProgramOf(const std::string& dest, ProgramImageInfo& info) {
  const std::string image = ReadFileText(dest + ".BIN");
  // An empty string is success; otherwise it is the reason, which gtest prints. A failed ASSERT
  // returns from this helper alone, so it has to be void, and callers wrap it in
  // ASSERT_NO_FATAL_FAILURE before they read info.
  ASSERT_EQ(
      ReadProgramImage(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), info),
      "");
}

// One refused command line: args are the words behind the program name, and why is printed when
// the case fails.
struct BadArguments {
  const char* why;
  std::vector<std::string> args;
};

TEST(CommandLineTest, MalformedOrOutOfRangeValuesExitWithTwo) {
  // The files named here are not made first, so status 2 has to come from the words themselves; a
  // source that is missing gives 3 in MissingSourceAndUnwritableDestinationAreFailures. The empty
  // list is refused here with 2, while the built program without a command goes on to open its
  // window.
  const BadArguments cases[] = {
      {"no command", {}},
      {"unknown command", {"transcode", "a", "b"}},
      {"no destination", {"convert", "clip.avi"}},
      {"mode", {"convert", "clip.avi", "out", "--mode", "4"}},
      {"size", {"convert", "clip.avi", "out", "--size", "huge"}},
      {"threshold", {"convert", "clip.avi", "out", "--threshold", "256"}},
      {"threshold text", {"convert", "clip.avi", "out", "--threshold", "half"}},
      {"dither", {"convert", "clip.avi", "out", "--dither", "4"}},
      {"matrix", {"convert", "clip.avi", "out", "--matrix", "1"}},
      {"level", {"convert", "clip.avi", "out", "--level", "-1"}},
      {"too few pens", {"convert", "clip.avi", "out", "--pens", "1,2,3"}},
      {"ink 27",
       {"convert", "clip.avi", "out", "--pens", "27,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"pens text",
       {"convert", "clip.avi", "out", "--pens", "1,24,x,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"17 pens",
       {"convert", "clip.avi", "out", "--pens", "1,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25,1"}},
      {"pair without --blend",
       {"convert", "clip.avi", "out", "--pens",
        "1/3,24/25,20/22,6/13,26/25,0/1,2/4,7/11,10/9,12/13,14/8,16/15,18/19,19/18,15/16,25/24"}},
      {"pair past the limit",
       {"convert", "clip.avi", "out", "--blend", "--pens",
        "1/3,24/25,20/22,6/13,26/25,0/1,2/4,7/11,10/9,12/13,14/8,16/15,18/19,19/18,15/16,25/24",
        "--blend-limit", "5"}},
      {"black and white pair",
       {"convert", "clip.avi", "out", "--blend", "--pens",
        "0/26,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"pair cut short",
       {"convert", "clip.avi", "out", "--blend", "--pens",
        "1/,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"pair ink 27",
       {"convert", "clip.avi", "out", "--blend", "--pens",
        "1/27,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"blend limit", {"convert", "clip.avi", "out", "--blend", "--blend-limit", "101"}},
      {"pair in replay",
       {"replay", "out", "--png", "dir", "--pens",
        "1/3,24/25,20/22,6/13,26/25,0/1,2/4,7/11,10/9,12/13,14/8,16/15,18/19,19/18,15/16,25/24"}},
      {"negative first", {"convert", "clip.avi", "out", "--first", "-1"}},
      {"first after last", {"convert", "clip.avi", "out", "--first", "20", "--last", "10"}},
      {"semi-graphics outside text mode", {"convert", "clip.avi", "out", "--semi-graphics"}},
      {"glyphs", {"convert", "clip.avi", "out", "--glyphs", "font"}},
      {"replay without output", {"replay", "out"}},
      {"replay mode", {"replay", "out", "--png", "dir", "--mode", "3"}},
      {"size by number", {"convert", "clip.avi", "out", "--size", "1"}},
      {"snapshot without destination", {"sna"}},
      {"snapshot version", {"sna", "out", "--sna-version", "4"}},
      {"snapshot version of a run", {"convert", "clip.avi", "out", "--sna-version", "0"}},
      {"rate 0", {"convert", "clip.avi", "out", "--rate", "0"}},
      {"rate above 25", {"convert", "clip.avi", "out", "--rate", "25.5"}},
      {"rate text", {"convert", "clip.avi", "out", "--rate", "fast"}},
      {"rate nan", {"convert", "clip.avi", "out", "--rate", "nan"}},
      {"sync without rate", {"convert", "clip.avi", "out", "--sync"}},
      {"play without pictures or report", {"play", "out"}},
      {"both screens without pictures", {"play", "out", "--report", "--both-screens"}},
      {"both screens at a PC",
       {"play", "out", "--png", "dir", "--both-screens", "--at-pc", "0xA55E"}},
      // An empty name would make ".BIN", ".lock" ... in the working folder.
      {"empty snapshot destination", {"sna", ""}},
      {"empty disc destination", {"dsk", ""}},
      {"empty replay destination", {"replay", "", "--png", "dir"}},
      {"empty play destination", {"play", "", "--report"}},
      {"a folder for a destination", {"sna", "out/"}},
      {"the working folder for a destination", {"dsk", "."}},
      {"the folder above for a destination", {"replay", "out/..", "--png", "dir"}},
  };
  // EXPECT rather than ASSERT, so one wrongly accepted command line does not hide the cases after
  // it.
  for (const BadArguments& c : cases) {
    EXPECT_EQ(RunTrameline(c.args), 2) << c.why;
  }
}

// Every number is parsed whole: what is not one number in range is refused with exit
// status 2 and the reason, never cut to its first digits or let through a range check.
TEST(CommandLineTest, BadNumbersAreRefusedWithTheReason) {
  // said is a piece of the message, not the whole of it, so the text around it may change without
  // touching the table.
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  // Overflow is told apart from bad text. 1e999 is a well-formed number too big for a double and
  // is reported as out of range, while inf and nan are reported as no number at all. 99999999999
  // does not fit 32 bits and must be refused with the range message, not wrapped round to
  // something that passes.
  const Case cases[] = {
      {{"play", "out", "--png", "p", "--seconds", "nan"}, "'nan' is not a number"},
      {{"play", "out", "--png", "p", "--seconds", "inf"}, "'inf' is not a number"},
      {{"play", "out", "--png", "p", "--seconds", "-inf"}, "'-inf' is not a number"},
      {{"play", "out", "--png", "p", "--seconds", "1abc"}, "'1abc' is not a number"},
      {{"play", "out", "--png", "p", "--seconds", "0x10"}, "'0x10' is not a number"},
      {{"play", "out", "--png", "p", "--seconds", "0"}, "'0' is not in 0.04..3600"},
      {{"play", "out", "--png", "p", "--seconds", "1e999"}, "is not in 0.04..3600"},
      {{"play", "out", "--png", "p", "--at-pc", "zz"}, "'zz' is not an address"},
      {{"play", "out", "--png", "p", "--at-pc", "0x10000"}, "is not an address 0..0xFFFF"},
      {{"convert", "a.avi", "out", "--matrix", "2.0"}, "'2.0' is not a whole number (give 2 or 3)"},
      {{"convert", "a.avi", "out", "--matrix", "4"}, "'4' is not 2 or 3"},
      {{"convert", "a.avi", "out", "--threshold", "nan"}, "'nan' is not a whole number"},
      {{"convert", "a.avi", "out", "--threshold", "12x"},
       "'12x' is not a whole number (give 0..255)"},
      {{"convert", "a.avi", "out", "--threshold", ""}, "'' is not a whole number"},
      {{"convert", "a.avi", "out", "--level", "0x10"}, "'0x10' is not a whole number"},
      {{"convert", "a.avi", "out", "--level", "101"}, "'101' is not in 0..100"},
      {{"convert", "a.avi", "out", "--first", "1e3"}, "'1e3' is not a whole number"},
      {{"convert", "a.avi", "out", "--last", "99999999999"}, "is not 0 or more"},
      {{"convert", "a.avi", "out", "--first", "+-1"}, "'+-1' is not a whole number"},
      {{"convert", "a.avi", "out", "--sna-version", "2.0"},
       "'2.0' is not a whole number (give 1..3)"},
      {{"sna", "out", "--sna-version", "4"}, "'4' is not in 1..3"},
  };
  // Standard error is captured anew for each case, so the message of one case cannot satisfy the
  // next.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunTrameline(c.args), 2) << c.said;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
  }
}

// One rule for every decimal number of the command line: a point or a comma.
TEST(CommandLineTest, DecimalNumbersTakeAPointOrAComma) {
  struct Case {
    const char* text;
    double value;  // 0: refused
  };
  // 0 can stand for "refused" because the range passed below starts at 0.04, so it is no
  // acceptable result. The refused texts have two separators or no digit. The accepted ones, such
  // as 1.5 and 12.5, are exact in binary, which is why a plain == comparison holds.
  for (const Case c : {Case{"1,5", 1.5}, Case{"1.5", 1.5}, Case{"12,5e0", 12.5}, Case{",5", 0.5},
                       Case{"1,5,5", 0}, Case{"1,5.5", 0}, Case{",", 0}}) {
    double value = 0;
    // The function returns the reason for a refusal, empty on success; value is compared only
    // after a success.
    const std::string said = ParseRealNumber(c.text, 0.04, 3600, value);
    EXPECT_EQ(said.empty(), c.value != 0) << c.text << ": " << said;
    if (said.empty()) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  for (const char* command : {"convert", "play"}) {
    ::testing::internal::CaptureStdout();
    // The help of both commands that take decimal numbers has to contain the shared note word for
    // word, so it is compared with the constant and not with a copy of the text.
    EXPECT_EQ(RunTrameline({command, "--help"}), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(DecimalNumbersNote), std::string::npos)
        << command;
  }
}

TEST(CommandLineTest, HelpAndVersionExitWithZero) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"--version"}), 0);
  // The version is written out here, so a change of the program's version number has to be made in
  // this test too.
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("1.01"), std::string::npos);
  for (const char* command : {"convert", "replay"}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunTrameline({command, "--help"}), 0) << command;
    const std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(help.find("--mode"), std::string::npos) << command;
    EXPECT_NE(help.find("--pens"), std::string::npos) << command;
  }
}

// Base for tests that need a real clip: 320x240, 25 images a second for one second, so 25 images
// numbered 0 to 24. The counts expected in the tests (20 after --first 5, 25 pictures in a full
// replay) follow from that length.
class CommandLineRunTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. A failure of ffmpeg is kept in made_ and reported by
  // SetUp in each test. The path stands in single quotes for the shell, and standard input is
  // /dev/null so ffmpeg cannot wait on the terminal.
  static void SetUpTestSuite() {
    folder_ = new TempFolder("cli");
    const std::string command =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 "
        "-c:v mjpeg '" +
        folder_->File("clip.avi") + "' </dev/null";
    made_ = std::system(command.c_str()) == 0;
  }
  // Inherited by CommandLineFilesTest, so it also runs at the end of that suite. The pointer is
  // not reset; this works because gtest finishes one suite before it sets up the next, and
  // SetUpTestSuite assigns a new folder before any use.
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override { ASSERT_TRUE(made_); }

  // Shared by the tests of a suite, which therefore see each other's files in the folder; each
  // test picks its own destination name to keep runs apart.
  static TempFolder* folder_;
  static bool made_;
};

TempFolder* CommandLineRunTest::folder_ = nullptr;
bool CommandLineRunTest::made_ = false;

TEST_F(CommandLineRunTest, ConvertThenReplayIntoPicturesAndGif) {
  const std::string dest = folder_->File("film");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Of the images 0 to 24, --first 5 leaves 5 to 24, which is 20. The log counts images of the
  // source from 0, while the pictures written by replay are numbered from 1, so the last one is
  // image00020.png.
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "1", "--dither",
                          "2", "--use-n", "--first", "5"}),
            0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // The last line on standard error says how the run ended, as the window's status line.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Terminé : 20 images, "), std::string::npos) << errors;
  // " octets\n" is 8 bytes long, so this compares the very end of standard error: nothing may be
  // printed behind the closing status line.
  EXPECT_EQ(errors.substr(errors.size() - 8), " octets\n") << errors;
  // rfind with position 0 can match only at the start, so this asks whether the log begins with
  // the line, without searching the rest.
  EXPECT_EQ(log.rfind("Examen du fichier animation en cours...\n", 0), 0u) << log;
  EXPECT_NE(log.find("Image n\u00b05 : "), std::string::npos) << log;
  // The degree sign directly before the 4 and the " : " behind it keep this from matching image 14
  // or 24, which are in the log.
  EXPECT_EQ(log.find("Image n\u00b04 : "), std::string::npos) << log;
  EXPECT_NE(log.find("Nombre d'images converties : 20\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(dest + ".BIN"));
  // The five banks are expected even for this short clip, since the readers tested below look for
  // BK0 to BK4.
  for (int n = 0; n <= 4; ++n) EXPECT_TRUE(fs::exists(dest + ".BK" + std::to_string(n)));

  const std::string pictures = folder_->File("pictures");
  const std::string gif = folder_->File("film.gif");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"replay", dest, "--png", pictures, "--gif", gif, "--mode", "1"}), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(pictures + "/image00001.png"));
  EXPECT_TRUE(fs::exists(pictures + "/image00020.png"));
  // One picture past the last must be missing, which shows that replay stops at the end of the
  // film and does not draw on.
  EXPECT_FALSE(fs::exists(pictures + "/image00021.png"));
  std::ifstream in(gif, std::ios::binary);
  // The first six bytes are the GIF signature with its version; the array is zeroed, so a missing
  // or short file gives a mismatch and not stray bytes.
  char magic[6] = {};
  in.read(magic, 6);
  EXPECT_EQ(std::string(magic, 6), "GIF89a");
}

// --glyphs learned puts the clip's own table into DEST.BIN; the replay draws with it.
TEST_F(CommandLineRunTest, ConvertWithLearnedGlyphsThenReplay) {
  const std::string dest = folder_->File("learned");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTrameline(
                {"convert", folder_->File("clip.avi"), dest, "--mode", "1", "--glyphs", "learned"}),
            0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  // The table is learned from the whole clip, 25 images, as no --first or --last narrows the run.
  EXPECT_NE(log.find("Motifs appris du film sur 25 images\n"), std::string::npos) << log;
  const std::vector<std::uint8_t> image = ReadFileBytes(dest + ".BIN");
  // 2809 is the 128 bytes in front plus 2681 of program. The size is asserted before the pointer
  // below is formed, because the glyph table is read from byte 128 of this buffer.
  ASSERT_EQ(image.size(), 2809u);
  EXPECT_FALSE(IsBuiltInGlyphTable(image.data() + 128));

  const std::string pictures = folder_->File("learned-pictures");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"replay", dest, "--png", pictures}), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(pictures + "/image00025.png"));
}

// Checks that convert and play describe the same timing, and that a picture request which can
// never be met is reported as a failure.
TEST_F(CommandLineRunTest, ConvertAtTwelveAndAHalfRecordsASecondKeepingTimeReportsItsTiming) {
  const std::string dest = folder_->File("timed");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The comma in 12,5 is deliberate: it has to reach the report as 12.5. One record lasts 0.08 s,
  // so the 1.040 s expected below is 13 records, where the one-second clip alone would be 12.5.
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--rate", "12,5", "--sync",
                          "--report"}),
            0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("source: 1.040 s sampled at 12.5 records a second, keeping time"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("the CPC shows this clip in "), std::string::npos) << out;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"play", dest, "--report"}), 0);
  // Convert's --report output must end in exactly the text that play prints for the same files.
  // The comparison starts at "DEST plays after" and runs to the last byte, so extra output behind
  // the report in either command fails here.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), out.substr(out.find(dest + " plays after")));

  // Pictures at a PC the player never runs: none, and that is no success.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Status 1 and not 2: the words are well formed, and it is the play that yields no picture. The
  // 0.5 given here comes back as 0.50 in the message.
  EXPECT_EQ(RunTrameline({"play", dest, "--png", folder_->File("at-pc"), "--at-pc", "0x7FFF",
                          "--seconds", "0.5"}),
            1);
  ::testing::internal::GetCapturedStdout();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the player never reached PC 0x7FFF in 0.50 s of play: no picture written"),
            std::string::npos)
      << said;
}

TEST_F(CommandLineRunTest, MissingSourceAndUnwritableDestinationAreFailures) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Status tells the kinds of failure apart: convert gives 3 for a source it cannot find and for a
  // destination it cannot write, while replay gives 1 for a set of files that is not there.
  EXPECT_EQ(RunTrameline({"convert", folder_->File("none.avi"), folder_->File("film")}), 3);
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), folder_->File("no-folder/film")}),
            3);
  EXPECT_EQ(RunTrameline({"replay", folder_->File("nothing"), "--png", folder_->File("p")}), 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // Refused before the log starts: the reasons go to standard error.
  EXPECT_EQ(log.find("Examen"), std::string::npos) << log;
  EXPECT_NE(errors.find("La vidéo source « " + folder_->File("none.avi") + " » est introuvable."),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("no-folder"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Échec : "), std::string::npos) << errors;
  // A refused run must not create the folder that was missing.
  EXPECT_FALSE(fs::exists(folder_->File("no-folder")));
}

// Blended pens: bank 0 starts with the 'B' head holding both tables, and the program
// image's player takes it.
TEST_F(CommandLineRunTest, BlendedPensHeadBankZeroWithBothTables) {
  const std::string dest = folder_->File("blend");
  // Sixteen pairs, one for each pen. BadArguments' cases refuse this same list with --blend-limit
  // 5 and without --blend, so here it passes because blending is on and the default limit is
  // wider.
  const std::string pairs =
      "1/3,24/25,20/22,6/13,26/25,0/1,2/4,7/11,10/9,12/13,14/8,16/15,18/19,19/18,15/16,25/24";
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "0", "--blend",
                          "--pens", pairs}),
            0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Encres m\u00e9lang\u00e9es (A/B) : " + pairs + "\n"), std::string::npos)
      << log;
  const std::string bank = ReadFileText(dest + ".BK0");
  ASSERT_GT(bank.size(), 128u + 2);
  // The bank's data starts behind 128 bytes, and its first two must be a zero and 'B'. The length
  // is given to std::string because the literal starts with a zero byte, at which the plain
  // constructor would stop and give an empty string.
  EXPECT_EQ(bank.substr(128, 2), std::string("\0B", 2));
  ProgramImageInfo info;
  ASSERT_NO_FATAL_FAILURE(ReadProgramOf(dest, info));
  EXPECT_TRUE(info.blend);
  // The pens are fixed for the run, so the image carries the blend mark and not the palettes one;
  // the two flags are separate.
  EXPECT_FALSE(info.palettes);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"replay", dest, "--png", folder_->File("blend-png")}), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(folder_->File("blend-png") + "/image00001.png"));

  // `play --both-screens`: each picture and the refresh behind it, in the other table.
  ::testing::internal::CaptureStdout();
  // 0.2 s of play has to give at least the five pictures the loop reads, each with a _b twin.
  EXPECT_EQ(RunTrameline({"play", dest, "--png", folder_->File("blend-play"), "--seconds", "0.2",
                          "--both-screens"}),
            0);
  ::testing::internal::GetCapturedStdout();
  for (int k = 1; k <= 5; ++k) {
    // The name is built with three zeros in front of k, so this loop works for k up to 9 only.
    const std::string name = folder_->File("blend-play") + "/frame_000" + std::to_string(k);
    const std::string a = ReadFileText(name + ".png"), b = ReadFileText(name + "_b.png");
    EXPECT_FALSE(a.empty()) << k;
    EXPECT_NE(a, b) << k;
  }
}

// The snapshot comes with every run unless --no-sna (or --no-dsk) says otherwise, and
// `sna DEST` makes the same file again from the files on disk.
TEST_F(CommandLineRunTest, ConvertWritesTheSnapshotAndSnaMakesItAgain) {
  const std::string dest = folder_->File("snap");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "2"}), 0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // The two lines are searched as one string, which also checks their order: the disc is written
  // directly before the snapshot.
  EXPECT_NE(log.find("Ecriture " + dest + ".DSK\nEcriture " + dest + ".SNA\n"), std::string::npos)
      << log;
  const std::string made = ReadFileText(dest + ".SNA");
  // A 256-byte header and 128 KB of memory: 256 + 131072 = 131328 bytes.
  ASSERT_EQ(made.size(), 256u + 131072u);
  EXPECT_EQ(made.compare(0, 8, "MV - SNA"), 0);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "2", "--no-sna"}),
            0);
  ::testing::internal::GetCapturedStdout();
  // The earlier run's snapshot is not this run's: it goes with the other earlier files.
  EXPECT_FALSE(fs::exists(dest + ".SNA"));
  ::testing::internal::CaptureStdout();
  // A second run without a snapshot: there is no earlier .SNA left to deal with, so the log must
  // not mention one at all.
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "2", "--no-sna"}),
            0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find(".SNA"), std::string::npos);
  EXPECT_FALSE(fs::exists(dest + ".SNA"));

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"sna", dest}), 0);
  // Compared whole: the command prints this one line and nothing else.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ecriture " + dest + ".SNA\n");
  // Byte for byte the same as the snapshot convert wrote, so neither command may put in anything
  // that varies between runs, such as a time.
  EXPECT_EQ(ReadFileText(dest + ".SNA"), made);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"sna", dest, "--sna-version", "1"}), 0);
  ::testing::internal::GetCapturedStdout();
  const std::string first = ReadFileText(dest + ".SNA");
  ASSERT_EQ(first.size(), made.size());
  // Byte 0x10 of the header holds the format version. The headers may differ between versions, so
  // only what follows the 256 bytes is compared with the default file.
  EXPECT_EQ(first[0x10], 1);
  EXPECT_EQ(first.substr(0x100), made.substr(0x100));

  ::testing::internal::CaptureStdout();
  // With no files to build from, sna fails with 1, gives its reason in the log on standard output,
  // and leaves no snapshot behind.
  EXPECT_EQ(RunTrameline({"sna", folder_->File("nothing")}), 1);
  const std::string failed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(failed.find("Erreur écriture " + folder_->File("nothing") + ".SNA : "),
            std::string::npos)
      << failed;
  EXPECT_FALSE(fs::exists(folder_->File("nothing.SNA")));
}

// The files of a conversion of the test clip, made once for the tests below.
class CommandLineFilesTest : public CommandLineRunTest {
 protected:
  // This hides the base's function of the same name, so the base has to be called by hand or there
  // would be no folder and no clip. Without a clip it returns early and converted_ stays false,
  // which SetUp then reports.
  static void SetUpTestSuite() {
    CommandLineRunTest::SetUpTestSuite();
    if (!made_) return;
    ::testing::internal::CaptureStdout();
    // --last 9 gives the ten images 0 to 9. The mode and pen list are repeated in
    // ReplayTakesTheModeAndPensFromTheProgramImage, so a change here has to be made there too.
    converted_ =
        RunTrameline({"convert", folder_->File("clip.avi"), folder_->File("run"), "--mode", "1",
                      "--pens", "0,6,18,24,1,2,3,4,5,7,8,9,10,11,12,13", "--last", "9"}) == 0;
    ::testing::internal::GetCapturedStdout();
  }
  // A fatal failure in the base's SetUp returns from that function alone and this one carries on.
  // Its own check fails as well then, because converted_ cannot be true without the clip.
  void SetUp() override {
    CommandLineRunTest::SetUp();
    ASSERT_TRUE(converted_);
  }
  // A copy of the run's files in the folder `name`, without the extensions given; the
  // same name "run", as the player inside looks its banks up by it.
  static std::string CopyRun(const std::string& name, std::vector<std::string> leaveOut = {}) {
    // An existing folder is no error here and the copies overwrite, so a name may be used again;
    // files that others put into the folder stay, though.
    fs::create_directory(folder_->File(name));
    const std::string dest = folder_->File(name) + "/run";
    for (const char* extension : {"BIN", "BK0", "BK1", "BK2", "BK3", "BK4"}) {
      // leaveOut holds extensions without the dot, as in the list above. copy_file throws if a
      // source is missing, so the shared run must have left each file that is not skipped.
      if (std::find(leaveOut.begin(), leaveOut.end(), extension) != leaveOut.end()) continue;
      fs::copy_file(folder_->File("run") + "." + extension, dest + "." + extension,
                    fs::copy_options::overwrite_existing);
    }
    return dest;
  }
  // The order of the fields matters: Run fills them by position, status, then standard error, then
  // standard output.
  struct Result {
    int status;
    std::string errors;
    std::string log;
  };
  // Runs one command with both streams captured. gtest allows one capture per stream at a time, so
  // a test must not call this while it has a capture of its own open.
  static Result Run(std::vector<std::string> args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunTrameline(std::move(args));
    std::string log = ::testing::internal::GetCapturedStdout();
    // Both captures have to be ended on each call, or the next call could not start its own.
    return {status, ::testing::internal::GetCapturedStderr(), std::move(log)};
  }

  static bool converted_;
};

bool CommandLineFilesTest::converted_ = false;

TEST_F(CommandLineFilesTest, DskNamesMissingBanksUnlessAllowed) {
  // Two banks are left out so that the message must list both, separated by a comma, and not stop
  // at the first.
  const std::string dest = CopyRun("part", {"BK3", "BK4"});
  const Result refused = Run({"dsk", dest});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find(dest + ".BK3, " + dest + ".BK4"), std::string::npos)
      << refused.errors;
  EXPECT_NE(refused.errors.find("--allow-missing"), std::string::npos) << refused.errors;
  EXPECT_FALSE(fs::exists(dest + ".DSK"));
  // The same incomplete folder again: the flag alone turns the refusal into a disc, so the missing
  // banks were the only obstacle.
  EXPECT_EQ(Run({"dsk", dest, "--allow-missing"}).status, 0);
  EXPECT_TRUE(fs::exists(dest + ".DSK"));
  const std::string whole = CopyRun("whole");
  EXPECT_EQ(Run({"dsk", whole}).status, 0);
}

// Files where the banks or the program are expected that are no such files: named,
// read neither whole nor forever, and left where they are.
TEST_F(CommandLineFilesTest, ReadersNameFoldersDevicesAndHugeFiles) {
  struct Case {
    const char* why;
    std::string file;  // what it replaces
    std::function<void(const std::string&)> make;
    std::vector<std::string> command;  // DEST is appended behind the first word
    const char* said;
  };
  const auto folder = [](const std::string& p) { fs::create_directory(p); };
  // Neither of these can simply be read to its end: /dev/zero never runs out, and opening a FIFO
  // that has no writer blocks. If a reader stops checking the file type first, this test hangs or
  // exhausts memory instead of failing neatly.
  const auto zero = [](const std::string& p) { fs::create_symlink("/dev/zero", p); };
  const auto fifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); };
  // 50000 bytes is above both limits named in the table, 16512 for a bank (128 + 16384) and 2809
  // for the program. The temporary stream is closed at the end of the statement, so the bytes are
  // on disk before the command runs.
  const auto huge = [](const std::string& p) { std::ofstream(p) << std::string(50000, 'x'); };
  const Case cases[] = {
      {"dsk, a bank that is a folder", "BK1", folder, {"dsk"}, ".BK1 is a folder, not a file"},
      {"dsk, a bank linked to /dev/zero", "BK0", zero, {"dsk"}, ".BK0 is not a regular file"},
      {"dsk, a program that is a folder", "BIN", folder, {"dsk"}, ".BIN is a folder, not a file"},
      {"dsk, a huge bank",
       "BK2",
       huge,
       {"dsk"},
       ".BK2 is too large for a bank file (50000 bytes; at most 16512)"},
      {"play, a bank linked to /dev/zero",
       "BK1",
       zero,
       {"play", "--png", "P"},
       ".BK1 is not a regular file"},
      {"play, a bank FIFO", "BK2", fifo, {"play", "--png", "P"}, ".BK2 is not a regular file"},
      {"play, a program that is a folder",
       "BIN",
       folder,
       {"play", "--png", "P"},
       ".BIN is a folder"},
      {"play, a huge program",
       "BIN",
       huge,
       {"play", "--png", "P"},
       ".BIN is too large for a program image (50000 bytes; at most 2809)"},
      {"replay, a bank linked to /dev/zero",
       "BK0",
       zero,
       {"replay", "--png", "P"},
       ".BK0 is not a regular file"},
      {"replay, a bank FIFO", "BK1", fifo, {"replay", "--png", "P"}, ".BK1 is not a regular file"},
      {"sna, a bank linked to /dev/zero", "BK1", zero, {"sna"}, ".BK1 is not a regular file"},
      {"sna, a program that is a folder", "BIN", folder, {"sna"}, ".BIN is a folder"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, so the bad file of one cannot be met by the next.
    const std::string name = "bad" + std::to_string(serial++);
    // The file to be replaced is left out of the copy because a link, a FIFO or a folder can only
    // be made under a name that is free.
    const std::string dest = CopyRun(name, {c.file});
    c.make(dest + "." + c.file);
    std::vector<std::string> args = c.command;
    // Puts DEST behind the command word: {"play", "--png", "P"} becomes play DEST --png P. The "P"
    // is then exchanged for a picture folder belonging to this case.
    args.insert(args.begin() + 1, dest);
    for (std::string& a : args)
      if (a == "P") a = folder_->File(name + "-pictures");
    const Result r = Run(args);
    EXPECT_EQ(r.status, 1) << c.why;
    // On standard error, or in the log for the commands that write one.
    EXPECT_NE((r.errors + r.log).find(dest + c.said), std::string::npos)
        << c.why << ": " << r.errors << r.log;
    // symlink_status looks at the link itself and does not follow it, so the check is that the
    // entry the command stumbled over still stands.
    EXPECT_TRUE(fs::exists(fs::symlink_status(dest + "." + c.file))) << c.why << ": left alone";
  }
}

TEST_F(CommandLineFilesTest, PlayRefusesADiscImageThatClaimsMoreTracksThanItHolds) {
  // Builds just the 256-byte header of an extended disc image, with no track behind it. In that
  // format byte 0x30 is the number of tracks and 0x31 the number of sides.
  std::string header = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  header.resize(256, '\x13');
  header[0x30] = '\xFF';  // 255 tracks
  header[0x31] = 1;
  const std::string disc = folder_->File("claims.dsk");
  std::ofstream(disc, std::ios::binary) << header;
  const Result r =
      Run({"play", folder_->File("run"), "--png", folder_->File("claims"), "--dsk", disc});
  EXPECT_EQ(r.status, 1);
  // The table of track sizes starts at 0x34 with one byte a track, so a 256-byte header has room
  // for 256 - 52 = 204 of them. The 255 claimed would run past its end.
  EXPECT_NE(r.errors.find("room for 204 tracks"), std::string::npos) << r.errors;
}

TEST_F(CommandLineFilesTest, ReplayTakesTheModeAndPensFromTheProgramImage) {
  const std::string dest = folder_->File("run");
  // Three replays of the same files: with no options, with the options the run was made with, and
  // in a wrong mode. The first two must match to the byte; the third must differ, which shows that
  // the mode does change the pictures and the match means something.
  ASSERT_EQ(Run({"replay", dest, "--png", folder_->File("own")}).status, 0);
  ASSERT_EQ(Run({"replay", dest, "--png", folder_->File("given"), "--mode", "1", "--pens",
                 "0,6,18,24,1,2,3,4,5,7,8,9,10,11,12,13"})
                .status,
            0);
  ASSERT_EQ(Run({"replay", dest, "--png", folder_->File("mode0"), "--mode", "0"}).status, 0);
  for (const char* image : {"/image00001.png", "/image00010.png"}) {
    const std::string own = ReadFileText(folder_->File("own") + image);
    // Without this, two empty results would compare equal and the test would pass on nothing.
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own, ReadFileText(folder_->File("given") + image)) << image;
    EXPECT_NE(own, ReadFileText(folder_->File("mode0") + image)) << image;
  }
}

TEST_F(CommandLineFilesTest, ReplaySaysWhichBankIsDamagedAndShowsWhatItCan) {
  const std::string dest = CopyRun("cut");
  // Takes 200 bytes off the end, so the records at the front of the bank stay whole. That is why
  // the first picture is still expected although the status is 1.
  fs::resize_file(dest + ".BK0", fs::file_size(dest + ".BK0") - 200);
  const std::string pictures = folder_->File("cut-pictures");
  const Result r = Run({"replay", dest, "--png", pictures});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find(dest + ".BK0 is damaged: cut short"), std::string::npos) << r.errors;
  EXPECT_TRUE(fs::exists(pictures + "/image00001.png"));
}

TEST_F(CommandLineFilesTest, ReplayWithNothingToPlayWritesNoGif) {
  const std::string gif = folder_->File("nothing.gif");
  // The GIF must not be left behind as an empty file when there is no bank to draw from.
  const Result r = Run({"replay", folder_->File("nothing"), "--gif", gif});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("no bank file"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(gif));
}

// A run killed between the renames of its commit leaves a mix of two runs: replay and
// play say so instead of showing it; dsk finishes it when the listed temporaries are
// there, and dsk and sna refuse it when one was removed.
TEST_F(CommandLineFilesTest, AHalfPlacedSetIsNamedFinishedOrRefused) {
  // Two rounds over the same broken state: in one the temporaries of the killed commit are still
  // there and the set can be finished, in the other one of them is gone and it cannot.
  for (const bool removeTemporary : {false, true}) {
    SCOPED_TRACE(removeTemporary ? "a temporary removed" : "the temporaries there");
    const std::string dest = CopyRun(removeTemporary ? "mixed" : "half");
    // The kill has to hit a process of its own, or it would take the test program with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputSet set(dest);
      // The child leaves through _exit with a number for each step, so it does not flush the
      // buffers or run the exit handlers it shares with the parent. An early exit with 2, 3 or 4
      // is not a signal and fails the WIFSIGNALED check below.
      if (!set.Begin("").empty()) _exit(2);
      for (const char* extension : {"BIN", "BK0", "BK1", "BK2", "BK3", "BK4"}) {
        const std::vector<std::uint8_t> bytes = ReadFileBytes(dest + "." + extension);
        // A log that drops its lines: the child's output is of no interest and must not mix with
        // the test's.
        class : public LogSink {
          void AddLogLine(std::string_view) override {}
        } quiet;
        if (!set.Write(extension, {bytes}, quiet)) _exit(3);
      }
      // Kills the process at the first step that Commit reports. SIGKILL cannot be caught, so no
      // destructor or handler gets to tidy up the half-placed files.
      set.onCommitStep = [](int) { raise(SIGKILL); };
      std::string reason;
      set.Commit(reason);
      _exit(4);
    }
    int status = 0;
    // Waits for the child to be gone before the folder is looked at; the files would otherwise
    // still be changing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (removeTemporary) {
      for (const auto& entry : fs::directory_iterator(fs::path(dest).parent_path())) {
        // The temporaries stand beside the destination and start with ".trameline-". Losing any
        // one is enough, and as the order of a directory listing is not fixed, which one goes may
        // vary. The loop stops after the first.
        if (entry.path().filename().string().rfind(".trameline-", 0) == 0) {
          fs::remove(entry.path());
          break;
        }
      }
    }
    // The two readers come before dsk because dsk repairs the set, and after that there would be
    // no mix to report. They must refuse in both rounds and leave the state as they found it.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"replay", dest, "--png", folder_->File("half-pictures")},
          std::vector<std::string>{"play", dest, "--report"}}) {
      const Result r = Run(command);
      EXPECT_EQ(r.status, 1) << command[0];
      EXPECT_NE(r.errors.find("the files of " + dest + " are a mix of two conversions"),
                std::string::npos)
          << command[0] << ": " << r.errors;
    }
    if (removeTemporary) {
      for (const char* command : {"dsk", "sna"}) {
        const Result r = Run({command, dest});
        // Status 3 is the refusal to write, unlike the 1 that replay and play give for files they
        // cannot show.
        EXPECT_EQ(r.status, 3) << command;
        EXPECT_NE(r.errors.find("mêlent deux conversions"), std::string::npos) << r.errors;
      }
    } else {
      const Result disc = Run({"dsk", dest});
      EXPECT_EQ(disc.status, 0) << disc.errors << disc.log;
      // The same replay that was refused above now succeeds, so dsk really finished the
      // interrupted commit and did not merely write a disc.
      EXPECT_EQ(Run({"replay", dest, "--png", folder_->File("half-pictures")}).status, 0);
    }
  }
}

// A folder standing where DEST.SNA goes is the user's: sna refuses and keeps it.
TEST_F(CommandLineFilesTest, SnaKeepsAFolderWhereTheSnapshotGoes) {
  const std::string dest = CopyRun("snafolder");
  // sna would have to put its file exactly where this folder stands.
  fs::create_directory(dest + ".SNA");
  const Result r = Run({"sna", dest});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.errors.find(dest + ".SNA est un dossier"), std::string::npos) << r.errors;
  EXPECT_TRUE(fs::is_directory(dest + ".SNA"));
}

// Under a file-size limit a run ends with the usual write error, keeps the earlier
// files and leaves no temporary, instead of being ended by SIGXFSZ.
TEST_F(CommandLineRunTest, AFileSizeLimitEndsTheRunWithAWriteError) {
  const std::string dest = folder_->File("limited");
  // The limit is set inside the child shell, so it does not bind the test program. ulimit -f
  // counts blocks of 512 or 1024 bytes depending on the shell; 16 of them are 8 or 16 KB, and the
  // 131328-byte snapshot exceeds either. The paths are in single quotes, as the whole command goes
  // into double quotes below.
  const std::string command = "ulimit -f 16; '" + std::string(TRAMELINE_BINARY) + "' convert '" +
                              folder_->File("clip.avi") + "' '" + dest +
                              "' --last 9 >/dev/null 2>&1";
  const int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // 3 is the program's own write error. Had a signal ended it, the shell would report 128 plus the
  // signal's number, or be ended itself if it had replaced itself by the program.
  EXPECT_EQ(WEXITSTATUS(status), 3);
  for (const auto& entry : fs::directory_iterator(folder_->path()))
    EXPECT_EQ(entry.path().filename().string().rfind(".trameline-", 0), std::string::npos)
        << entry.path();
  // None of the new files may be put in place when one of them cannot be written.
  EXPECT_FALSE(fs::exists(dest + ".BIN"));
}

// Without a command the program opens the window; with no display to open it on, it
// says so and how to work without one, instead of aborting inside the toolkit.
TEST(CommandLineTest, NoDisplaySaysHowToRunWithoutAWindow) {
  // Clears the three variables by which the toolkit could find a display, whatever the machine
  // running the test has set. Standard error is joined to standard output because popen reads only
  // the latter.
  const std::string command =
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") + TRAMELINE_BINARY +
      "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the program and returns a wait status, not an exit code, so it has to be
  // taken apart with the W macros. An abort would show up as a signal or as a code other than 2.
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
  EXPECT_NE(output.find("there is no display"), std::string::npos) << output;
  EXPECT_NE(output.find("trameline convert SOURCE DEST"), std::string::npos) << output;
}

// Display settings the toolkit cannot open (a compositor that is not there, a platform
// without its display): the program's own message and exit 2, never the toolkit's abort.
TEST(CommandLineTest, NoDisplayTheToolkitCanOpenIsSaidWithoutAnAbort) {
  // The three variables are cleared first and then one setting is put back, so each round has
  // exactly the settings in its text. The last one names both a platform and a compositor.
  for (const char* setting : {"WAYLAND_DISPLAY=trameline-no-compositor", "QT_QPA_PLATFORM=xcb",
                              "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=trameline-no-compositor"}) {
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + setting + " '" +
        TRAMELINE_BINARY + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << setting;
    EXPECT_EQ(WEXITSTATUS(status), 2) << setting << ": " << output;
    // The message must be the first thing printed; a warning from the toolkit before it would fail
    // this.
    EXPECT_EQ(output.rfind("trameline: the window cannot open: ", 0), 0u)
        << setting << ": " << output;
    EXPECT_NE(output.find("trameline convert SOURCE DEST"), std::string::npos) << output;
  }
}

// Four stripes of ink colours (3, 13, 17, 22 from the top), 50 rows each, coded without
// loss; the inks are said on standard error before the run and go into DEST.BIN.
TEST(CommandLineInksTest, PensAutoInEveryMode) {
  TempFolder folder("cli");
  const std::string clip = folder.File("stripes.avi");
  // 640x200 for 0.4 s at 25 images a second, ten equal images. The base colour is the top stripe
  // and the three boxes start at rows 50, 100 and 150; raw video keeps the colours exact, so each
  // stripe is precisely one ink.
  const std::string make =
      "ffmpeg -y -nostdin -loglevel error -f lavfi -i 'color=c=#7F0000:s=640x200:r=25:d=0.4,"
      "format=bgr24,drawbox=y=50:h=50:w=640:c=#7F7F7F:t=fill,"
      "drawbox=y=100:h=50:w=640:c=#FF7FFF:t=fill,drawbox=y=150:h=50:w=640:c=#7FFF7F:t=fill' "
      "-c:v rawvideo '" +
      clip + "' </dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const char* modes[] = {"0", "1", "2", "text"};
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    const std::string dest = folder.File(std::string("film") + mode);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunTrameline({"convert", clip, dest, "--mode", mode, "--pens", "auto"}), 0);
    ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string said = "--pens auto chose ";
    const std::size_t at = errors.find(said);
    ASSERT_NE(at, std::string::npos) << errors;
    // The chosen inks must be announced before the closing status line.
    EXPECT_LT(at, errors.find("Terminé")) << errors;
    // The 16 inks as --pens takes them, then what they measure.
    std::vector<int> inks;
    // Reads sixteen numbers: stoi stops at the comma, p moves to the next comma or space and then
    // one past it. For "3,13,17" it reads 3, steps to "13,17", reads 13 and so on; the sixteenth
    // ends at the space before the measurements.
    std::size_t p = at + said.size();
    for (int k = 0; k < 16; ++k) {
      inks.push_back(std::stoi(errors.substr(p)));
      p = errors.find_first_of(", ", p);
      ++p;
    }
    if (std::string(mode) == "1") {
      // The stripes' inks in pens 0..3, dark to light; pens 4..15 as they were.
      const std::string expected = "3,13,17,22,26,0,2,7,10,12,14,16,18,19,15,25 ";
      // The expected text ends in a space, so a seventeenth pen, or more digits on the last one,
      // would not match.
      EXPECT_EQ(errors.compare(at + said.size(), expected.size(), expected), 0) << errors;
    }
    const std::vector<std::uint8_t> image = ReadFileBytes(dest + ".BIN");
    ASSERT_EQ(image.size(), 128u + 2681u);
    for (int k = 0; k < 16; ++k) {
      // The program image keeps the pens as hardware codes, not as the ink numbers printed, hence
      // the table. They fill bytes 2664 to 2679 of the program, which is 2681 long, so the size
      // check above keeps these reads inside the buffer.
      EXPECT_EQ(image[128 + 2664 + k], HardwareInkCodes[inks[k]]) << k;
    }
  }
}

// Text mode with glyphs learned from a clip of two inks' colours (6 and 18 in stripes
// 3 pixels wide, shifted every 2 rows): the inks are chosen for pixels that may show
// either pen, so they do not collapse into one flat colour, and the replayed picture
// shows both.
TEST(CommandLineInksTest, PensAutoWithLearnedGlyphsInTextModeKeepsBothColours) {
  TempFolder folder("cli");
  const std::string clip = folder.File("two.avi");
  // geq computes each pixel: when floor(X/3) + floor(Y/2) is odd it is pure red, otherwise pure
  // green. For example X=0, Y=0 gives green and X=3, Y=0 gives red. The commas inside mod are
  // escaped because a bare one would end the filter.
  const std::string make =
      "ffmpeg -y -nostdin -loglevel error -f lavfi -i 'color=c=black:s=640x200:r=25:d=0.2,"
      "format=gbrp,geq=r=255*mod(floor(X/3)+floor(Y/2)\\,2):g=255-255*mod(floor(X/3)+floor(Y/2)"
      "\\,2):b=0' -c:v rawvideo -pix_fmt bgr24 '" +
      clip + "' </dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string dest = folder.File("film");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTrameline(
                {"convert", clip, dest, "--mode", "text", "--pens", "auto", "--glyphs", "learned"}),
            0);
  ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // The two inks must come first, in pens 0 and 1.
  EXPECT_NE(errors.find("--pens auto chose 6,18,"), std::string::npos) << errors;

  const std::string pictures = folder.File("pictures");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"replay", dest, "--png", pictures}), 0);
  ::testing::internal::GetCapturedStdout();
  const std::string raw = folder.File("first.rgb");
  // Lets ffmpeg unpack the PNG into plain red, green, blue bytes, so the pixels can be compared
  // without a PNG reader in the test.
  const std::string decode = "ffmpeg -y -nostdin -loglevel error -i '" + pictures +
                             "/image00001.png' -f rawvideo -pix_fmt rgb24 '" + raw + "' </dev/null";
  ASSERT_EQ(std::system(decode.c_str()), 0);
  const std::vector<std::uint8_t> rgb = ReadFileBytes(raw);
  ASSERT_GT(rgb.size(), 0u);
  long long shown[2] = {};
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const std::uint32_t colour =
        static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    // Each comparison adds 0 or 1, so the two sums count pixels of exactly these colours; a pixel
    // of any other colour is counted in neither.
    shown[0] += colour == InkRgb[6];
    shown[1] += colour == InkRgb[18];
  }
  // Both colours, each on a good share of the picture.
  const long long pixels = static_cast<long long>(rgb.size() / 3);
  // The clip is half of each colour. A quarter leaves room for what the glyphs cannot follow, yet
  // a picture that had collapsed into one ink would fail one of the two.
  EXPECT_GT(shown[0], pixels / 4);
  EXPECT_GT(shown[1], pixels / 4);
}

// --pens auto --blend on a clip of one flat mixed colour: a pen takes exactly the pair
// whose mix it is, the first such pair of all 27 x 27 within the limit (found here by
// trying them all), and bank 0's blend head carries both of its inks.
TEST(CommandLineInksTest, PensAutoWithBlendFindsThePairOfAFlatMixedColour) {
  TempFolder folder("cli");
  // The inks give the clip's flat colour, not necessarily the answer: several pairs can mix to the
  // same colour, so the pair to expect is searched for below. The cases between them cover the
  // four modes and both ways of choosing glyphs.
  const struct {
    int a, b;
    const char* mode;
    const char* glyphs;
  } cases[] = {{1, 3, "2", "learned"},
               {6, 13, "0", "learned"},
               {20, 25, "1", "rule"},
               {4, 5, "text", "rule"}};
  for (const auto& c : cases) {
    const std::uint32_t rgb = BlendedInkRgb(c.a, c.b);
    SCOPED_TRACE(::testing::Message()
                 << c.a << "/" << c.b << " mode " << c.mode << " " << c.glyphs);
    // The first pair a <= b within 15 of L* that shows this colour.
    int wantA = -1, wantB = -1;
    // b starts at a, so a pair and its reverse are not both tried, and a == b stands for a plain
    // ink. Both loops test wantA, so the first hit ends the search. The 15 has to agree with the
    // limit the run uses, which gets no --blend-limit.
    for (int a = 0; a < InkCount && wantA < 0; ++a) {
      for (int b = a; b < InkCount && wantA < 0; ++b) {
        if (std::fabs(InkLab(a).l - InkLab(b).l) <= 15 && BlendedInkRgb(a, b) == rgb) {
          wantA = a;
          wantB = b;
        }
      }
    }
    ASSERT_GE(wantA, 0);
    // If a plain ink showed the colour too, the run could be right without blending and the case
    // would prove nothing.
    ASSERT_NE(wantA, wantB);
    // Six hexadecimal digits and the closing zero fit in 8. The text serves both as ffmpeg's
    // colour and in the file names, which keeps the cases apart in the shared folder.
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", rgb);
    const std::string clip = folder.File(std::string("flat") + colour + ".avi");
    const std::string make = std::string("ffmpeg -y -nostdin -loglevel error -f lavfi -i ") +
                             "'color=c=#" + colour + ":s=640x200:r=25:d=0.2,format=bgr24' " +
                             "-c:v rawvideo '" + clip + "' </dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string dest = folder.File(std::string("film") + colour + c.mode);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunTrameline({"convert", clip, dest, "--mode", c.mode, "--pens", "auto", "--glyphs",
                            c.glyphs, "--blend"}),
              0);
    ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const std::string said = "--pens auto chose ";
    const std::size_t at = errors.find(said);
    ASSERT_NE(at, std::string::npos) << errors;
    // The pens as --pens takes them: "A/B" for a pair.
    const std::string pens =
        errors.substr(at + said.size(), errors.find(' ', at + said.size()) - at - said.size());
    const std::string pair = std::to_string(wantA) + "/" + std::to_string(wantB);
    // Commas are put round both texts so that a whole entry has to match: looking for "1/3" alone
    // would also find it inside "1/3" of "11/3" or at the start of "1/31".
    EXPECT_NE(("," + pens + ",").find("," + pair + ","), std::string::npos) << pens;
    // The pair shows the clip's colour exactly, so the measured error must be zero; anything above
    // it means another pair was used.
    EXPECT_NE(errors.find("mean delta E 0.00 "), std::string::npos) << errors;

    const std::vector<std::uint8_t> bank = ReadFileBytes(dest + ".BK0");
    const BankData data = LocateBankData(bank.data(), bank.size());
    // The place of the data is trusted only once no problem is reported, and more than 2 bytes are
    // required before the two at its start are read.
    ASSERT_EQ(data.problem, "");
    ASSERT_GT(data.size, 2u);
    EXPECT_EQ(bank[data.offset], 0x00);
    EXPECT_EQ(bank[data.offset + 1], 'B');
    ProgramImageInfo info;
    ASSERT_NO_FATAL_FAILURE(ReadProgramOf(dest, info));
    // The program must be marked for blending as well as the bank, since the two are stored in
    // separate files.
    EXPECT_TRUE(info.blend);
  }
}

}  // namespace
}  // namespace trameline
