#pragma once
// The 640x200 working picture every frame is placed into and every screen mode is
// converted from: 4 bytes per pixel (blue, green, red, 0), stored rows bottom-up, so
// picture row y (0 = top) is stored row 199 - y and pixel (x, y) starts at byte
// 4 * (640 * (199 - y) + x). The converters work on its raw bytes.
#include <cstddef>
#include <cstdint>

namespace trameline {

constexpr int WorkWidth = 640;
constexpr int WorkHeight = 200;
constexpr int WorkStride = WorkWidth * 4;                   // bytes per stored row
constexpr std::size_t WorkBytes = WorkStride * WorkHeight;  // 512,000

struct WorkImage {
  alignas(64) std::uint8_t bits[WorkBytes];
};

// Byte offset of picture pixel (x, y), y counted from the top.
constexpr std::size_t PixelOffset(int x, int y) {
  return 4 * (static_cast<std::size_t>(WorkWidth) * (WorkHeight - 1 - y) + x);
}

}  // namespace trameline
