#include "run/run_controls.h"

namespace trameline {

void SetRunButtons(Host& host, bool running) {
  host.EnableControl(IdStopButton, running);
  host.EnableControl(IdStartButton, !running);
  host.EnableControl(IdReplayButton, !running);
}

bool PreviewShows(const ConverterState& state, Host& host) {
  return (state.stopRequested == 0 && host.IsTicked(IdShowImagesCheck) == 1) ||
         state.replayActive == 1;
}

}  // namespace trameline
