#pragma once
// The timing report of a run: one pass of its player on the CPC model, against the
// source's length from the run's summary file.
#include <cstdio>
#include <string>

#include "model/player_pass.h"
#include "run/run_summary.h"

namespace trameline {

// summary: null when the run left none (its source is then taken as 25 frames a second);
// summaryProblem: why the one there could not be taken, when it could not.
void PrintTimingReport(std::FILE* out, const std::string& dest, const PlayerPass& pass,
                       const RunSummary* summary, const std::string& summaryProblem = "");

}  // namespace trameline
