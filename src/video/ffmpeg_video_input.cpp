#include "video/ffmpeg_video_input.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "image/work_image.h"
#include "video/ffmpeg_handles.h"
#include "video/ffmpeg_soundtrack.h"

namespace trameline {
namespace {
// Set when FFmpeg or a buffer of the input ran out of memory; read by the driver
// through VideoLibrary::OutOfMemory, so that a run says so instead of "no frame".
std::atomic<bool> memoryShort{false};

int Noted(int result) {
  if (result == AVERROR(ENOMEM)) memoryShort = true;
  return result;
}

template <typename T>
T* NotedAlloc(T* allocated) {
  if (allocated == nullptr) memoryShort = true;
  return allocated;
}

std::atomic<std::int64_t> decoderBusySinceMs{0};

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Marks a DecodeNext as running, for DecoderBusySinceMs.
class DecoderBusy {
 public:
  DecoderBusy() { decoderBusySinceMs = SteadyMs(); }
  ~DecoderBusy() { decoderBusySinceMs = 0; }
  DecoderBusy(const DecoderBusy&) = delete;
  DecoderBusy& operator=(const DecoderBusy&) = delete;
};

// Each frame thread holds its own pictures and stack; past a few threads decoding is
// no faster here, while a machine with many cores would multiply the memory (and
// FFmpeg's frame threads may wait for ever on one whose allocation failed).
constexpr unsigned MaxDecoderThreads = 8;

int DecoderThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, MaxDecoderThreads));
}

// A picture scaled beyond the WorkImage goes through a scratch buffer; past this size
// (8K pictures at their own size, absurd ratios) only the part of the picture that
// lands in the WorkImage is scaled.
constexpr std::size_t ScratchLimitBytes = std::size_t{48} << 20;
// Rows converted to BGRA at a time: the band is still in the cache when it is copied
// into place (40 KB). Even, as the fast converter takes rows in pairs.
constexpr int BandRows = 16;
constexpr int MinBandWidth = 32;

struct BufferCloser {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferCloser>;
struct ScalerCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerCloser>;

// The fourth byte of every WorkImage pixel is 0; the scaler writes opaque alpha (or the
// picture's own). Whole words, so that the loop runs on vectors.
void ClearFourthBytes(std::uint8_t* top, int stride, int width, int rows) {
  static_assert(std::endian::native == std::endian::little);
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = top + static_cast<std::ptrdiff_t>(stride) * r;
    for (int px = 0; px < width; ++px, row += 4) {
      std::uint32_t v;
      std::memcpy(&v, row, 4);
      v &= 0x00FFFFFFu;
      std::memcpy(row, &v, 4);
    }
  }
}

// Copies BGRA rows with their fourth bytes cleared.
void CopyClearingFourthBytes(const std::uint8_t* src, int srcStride, std::uint8_t* dst,
                             int dstStride, int width, int rows) {
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(srcStride) * r;
    std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(dstStride) * r;
    for (int px = 0; px < width; ++px, in += 4, out += 4) {
      std::uint32_t v;
      std::memcpy(&v, in, 4);
      v &= 0x00FFFFFFu;
      std::memcpy(out, &v, 4);
    }
  }
}

// A scaler context from `src` (w x h, format, range) to the given size and format.
ScalerPtr MakeScaler(int srcW, int srcH, int srcFormat, bool srcFull, int dstW, int dstH,
                     AVPixelFormat dstFormat, bool dstFull) {
  ScalerPtr s(sws_alloc_context());
  if (!s) return nullptr;
  av_opt_set_int(s.get(), "srcw", srcW, 0);
  av_opt_set_int(s.get(), "srch", srcH, 0);
  av_opt_set_int(s.get(), "src_format", srcFormat, 0);
  av_opt_set_int(s.get(), "dstw", dstW, 0);
  av_opt_set_int(s.get(), "dsth", dstH, 0);
  av_opt_set_int(s.get(), "dst_format", dstFormat, 0);
  // Area averaging when shrinking (no aliasing), bilinear when enlarging; a third faster
  // than bicubic. At equal sizes the scaler only converts the pixel format.
  av_opt_set_int(s.get(), "sws_flags", SWS_AREA, 0);
  // Full-range pictures say so in the frame, not always in the pixel format.
  if (srcFull) av_opt_set_int(s.get(), "src_range", 1, 0);
  if (dstFull) av_opt_set_int(s.get(), "dst_range", 1, 0);
  if (sws_init_context(s.get(), nullptr, nullptr) < 0) return nullptr;
  return s;
}

