/*
 * Builds one parser for all the commands, runs it and turns what comes out into the process exit
 * status. The convert command does its whole work in a callback inside app.parse, so what a run
 * throws is caught here as well.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/convert_command.h"
#include "cli/dsk_command.h"
#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/play_command.h"
#include "cli/replay_command.h"
#include "cli/sna_command.h"

namespace trameline {

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "Trameline: turns a video into an animation for the Amstrad CPC 6128.\n"
      "Without a command it opens the window.",
      "trameline"};
  app.set_version_flag("--version", "trameline 1.01");
  app.require_subcommand(1);
  app.footer(DecimalNumbersNote);
  int exitStatus = ExitSuccess;
  RegisterConvertCommand(app, exitStatus);
  RegisterReplayCommand(app, exitStatus);
  RegisterPlayCommand(app, exitStatus);
  RegisterDskCommand(app, exitStatus);
  RegisterSnaCommand(app, exitStatus);
  // ParseError and bad_alloc derive from std::exception too, so they are caught ahead of the
  // general handler, which would otherwise report --help as a failure.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end the parse too, with status 0.
    return app.exit(e) == 0 ? ExitSuccess : ExitUsage;
  } catch (const std::bad_alloc&) {
    // The output set removed its temporaries on the way out; the earlier files stay.
    std::fprintf(stderr, "trameline: not enough memory to go on\n");
    return ExitNothingMade;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trameline: %s\n", e.what());
    return ExitNothingMade;
  }
  return exitStatus;
}

}  // namespace trameline
