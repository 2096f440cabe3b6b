#pragma once
// What a user should know of a run beside how it ended, one French sentence each, for
// the window's status line: the speed the CPC will play a source at, and banks that the
// CPC will not load.
#include <string>
#include <vector>

#include "run/conversion_driver.h"

namespace trameline {

// The records a second the CPC shows at most.
constexpr double CpcRecordsPerSecond = 25;

// recordRate: the run's "Cadence" (0: one record per source frame); autoStop: whether
// "Arrêt automatique mém. CPC" was ticked. Nothing for a run that converted no frame.
std::vector<std::string> RunNotes(const RunOutcome& outcome, double recordRate, bool autoStop);

// The speed note alone: "" when the source's frames play at its own speed.
std::string SpeedNote(double sourceFrameRate, double recordRate);

}  // namespace trameline
