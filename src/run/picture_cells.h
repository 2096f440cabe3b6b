#pragma once
// A picture into the cells of a screen as the run of the state converts it: with the
// run's learned glyphs when it has them, else with the mode's own conversion. The
// driver converts every picture of a run with it, and the window its preview of the
// inks chosen for a clip.
#include <cstdint>

#include "image/conversion/picture_settings.h"
#include "run/converter_state.h"

namespace trameline {

// bits: WorkImage pixel memory, dithered in place when the settings dither; frame: the
// 2000 cells written. semiGraphics: text mode takes all 256 glyphs. previous: with
// learned glyphs, the cells shown before (a cell keeps its glyph unless another is
// clearly better), or null for the first picture. A mode outside 0..3 writes nothing.
void ConvertRunPicture(ConverterState& state, std::uint8_t* bits, std::uint8_t* frame,
                       const PictureSettings& picture, bool semiGraphics,
                       const std::uint8_t* previous);

}  // namespace trameline
