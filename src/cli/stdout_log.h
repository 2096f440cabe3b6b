#pragma once
// The log of the commands that write one file (dsk, sna): each line on standard output
// as soon as it is said; for replay and play, the guard of what they print. As convert's log, one
// that cannot be written (a pipe whose reader has gone, a full disc) does not end the command:
// while the log lives SIGPIPE is ignored, the first failed write is noted and no more lines are
// tried, so that the command still puts its file in place (or cleanly not) and releases the lock.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/log_sink.h"

namespace trameline {

class StdoutLog : public LogSink {
 public:
  StdoutLog();
  ~StdoutLog() override;
  StdoutLog(const StdoutLog&) = delete;
  StdoutLog& operator=(const StdoutLog&) = delete;

  void AddLogLine(std::string_view line) override;
  // For the commands that print on standard output themselves (replay, play): flushes
  // it while SIGPIPE is still ignored, and notes a line that could not be written.
  void FlushStdout();

  bool lost() const { return lost_; }
  // "trameline sna: the log could not be written (Broken pipe): it is lost from that
  // line on; the command went on to its end", for standard error; "" when nothing was lost.
  std::string LossText(const char* who) const;

 private:
  bool lost_ = false;
  int error_ = 0;
  bool restore_ = false;
  void (*previous_)(int) = nullptr;
};

}  // namespace trameline
