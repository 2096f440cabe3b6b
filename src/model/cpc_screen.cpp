#include "model/cpc_screen.h"

#include <algorithm>
#include <cstddef>

namespace trameline {
namespace {

// RGB of each of the 32 gate-array colour numbers, from the CPC's published hardware
// colour list (levels 0, 0x7F, 0xFF). Written out here, not derived from the converter's
// tables, so that the model checks them rather than repeats them.
constexpr std::uint32_t HardwareColourRgb[32] = {
    0x7F7F7F,  // 0x40 white
    0x7F7F7F,  // 0x41 white
    0x00FF7F,  // 0x42 sea green
    0xFFFF7F,  // 0x43 pastel yellow
    0x00007F,  // 0x44 blue
    0xFF007F,  // 0x45 purple
    0x007F7F,  // 0x46 cyan
    0xFF7F7F,  // 0x47 pink
    0xFF007F,  // 0x48 purple
    0xFFFF7F,  // 0x49 pastel yellow
    0xFFFF00,  // 0x4A bright yellow
    0xFFFFFF,  // 0x4B bright white
    0xFF0000,  // 0x4C bright red
    0xFF00FF,  // 0x4D bright magenta
    0xFF7F00,  // 0x4E orange
    0xFF7FFF,  // 0x4F pastel magenta
    0x00007F,  // 0x50 blue
    0x00FF7F,  // 0x51 sea green
    0x00FF00,  // 0x52 bright green
    0x00FFFF,  // 0x53 bright cyan
    0x000000,  // 0x54 black
    0x0000FF,  // 0x55 bright blue
    0x007F00,  // 0x56 green
    0x007FFF,  // 0x57 sky blue
    0x7F007F,  // 0x58 magenta
    0x7FFF7F,  // 0x59 pastel green
    0x7FFF00,  // 0x5A lime
    0x7FFFFF,  // 0x5B pastel cyan
    0x7F0000,  // 0x5C red
    0x7F00FF,  // 0x5D mauve
    0x7F7F00,  // 0x5E yellow
    0x7F7FFF,  // 0x5F pastel blue
};

// Pen of pixel k of a screen byte, per mode (mode 3 shows mode 0's pixels with 4 pens).
int Mode0Pen(std::uint8_t b, int k) {
  const int s = k == 0 ? 1 : 0;  // the left pixel uses bits 7,3,5,1; the right 6,2,4,0
  return ((b >> (6 + s)) & 1) | (((b >> (2 + s)) & 1) << 1) | (((b >> (4 + s)) & 1) << 2) |
         (((b >> (0 + s)) & 1) << 3);
}
int Mode1Pen(std::uint8_t b, int k) {
  return ((b >> (7 - k)) & 1) | (((b >> (3 - k)) & 1) << 1);
}

}  // namespace

std::uint32_t HardwareInkRgb(std::uint8_t inkCode) {
  return HardwareColourRgb[inkCode & 0x1F];
}

void RenderCpcScreen(const std::uint8_t* screen, int mode, const std::uint8_t inkCodes[16],
                     std::uint8_t* rgb) {
  std::uint32_t penRgb[16];
  for (int p = 0; p < 16; ++p) penRgb[p] = HardwareInkRgb(inkCodes[p]);
  for (int y = 0; y < 200; ++y) {
    const std::uint8_t* line = screen + 80 * (y / 8) + 0x800 * (y % 8);
    std::uint8_t* out = rgb + static_cast<std::size_t>(2 * y) * CpcScreenWidth * 3;
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t b = line[x];
      for (int px = 0; px < 8; ++px) {
        int pen;
        switch (mode & 3) {
          case 0:
            pen = Mode0Pen(b, px / 4);
            break;
          case 1:
            pen = Mode1Pen(b, px / 2);
            break;
          case 2:
            pen = (b >> (7 - px)) & 1;
            break;
          default:
            pen = Mode0Pen(b, px / 4) & 3;
            break;
        }
        const std::uint32_t c = penRgb[pen];
        out[0] = static_cast<std::uint8_t>(c >> 16);
        out[1] = static_cast<std::uint8_t>(c >> 8);
        out[2] = static_cast<std::uint8_t>(c);
        out += 3;
      }
    }
    std::copy_n(rgb + static_cast<std::size_t>(2 * y) * CpcScreenWidth * 3, CpcScreenWidth * 3,
                rgb + static_cast<std::size_t>(2 * y + 1) * CpcScreenWidth * 3);
  }
}

}  // namespace trameline
