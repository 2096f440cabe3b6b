/*
 * Derives the enabled buttons from the running flag, and the preview's drawing from the stop
 * request, tick box and replay.
 */
#include "run/run_controls.h"

namespace trameline {

void SetRunButtons(Host& host, bool running) {
  host.EnableControl(IdStopButton, running);
  host.EnableControl(IdStartButton, !running);
  host.EnableControl(IdReplayButton, !running);
}

bool PreviewShows(const ConverterState& state, Host& host) {
  return (!state.stopRequested && host.IsTicked(IdShowImagesCheck)) || state.replayActive;
}

}  // namespace trameline
