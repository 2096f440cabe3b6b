#include "cli/dsk_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "cpc/run_disc.h"

namespace trameline {
namespace {

class StdoutLog : public LogSink {
 public:
  void AddLogLine(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

}  // namespace

void RegisterDskCommand(CLI::App& app, int& exitStatus) {
  CLI::App* dsk = app.add_subcommand(
      "dsk", "Build DEST.DSK, a CPC data disc with DEST.BIN and the banks DEST.BK0 to DEST.BK4");
  auto dest = std::make_shared<std::string>();
  dsk->add_option("DEST", *dest, "Destination base name of an earlier conversion")->required();
  dsk->callback([dest, &exitStatus] {
    StdoutLog log;
    WarnIfBankNameUnusable(*dest, log);
    exitStatus = WriteRunDisc(*dest, log) ? 0 : 1;
  });
}

}  // namespace trameline
