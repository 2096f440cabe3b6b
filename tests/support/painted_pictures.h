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

}  // namespace trameline::testpictures