// HD pictures use other weights than the scaler's default ones.
void UseColourSpace(SwsContext* s, int colorspace) {
  if (colorspace == AVCOL_SPC_UNSPECIFIED) return;
  int* inv = nullptr;
  int srcRange = 0, *table = nullptr, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(s, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                               &saturation) >= 0)
    sws_setColorspaceDetails(s, sws_getCoefficients(colorspace), srcRange, table, dstRange,
                             brightness, contrast, saturation);
}

// Opens a media file for reading and reads its stream information; null when
// libavformat cannot make sense of it.
FormatPtr OpenFormat(const std::string& path) {
  FormatPtr format;
  if (Noted(OpenInputFile(path, format)) < 0) return nullptr;
  // Text files would otherwise open as ANSI art "video".
  if (format->iformat && std::strcmp(format->iformat->name, "tty") == 0) return nullptr;
  if (Noted(avformat_find_stream_info(format.get(), nullptr)) < 0) return nullptr;
  return format;
}

// Container index of the index-th video stream (cover pictures are not streams of
// frames), or -1.
int FindVideoStream(const AVFormatContext& format, int index) {
  if (index < 0) return -1;
  int seen = 0;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* st = format.streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    if (seen++ == index) return static_cast<int>(i);
  }
  return -1;
}

// Only the one stream's packets are demuxed.
void DiscardOtherStreams(AVFormatContext& format, int keep) {
  for (unsigned i = 0; i < format.nb_streams; ++i)
    format.streams[i]->discard = static_cast<int>(i) == keep ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// Samples of a stream whose container does not give their number: one demux pass over
// its packets, nothing decoded.
int CountPackets(const std::string& path, int streamIndex) {
  FormatPtr format = OpenFormat(path);
  if (!format || streamIndex >= static_cast<int>(format->nb_streams)) return 0;
  DiscardOtherStreams(*format, streamIndex);
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!packet) return 0;
  int count = 0;
  while (count < INT_MAX && av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == streamIndex) ++count;
    av_packet_unref(packet.get());
  }
  return count;
}

// The first sample number, where the container counts time in frames (as AVI does);
// other time bases start at 0, since their start times are clock offsets.
int FirstSampleOf(const AVStream& st) {
  if (st.start_time == AV_NOPTS_VALUE || st.start_time <= 0 || st.start_time > INT_MAX / 2)
    return 0;
  AVRational rate = st.avg_frame_rate.num > 0 ? st.avg_frame_rate : st.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  if (av_cmp_q(av_inv_q(rate), st.time_base) != 0) return 0;
  return static_cast<int>(st.start_time);
}

class FfmpegVideoStream final : public VideoStream {
 public:
  bool Open(const std::string& path, int videoIndex);

  int FirstSample() const override { return firstSample_; }
  int Length() const override { return length_; }
  FrameFormat Format() const override { return format_; }
  double FrameRate() const override { return frameRate_; }
  double PictureTime() const override { return pictureTime_; }
  bool ReadSoundtrack(double fromSeconds, double seconds, int sampleRate,
                      std::vector<float>& out) override {
    const double origin = timeBase_ > 0.0 ? static_cast<double>(startTicks_) * timeBase_ : 0.0;
    return ReadFfmpegSoundtrack(path_, origin, fromSeconds, seconds, sampleRate, out);
  }
  bool DecodeNext() override;
  void DrawInto(std::uint8_t* workBits, int x, int y, int w, int h) override;
  void DrawPicture(std::uint8_t* workBits, int x, int y, int w, int h);
  void NoteIfMemoryShort() const;

 private:
  // Sets up the scaler for the current picture into a w x h rectangle, again only when
  // the picture's size, format or colour range or the rectangle changes; false when
  // the picture cannot be scaled.
  bool ScalerFor(int w, int h);
  // Scales the picture into BGRA rows from `top` on, `stride` bytes apart, fourth bytes 0
  // (also where a failing scaler leaves its rows unfinished).
  bool Scale(AVBufferRef* memory, std::uint8_t* top, int stride);
  bool ScaleInBands(std::uint8_t* top, int stride);
  // A reference to memory the stream draws into, made again only when it moves.
  static AVBufferRef* Wrap(BufferPtr& ref, std::uint8_t* bits, std::size_t size);
  bool DrawCropped(std::uint8_t* workBits, int x, int y, int w, int h, int x0, int x1, int y0,
                   int y1);
  void DrawSampled(std::uint8_t* workBits, int x, int y, int w, int h, int x0, int x1, int y0,
                   int y1);

