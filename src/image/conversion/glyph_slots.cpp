/*
 * Translates between CPC screen bytes and the 4-bit entries of their two halves, in both
 * directions. Reading runs from SlotEntriesOfTable through SlotEntriesOfByte to Entry, which picks
 * the bits by mode; ByteOfSlotEntries puts the same bits back. The two directions spell out their
 * bit positions separately for modes 1 and 2, so a change to one needs the same change in the
 * other, or a round trip gives a different byte.
 */
#include "image/conversion/glyph_slots.h"

namespace trameline {
namespace {

int Bit(int byte, int bit) {
  return (byte >> bit) & 1;
}

// Mode 0: the left pixel's pen bits 0..3 sit in byte bits 7, 3, 5, 1, the right
// pixel's in bits 6, 2, 4, 0.
constexpr int Mode0PenBits[2][4] = {{7, 3, 5, 1}, {6, 2, 4, 0}};

int Mode0Pen(int byte, int pixel) {
  int pen = 0;
  for (int b = 0; b < 4; ++b) pen |= Bit(byte, Mode0PenBits[pixel][b]) << b;
  return pen;
}

// Mode 1: pixel j (0 = left) keeps pen bit 0 in byte bit 7 - j, pen bit 1 in 3 - j.
int Mode1Pen(int byte, int pixel) {
  return Bit(byte, 7 - pixel) | Bit(byte, 3 - pixel) << 1;
}

int Entry(int byte, int half, int screenMode) {
  switch (screenMode) {
    case 0:
      return Mode0Pen(byte, half);
    case 1:
      // The left pixel's pen takes the low two bits: in byte 0x84 pixel 0 has pen 1 and pixel 1
      // has pen 2, so the left entry is 1 + 4 * 2 = 9.
      return Mode1Pen(byte, 2 * half) | Mode1Pen(byte, 2 * half + 1) << 2;
    default: {
      int entry = 0;
      // The bit order turns round: the leftmost pixel is the highest bit of its half but bit 0 of
      // the entry, so 0x80 gives left entry 1 and 0x10 gives 8.
      for (int i = 0; i < 4; ++i) entry |= Bit(byte, 7 - (4 * half + i)) << i;
      return entry;
    }
  }
}

}  // namespace

void SlotEntriesOfByte(std::uint8_t line, int screenMode, std::uint8_t* left, std::uint8_t* right) {
  *left = static_cast<std::uint8_t>(Entry(line, 0, screenMode));
  *right = static_cast<std::uint8_t>(Entry(line, 1, screenMode));
}

std::uint8_t ByteOfSlotEntries(int left, int right, int screenMode) {
  int byte = 0;
  const int entries[2] = {left & 15, right & 15};
  for (int half = 0; half < 2; ++half) {
    const int e = entries[half];
    switch (screenMode) {
      case 0:
        for (int b = 0; b < 4; ++b) byte |= Bit(e, b) << Mode0PenBits[half][b];
        break;
      case 1:
        for (int j = 0; j < 2; ++j) {
          const int pen = (e >> (2 * j)) & 3;
          const int pixel = 2 * half + j;
          // Left entry 9 splits into pens 1 and 2, which set bits 7 and 2: 0x84 again.
          byte |= (pen & 1) << (7 - pixel) | (pen >> 1) << (3 - pixel);
        }
        break;
      default:
        for (int i = 0; i < 4; ++i) byte |= Bit(e, i) << (7 - (4 * half + i));
        break;
    }
  }
  return static_cast<std::uint8_t>(byte);
}

void SlotEntriesOfTable(const std::uint8_t* table, int screenMode, GlyphSlotEntries& out) {
  for (int g = 0; g < GlyphCount; ++g) {
    for (int k = 0; k < 8; ++k) {
      std::uint8_t left, right;
      SlotEntriesOfByte(table[8 * g + k], screenMode, &left, &right);
      out.Set(2 * k, g, left);
      out.Set(2 * k + 1, g, right);
    }
  }
}

}  // namespace trameline
