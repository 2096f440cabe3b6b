#pragma once
// The video input on FFmpeg (libavformat, libavcodec, libswscale).
#include <memory>
#include <string>
#include <vector>

#include "run/video_input.h"

namespace trameline {

std::unique_ptr<VideoLibrary> MakeFfmpegVideoLibrary();

// File name extensions (lower case, without the dot) of the video files the input
// reads, for the window's file chooser.
std::vector<std::string> VideoFileExtensions();

}  // namespace trameline
