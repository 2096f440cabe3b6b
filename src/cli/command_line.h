#pragma once

namespace trameline {

// With no command: opens the window (when built with it). Otherwise runs the command
// (convert, replay, play, dsk, ...). Returns the process exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace trameline
