#pragma once
// One whole conversion ("Démarrer"): the source video in, <dest>.BIN and the bank
// files out, one log line per frame and the statistics at the end.
#include "run/converter_state.h"
#include "run/host.h"
#include "run/video_input.h"

namespace trameline {

// What a run ended with, for hosts that report an exit status.
struct RunOutcome {
  bool sourceOpened = false;
  bool writeFailed = false;  // the program image or a bank file could not be written in full
  bool autoStopped = false;
  int framesConverted = 0;
};

// Reads the paths and checkboxes through the host, the settings and pens from state.
// state.workImage must point at the WorkImage.
RunOutcome RunConversion(ConverterState& state, Host& host, VideoLibrary& video);

}  // namespace trameline
