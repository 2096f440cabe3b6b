#pragma once
// The progress of a conversion on standard error, one line redrawn in place: frames
// done, the share of the CPC's memory the banks fill, and the time left in the range.
#include <chrono>
#include <cstdio>

#include "run/host.h"

namespace trameline {

class ProgressBar {
 public:
  // Draws on `out` only when it is a terminal.
  explicit ProgressBar(std::FILE* out);
  void Update(const RunProgress& progress);
  // Takes the bar off the line, so that a log line can be written in its place.
  void Hide();
  // Draws the bar again after a Hide.
  void Show();
  // Leaves the last state on its own line.
  void Finish();

  // The line for a state, `elapsed` seconds since the range began (for tests).
  static void FormatLine(const RunProgress& progress, double elapsedSeconds, char* text, int size);

 private:
  void Draw();

  std::FILE* out_;
  bool active_ = false;
  bool shown_ = false;
  bool any_ = false;
  int rangeStart_ = -1;
  RunProgress last_;
  std::chrono::steady_clock::time_point rangeBegan_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace trameline
