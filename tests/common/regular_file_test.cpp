// Files a user hands in are read only when they are regular files, never beyond the
// size given, and without waiting on a FIFO.
#include "common/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so it is flushed and closed at the end of its statement, and the
  // file has its full size before the path is returned.
  std::string File(const std::string& name, std::size_t bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path;
  }
  TempFolder folder_{"file"};
  // Initialised from folder_, so it has to stay declared after it: members are constructed in
  // declaration order.
  const std::string dir_ = folder_.path().string();
};

TEST_F(RegularFileTest, ReadsOnlyRegularFilesUpToTheSizeAllowed) {
  const std::string folder = dir_ + "/film.BK0";
  fs::create_directory(folder);
  const std::string fifo = dir_ + "/fifo.BK0";
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test here instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir_ + "/zero.BK0";
  fs::create_symlink("/dev/zero", zero);
  const std::string dangling = dir_ + "/dangling.BK0";
  fs::create_symlink(dir_ + "/nothing", dangling);

  struct Case {
    const char* why;
    std::string path;
    FileReadStatus status;
    std::size_t size;
    const char* said;  // part of the description
  };
  // The limit passed below is 100 and is inclusive: 100 bytes are read, 101 are refused. The name
  // of 256 characters is one more than the 255 that common Linux file systems take, and counts as
  // missing.
  const Case cases[] = {
      {"exactly the largest size", File("full", 100), FileReadStatus::Read, 100, ""},
      {"empty", File("empty", 0), FileReadStatus::Read, 0, ""},
      {"one byte too many", File("big", 101), FileReadStatus::TooLarge, 101,
       "is too large for a bank file (101 bytes; at most 100)"},
      {"missing", dir_ + "/none", FileReadStatus::Missing, 0, "does not exist"},
      {"a link to nothing", dangling, FileReadStatus::Missing, 0, "does not exist"},
      {"a name longer than the folder takes", dir_ + "/" + std::string(256, 'n'),
       FileReadStatus::Missing, 0, "does not exist"},
      {"a folder", folder, FileReadStatus::Folder, 0, "is a folder, not a file"},
      {"a FIFO, without waiting for a writer", fifo, FileReadStatus::NotRegular, 0,
       "is not a regular file"},
      {"a link to /dev/zero", zero, FileReadStatus::NotRegular, 0, "is not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    const FileRead read = ReadRegularFile(c.path, 100, bytes);
    EXPECT_EQ(read.status, c.status) << c.why;
    // A successful read is measured by the bytes delivered, a refused one by the size reported:
    // 101 for the file that is too large, 0 for the other refusals.
    EXPECT_EQ(read.ok() ? bytes.size() : read.size, c.size) << c.why;
    const std::string said = DescribeFileRead(c.path, read, "a bank file", 100);
    EXPECT_NE(said.find(c.said), std::string::npos) << c.why << ": " << said;
    if (!read.ok()) {
      // With start position 0, rfind can match only at the very beginning, so 0 means the
      // description starts with the path.
      EXPECT_EQ(said.rfind(c.path, 0), 0u) << c.why << ": names the file";
    }
  }
}

}  // namespace
}  // namespace trameline
