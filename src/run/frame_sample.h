#pragma once
// A few pictures spread evenly over a run's frame range, each exactly as the run's
// WorkImage holds it when the converter measures its cells: placed by the size policy
// and, when the run dithers, dithered. Choices made for a whole clip (the inks of the
// pens, a glyph set) are measured on such a sample instead of on every frame.
//
//   FrameSample sample;
//   if (sample.Read(video, path, state.settings, FrameRangeOfHost(host))) {
//     for (int i = 0; i < sample.Count(); ++i) Use(sample.Picture(i).bits);
//   }
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "image/work_image.h"
#include "run/converter_state.h"
#include "run/host.h"
#include "run/video_input.h"

namespace trameline {

// The frames of every stream that a run converts, numbered as the driver numbers them.
struct FrameRange {
  bool wholeStreams = true;  // "Détection automatique": every frame of every stream
  int first = 0;             // otherwise frames first..last (inclusive) of each stream
  int last = INT_MAX;
};

// The range the driver would convert with the host's controls: "Détection
// automatique" (1033), "Image début" (1017) and "Image fin" (1018).
FrameRange FrameRangeOfHost(Host& host);

// Every frame of the range in the run's order, placed into `work` by the settings' size
// policy and dithered when they dither, then handed to `use` with its stream index and
// sample number; returning false from `use` stops. False when the source cannot be
// opened. Nothing is allocated per frame.
using FrameUse = std::function<bool(const WorkImage& picture, int streamIndex, int frameNumber)>;
bool ReadEveryFrame(VideoLibrary& video, const std::string& sourcePath,
                    const ConversionSettings& settings, const FrameRange& range, WorkImage& work,
                    const FrameUse& use);

class FrameSample {
 public:
  static constexpr int MaxPictures = 64;

  // Called after each decoded sample with the samples decoded so far and the number
  // that have to be decoded in all (every sample from each stream's start is decoded,
  // as in a run); returning false stops the reading.
  using Progress = std::function<bool(int decoded, int toDecode)>;

  // Reads up to maxPictures (1..MaxPictures) pictures spread evenly over the frames
  // of the range: frame k of the n frames in range (counted over all streams, in the
  // run's order) is taken for picture i = 0..count-1 when k = (2i + 1) n / (2 count),
  // so every frame when n <= maxPictures. settings gives the size policy and the
  // dithering (ditherKind 0 for the pictures as placed). The picture buffers are
  // allocated once per call. False, with Count() == 0, when the source cannot be
  // opened, no frame is in range, none of the pictures' frames could be decoded (a
  // sample of empty pictures says nothing of the clip) or progress stopped the reading.
  bool Read(VideoLibrary& video, const std::string& sourcePath, const ConversionSettings& settings,
            const FrameRange& range, int maxPictures = MaxPictures, const Progress& progress = {});

  int Count() const { return count_; }
  const WorkImage& Picture(int i) const { return pictures_[i]; }
  std::span<const WorkImage> Pictures() const {
    return {pictures_.get(), static_cast<std::size_t>(count_)};
  }
  int FrameNumber(int i) const { return frameNumbers_[i]; }  // sample number j in its stream
  int StreamIndex(int i) const { return streamIndices_[i]; }

 private:
  std::unique_ptr<WorkImage[]> pictures_;
  int frameNumbers_[MaxPictures] = {};
  int streamIndices_[MaxPictures] = {};
  int count_ = 0;
};

}  // namespace trameline
