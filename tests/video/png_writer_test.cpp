/*
 * Writes small RGB24 pictures to PNG files in a fresh temporary folder and checks both the pixels
 * and what is left on disk. The first test sends a picture through the writer and back through
 * FFmpeg's own decoder, so the two must agree byte for byte. The others make the write fail or put
 * links in its way, then look at the folder: a failure must add no file and change no older
 * picture, and a link's target must keep its contents.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/file_bytes.h"
#include "support/test_clips.h"
#include "video/ffmpeg_png_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace trameline {
namespace {

// Decodes a PNG file with FFmpeg's decoder into RGB24 rows; empty on failure.
std::vector<std::uint8_t> DecodePng(const std::vector<std::uint8_t>& png, int& width, int& height) {
  std::vector<std::uint8_t> rgb;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(context, codec, nullptr) == 0 &&
      av_new_packet(packet, static_cast<int>(png.size())) == 0) {
    // av_new_packet allocates the decoder's padding beyond the requested size, so copying exactly
    // png.size() bytes is enough.
    std::copy(png.begin(), png.end(), packet->data);
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        frame->format == AV_PIX_FMT_RGB24) {
      width = frame->width;
      height = frame->height;
      for (int y = 0; y < height; ++y) {
        // Rows are copied one at a time because linesize may exceed 3 * width; the padding must
        // not get into the result.
        const std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
        rgb.insert(rgb.end(), row, row + 3 * width);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return rgb;
}

TEST(PngWriter, WritesAPictureThatDecodesBack) {
  TempFolder dir;
  const int width = 5, height = 3;
  std::vector<std::uint8_t> rgb(width * height * 3);
  // Multiples of 17 wrap at 256 (byte 15 is 255, byte 16 is 16), so neighbouring bytes differ and
  // a swapped channel or shifted row shows up.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 17);
  const std::string path = dir.File("picture.png");
  ASSERT_TRUE(WritePng(path, rgb.data(), width, height));

  const std::vector<std::uint8_t> png = ReadFileBytes(path);
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GE(png.size(), 8u);
  EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
  int decodedWidth = 0, decodedHeight = 0;
  EXPECT_EQ(DecodePng(png, decodedWidth, decodedHeight), rgb);
  EXPECT_EQ(decodedWidth, width);
  EXPECT_EQ(decodedHeight, height);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(PngWriter, RefusesBadInputAndLeavesNoFile) {
  TempFolder dir;
  const std::uint8_t rgb[12] = {};
  const std::string path = dir.File("bad.png");
  EXPECT_FALSE(WritePng(path, rgb, 0, 4));
  EXPECT_FALSE(WritePng(path, rgb, 2, -1));
  EXPECT_FALSE(WritePng(path, nullptr, 2, 2));
  EXPECT_FALSE(WritePng(dir.File("missing/folder/x.png"), rgb, 2, 2));
  // An empty folder also rules out a leftover temporary file, whatever its name.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PngWriter, FailedWriteKeepsTheOlderPicture) {
  TempFolder dir;
  const std::string path = dir.File("old.png");
  const std::uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(WritePng(path, rgb, 2, 2));
  const std::vector<std::uint8_t> before = ReadFileBytes(path);
  // A process that may write no file past 20 bytes: the new picture cannot be written.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ would kill the child; once ignored, the write past the limit
    // returns an error that WritePng has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    // A PNG signature and header chunk already take 8 + 25 = 33 bytes, so even a 1x1 picture
    // exceeds this limit.
    const rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips the exit handlers and stream flushing inherited from the test process. Status 0
    // means that WritePng reported the failure.
    _exit(WritePng(path, rgb, 1, 1) ? 1 : 0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Another user's link at the name the writer once used for its temporary file, in a
// shared folder: the picture is written, the link's target is not.
TEST(PngWriter, APlantedLinkIsNeverWrittenThrough) {
  TempFolder dir;
  const std::string path = dir.File("image00001.png");
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "precious";
  // Links are planted at both names, the final one and the ".part" one, so writing through either
  // would overwrite the victim.
  std::filesystem::create_symlink(victim, path + ".part");
  std::filesystem::create_symlink(victim, path);
  const std::uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(WritePng(path, rgb, 2, 2));
  EXPECT_EQ(ReadFileBytes(victim),
            std::vector<std::uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

}  // namespace
}  // namespace trameline
