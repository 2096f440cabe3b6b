#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace trameline {
namespace {

namespace fs = std::filesystem;

int RunTrameline(std::vector<std::string> args) {
  args.insert(args.begin(), "trameline");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunCommandLine(static_cast<int>(args.size()), argv.data());
}

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "trameline-cli-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct BadArguments {
  const char* why;
  std::vector<std::string> args;
};

TEST(CommandLineTest, MalformedOrOutOfRangeValuesExitWithTwo) {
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
      {"ink 27", {"convert", "clip.avi", "out", "--pens", "27,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"pens text", {"convert", "clip.avi", "out", "--pens", "1,24,x,6,26,0,2,7,10,12,14,16,18,19,15,25"}},
      {"17 pens", {"convert", "clip.avi", "out", "--pens", "1,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25,1"}},
      {"negative first", {"convert", "clip.avi", "out", "--first", "-1"}},
      {"first after last", {"convert", "clip.avi", "out", "--first", "20", "--last", "10"}},
      {"semi-graphics outside text mode", {"convert", "clip.avi", "out", "--semi-graphics"}},
      {"replay without output", {"replay", "out"}},
      {"replay mode", {"replay", "out", "--png", "dir", "--mode", "3"}},
      {"size by number", {"convert", "clip.avi", "out", "--size", "1"}},
      {"snapshot without destination", {"sna"}},
      {"snapshot version", {"sna", "out", "--sna-version", "4"}},
      {"snapshot version of a run", {"convert", "clip.avi", "out", "--sna-version", "0"}},
  };
  for (const BadArguments& c : cases) {
    EXPECT_EQ(RunTrameline(c.args), 2) << c.why;
  }
}

TEST(CommandLineTest, HelpAndVersionExitWithZero) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"--version"}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("1.01"), std::string::npos);
  for (const char* command : {"convert", "replay"}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunTrameline({command, "--help"}), 0) << command;
    const std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(help.find("--mode"), std::string::npos) << command;
    EXPECT_NE(help.find("--pens"), std::string::npos) << command;
  }
}

class CommandLineRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new Folder;
    const std::string command =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 "
        "-c:v mjpeg '" + folder_->File("clip.avi") + "' </dev/null";
    made_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override { ASSERT_TRUE(made_); }

  static Folder* folder_;
  static bool made_;
};

Folder* CommandLineRunTest::folder_ = nullptr;
bool CommandLineRunTest::made_ = false;

TEST_F(CommandLineRunTest, ConvertThenReplayIntoPicturesAndGif) {
  const std::string dest = folder_->File("film");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "1", "--dither", "2",
                 "--use-n", "--first", "5"}),
            0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // The last line on standard error says how the run ended, as the window's status line.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Terminé : 20 images, "), std::string::npos) << errors;
  EXPECT_EQ(errors.substr(errors.size() - 8), " octets\n") << errors;
  EXPECT_EQ(log.rfind("Examen du fichier animation en cours...\n", 0), 0u) << log;
  EXPECT_NE(log.find("Image n\u00b05 : "), std::string::npos) << log;
  EXPECT_EQ(log.find("Image n\u00b04 : "), std::string::npos) << log;
  EXPECT_NE(log.find("Nombre d'images converties : 20\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(dest + ".BIN"));
  for (int n = 0; n <= 4; ++n) EXPECT_TRUE(fs::exists(dest + ".BK" + std::to_string(n)));

  const std::string pictures = folder_->File("pictures");
  const std::string gif = folder_->File("film.gif");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"replay", dest, "--png", pictures, "--gif", gif, "--mode", "1"}), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(pictures + "/image00001.png"));
  EXPECT_TRUE(fs::exists(pictures + "/image00020.png"));
  EXPECT_FALSE(fs::exists(pictures + "/image00021.png"));
  std::ifstream in(gif, std::ios::binary);
  char magic[6] = {};
  in.read(magic, 6);
  EXPECT_EQ(std::string(magic, 6), "GIF89a");
}

TEST_F(CommandLineRunTest, MissingSourceAndUnwritableDestinationAreFailures) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("none.avi"), folder_->File("film")}), 1);
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), folder_->File("no-folder/film")}), 3);
  EXPECT_EQ(RunTrameline({"replay", folder_->File("nothing"), "--png", folder_->File("p")}), 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Erreur ouverture " + folder_->File("none.avi")), std::string::npos);
  EXPECT_NE(errors.find("no-folder"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Échec : "), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(folder_->File("no-folder")));
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The snapshot comes with every run unless --no-sna (or --no-dsk) says otherwise, and
// `sna DEST` makes the same file again from the files on disk.
TEST_F(CommandLineRunTest, ConvertWritesTheSnapshotAndSnaMakesItAgain) {
  const std::string dest = folder_->File("snap");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "2"}), 0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Ecriture " + dest + ".DSK\nEcriture " + dest + ".SNA\n"), std::string::npos)
      << log;
  const std::string made = FileBytes(dest + ".SNA");
  ASSERT_EQ(made.size(), 256u + 131072u);
  EXPECT_EQ(made.compare(0, 8, "MV - SNA"), 0);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "2", "--no-sna"}), 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(FileBytes(dest + ".SNA"), made);  // an older snapshot is left as it was
  fs::remove(dest + ".SNA");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"convert", folder_->File("clip.avi"), dest, "--mode", "2", "--no-sna"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find(".SNA"), std::string::npos);
  EXPECT_FALSE(fs::exists(dest + ".SNA"));

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"sna", dest}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ecriture " + dest + ".SNA\n");
  EXPECT_EQ(FileBytes(dest + ".SNA"), made);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"sna", dest, "--sna-version", "1"}), 0);
  ::testing::internal::GetCapturedStdout();
  const std::string first = FileBytes(dest + ".SNA");
  ASSERT_EQ(first.size(), made.size());
  EXPECT_EQ(first[0x10], 1);
  EXPECT_EQ(first.substr(0x100), made.substr(0x100));

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(RunTrameline({"sna", folder_->File("nothing")}), 1);
  const std::string failed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(failed.find("Erreur écriture " + folder_->File("nothing") + ".SNA : "), std::string::npos)
      << failed;
  EXPECT_FALSE(fs::exists(folder_->File("nothing.SNA")));
}

}  // namespace
}  // namespace trameline
