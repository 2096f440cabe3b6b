/*
 * Walks the frames of a range over all video streams of a file, either handing each to a callback
 * or keeping an even sample of them. PlanStream turns the range into sample numbers for one
 * stream, and both readers decode from the stream's first sample so that the decoder keeps step
 * with those numbers. ReadEveryFrame works stream by stream in one pass. FrameSample::Read first
 * plans every stream, since it needs the total to choose its frames, and then decodes each stream
 * up to its last chosen one.
 */
#include "run/frame_sample.h"

#include <algorithm>
#include <vector>

#include "common/decimal_text.h"
#include "image/conversion/dithering.h"
#include "run/frame_placement.h"

namespace trameline {
namespace {

// The range edits' text is read into a 128-byte buffer, as the driver reads it.
constexpr std::size_t RangeTextLength = 127;
constexpr int StreamIndexCount = 256;

// One video stream of the file and the part of it the run converts.
struct StreamPlan {
  std::unique_ptr<VideoStream> stream;
  int index = 0;
  int start = 0;      // first sample number
  long long end = 0;  // one past the last sample
  long long convertFirst = 0;
  long long inRange = 0;    // frames converted: convertFirst .. convertFirst + inRange - 1
  long long decodeEnd = 0;  // one past the last sample to decode
};

StreamPlan PlanStream(std::unique_ptr<VideoStream> stream, int index, const FrameRange& range) {
  StreamPlan plan;
  plan.index = index;
  plan.start = stream->FirstSample();
  // Summed in 64 bits and capped, because sample numbers are handed on as int.
  plan.end = std::min<long long>(static_cast<long long>(plan.start) + stream->Length(), INT_MAX);
  long long first = plan.start;
  long long end = plan.end;
  if (!range.wholeStreams) {
    first = std::max<long long>(range.first, plan.start);
    // range.last is inclusive and defaults to INT_MAX, so it is widened before the 1 is added.
    end = std::min<long long>(static_cast<long long>(range.last) + 1, plan.end);
  }
  plan.convertFirst = first;
  // A range that misses the stream gives first > end, which counts as no frames rather than a
  // negative number that would spoil the total.
  plan.inRange = std::max<long long>(0, end - first);
  plan.stream = std::move(stream);
  return plan;
}

}  // namespace

FrameRange FrameRangeOfHost(Host& host) {
  FrameRange range;
  range.wholeStreams = host.IsTicked(IdAutoDetectCheck);
  if (!range.wholeStreams) {
    range.first = DecimalValue(host.ControlText(IdFirstFrameEdit), RangeTextLength);
    range.last = DecimalValue(host.ControlText(IdLastFrameEdit), RangeTextLength);
  }
  return range;
}

bool ReadEveryFrame(VideoLibrary& video, const std::string& sourcePath,
                    const ConversionSettings& settings, const FrameRange& range, WorkImage& work,
                    const FrameUse& use) {
  std::unique_ptr<VideoFile> file = video.Open(sourcePath);
  if (!file) return false;
  for (int i = 0; i < StreamIndexCount; ++i) {
    std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
    // An index without a video stream is skipped, not taken as the end: a later index may still
    // hold one.
    if (!stream) continue;
    const StreamPlan plan = PlanStream(std::move(stream), i, range);
    const FrameFormat format = plan.stream->Format();
    const long long end = plan.convertFirst + plan.inRange;
    for (long long j = plan.start; j < end; ++j) {
      if (j < plan.convertFirst) {
        // Frames before the range are decoded and dropped, which brings the decoder to
        // convertFirst.
        plan.stream->DecodeNext();
        continue;
      }
      PlaceSourceFrame(*plan.stream, format, work.bits, settings);
      if (settings.picture.ditherKind != DitherKind::None) {
        DitherWorkImage(work.bits, settings.picture);
      }
      // Stopping at the caller's wish is a success; false is kept for a source that does not open.
      if (!use(work, i, static_cast<int>(j))) return true;
    }
  }
  return true;
}

bool FrameSample::Read(VideoLibrary& video, const std::string& sourcePath,
                       const ConversionSettings& settings, const FrameRange& range, int maxPictures,
                       const Progress& progress) {
  // Cleared first, so that every early return below, a stop by progress included, leaves Count()
  // at 0.
  count_ = 0;
  std::unique_ptr<VideoFile> file = video.Open(sourcePath);
  if (!file) return false;

  std::vector<StreamPlan> plans;
  long long framesInRange = 0;
  for (int i = 0; i < StreamIndexCount; ++i) {
    std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
    if (!stream) continue;
    plans.push_back(PlanStream(std::move(stream), i, range));
    framesInRange += plans.back().inRange;
  }
  if (framesInRange <= 0) return false;

  const int count =
      static_cast<int>(std::min<long long>(std::clamp(maxPictures, 1, MaxPictures), framesInRange));
  // The middle of each of count equal parts of the range, rounded down. With 10 frames and 4
  // pictures this gives frames 1, 3, 6 and 8; with count equal to framesInRange it gives i itself,
  // so every frame.
  auto target = [&](int i) { return (2LL * i + 1) * framesInRange / (2LL * count); };

  // Each stream is decoded from its start up to its last chosen frame, as a run would.
  long long toDecode = 0;
  {
    long long offset = 0;
    int i = 0;
    for (StreamPlan& plan : plans) {
      plan.decodeEnd = plan.start;
      // Targets rise with i, so one pass shares them out among the streams. With targets 1, 3, 6,
      // 8 and a first stream of 6 frames from convertFirst 5, that stream takes 1 and 3 and ends
      // decoding at 5 + 3 + 1 = 9; 6 and 8 fall to the next. A stream with no target keeps
      // decodeEnd at its start and is not decoded.
      while (i < count && target(i) < offset + plan.inRange) {
        plan.decodeEnd = plan.convertFirst + (target(i++) - offset) + 1;
      }
      toDecode += plan.decodeEnd - plan.start;
      offset += plan.inRange;
    }
  }

  pictures_ = std::make_unique<WorkImage[]>(static_cast<std::size_t>(count));
  long long offset = 0;
  long long decoded = 0;
  int next = 0;  // the next picture to take
  bool anyDecoded = false;
  for (StreamPlan& plan : plans) {
    const FrameFormat format = plan.stream->Format();
    for (long long j = plan.start; j < plan.decodeEnd; ++j) {
      // Targets below offset were taken in earlier streams, so a frame before convertFirst, whose
      // number here lies below offset, cannot match.
      if (next < count && j - plan.convertFirst + offset == target(next)) {
        std::uint8_t* bits = pictures_[next].bits;
        // The call stands before the ||, so the frame is placed even once anyDecoded is true.
        anyDecoded = PlaceSourceFrame(*plan.stream, format, bits, settings) || anyDecoded;
        if (settings.picture.ditherKind != DitherKind::None) {
          DitherWorkImage(bits, settings.picture);
        }
        frameNumbers_[next] = static_cast<int>(j);
        streamIndices_[next] = plan.index;
        ++next;
      } else {
        plan.stream->DecodeNext();
      }
      ++decoded;
      if (progress && !progress(static_cast<int>(std::min<long long>(decoded, INT_MAX)),
                                static_cast<int>(std::min<long long>(toDecode, INT_MAX)))) {
        return false;
      }
    }
    offset += plan.inRange;
  }
  count_ = anyDecoded ? next : 0;
  return count_ > 0;
}

}  // namespace trameline
