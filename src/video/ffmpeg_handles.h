#pragma once
// Owning handles of the FFmpeg objects the readers use, and the one way a user's path
// is opened as a container.
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace trameline {

struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Opens `path` as a file into `format` and returns libavformat's result (negative on
// failure, `format` then empty). A path is always a file: "pipe:0", "http://..." or
// "concat:..." name no protocol.
inline int OpenInputFile(const std::string& path, FormatPtr& format) {
  AVFormatContext* raw = nullptr;
  const std::string url = "file:" + path;
  const int result = avformat_open_input(&raw, url.c_str(), nullptr, nullptr);
  format.reset(result < 0 ? nullptr : raw);
  return result;
}

}  // namespace trameline