  std::string path_;
  FormatPtr demuxer_;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::unique_ptr<AVFrame, FrameCloser> received_;
  std::unique_ptr<AVFrame, FrameCloser> picture_;  // the last good picture
  std::unique_ptr<AVFrame, FrameCloser> cropped_;  // the part of it DrawCropped scales
  bool hasPicture_ = false;
  bool draining_ = false;
  int streamIndex_ = -1;
  int firstSample_ = 0;
  int length_ = 0;
  FrameFormat format_;
  double frameRate_ = 0.0;
  double pictureTime_ = -1.0;
  double timeBase_ = 0.0;        // seconds per tick of the stream's time stamps
  std::int64_t startTicks_ = 0;  // the stream's start time, where it has one

  // YUV pictures that change size are scaled in YUV 4:2:2 (`resize_` into `between_`)
  // and then converted to BGRA a band of rows at a time (`convert_`, and `convertLast_`
  // for a shorter last band) into `band_`, which takes the library's vector code and
  // keeps the output in the cache; other pictures go straight to BGRA through `resize_`.
  // The converter writes whole vectors past the end of a row: `band_` has room for them.
  ScalerPtr resize_, convert_, convertLast_;
  std::unique_ptr<AVFrame, FrameCloser> between_;
  std::vector<std::uint8_t> band_;
  int bandStride_ = 0;
  struct ScalerKey {
    int srcW = 0, srcH = 0, srcFormat = -1, range = -1, space = -1, dstW = 0, dstH = 0;
    bool operator==(const ScalerKey&) const = default;
  } scalerKey_;
  std::unique_ptr<AVFrame, FrameCloser> target_;  // describes where the scaler writes
  std::vector<std::uint8_t> scratch_;             // grows to the largest clipped rectangle, kept
  BufferPtr workRef_, scratchRef_;
};

bool FfmpegVideoStream::Open(const std::string& path, int videoIndex) {
  path_ = path;
  demuxer_ = OpenFormat(path);
  if (!demuxer_) return false;
  streamIndex_ = FindVideoStream(*demuxer_, videoIndex);
  if (streamIndex_ < 0) return false;
  DiscardOtherStreams(*demuxer_, streamIndex_);
  const AVStream& st = *demuxer_->streams[streamIndex_];
  const AVCodec* codec = avcodec_find_decoder(st.codecpar->codec_id);
  if (!codec) return false;
  // Threads that cannot be had (a memory limit) leave the decoder on one thread.
  bool opened = false;
  for (int threads = DecoderThreads(); !opened && threads >= 1; threads = threads > 1 ? 1 : 0) {
    decoder_.reset(NotedAlloc(avcodec_alloc_context3(codec)));
    if (!decoder_ || Noted(avcodec_parameters_to_context(decoder_.get(), st.codecpar)) < 0)
      return false;
    decoder_->thread_count = threads;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    decoder_->pkt_timebase = st.time_base;
    opened = Noted(avcodec_open2(decoder_.get(), codec, nullptr)) >= 0;
  }
  if (!opened) return false;
  packet_.reset(NotedAlloc(av_packet_alloc()));
  received_.reset(NotedAlloc(av_frame_alloc()));
  picture_.reset(NotedAlloc(av_frame_alloc()));
  target_.reset(NotedAlloc(av_frame_alloc()));
  if (!packet_ || !received_ || !picture_ || !target_) return false;

  format_.width = std::max(0, st.codecpar->width);
  format_.height = std::max(0, st.codecpar->height);
  firstSample_ = FirstSampleOf(st);
  const AVRational rate = st.avg_frame_rate.num > 0 ? st.avg_frame_rate : st.r_frame_rate;
  if (rate.num > 0 && rate.den > 0) frameRate_ = av_q2d(rate);
  if (st.time_base.num > 0 && st.time_base.den > 0) timeBase_ = av_q2d(st.time_base);
  if (st.start_time != AV_NOPTS_VALUE) startTicks_ = st.start_time;
  std::int64_t length = st.nb_frames > 0 ? st.nb_frames : CountPackets(path, streamIndex_);
  length_ = static_cast<int>(std::min<std::int64_t>(length, INT_MAX - firstSample_));
  return true;
}

