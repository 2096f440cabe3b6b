#pragma once
// The glyphs a run learns from its clip ("Motifs appris du film", --glyphs learned),
// and the drawing of a screen through whatever table the run or its replay uses.
#include <cstdint>

#include "run/converter_state.h"
#include "run/host.h"
#include "run/video_input.h"

namespace trameline {

// Reads a sample of the run's range (as the run places and dithers it), learns the
// run's 256 glyphs from it into state.glyphs and makes the converter ready. Logs one
// line. False, with state.glyphs.learned unset (the mode's own table), when no picture
// could be read or the run was stopped meanwhile.
bool LearnRunGlyphs(ConverterState& state, Host& host, VideoLibrary& video);

// Draws state.currentFrame into bits as the CPC shows it: through state.glyphs.table in
// every mode when it holds learned glyphs, else as the mode's own table draws.
void DrawScreen(const ConverterState& state, std::uint8_t* bits);

// After a replay has found the program image of the destination: a table that is not
// one of the built-in ones was learned by the run, and is drawn with.
void TakeGlyphsOfProgramImage(ConverterState& state);

}  // namespace trameline
