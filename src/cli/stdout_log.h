#pragma once
// The log of the commands that write one file (dsk, sna): each line on standard output
// as soon as it is said.
#include <cstdio>
#include <string_view>

#include "common/log_sink.h"

namespace trameline {

class StdoutLog : public LogSink {
 public:
  void AddLogLine(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

}  // namespace trameline
