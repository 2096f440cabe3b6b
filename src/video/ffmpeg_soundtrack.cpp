/*
 * Decodes a media file's first audio stream into a fixed window of mono float samples. Each call
 * opens the file afresh and keeps no state between calls. Packets go from demuxer to decoder to
 * resampler, and the resampled chunks are written into a buffer that starts as silence. Only the
 * first decoded frame's timestamp sets the write position; after that it advances by the samples
 * produced. There is no seek, so audio before the window is decoded and dropped.
 */
#include "video/ffmpeg_soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "video/ffmpeg_handles.h"

namespace trameline {
namespace {

struct ResamplerCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

FormatPtr OpenFile(const std::string& path) {
  FormatPtr format;
  if (OpenInputFile(path, format) < 0) return nullptr;
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
  return format;
}

// Container index of the first audio stream, or -1 when there is none.
int FirstAudioStream(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i)
    if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool HasFfmpegSoundtrack(const std::string& path) {
  auto format = OpenFile(path);
  return format && FirstAudioStream(*format) >= 0;
}

bool ReadFfmpegSoundtrack(const std::string& path, double originSeconds, double fromSeconds,
                          double seconds, int sampleRate, std::vector<float>& out) {
  // Sized and zeroed before anything can fail, so every false return still leaves a full window of
  // silence. The count is truncated, and negative seconds give an empty window.
  out.assign(static_cast<std::size_t>(std::max(0.0, seconds) * sampleRate), 0.0f);
  auto format = OpenFile(path);
  if (!format) return false;
  const int index = FirstAudioStream(*format);
  if (index < 0) return false;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream& st = *format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st.codecpar->codec_id);
  if (!codec) return false;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), st.codecpar) < 0) return false;
  decoder->pkt_timebase = st.time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return false;
  if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0) return false;

  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &decoder->ch_layout,
                          decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0)
    return false;
  std::unique_ptr<SwrContext, ResamplerCloser> resampler(raw);
  if (swr_init(resampler.get()) < 0) return false;

  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  if (!packet || !frame) return false;
  const double timeBase = av_q2d(st.time_base);
  std::vector<float> chunk;
  // The output position of the next resampled sample; set by the first frame's time and
  // kept running from there (the resampler's delay is small and even).
  long long position = 0;
  bool placed = false;
  bool decodedAny = false;
  auto take = [&](const AVFrame* f) {
    // With a first frame at 1.0 s, origin 0.5, fromSeconds 2 and 44100 Hz, position starts at (0.5
    // - 2) * 44100 = -66150, so that many samples are skipped. Without a timestamp the frame
    // counts as time 0.
    if (!placed) {
      const std::int64_t pts = f ? f->best_effort_timestamp : AV_NOPTS_VALUE;
      const double at = pts != AV_NOPTS_VALUE ? pts * timeBase - originSeconds : 0.0;
      position = std::llround((at - fromSeconds) * sampleRate);
      placed = true;
    }
    // An upper bound on the output, so n may be smaller; a negative n from a failed conversion
    // writes nothing.
    const int room = swr_get_out_samples(resampler.get(), f ? f->nb_samples : 0);
    if (room <= 0) return;
    chunk.resize(static_cast<std::size_t>(room));
    std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(chunk.data())};
    const int n = swr_convert(resampler.get(), outPlanes, room,
                              f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                              f ? f->nb_samples : 0);
    // position also advances over samples outside the window, which keeps later ones in place.
    for (int i = 0; i < n; ++i, ++position) {
      if (position >= 0 && position < static_cast<long long>(out.size()))
        out[static_cast<std::size_t>(position)] = std::clamp(chunk[i], -1.0f, 1.0f);
    }
  };
  const long long wanted = static_cast<long long>(out.size());
  bool draining = false;
  // Runs until a first frame is placed, even for an empty window, then stops once the window is
  // full.
  while (!placed || position < wanted) {
    int r = avcodec_receive_frame(decoder.get(), frame.get());
    if (r == 0) {
      decodedAny = true;
      take(frame.get());
      av_frame_unref(frame.get());
      continue;
    }
    if (r != AVERROR(EAGAIN) || draining) break;  // the end, or undecodable from here
    r = av_read_frame(format.get(), packet.get());
    if (r < 0) {
      // A null packet makes the decoder hand out the frames it still holds; draining keeps the
      // file from being read again.
      draining = true;
      avcodec_send_packet(decoder.get(), nullptr);
      continue;
    }
    if (packet->stream_index == index) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
  }
  if (placed) take(nullptr);  // what the resampler still holds
  // True once any frame was decoded, even if none of it fell inside the window.
  return decodedAny;
}

}  // namespace trameline
