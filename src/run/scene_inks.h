#pragma once
// Inks per scene ("--pens auto --scenes", "Encres par scène"): the run's range is cut
// into scenes where the picture changes at once, and each scene gets the inks that fit
// its own sample, as "--pens auto" chooses them for a whole clip (clip_inks.h).
//
// A cut: the mean difference of the cells' mean brightness (luma 0..255 over each
// 8x8 cell of the placed picture) from the picture before reaches SceneCutDifference,
// and the scene before it and the rest of the stream behind it both last at least
// MinSceneSeconds (the stream's frame rate; 25 frames a second when it gives none).
// Each stream of the file starts a scene.
#include <cstdint>
#include <functional>
#include <vector>

#include "image/inks/ink_choice.h"
#include "image/pens.h"
#include "run/clip_inks.h"
#include "run/converter_state.h"
#include "run/frame_sample.h"
#include "run/video_input.h"

namespace trameline {

constexpr double SceneCutDifference = 24.0;
constexpr double MinSceneSeconds = 2.0;

struct SceneInks {
  bool sampled = false;      // false: the source could not be read or no frame is in range
  bool outOfMemory = false;  // not sampled: the pictures or the search did not get their memory
  std::vector<SceneStart> scenes;  // in the run's order; the first starts the range
};

// The scenes of the request's range and their inks, each chosen as ChooseClipInks
// chooses a clip's (the same request: mode, threshold, dithering, semi-graphics, glyph
// choice, current pens). keepGoing (when given) is called after every frame read;
// false stops (nothing sampled).
SceneInks ChooseSceneInks(VideoLibrary& video, const ClipInksRequest& request,
                          const std::function<bool()>& keepGoing = {});

// The cuts alone: the position of each scene's first frame among the frames of the
// range in the run's order (0 first), with its stream and frame number; *frames (when
// given) receives the number of frames in the range.
struct SceneCut {
  int position = 0;
  int streamIndex = 0;
  int frameNumber = 0;
};
std::vector<SceneCut> FindSceneCuts(VideoLibrary& video, const std::string& sourcePath,
                                    const ConversionSettings& settings, const FrameRange& range,
                                    int* frames = nullptr,
                                    const std::function<bool()>& keepGoing = {});

}  // namespace trameline
