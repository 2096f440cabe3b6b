// Opens the window when no command is given; otherwise runs the command line.
#include "cli/command_line.h"
#ifdef TRAMELINE_WITH_GUI
#include "app/converter_app.h"
#endif

int main(int argc, char** argv) {
#ifdef TRAMELINE_WITH_GUI
  if (argc == 1) return trameline::RunConverterApp(argc, argv);
#endif
  return trameline::RunCommandLine(argc, argv);
}
