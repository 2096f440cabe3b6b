#pragma once
// The video input on FFmpeg (libavformat, libavcodec, libswscale).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/video_input.h"

namespace trameline {

std::unique_ptr<VideoLibrary> MakeFfmpegVideoLibrary();

// Since when (steady clock, in milliseconds) a stream's DecodeNext has been running;
// 0 when none is. For a watchdog: FFmpeg's decoder threads can wait for ever.
std::int64_t DecoderBusySinceMs();

// File name extensions (lower case, without the dot) of the video files the input
// reads, for the window's file chooser.
std::vector<std::string> VideoFileExtensions();

}  // namespace trameline