// A decoder short of memory mostly says "invalid data" (its threads' pictures could
// not be had): when a sample fails, room for a few of its pictures tells the two apart.
void FfmpegVideoStream::NoteIfMemoryShort() const {
  const std::size_t pictureBytes =
      std::size_t{4} * std::max(format_.width, 64) * std::max(format_.height, 64);
  void* room = av_malloc(std::min<std::size_t>(4 * pictureBytes, std::size_t{256} << 20));
  if (room == nullptr) memoryShort = true;
  av_free(room);
}

bool FfmpegVideoStream::DecodeNext() {
  const DecoderBusy busy;
  // Decoders that hold pictures back (B-frames, frame threads) are fed packets until a
  // picture comes out, and drained at the end, so picture j is always sample j.
  for (;;) {
    int r = Noted(avcodec_receive_frame(decoder_.get(), received_.get()));
    if (r == 0) {
      const AVFrame& f = *received_;
      if (f.width <= 0 || f.height <= 0 || !f.data[0]) {  // keep the last real picture
        av_frame_unref(received_.get());
        return false;
      }
      av_frame_unref(picture_.get());
      av_frame_move_ref(picture_.get(), received_.get());
      hasPicture_ = true;
      const std::int64_t ticks = picture_->best_effort_timestamp;
      pictureTime_ = ticks != AV_NOPTS_VALUE && timeBase_ > 0.0
                         ? static_cast<double>(ticks - startTicks_) * timeBase_
                         : -1.0;
      return true;
    }
    if (r != AVERROR(EAGAIN) || draining_) {  // damaged sample, or the end
      if (r != AVERROR_EOF) NoteIfMemoryShort();
      return false;
    }
    r = Noted(av_read_frame(demuxer_.get(), packet_.get()));
    if (r < 0) {  // end of file, or the rest of it is unreadable
      draining_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index != streamIndex_) {
      av_packet_unref(packet_.get());
      continue;
    }
    r = Noted(avcodec_send_packet(decoder_.get(), packet_.get()));
    av_packet_unref(packet_.get());
    if (r < 0 && r != AVERROR(EAGAIN)) {  // this sample does not decode
      NoteIfMemoryShort();
      return false;
    }
  }
}

bool FfmpegVideoStream::ScalerFor(int w, int h) {
  const AVFrame& p = *picture_;
  const ScalerKey key{p.width, p.height, p.format, p.color_range, p.colorspace, w, h};
  if (resize_ && key == scalerKey_) return true;
  resize_.reset();
  convert_.reset();
  convertLast_.reset();
  scalerKey_ = ScalerKey{};
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
  const bool yuv = desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                   desc->nb_components >= 3;
  // The older "J" formats are full range whatever the frame says.
  const bool full =
      yuv && (p.color_range == AVCOL_RANGE_JPEG || std::strncmp(desc->name, "yuvj", 4) == 0);
  // (Slivers of a few pixels go the direct way: the first step leaves part of them unset.)
  if (yuv && (w != p.width || h != p.height) && w >= MinBandWidth && h >= 2) {
    // 4:2:2 keeps the chroma the direct path gives (half width, full height), and the
    // range stays the picture's until the conversion to BGRA.
    if (!between_) between_.reset(av_frame_alloc());
    if (!between_) return false;
    if (between_->width != w || between_->height != h) {
      av_frame_unref(between_.get());
      between_->width = w;
      between_->height = h;
      between_->format = AV_PIX_FMT_YUV422P;
      if (av_frame_get_buffer(between_.get(), 0) < 0) {
        av_frame_unref(between_.get());
        return false;
      }
    }
    // Each band is a whole picture to the converter, so that no state runs between them.
    const int rows = std::min(h, BandRows);
    const int lastRows = h % rows;
    ScalerPtr resize =
        MakeScaler(p.width, p.height, p.format, full, w, h, AV_PIX_FMT_YUV422P, full);
    ScalerPtr convert =
        MakeScaler(w, rows, AV_PIX_FMT_YUV422P, full, w, rows, AV_PIX_FMT_BGRA, false);
    ScalerPtr convertLast;
    if (lastRows > 0)
      convertLast =
          MakeScaler(w, lastRows, AV_PIX_FMT_YUV422P, full, w, lastRows, AV_PIX_FMT_BGRA, false);
    if (!resize || !convert || (lastRows > 0 && !convertLast)) return false;
    UseColourSpace(convert.get(), p.colorspace);
    if (convertLast) UseColourSpace(convertLast.get(), p.colorspace);
    // Rows rounded up to 32 pixels for the converter's whole vectors, and a spare row.
    bandStride_ = 4 * ((w + 31) / 32 * 32);
    const std::size_t bandBytes = static_cast<std::size_t>(bandStride_) * (rows + 1);
    if (band_.size() < bandBytes) band_.resize(bandBytes);
    resize_ = std::move(resize);
    convert_ = std::move(convert);
    convertLast_ = std::move(convertLast);
  } else {
    ScalerPtr resize = MakeScaler(p.width, p.height, p.format, full, w, h, AV_PIX_FMT_BGRA, false);
    if (!resize) return false;
    if (yuv) UseColourSpace(resize.get(), p.colorspace);
    resize_ = std::move(resize);
  }
  scalerKey_ = key;
  return true;
}

