#pragma once
// How far a shown colour is from the source colour, as the eye judges it: CIE L*a*b*
// (D65 white) of 8-bit sRGB colours and the CIE76 difference (delta E, the Euclidean
// distance in Lab; 1 is about the smallest step one sees, black to white is 100).
// Also the RGB error of whole pictures (mean delta E and PSNR) for the quality tool.
#include <cstdint>

namespace trameline {

struct LabColour {
  float l = 0, a = 0, b = 0;
};

// Lab of an sRGB colour, channels 0..255.
LabColour LabOfRgb(int red, int green, int blue);
// Lab of a WorkImage pixel (bytes blue, green, red).
inline LabColour LabOfPixel(const std::uint8_t* pixel) {
  return LabOfRgb(pixel[2], pixel[1], pixel[0]);
}
// Lab of `count` WorkImage pixels in a row (4 bytes each: blue, green, red, 0).
void LabOfPixels(const std::uint8_t* pixels, int count, LabColour* lab);
// Lab of each of the 27 inks (their InkRgb colour).
LabColour InkLab(int ink);

// CIE76 delta E.
float DeltaE76(const LabColour& x, const LabColour& y);

// Error sums of pictures against their sources, over every pixel; add several pictures
// up with +=.
struct PictureError {
  double deltaESum = 0;        // sum of the pixels' delta E
  double squaredErrorSum = 0;  // sum of the squared channel differences (3 per pixel)
  long long pixels = 0;

  double MeanDeltaE() const;
  // 10 log10(255^2 / mean squared channel difference), in dB; +infinity for equal
  // pictures, 0 when no pixel was measured.
  double Psnr() const;
  PictureError& operator+=(const PictureError& other);
};

// Compares two whole WorkImages (640x200 pixels of blue, green, red, 0).
PictureError MeasurePicture(const std::uint8_t* shownBits, const std::uint8_t* sourceBits);

}  // namespace trameline
