#pragma once
// WorkImage pictures painted by a function of the pixel, for the tests of choices made
// on a sample of pictures (the inks of a clip).
#include <cstdint>
#include <functional>
#include <vector>

#include "image/work_image.h"

namespace trameline::testpictures {

// (x, y from the top) -> 0x00RRGGBB
using Paint = std::function<std::uint32_t(int x, int y)>;

inline std::vector<WorkImage> Pictures(const std::vector<Paint>& paints) {
  std::vector<WorkImage> pictures(paints.size());
  for (std::size_t i = 0; i < paints.size(); ++i) {
    for (int y = 0; y < WorkHeight; ++y) {
      for (int x = 0; x < WorkWidth; ++x) {
        const std::uint32_t rgb = paints[i](x, y);
        std::uint8_t* p = pictures[i].bits + PixelOffset(x, y);
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
        p[3] = 0;
      }
    }
  }
  return pictures;
}

// Channel values that vary over x and y at several scales (no ink's colour).
inline Paint Photo(int seed) {
  return [seed](int x, int y) {
    const std::uint32_t h = static_cast<std::uint32_t>(x / 3) * 73856093u ^
                            static_cast<std::uint32_t>(y / 2) * 19349663u ^
                            static_cast<std::uint32_t>(seed) * 83492791u;
    const int red = (x * 255 / 639 + static_cast<int>(h % 40)) % 256;
    const int green = (y * 255 / 199 + seed * 30) % 256;
    const int blue = ((x + y) / 3 + static_cast<int>((h >> 8) % 60)) % 256;
    return static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
  };
}

}  // namespace trameline::testpictures
