#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_folder.h"
#include "video/ffmpeg_gif_writer.h"

namespace trameline {
namespace {

const std::uint32_t Palette[2] = {0x000000, 0xFFFFFF};

bool WriteTwoFrames(const std::string& path) {
  GifWriter gif;
  if (!gif.Open(path, 4, 2, Palette, 2, 25)) return false;
  const std::uint8_t a[8] = {0, 1, 0, 1, 1, 0, 1, 0}, b[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  return gif.AddFrame(a) && gif.AddFrame(b) && gif.Close();
}

TEST(GifWriter, WritesAWholeAnimation) {
  TempFolder dir;
  const std::string path = dir.File("film.gif");
  ASSERT_TRUE(WriteTwoFrames(path));
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 13u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(bytes.back(), 0x3B);  // the trailer: the file is complete
  // Nothing but the animation is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The file is written whole at the end through a unique temporary: a link planted
// where the animation goes is replaced, never written through.
TEST(GifWriter, APlantedLinkIsNeverWrittenThrough) {
  TempFolder dir;
  const std::string path = dir.File("film.gif");
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "precious";
  std::filesystem::create_symlink(victim, path);
  ASSERT_TRUE(WriteTwoFrames(path));
  EXPECT_EQ(ReadFileBytes(victim),
            std::vector<std::uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

// A file that cannot be written is a failure of Close, and nothing is left behind.
TEST(GifWriter, AFolderThatDoesNotExistIsAFailure) {
  TempFolder dir;
  EXPECT_FALSE(WriteTwoFrames(dir.File("missing/film.gif")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

}  // namespace
}  // namespace trameline
