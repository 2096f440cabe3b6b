#pragma once
// What the driver needs of a video library: open a file, its i-th video stream, the
// stream's first sample number and length, the frame size, frame j decoded in order,
// and the decoded frame drawn scaled into a rectangle of the WorkImage.
#include <cstdint>
#include <memory>
#include <string>

namespace trameline {

struct FrameFormat {
  std::int32_t width = 0;   // source pixels
  std::int32_t height = 0;
};

class VideoStream {
 public:
  virtual ~VideoStream() = default;
  virtual int FirstSample() const = 0;
  virtual int Length() const = 0;  // samples
  virtual FrameFormat Format() const = 0;
  // Decodes the next sample, in order from the stream's start (the first call gives
  // sample FirstSample()). False when it could not be decoded: the last picture stays.
  virtual bool DecodeNext() = 0;
  // Draws the whole last decoded picture scaled into (x, y, w, h) of the WorkImage
  // (may reach beyond it on any side: what falls outside is cut off).
  virtual void DrawInto(std::uint8_t* workBits, int x, int y, int w, int h) = 0;
};

class VideoFile {
 public:
  virtual ~VideoFile() = default;
  // The index-th video stream of the file (0 first), or null when there is none.
  virtual std::unique_ptr<VideoStream> OpenVideoStream(int index) = 0;
};

class VideoLibrary {
 public:
  virtual ~VideoLibrary() = default;
  // Opens the file read-only; null when it is not a readable video file.
  virtual std::unique_ptr<VideoFile> Open(const std::string& path) = 0;
};

}  // namespace trameline
