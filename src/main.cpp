// Opens the window when no command is given; otherwise runs the command line.
#include "cli/command_line.h"
#if defined(TRAMELINE_WITH_GUI) && __has_include("app/converter_app.h")
#include "app/converter_app.h"
#define TRAMELINE_HAS_WINDOW 1
#endif

int main(int argc, char** argv) {
#ifdef TRAMELINE_HAS_WINDOW
  if (argc == 1) return trameline::RunConverterApp(argc, argv);
#endif
  return trameline::RunCommandLine(argc, argv);
}