bool FfmpegVideoStream::Scale(AVBufferRef* memory, std::uint8_t* top, int stride) {
  if (convert_) {
    if (sws_scale_frame(resize_.get(), between_.get(), picture_.get()) < 0) return false;
    return ScaleInBands(top, stride);
  }
  // The target is described by a frame that refers to memory the stream does not own.
  AVFrame& d = *target_;
  d.buf[0] = memory;
  d.data[0] = top;
  d.linesize[0] = stride;
  d.width = scalerKey_.dstW;
  d.height = scalerKey_.dstH;
  d.format = AV_PIX_FMT_BGRA;
  const bool ok = sws_scale_frame(resize_.get(), &d, picture_.get()) >= 0;
  d.buf[0] = nullptr;
  d.data[0] = nullptr;
  ClearFourthBytes(top, stride, d.width, d.height);
  return ok;
}

// The YUV picture in between_ to BGRA, a band of rows at a time.
bool FfmpegVideoStream::ScaleInBands(std::uint8_t* top, int stride) {
  const AVFrame& b = *between_;
  std::uint8_t* const dst[4] = {band_.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {bandStride_, 0, 0, 0};
  const int rows = std::min(b.height, BandRows);
  for (int y = 0; y < b.height; y += rows) {
    const int bandRows = std::min(rows, b.height - y);
    const std::uint8_t* const src[4] = {b.data[0] + static_cast<std::ptrdiff_t>(b.linesize[0]) * y,
                                        b.data[1] + static_cast<std::ptrdiff_t>(b.linesize[1]) * y,
                                        b.data[2] + static_cast<std::ptrdiff_t>(b.linesize[2]) * y,
                                        nullptr};
    SwsContext* c = bandRows == rows ? convert_.get() : convertLast_.get();
    std::uint8_t* out = top + static_cast<std::ptrdiff_t>(stride) * y;
    if (sws_scale(c, src, b.linesize, 0, bandRows, dst, dstStride) != bandRows) {
      ClearFourthBytes(out, stride, b.width, b.height - y);
      return false;
    }
    CopyClearingFourthBytes(band_.data(), bandStride_, out, stride, b.width, bandRows);
  }
  return true;
}

AVBufferRef* FfmpegVideoStream::Wrap(BufferPtr& ref, std::uint8_t* bits, std::size_t size) {
  if (!ref || ref->data != bits || ref->size < size)
    ref.reset(av_buffer_create(
        bits, size, [](void*, std::uint8_t*) {}, nullptr, 0));
  return ref.get();
}

void FfmpegVideoStream::DrawInto(std::uint8_t* workBits, int x, int y, int w, int h) {
  try {
    DrawPicture(workBits, x, y, w, h);
  } catch (const std::bad_alloc&) {  // a scratch buffer: nothing more is drawn
    memoryShort = true;
  }
}

void FfmpegVideoStream::DrawPicture(std::uint8_t* workBits, int x, int y, int w, int h) {
  if (!hasPicture_ || w <= 0 || h <= 0) return;
  // The visible part of the rectangle, in picture coordinates, 64-bit against overflow.
  const int x0 = static_cast<int>(std::max<std::int64_t>(x, 0));
  const int y0 = static_cast<int>(std::max<std::int64_t>(y, 0));
  const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + w, WorkWidth));
  const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{y} + h, WorkHeight));
  if (x0 >= x1 || y0 >= y1) return;
  const bool inside = x0 == x && y0 == y && x1 == x + w && y1 == y + h;
  const std::size_t scaledBytes = std::size_t{4} * static_cast<std::size_t>(w) * h;
  if (!inside && scaledBytes > ScratchLimitBytes) {
    if (!DrawCropped(workBits, x, y, w, h, x0, x1, y0, y1))
      DrawSampled(workBits, x, y, w, h, x0, x1, y0, y1);
  } else if (inside) {
    // Straight into the WorkImage: top picture row at stored row 199 - y, upwards.
    AVBufferRef* memory = Wrap(workRef_, workBits, WorkBytes);
    if (!memory || !ScalerFor(w, h) || !Scale(memory, workBits + PixelOffset(x, y), -WorkStride))
      ClearFourthBytes(workBits + PixelOffset(x, y), -WorkStride, w, h);
  } else if (ScalerFor(w, h)) {
    if (scratch_.size() < scaledBytes) scratch_.resize(scaledBytes);
    AVBufferRef* memory = Wrap(scratchRef_, scratch_.data(), scratch_.size());
    if (!memory || !Scale(memory, scratch_.data(), 4 * w)) return;
    for (int py = y0; py < y1; ++py) {
      const std::uint8_t* src =
          scratch_.data() + std::size_t{4} * ((std::size_t(py - y)) * w + (x0 - x));
      std::memcpy(workBits + PixelOffset(x0, py), src, std::size_t{4} * (x1 - x0));
    }
  }
}

