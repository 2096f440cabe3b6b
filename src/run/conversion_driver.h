#pragma once
// One whole conversion ("Démarrer"): the source video in, <dest>.BIN and the bank
// files out, one log line per frame and the statistics at the end.
#include <string>

#include "run/converter_state.h"
#include "run/host.h"
#include "run/run_snapshot.h"
#include "run/video_input.h"

namespace trameline {

// What a run ended with, for hosts that report an exit status.
struct RunOutcome {
  bool refused = false;   // a check before the run failed: nothing was read or written
  bool declined = false;  // refused because the user answered no to replacing files
  bool sourceOpened = false;
  bool writeFailed = false;  // the program image or a bank file could not be written in full
  bool autoStopped = false;
  bool lastBankReached = false;  // stopped before a bank the replay would not read
  bool stoppedByUser = false;    // "Arrêter", Ctrl-C or a signal ended the run early
  bool outOfMemory = false;      // the video input ran out of memory: nothing was put in place
  int framesConverted = 0;
  int framesInRange = 0;        // frames of the range, as far as the video input knows
  int framesUndecoded = 0;      // of the range, samples that did not decode (the picture
                                // before them was converted again)
  bool nothingDecoded = false;  // none did: nothing was put in place
  int totalPacked = 0;          // bytes of packed records handed to the bank writer
  int lastBankNumber = 0;       // the bank the last record went to (or the one the auto-stop's
                                // record opened, not written)
  double sourceFrameRate = 0;   // frames a second of the first video stream; 0 when unknown
  // "Tout le film dans le CPC" (--fit): the records were planned over the whole range.
  bool fitted = false;
  bool fitWhole = false;         // the whole range plays on the CPC
  double fitSeconds = 0;         // of the source the records show
  double fitExpectedDeltaE = 0;  // the viewer's mean delta E the plan expects
  int fitFillPercent = 0;        // of the five banks' room
  std::string failure;           // why the run was refused, failed or kept the earlier
                                 // files (nothing converted), a French sentence; "" when
                                 // the run's files were put in place
};

// Reads the paths and checkboxes through the host, the settings and pens from state.
// state.workImage must point at the WorkImage. With `snapshots` (the machine model, which
// the core does not link), a run that wrote its disc image writes <dest>.SNA behind it.
RunOutcome RunConversion(ConverterState& state, Host& host, VideoLibrary& video,
                         SnapshotSource* snapshots = nullptr);

}  // namespace trameline
