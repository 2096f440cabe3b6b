#pragma once
// A screen of 80x25 character cells, one byte per cell, row-major from the top left,
// held in a 2048-byte buffer whose last 48 bytes stay 0. Cell (cx, cy) is byte
// 80 * cy + cx and covers WorkImage columns 8cx..8cx+7 and picture rows 8cy..8cy+7.
#include <array>
#include <cstdint>

namespace trameline {

constexpr int CellColumns = 80;
constexpr int CellRows = 25;
constexpr int CellCount = CellColumns * CellRows;  // 2000
constexpr int CellFrameSize = 2048;

using CellFrame = std::array<std::uint8_t, CellFrameSize>;

}  // namespace trameline
