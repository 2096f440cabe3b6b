#pragma once
// Writes an animated GIF with FFmpeg's GIF encoder and muxer: palette pictures (one
// index byte per pixel) with one exact palette for the whole animation, which the CPC's
// at most 16 colours always allow.
#include <cstdint>
#include <memory>
#include <string>

namespace trameline {

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // palette: colourCount (1..256) colours 0x00RRGGBB. The animation loops forever at
  // framesPerSecond (1..100). False when the file cannot be created.
  bool Open(const std::string& path, int width, int height, const std::uint32_t* palette,
            int colourCount, int framesPerSecond);
  // indices: width * height palette indices, top row first. False on a write error.
  bool AddFrame(const std::uint8_t* indices);
  // Writes the end of the file. False when anything failed since Open; the partial
  // file is then removed.
  bool Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trameline
