#pragma once
// One picture of a source's frame range as a run would place it, for the window's
// preview: picture `index` of the range (counted over the streams in the run's order),
// placed by the settings' size policy and not yet dithered, so that every other setting
// can convert it again without reading the source.
#include <functional>
#include <string>

#include "image/work_image.h"
#include "run/converter_state.h"
#include "run/frame_sample.h"
#include "run/video_input.h"

namespace trameline {

struct RangePicture {
  bool read = false;      // the picture is in the WorkImage
  int framesInRange = 0;  // over every stream
  int index = 0;          // the picture read (index given, or the range's last one)
  int frameNumber = 0;    // its sample number in its stream
};

// Reads picture `index` (0 for the range's first; past the end, the last) into `placed`.
// `stop` is asked after every decoded sample (a newer request has come): the reading
// then ends with nothing read. Nothing is allocated per frame.
RangePicture ReadRangePicture(VideoLibrary& video, const std::string& sourcePath,
                              const ConversionSettings& settings, const FrameRange& range,
                              int index, WorkImage& placed, const std::function<bool()>& stop);

}  // namespace trameline
