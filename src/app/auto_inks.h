#pragma once
// "Encres auto", beside the palette strip: reads a sample of the chosen source and
// range, as a run would place it, and sets the pens the mode uses to the inks that fit
// it. While it reads, the button shows how far it is, "Arrêter" stops it and the window
// stays live; one log line gives the inks. The user can still change any pen after.
#include <string>

#include "run/clip_inks.h"
#include "run/converter_state.h"
#include "run/host.h"

class QPushButton;

namespace trameline {

class RunProgressBar;

// Numbered after the window's own controls (1040..1044), with room left between.
constexpr int IdAutoInksButton = 1050;
constexpr int IdSceneInksCheck = 1051;  // "Encres par scène", beside the button
constexpr int IdBlendInksCheck = 1052;  // "Mélange d'encres (scintillement)", under the strip

// Chooses the inks through the host's controls (source, range, semi-graphics box) with a
// copy of the settings taken at the call, pumping the window's events after each
// decoded sample, its progress on the button and on `bar` (when given); sets the pens the
// mode uses and logs the line. A mode changed meanwhile leaves the pens as they are. `middle`
// receives the sample's middle picture, converted into state.currentFrame with the new pens when
// the sample is read. With "Motifs appris du
// film" ticked the inks are chosen for learned glyphs, and the picture is converted
// with the table learned from the sample, left in state.glyphs for the preview to draw
// with. With "Encres par scène" ticked the clip is cut into scenes and each gets its
// inks (state.scenes, which the next run plays), the pens showing the first scene's;
// unticked, state.scenes is emptied. With "Mélange d'encres (scintillement)" ticked each
// pen may take a pair of inks within 15 of L* (the run then shows both tables on
// alternate screen refreshes). Returns whether the pens were set.
bool ChooseWindowInks(ConverterState& state, Host& host, VideoLibrary& video, QPushButton* button,
                      RunProgressBar* bar, WorkImage& middle);

}  // namespace trameline
