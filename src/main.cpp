// Opens the window when no command is given; otherwise runs the command line.
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/display_check.h"
#include "cli/exit_status.h"
#include "common/whole_file.h"
#ifdef TRAMELINE_WITH_GUI
#include "app/converter_app.h"
#endif

int main(int argc, char** argv) {
  trameline::TreatFileSizeLimitAsWriteError();
#ifdef TRAMELINE_WITH_GUI
  if (argc == 1) {
    const std::string noDisplay = trameline::NoDisplayMessage();
    if (!noDisplay.empty()) {
      std::fputs(noDisplay.c_str(), stderr);
      return trameline::ExitUsage;  // nothing was run
    }
    return trameline::RunConverterApp(argc, argv);
  }
#endif
  return trameline::RunCommandLine(argc, argv);
}
