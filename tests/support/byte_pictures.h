#pragma once
// WorkImage pixel memory as plain bytes (exactly WorkBytes, so that an overrun shows
// under AddressSanitizer) for the tests of the conversions and the dithering: noise,
// and pictures like a video's.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "image/work_image.h"

namespace trameline::testpictures {

using Picture = std::vector<std::uint8_t>;

// Every byte random.
inline Picture RandomPicture(unsigned seed) {
  std::mt19937 rng(seed);
  Picture p(WorkBytes);
  for (auto& b : p) b = static_cast<std::uint8_t>(rng());
  return p;
}

// Smooth gradients with noise and a few flat shapes, the fourth byte left at 0.
inline Picture VideoLikePicture(unsigned seed) {
  std::mt19937 rng(seed);
  Picture p(WorkBytes);
  for (int y = 0; y < WorkHeight; ++y) {  // stored rows
    for (int x = 0; x < WorkWidth; ++x) {
      const int noise = static_cast<int>(rng() % 17) - 8;
      int r = x * 255 / 639 + noise, g = y * 255 / 199 + noise, b = (x + y) % 256;
      if ((x - 200) * (x - 200) + (y - 100) * (y - 100) < 2500) r = g = b = 250;
      if (x > 450 && x < 560 && y > 20 && y < 90) r = 3, g = 140, b = 36;
      std::uint8_t* pixel = p.data() + 4 * (WorkWidth * y + x);
      pixel[2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
      pixel[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
      pixel[0] = static_cast<std::uint8_t>(b);
      pixel[3] = 0;
    }
  }
  return p;
}

}  // namespace trameline::testpictures
