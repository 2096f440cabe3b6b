#pragma once
// The exit statuses of every command (README, "Two commands").
namespace trameline {

enum ExitStatus : int {
  ExitSuccess = 0,
  // Nothing was made: no frame converted, a file to read missing or damaged, a disc or
  // snapshot not made (dsk and sna say so for a file they could not write too), an
  // unexpected error.
  ExitNothingMade = 1,
  // A bad option or value; the window asked for without a display.
  ExitUsage = 2,
  // The run was refused before it started, or a file (or the log) could not be written.
  ExitRefusedOrUnwritten = 3,
};

}  // namespace trameline
