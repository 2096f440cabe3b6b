#pragma once
// The CPC screen as a picture: the firmware's screen layout in 16 KB of screen memory,
// drawn in a screen mode through the gate array's ink codes.
#include <cstdint>

namespace trameline {

constexpr int CpcScreenWidth = 640;
constexpr int CpcScreenHeight = 400;  // 200 scan lines, each shown twice

// RGB colour 0x00RRGGBB of a gate-array ink code (0x40..0x5F; bit 5 and up ignored).
std::uint32_t HardwareInkRgb(std::uint8_t inkCode);

// screen: the 16 KB at 0xC000; mode 0..3; inkCodes: pens 0..15; rgb: 640 x 400 x 3 bytes.
void RenderCpcScreen(const std::uint8_t* screen, int mode, const std::uint8_t inkCodes[16],
                     std::uint8_t* rgb);

}  // namespace trameline
