#pragma once
// A LogSink for tests: keeps every line.
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"

namespace trameline {

class LogRecorder : public LogSink {
 public:
  void AddLogLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace trameline
