// Renders the 256 glyphs of the text-mode font as a 16x16 grid, enlarged, into a PNG
// picture so a person can look the font over: row r, column c holds glyph 16r + c, the
// row labels give the high hex digit and the column labels the low one.
// Usage: font_sheet OUT.png
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "video/ffmpeg_png_writer.h"

namespace {

using trameline::TextFont;

constexpr int Scale = 4;                 // each font pixel becomes Scale x Scale
constexpr int CellSide = 8 * Scale + 1;  // glyph plus one grid line
constexpr int Left = 24;                 // room for the row labels
constexpr int Top = 16;                  // room for the column labels
constexpr int GridSide = 16 * CellSide + 1;
constexpr int Width = Left + GridSide + 4;
constexpr int Height = Top + GridSide + 4;

constexpr std::uint32_t Margin = 0x202020;
constexpr std::uint32_t Label = 0xC0C0C0;
constexpr std::uint32_t Grid = 0x606060;

struct Sheet {
  std::vector<std::uint8_t> rgb =
      std::vector<std::uint8_t>(static_cast<std::size_t>(Width) * Height * 3);

  void Put(int x, int y, std::uint32_t colour) {
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * Width + x) * 3];
    p[0] = static_cast<std::uint8_t>(colour >> 16);
    p[1] = static_cast<std::uint8_t>(colour >> 8);
    p[2] = static_cast<std::uint8_t>(colour);
  }
  void Fill(int x, int y, int w, int h, std::uint32_t colour) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Put(i, j, colour);
  }
  // Draws glyph g with its top left corner at (x, y), each pixel scale x scale.
  void Glyph(int g, int x, int y, int scale, std::uint32_t on, std::uint32_t off) {
    for (int line = 0; line < 8; ++line) {
      const std::uint8_t bits = TextFont[8 * g + line];
      for (int p = 0; p < 8; ++p) {
        Fill(x + p * scale, y + line * scale, scale, scale, (bits >> (7 - p)) & 1 ? on : off);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_sheet OUT.png\n");
    return 2;
  }
  const trameline::Pens pens;  // the default pens: pen 1 on pen 0, as the CPC starts
  const std::uint32_t paper = pens.penRgb[0];
  const std::uint32_t ink = pens.penRgb[1];
  static const char Hex[] = "0123456789ABCDEF";

  Sheet sheet;
  sheet.Fill(0, 0, Width, Height, Margin);
  sheet.Fill(Left, Top, GridSide, GridSide, Grid);
  for (int k = 0; k < 16; ++k) {
    const int cellStart = 1 + k * CellSide;
    // Column label: the low hex digit, centred over the column.
    sheet.Glyph(Hex[k], Left + cellStart + (8 * Scale - 8) / 2, 4, 1, Label, Margin);
    // Row label: the high hex digit followed by an x.
    sheet.Glyph(Hex[k], 4, Top + cellStart + (8 * Scale - 8) / 2, 1, Label, Margin);
    sheet.Glyph('x', 12, Top + cellStart + (8 * Scale - 8) / 2, 1, Label, Margin);
  }
  for (int g = 0; g < 256; ++g) {
    sheet.Glyph(g, Left + 1 + (g % 16) * CellSide, Top + 1 + (g / 16) * CellSide, Scale, ink,
                paper);
  }
  if (!trameline::WritePng(argv[1], sheet.rgb.data(), Width, Height)) {
    std::fprintf(stderr, "font_sheet: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
