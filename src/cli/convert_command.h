#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline convert SOURCE DEST [options]`: the window's conversion, headless. Exit
// status 0 on success, 1 when the source could not be opened, 3 when an output file
// could not be written (2, a usage error, comes from the parser).
void RegisterConvertCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
