#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline dsk DEST`: builds DEST.DSK again from DEST.BIN and DEST.BK0..BK4.
void RegisterDskCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
