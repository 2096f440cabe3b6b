#include "video/ffmpeg_png_writer.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "common/whole_file.h"

namespace trameline {
namespace {

// Owns the encoder objects of one WritePng call.
struct PngEncoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~PngEncoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// Encodes the picture into encoder.packet; false when FFmpeg refuses any step.
bool EncodePng(PngEncoder& encoder, const std::uint8_t* rgb, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) return false;
  encoder.context = avcodec_alloc_context3(codec);
  encoder.frame = av_frame_alloc();
  encoder.packet = av_packet_alloc();
  if (encoder.context == nullptr || encoder.frame == nullptr || encoder.packet == nullptr)
    return false;
  encoder.context->width = width;
  encoder.context->height = height;
  encoder.context->pix_fmt = AV_PIX_FMT_RGB24;
  encoder.context->time_base = AVRational{1, 25};
  encoder.context->thread_count = 1;
  if (avcodec_open2(encoder.context, codec, nullptr) < 0) return false;

  encoder.frame->format = AV_PIX_FMT_RGB24;
  encoder.frame->width = width;
  encoder.frame->height = height;
  if (av_frame_get_buffer(encoder.frame, 0) < 0) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::memcpy(
        encoder.frame->data[0] + static_cast<std::ptrdiff_t>(y) * encoder.frame->linesize[0],
        rgb + rowBytes * static_cast<std::size_t>(y), rowBytes);
  }
  if (avcodec_send_frame(encoder.context, encoder.frame) < 0) return false;
  if (avcodec_send_frame(encoder.context, nullptr) < 0) return false;
  return avcodec_receive_packet(encoder.context, encoder.packet) == 0 && encoder.packet->size > 0;
}

}  // namespace

bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height) {
  // The PNG encoder takes at most 16384-pixel sides here; a bigger picture is refused.
  if (rgb == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
      path.empty()) {
    return false;
  }
  PngEncoder encoder;
  if (!EncodePng(encoder, rgb, width, height)) return false;

  // Written under a new, unique temporary name first, so a failed write never leaves a
  // partial picture under the real name (nor destroys an older one), and a link planted
  // in a shared folder is never written through.
  const std::span<const std::uint8_t> bytes(encoder.packet->data,
                                            static_cast<std::size_t>(encoder.packet->size));
  std::string reason;
  return WriteWholeFile(path, {bytes}, reason, false);
}

}  // namespace trameline
