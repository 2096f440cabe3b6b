#pragma once
// Writes a picture as a PNG file with FFmpeg's PNG encoder.
#include <cstdint>
#include <string>

namespace trameline {

// rgb: width * height pixels of 3 bytes (red, green, blue), top row first.
// Returns false (and leaves no partial file) when the file cannot be written.
bool WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height);

}  // namespace trameline
