#pragma once
// Video clips for the tests, made with the ffmpeg tool into a temporary folder from
// pictures the test draws itself, so that every decoded pixel can be checked.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace trameline::testclips {

// Draws frame number `frame` of a clip: width * height pixels of 3 bytes in the order
// blue, green, red, top row first.
using FrameFill = std::function<void(int frame, std::uint8_t* bgr, int width, int height)>;

// The pixels FrameFill draws, as a buffer (for comparing against decoded pictures).
std::vector<std::uint8_t> DrawFrame(const FrameFill& fill, int frame, int width, int height);

// Every pixel grey at FrameLevel(frame): tells decoded frames apart by their brightness.
int FrameLevel(int frame);  // 16 + 8 * (frame % 28): 16..232, 8 apart
FrameFill GreyLevelFill();

// Blocks of 8x4 pixels (half-cells) in colours of the CPC's three levels, new at every
// frame: every frame changes the whole screen and packs badly. `shift` picks which bits
// of the generator give the levels, so that two fixtures can differ.
FrameFill BlockNoiseFill(int shift);

// Runs `ffmpeg -y -nostdin -loglevel error <args>`; true when it exits with 0.
bool RunFfmpeg(const std::string& args);
// True when the ffmpeg tool has the encoder (e.g. "libx264").
bool HasEncoder(const std::string& name);

// An uncompressed AVI (BGR24, so every pixel reaches the decoder as drawn) of `frames`
// frames at 25 a second, written as dir/name. Returns the path, or "" on failure.
std::string MakeRawClip(const std::string& dir, const std::string& name, int width, int height,
                        int frames, const FrameFill& fill);

// The same pictures coded by ffmpeg with the given output options, for instance
// "-c:v mjpeg -q:v 2", "-c:v mpeg4 -bf 2 -q:v 2" or "-c:v libx264 -bf 3"; the
// container follows name's extension (.avi, .mp4, .mkv ...). "" on failure.
std::string MakeCodedClip(const std::string& dir, const std::string& name, int width, int height,
                          int frames, const FrameFill& fill, const std::string& codecOptions);

// The same at `rate` frames a second ("30", "30000/1001"); codecOptions may also carry a
// filter that sets other presentation times, e.g. "-vf setpts=... -fps_mode passthrough".
std::string MakeClipAtRate(const std::string& dir, const std::string& name, int width, int height,
                           int frames, const FrameFill& fill, const std::string& rate,
                           const std::string& codecOptions);

// One file holding the video streams of `first` and then of `second`, copied as they are
// (AVI takes any codec; Matroska needs timestamps, which AVI streams with B-frames lack). "" on
// failure.
std::string MakeTwoStreamClip(const std::string& dir, const std::string& name,
                              const std::string& first, const std::string& second);

// The first keepBytes bytes of source, as dir/name. "" on failure.
std::string MakeTruncatedCopy(const std::string& source, const std::string& dir,
                              const std::string& name, std::uintmax_t keepBytes);

// A file that holds no video: plain text under the given name (say "notes.avi").
std::string MakeTextFile(const std::string& dir, const std::string& name);

// A sound-only file (one second of a sine tone, WAV). "" on failure.
std::string MakeSoundFile(const std::string& dir, const std::string& name);

}  // namespace trameline::testclips
