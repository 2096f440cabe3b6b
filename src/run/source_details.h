#pragma once
// The line shown under the source field once a source is chosen: the picture size, the
// frame count, the frames per second and the duration of its first video stream, e.g.
// "320x240, 100 images, 25 im/s, 4,0 s".
#include <string>

#include "run/video_input.h"

namespace trameline {

// Empty for an empty path; a French sentence saying so when the file is no video.
std::string SourceDetails(VideoLibrary& video, const std::string& path);

// The samples of the source's first video stream, numbered as a run numbers them: from
// start to one before end. False when the file has no readable video stream.
bool FirstStreamSpan(VideoLibrary& video, const std::string& path, int& start, int& end);

// The pieces, for streams already open: "25", "29,97"; "4,0 s", "1 min 05 s".
std::string FrameRateText(double framesPerSecond);
std::string DurationText(double seconds);

}  // namespace trameline