// A rectangle too large to scale whole (an 8K picture at its own size): only the part
// of the picture that lands in the WorkImage is scaled. The picture is cropped to the
// columns and rows that cover the visible part, widened to whole chroma samples, and
// scaled to the size those take in the rectangle; the visible part is then copied.
// False when the picture's format cannot be cropped so.
bool FfmpegVideoStream::DrawCropped(std::uint8_t* workBits, int x, int y, int w, int h, int x0,
                                    int x1, int y0, int y1) {
  const AVFrame& p = *picture_;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(p.format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL))) return false;
  struct Span {
    std::int64_t source0, source1, drawn0, drawn1;  // picture span, and where it lands
  };
  // [v0, v1) of a rectangle side of `size` pixels showing `pictureSize` picture pixels.
  const auto cover = [](std::int64_t v0, std::int64_t v1, std::int64_t size,
                        std::int64_t pictureSize, int align) {
    Span s;
    s.source0 = v0 * pictureSize / size / align * align;
    s.source1 =
        std::min(((v1 * pictureSize + size - 1) / size + align - 1) / align * align, pictureSize);
    s.drawn0 = s.source0 * size / pictureSize;
    s.drawn1 = (s.source1 * size + pictureSize - 1) / pictureSize;
    return s;
  };
  const Span sx = cover(x0 - x, x1 - x, w, p.width, 1 << desc->log2_chroma_w);
  const Span sy = cover(y0 - y, y1 - y, h, p.height, 1 << desc->log2_chroma_h);
  const std::int64_t cw = sx.drawn1 - sx.drawn0, ch = sy.drawn1 - sy.drawn0;
  if (sx.source1 <= sx.source0 || sy.source1 <= sy.source0 || cw < x1 - x0 || ch < y1 - y0 ||
      sx.drawn0 > x0 - x || sy.drawn0 > y0 - y || std::size_t{4} * cw * ch > ScratchLimitBytes)
    return false;

  if (!cropped_) cropped_.reset(av_frame_alloc());
  if (!cropped_) return false;
  av_frame_unref(cropped_.get());
  if (av_frame_ref(cropped_.get(), &p) < 0) return false;
  cropped_->crop_left = static_cast<std::size_t>(sx.source0);
  cropped_->crop_right = static_cast<std::size_t>(p.width - sx.source1);
  cropped_->crop_top = static_cast<std::size_t>(sy.source0);
  cropped_->crop_bottom = static_cast<std::size_t>(p.height - sy.source1);
  // The crop is on whole chroma samples already, so the planes' offsets are exact.
  if (av_frame_apply_cropping(cropped_.get(), AV_FRAME_CROP_UNALIGNED) < 0) return false;

  const int scaledW = static_cast<int>(cw), scaledH = static_cast<int>(ch);
  const std::size_t bytes = std::size_t{4} * scaledW * scaledH;
  if (scratch_.size() < bytes) scratch_.resize(bytes);
  // The scaler works on picture_: the cropped picture takes its place meanwhile.
  std::swap(picture_, cropped_);
  AVBufferRef* memory = Wrap(scratchRef_, scratch_.data(), scratch_.size());
  const bool scaled =
      memory && ScalerFor(scaledW, scaledH) && Scale(memory, scratch_.data(), 4 * scaledW);
  std::swap(picture_, cropped_);
  av_frame_unref(cropped_.get());
  if (!scaled) return false;
  const auto left = static_cast<std::size_t>(x0 - x - sx.drawn0);
  for (int py = y0; py < y1; ++py) {
    const std::size_t row = static_cast<std::size_t>(py - y - sy.drawn0);
    std::memcpy(workBits + PixelOffset(x0, py),
                scratch_.data() + std::size_t{4} * (row * scaledW + left),
                std::size_t{4} * (x1 - x0));
  }
  return true;
}

