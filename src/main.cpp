// Opens the window when no command is given; otherwise runs the command line.
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/display_check.h"
#include "cli/exit_status.h"
#include "common/whole_file.h"
#ifdef TRAMELINE_WITH_GUI
#include "app/converter_app.h"
#include "app/platform_probe.h"
#endif

// The file size limit is dealt with first, so it covers both the window and the command line.
// Without the GUI build, a start with no arguments also goes to RunCommandLine.
int main(int argc, char** argv) {
  trameline::TreatFileSizeLimitAsWriteError();
#ifdef TRAMELINE_WITH_GUI
  if (argc == 1) {
    const std::string noDisplay = trameline::NoDisplayMessage();
    if (!noDisplay.empty()) {
      std::fputs(noDisplay.c_str(), stderr);
      return trameline::ExitUsage;  // nothing was run
    }
    // Reached only when NoDisplayMessage returned an empty string; a failure here ends the program
    // before RunConverterApp starts.
    const std::string failure = trameline::PlatformProbeFailure(argc, argv);
    if (!failure.empty()) {
      std::fputs(trameline::NoDisplayText(failure).c_str(), stderr);
      return trameline::ExitUsage;
    }
    return trameline::RunConverterApp(argc, argv);
  }
#endif
  return trameline::RunCommandLine(argc, argv);
}
