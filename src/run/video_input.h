#pragma once
// What the driver needs of a video library: open a file, its i-th video stream, the
// stream's first sample number and length, the frame size, frame j decoded in order,
// and the decoded frame drawn scaled into a rectangle of the WorkImage.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trameline {

struct FrameFormat {
  std::int32_t width = 0;  // source pixels
  std::int32_t height = 0;
};

class VideoStream {
 public:
  virtual ~VideoStream() = default;
  // Number of the stream's first sample: 0 unless the container counts its time in
  // frames and the stream starts later.
  virtual int FirstSample() const = 0;
  // Samples in the stream: the container's count where it keeps one, else counted.
  virtual int Length() const = 0;
  virtual FrameFormat Format() const = 0;  // size of the coded pictures
  // Frames a second the container or codec gives for the stream; 0 when unknown.
  virtual double FrameRate() const { return 0.0; }
  // Presentation time, in seconds from the stream's start, of the last picture
  // DecodeNext gave; negative before any picture or when the stream gives no times.
  virtual double PictureTime() const { return -1.0; }
  // Decodes the next sample, in order from the stream's start (the first call gives
  // sample FirstSample()); pictures that the decoder holds back still come out in order,
  // the last ones after the end of the file. False when the sample could not be decoded
  // or the stream is over: the last picture stays.
  virtual bool DecodeNext() = 0;
  // Draws the whole last decoded picture scaled into (x, y, w, h) of the WorkImage
  // (may reach beyond it on any side: what falls outside is cut off), fourth bytes 0.
  // Pixels outside the rectangle are not touched; before any picture, nothing is drawn.
  // A picture of the rectangle's size is copied pixel for pixel.
  virtual void DrawInto(std::uint8_t* workBits, int x, int y, int w, int h) = 0;
  // The file's first audio track, mono at sampleRate (full scale 1), `seconds` of it from
  // `fromSeconds` on the clock of PictureTime: out holds exactly that many samples,
  // silence where the track has none. False when the file has no audio track that
  // decodes. Reads the file on its own, apart from the pictures.
  virtual bool ReadSoundtrack(double /*fromSeconds*/, double /*seconds*/, int /*sampleRate*/,
                              std::vector<float>& /*out*/) {
    return false;
  }
};

class VideoFile {
 public:
  virtual ~VideoFile() = default;
  // The index-th video stream of the file (0 first), or null when there is none or it
  // cannot be decoded. Each stream reads the file on its own, from its start, and may
  // outlive the VideoFile.
  virtual std::unique_ptr<VideoStream> OpenVideoStream(int index) = 0;
  // True when the file has an audio track.
  virtual bool HasSoundtrack() { return false; }
};

class VideoLibrary {
 public:
  virtual ~VideoLibrary() = default;
  // Opens the file read-only; null when it is not a readable video file.
  virtual std::unique_ptr<VideoFile> Open(const std::string& path) = 0;
  // Whether opening, decoding or drawing ran out of memory since the last
  // ClearOutOfMemory (a failure that says nothing about the file).
  virtual bool OutOfMemory() const { return false; }
  virtual void ClearOutOfMemory() {}
};

}  // namespace trameline
