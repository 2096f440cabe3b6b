#include "cpc/model/cpc_screen.h"

#include <algorithm>
#include <cstddef>

#include "image/pens.h"

namespace trameline {
namespace {

// Ink number of each of the 32 hardware colours: the inverse of HardwareInkCodes, plus
// the five codes that repeat a colour.
struct HardwareInkTable {
  std::uint32_t rgb[32];
  HardwareInkTable() {
    for (int ink = 0; ink < InkCount; ++ink) rgb[HardwareInkCodes[ink] & 0x1F] = InkRgb[ink];
    rgb[0x01] = InkRgb[13];  // white
    rgb[0x08] = InkRgb[7];   // purple
    rgb[0x09] = InkRgb[25];  // pastel yellow
    rgb[0x10] = InkRgb[1];   // blue
    rgb[0x11] = InkRgb[19];  // sea green
  }
};
const HardwareInkTable InkTable;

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
  return InkTable.rgb[inkCode & 0x1F];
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