// Nearest-neighbour sampling of the picture, converted once at its own size; only for
// rectangles too large to scale whole, in formats that cannot be cropped.
void FfmpegVideoStream::DrawSampled(std::uint8_t* workBits, int x, int y, int w, int h, int x0,
                                    int x1, int y0, int y1) {
  const int pw = picture_->width, ph = picture_->height;
  const std::size_t bytes = std::size_t{4} * pw * ph;
  if (bytes > ScratchLimitBytes || !ScalerFor(pw, ph)) return;
  if (scratch_.size() < bytes) scratch_.resize(bytes);
  AVBufferRef* memory = Wrap(scratchRef_, scratch_.data(), scratch_.size());
  if (!memory || !Scale(memory, scratch_.data(), 4 * pw)) return;
  for (int py = y0; py < y1; ++py) {
    const std::int64_t sy = (std::int64_t{py - y} * ph) / h;
    const std::uint8_t* srcRow = scratch_.data() + std::size_t{4} * pw * sy;
    std::uint8_t* out = workBits + PixelOffset(x0, py);
    for (int px = x0; px < x1; ++px, out += 4) {
      const std::int64_t sx = (std::int64_t{px - x} * pw) / w;
      std::memcpy(out, srcRow + 4 * sx, 4);
    }
  }
}

class FfmpegVideoFile final : public VideoFile {
 public:
  FfmpegVideoFile(std::string path, FormatPtr format)
      : path_(std::move(path)), format_(std::move(format)) {}

  bool HasSoundtrack() override { return HasFfmpegSoundtrack(path_); }

  std::unique_ptr<VideoStream> OpenVideoStream(int index) override {
    if (FindVideoStream(*format_, index) < 0) return nullptr;
    // Each stream reads the file through its own demuxer, from the start.
    auto stream = std::make_unique<FfmpegVideoStream>();
    if (!stream->Open(path_, index)) return nullptr;
    return stream;
  }

 private:
  std::string path_;
  FormatPtr format_;  // the stream list
};

class FfmpegVideoLibrary final : public VideoLibrary {
 public:
  bool OutOfMemory() const override { return memoryShort; }
  void ClearOutOfMemory() override { memoryShort = false; }
  std::unique_ptr<VideoFile> Open(const std::string& path) override {
    FormatPtr format = OpenFormat(path);
    if (!format) return nullptr;
    return std::make_unique<FfmpegVideoFile>(path, std::move(format));
  }
};

}  // namespace

std::int64_t DecoderBusySinceMs() {
  return decoderBusySinceMs;
}

std::unique_ptr<VideoLibrary> MakeFfmpegVideoLibrary() {
  // Damaged files are the driver's to report; the library's own chatter stays quiet.
  av_log_set_level(AV_LOG_FATAL);
  return std::make_unique<FfmpegVideoLibrary>();
}

std::vector<std::string> VideoFileExtensions() {
  return {"avi",  "mp4", "m4v", "mov", "mkv", "webm", "mpg", "mpeg",  "ts",
          "m2ts", "wmv", "asf", "flv", "ogv", "3gp",  "dv",  "mjpeg", "gif"};
}

}  // namespace trameline
