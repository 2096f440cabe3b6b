/*
 * Has the inks of a clip's scenes chosen and, on success, moves the scenes into the converter
 * state, makes the first scene's inks the current pens and lists the scenes on standard error.
 */
#include "cli/scene_pens.h"

#include <cstdio>

#include "run/clip_inks.h"
#include "run/scene_inks.h"

namespace trameline {

bool ChooseScenePens(VideoLibrary& video, const ClipInksRequest& request, ConverterState& state,
                     const char* who) {
  SceneInks inks = ChooseSceneInks(video, request);
  // Both failures return before the state is touched, so its earlier pens and scenes stand.
  if (!inks.sampled) {
    std::fprintf(stderr,
                 inks.outOfMemory
                     ? "%s: --pens auto --scenes: not enough memory for the samples; the pens "
                       "stay as given\n"
                     : "%s: --pens auto --scenes: no frame of the range could be read; the pens "
                       "stay as given\n",
                 who);
    return false;
  }
  // inks.scenes is spent by this move, so the lines below read state.scenes. Entry 0 must exist
  // whenever sampled is true.
  state.scenes = std::move(inks.scenes);
  for (int k = 0; k < PenCount; ++k)
    state.pens.SetPenInks(k, state.scenes[0].penInks[k], state.scenes[0].penInksB[k]);
  std::fprintf(stderr, "%s: --pens auto --scenes: %zu scene%s\n", who, state.scenes.size(),
               state.scenes.size() == 1 ? "" : "s");
  for (const SceneStart& scene : state.scenes) {
    std::fprintf(stderr, "%s: scene at frame %d (stream %d): %s (mean delta E %.2f over %d)\n", who,
                 scene.frameNumber, scene.streamIndex,
                 InkListText(scene.penInks, scene.penInksB).c_str(), scene.meanDeltaE,
                 scene.pictures);
  }
  return true;
}

}  // namespace trameline
