#pragma once
// --pens auto --scenes on the command line: the scenes of the range and their inks
// (run/scene_inks.h) put into the state for the run, and said on standard error.
#include <string>

#include "run/clip_inks.h"
#include "run/converter_state.h"
#include "run/frame_sample.h"
#include "run/video_input.h"

namespace trameline {

// False (the pens stay, said on standard error) when no frame could be read or the
// memory was lacking. `who` starts each line ("trameline convert").
bool ChooseScenePens(VideoLibrary& video, const ClipInksRequest& request, ConverterState& state,
                     const char* who);

}  // namespace trameline
