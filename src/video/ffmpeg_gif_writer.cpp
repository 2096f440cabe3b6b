/*
 * Encodes palette-indexed pictures as an animated GIF through FFmpeg. Open prepares encoder, muxer
 * and memory buffer, AddFrame copies a picture and passes it to Encode, and Close drains the
 * encoder, ends the stream and hands the gathered bytes to WriteWholeFile. A non-null format marks
 * an open writer, and a failed frame stays recorded until the next Open, so Close then writes no
 * file.
 */
#include "video/ffmpeg_gif_writer.h"

#include <cstdio>
#include <cstring>
#include <span>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "common/whole_file.h"

namespace trameline {

struct GifWriter::Impl {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::uint32_t palette[256] = {};
  // Counts frames, since the codec's time base is one frame long.
  std::int64_t nextPts = 0;
  bool failed = false;
  bool headerWritten = false;

  // Sends frame (or null to drain) and writes every packet the encoder gives back.
  bool Encode(AVFrame* input) {
    if (avcodec_send_frame(codec, input) < 0) return false;
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      // Both are normal ends: the encoder wants another frame before it gives more, or it is fully
      // drained.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      // The muxer may replace the stream's time base when the header is written. In GIF's
      // hundredths of a second, frame 3 at 25 frames a second goes from 3/25 to 12/100.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (written < 0) return false;
    }
  }

  // Can be called at any stage of a half-done Open: the FFmpeg free calls accept null and reset
  // their pointers.
  void Release() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (format) {
      if (format->pb) {  // the memory buffer of an animation not written out
        std::uint8_t* bytes = nullptr;
        avio_close_dyn_buf(format->pb, &bytes);
        av_free(bytes);
        format->pb = nullptr;
      }
      avformat_free_context(format);
      format = nullptr;
    }
    // The stream belongs to the format context and was freed with it.
    stream = nullptr;
  }
};

GifWriter::GifWriter() : impl_(std::make_unique<Impl>()) {}

GifWriter::~GifWriter() {
  // An animation still open is finished and written here, with its result lost.
  if (impl_->format) Close();
}

bool GifWriter::Open(const std::string& path, int width, int height, const std::uint32_t* palette,
                     int colourCount, int framesPerSecond) {
  Impl& g = *impl_;
  // Finishes an earlier animation first; its Release also frees what the reset below would
  // otherwise leak.
  if (g.format) Close();
  g = Impl{};
  g.path = path;
  // GIF delays are whole hundredths of a second, so above 100 frames a second neighbouring frames
  // would share a time.
  if (width <= 0 || height <= 0 || colourCount < 1 || colourCount > 256 || framesPerSecond < 1 ||
      framesPerSecond > 100) {
    return false;
  }
  // Opaque colours; the unused entries stay black.
  for (int k = 0; k < colourCount; ++k) g.palette[k] = 0xFF000000u | (palette[k] & 0xFFFFFFu);
  for (int k = colourCount; k < 256; ++k) g.palette[k] = 0xFF000000u;

  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_GIF);
  if (!encoder || avformat_alloc_output_context2(&g.format, nullptr, "gif", path.c_str()) < 0) {
    g.Release();
    return false;
  }
  g.codec = avcodec_alloc_context3(encoder);
  g.frame = av_frame_alloc();
  g.packet = av_packet_alloc();
  g.stream = avformat_new_stream(g.format, nullptr);
  if (!g.codec || !g.frame || !g.packet || !g.stream) {
    g.Release();
    return false;
  }
  g.codec->width = width;
  g.codec->height = height;
  g.codec->pix_fmt = AV_PIX_FMT_PAL8;
  g.codec->time_base = AVRational{1, framesPerSecond};
  g.codec->framerate = AVRational{framesPerSecond, 1};
  if (g.format->oformat->flags & AVFMT_GLOBALHEADER) g.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  g.frame->format = AV_PIX_FMT_PAL8;
  g.frame->width = width;
  g.frame->height = height;
  // The frame buffer needs the format and size set above; for PAL8 it also brings the palette
  // plane data[1].
  if (avcodec_open2(g.codec, encoder, nullptr) < 0 ||
      avcodec_parameters_from_context(g.stream->codecpar, g.codec) < 0 ||
      av_frame_get_buffer(g.frame, 0) < 0) {
    g.Release();
    return false;
  }
  g.stream->time_base = g.codec->time_base;
  // The animation is gathered in memory and written whole at Close, through a unique
  // temporary file: a failed replay never leaves half a GIF or touches an earlier one,
  // and a link planted at the path is never followed.
  if (avio_open_dyn_buf(&g.format->pb) < 0) {
    g.Release();
    return false;
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "loop", "0", 0);  // loop forever, as the CPC plays
  const int header = avformat_write_header(g.format, &options);
  av_dict_free(&options);
  if (header < 0) {
    g.Release();
    return false;
  }
  g.headerWritten = true;
  return true;
}

bool GifWriter::AddFrame(const std::uint8_t* indices) {
  Impl& g = *impl_;
  if (!g.format || g.failed) return false;
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame its
  // own copy before it is overwritten.
  if (av_frame_make_writable(g.frame) < 0) {
    g.failed = true;
    return false;
  }
  const int width = g.codec->width;
  // Row by row, as the frame's lines may be padded beyond the width while the caller's are packed.
  for (int y = 0; y < g.codec->height; ++y) {
    std::memcpy(g.frame->data[0] + static_cast<std::ptrdiff_t>(y) * g.frame->linesize[0],
                indices + static_cast<std::ptrdiff_t>(y) * width, width);
  }
  std::memcpy(g.frame->data[1], g.palette, sizeof g.palette);
  g.frame->pts = g.nextPts++;
  if (!g.Encode(g.frame)) g.failed = true;
  return !g.failed;
}

bool GifWriter::Close() {
  Impl& g = *impl_;
  if (!g.format) return false;
  bool ok = !g.failed;
  if (g.headerWritten) {
    if (ok && !g.Encode(nullptr)) ok = false;
    // Called even after a failure, as it also frees the muxer's private data.
    if (av_write_trailer(g.format) < 0) ok = false;
  }
  if (g.format->pb) {
    // Pushes out buffered bytes first, so the error check covers them too.
    avio_flush(g.format->pb);
    if (g.format->pb->error < 0) ok = false;
    std::uint8_t* bytes = nullptr;
    const int size = avio_close_dyn_buf(g.format->pb, &bytes);
    // The buffer is now owned through bytes; clearing pb keeps Release from closing it again.
    g.format->pb = nullptr;
    if (ok && (bytes == nullptr || size <= 0)) ok = false;
    std::string reason;
    // After any failure the path is left untouched.
    if (ok) {
      const std::span<const std::uint8_t> whole(bytes, static_cast<std::size_t>(size));
      ok = WriteWholeFile(g.path, {whole}, reason);
    }
    av_free(bytes);
  }
  g.Release();
  return ok;
}

}  // namespace trameline
