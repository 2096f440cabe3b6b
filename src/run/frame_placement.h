#pragma once
// Puts one decoded video frame into the WorkImage by the size policy of the settings.
// The WorkImage is shown at twice its height (640x400), which is why "Taille d'origine"
// halves the frame's height and the keep-ratio policies reckon with a 1.6 ratio.
#include <cstdint>

#include "run/converter_state.h"
#include "run/video_input.h"

namespace trameline {

// Destination rectangle in WorkImage pixels (y from the top); may reach beyond the
// 640x200 picture on any side.
struct PlacementRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The rectangle a width x height frame is drawn into under the settings' size policy.
// width and height must not be 0.
PlacementRect ComputePlacement(int width, int height, const ConversionSettings& s);

// Decodes the stream's next sample (decoder.DecodeNext(): the caller never decodes
// itself), clears the WorkImage to black and draws the picture into the rectangle of
// ComputePlacement. A format with no width or height leaves the WorkImage untouched.
// A sample that fails to decode draws the last good picture again and gives false.
bool PlaceSourceFrame(VideoStream& decoder, FrameFormat format, std::uint8_t* workBits,
                      const ConversionSettings& settings);

// The drawing half of PlaceSourceFrame: the stream's last decoded picture, placed.
void DrawSourceFrame(VideoStream& decoder, FrameFormat format, std::uint8_t* workBits,
                     const ConversionSettings& settings);

}  // namespace trameline
