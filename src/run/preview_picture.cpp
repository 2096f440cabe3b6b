/*
 * Fetches one picture by its position in the frames a run would convert, counted across all
 * streams. ReadRangePicture first opens the streams and adds up their parts of the range, which
 * StreamPart works out, and then goes through them again to find the one that holds the wanted
 * position. That stream is decoded from its first sample up to the target, which is placed for the
 * caller to convert.
 */
#include "run/preview_picture.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "run/frame_placement.h"

namespace trameline {
namespace {

constexpr int StreamIndexCount = 256;  // as many as a run tries

// The frames a stream converts under the range: first .. end - 1.
void StreamPart(const VideoStream& stream, const FrameRange& range, long long& first,
                long long& end) {
  // Held in 64 bits, so that adding the length cannot overflow before the cap.
  const long long start = stream.FirstSample();
  const long long streamEnd = std::min<long long>(start + stream.Length(), INT_MAX);
  first = start;
  end = streamEnd;
  if (!range.wholeStreams) {
    first = std::max<long long>(range.first, start);
    end = std::min<long long>(static_cast<long long>(range.last) + 1, streamEnd);
  }
  if (end < first) end = first;
}

}  // namespace

RangePicture ReadRangePicture(VideoLibrary& video, const std::string& sourcePath,
                              const ConversionSettings& settings, const FrameRange& range,
                              int index, WorkImage& placed, const std::function<bool()>& stop) {
  RangePicture result;
  std::unique_ptr<VideoFile> file = video.Open(sourcePath);
  if (!file) return result;
  std::vector<std::unique_ptr<VideoStream>> streams;
  long long inRange = 0;
  for (int i = 0; i < StreamIndexCount; ++i) {
    std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
    if (!stream) continue;
    long long first = 0, end = 0;
    StreamPart(*stream, range, first, end);
    inRange += end - first;
    streams.push_back(std::move(stream));
  }
  // Leaves before the clamp below, which needs at least one frame for its upper bound to reach 0.
  if (inRange <= 0) return result;
  result.framesInRange = static_cast<int>(std::min<long long>(inRange, INT_MAX));
  // The index used is reported back, so a caller asking past the end learns which picture it got:
  // 20 of 15 becomes 14.
  result.index = std::clamp(index, 0, result.framesInRange - 1);

  // The picture is placed undithered: the conversion dithers it as a run does.
  ConversionSettings placing = settings;
  placing.picture.ditherKind = DitherKind::None;
  long long offset = 0;  // pictures of the range in the streams before
  for (std::unique_ptr<VideoStream>& stream : streams) {
    long long first = 0, end = 0;
    StreamPart(*stream, range, first, end);
    // With 10 and 5 frames in range, index 12 passes the first stream, which sets offset to 10,
    // and lands in the second at first + 2.
    if (result.index >= offset + (end - first)) {
      offset += end - first;
      continue;
    }
    const long long target = first + (result.index - offset);
    const FrameFormat format = stream->Format();
    for (long long j = stream->FirstSample(); j < target; ++j) {
      stream->DecodeNext();
      // Asked after each skipped sample, since a late target can mean a long decode. A stopped
      // read returns with read unset, though framesInRange and index are already filled in.
      if (stop && stop()) return result;
    }
    PlaceSourceFrame(*stream, format, placed.bits, placing);
    result.frameNumber = static_cast<int>(target);
    result.read = true;
    return result;
  }
  return result;
}

}  // namespace trameline
