#pragma once
// Where the core reports what it does: the window's log list, the command line's
// standard output, or a test's recorder. Lines are UTF-8 text.
#include <string_view>

namespace trameline {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Appends the line as the last line of the log, selected and visible before returning.
  virtual void AddLogLine(std::string_view line) = 0;
};

}  // namespace trameline
