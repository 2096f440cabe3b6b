#include "image/conversion/cell_drawing.h"

#include <bit>
#include <cstring>

#include "common/cell_frame.h"
#include "image/conversion/glyph_slots.h"
#include "image/work_image.h"

namespace trameline {
namespace {

// The 32-bit value whose bytes in memory are blue, green, red, 0 for a pen colour
// 0x00RRGGBB; on a little-endian machine that is the colour itself.
constexpr std::uint32_t PixelOf(std::uint32_t rgb) {
  if constexpr (std::endian::native == std::endian::little) {
    return rgb;
  } else {
    return ((rgb & 0xFF) << 24) | ((rgb & 0xFF00) << 8) | ((rgb >> 8) & 0xFF00);
  }
}

// Start of picture line y (0 = top) in the bottom-up pixel memory.
std::uint8_t* LineStart(std::uint8_t* workBits, int y) {
  return workBits + PixelOffset(0, y);
}

// Writes the 8 pixels of a cell line at column 8 * cx.
void PutCellLine(std::uint8_t* line, int cx, const std::uint32_t (&pixels)[8]) {
  std::memcpy(line + 32 * cx, pixels, sizeof pixels);
}

void DrawBands(std::uint8_t* workBits, const std::uint8_t* frame, int bandLines, int bandShift,
               int penMask, const std::uint32_t* pixelOfPen) {
  for (int cy = 0; cy < CellRows; ++cy) {
    const std::uint8_t* row = frame + CellColumns * cy;
    for (int k = 0; k < 8; ++k) {
      std::uint8_t* line = LineStart(workBits, 8 * cy + k);
      const int shift = bandShift * (k / bandLines);
      for (int cx = 0; cx < CellColumns; ++cx) {
        const std::uint32_t pixel = pixelOfPen[(row[cx] >> shift) & penMask];
        const std::uint32_t pixels[8] = {pixel, pixel, pixel, pixel, pixel, pixel, pixel, pixel};
        PutCellLine(line, cx, pixels);
      }
    }
  }
}

void DrawLines(std::uint8_t* workBits, const std::uint8_t* frame,
               const std::uint32_t (&pixelsOfLine)[256][8], const std::uint8_t* glyphTable) {
  for (int cy = 0; cy < CellRows; ++cy) {
    const std::uint8_t* row = frame + CellColumns * cy;
    for (int k = 0; k < 8; ++k) {
      std::uint8_t* line = LineStart(workBits, 8 * cy + k);
      for (int cx = 0; cx < CellColumns; ++cx) {
        PutCellLine(line, cx, pixelsOfLine[glyphTable[8 * row[cx] + k]]);
      }
    }
  }
}

void DrawGlyphs(std::uint8_t* workBits, const std::uint8_t* frame, const std::uint32_t* pixelOfPen,
                const std::uint8_t* glyphTable) {
  // The 8 pixels of every possible glyph line, built once per call, so that drawing a
  // cell line is one 32-byte copy.
  std::uint32_t pixelsOfLine[256][8];
  for (int bits = 0; bits < 256; ++bits) {
    for (int p = 0; p < 8; ++p) pixelsOfLine[bits][p] = pixelOfPen[(bits >> (7 - p)) & 1];
  }
  DrawLines(workBits, frame, pixelsOfLine, glyphTable);
}

// The pen of picture pixel p (0..3) of a slot holding entry e.
int PenOfSlotPixel(int e, int p, int screenMode) {
  switch (screenMode) {
    case 0:
      return e;
    case 1:
      return p < 2 ? (e & 3) : (e >> 2);
    default:
      return (e >> p) & 1;
  }
}

}  // namespace

void DrawTableCells(std::uint8_t* workBits, const std::uint8_t* frame, int screenMode,
                    const Pens& pens, const std::uint8_t* glyphTable) {
  if (workBits == nullptr || frame == nullptr || glyphTable == nullptr) return;
  if (screenMode < 0 || screenMode > 3) return;
  const int mode = screenMode == 3 ? 2 : screenMode;
  std::uint32_t pixelsOfLine[256][8];
  for (int byte = 0; byte < 256; ++byte) {
    std::uint8_t entry[2];
    SlotEntriesOfByte(static_cast<std::uint8_t>(byte), mode, &entry[0], &entry[1]);
    for (int x = 0; x < 8; ++x) {
      pixelsOfLine[byte][x] = PixelOf(pens.penRgb[PenOfSlotPixel(entry[x / 4], x % 4, mode)]);
    }
  }
  DrawLines(workBits, frame, pixelsOfLine, glyphTable);
}

void DrawCells(std::uint8_t* workBits, const std::uint8_t* frame, int screenMode, const Pens& pens,
               const std::uint8_t* glyphTable) {
  if (workBits == nullptr || frame == nullptr) return;
  std::uint32_t pixelOfPen[PenCount];
  for (int k = 0; k < PenCount; ++k) pixelOfPen[k] = PixelOf(pens.penRgb[k]);
  switch (screenMode) {
    case 0:
      DrawBands(workBits, frame, 4, 4, 15, pixelOfPen);
      break;  // low nibble on top
    case 1:
      DrawBands(workBits, frame, 2, 2, 3, pixelOfPen);
      break;  // bits 0-1 on top
    case 2:
    case 3:
      if (glyphTable != nullptr) DrawGlyphs(workBits, frame, pixelOfPen, glyphTable);
      break;
    default:
      break;
  }
}

}  // namespace trameline
