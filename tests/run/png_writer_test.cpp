/*
 * Writes small RGB pictures with WritePng and checks the files left on disk. A good picture is
 * read back and decoded by libavcodec, a decoder independent of the code that wrote it, and must
 * give the same bytes. Bad sizes, a null picture and an unreachable folder must be refused with
 * nothing left behind. A write that fails must leave an older picture under the same name as it
 * was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "run/ffmpeg_png_writer.h"
#include "support/file_bytes.h"
#include "test_clips.h"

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
  // Each step needs the one before, and && stops at the first failure. width and height are then
  // left as the caller set them.
  if (avcodec_open2(context, codec, nullptr) == 0 &&
      av_new_packet(packet, static_cast<int>(png.size())) == 0) {
    std::copy(png.begin(), png.end(), packet->data);
    if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0 &&
        frame->format == AV_PIX_FMT_RGB24) {
      width = frame->width;
      height = frame->height;
      for (int y = 0; y < height; ++y) {
        // linesize can be larger than 3 * width because FFmpeg may pad its rows, so rows are
        // copied one at a time.
        const std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
        rgb.insert(rgb.end(), row, row + 3 * width);
      }
    }
  }
  // Reached on success and failure alike, so nothing leaks when a step above stops.
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return rgb;
}

TEST(PngWriter, WritesAPictureThatDecodesBack) {
  TempFolder dir;
  const int width = 5, height = 3;
  std::vector<std::uint8_t> rgb(width * height * 3);
  // The 45 values wrap at 256 (byte 16 is 272 - 256 = 16) but are all different, so swapped
  // channels or shifted rows would show.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 17);
  const std::string path = dir.File("picture.png");
  ASSERT_TRUE(WritePng(path, rgb.data(), width, height));

  const std::vector<std::uint8_t> png = ReadFileBytes(path);
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Stops the test here if the file is shorter, since the comparison below reads eight bytes.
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
  // Covers the temporary name as well as the final one.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PngWriter, FailedWriteKeepsTheOlderPicture) {
  TempFolder dir;
  const std::string path = dir.File("old.png");
  const std::uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(WritePng(path, rgb, 2, 2));
  const std::vector<std::uint8_t> before = ReadFileBytes(path);
  // A folder under the temporary name makes the write fail before the rename.
  std::filesystem::create_directory(path + ".part");
  // A 1 by 1 picture would give other bytes than the 2 by 2 one, so an overwrite could not go
  // unnoticed.
  EXPECT_FALSE(WritePng(path, rgb, 1, 1));
  EXPECT_EQ(ReadFileBytes(path), before);
}

}  // namespace
}  // namespace trameline
