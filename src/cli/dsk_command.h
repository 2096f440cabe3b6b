#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline dsk DEST [--allow-missing]`: builds DEST.DSK again from DEST.BIN and
// DEST.BK0..BK4. Exit status 1, naming them, when banks are missing (the player would
// stop at the first) unless --allow-missing, or when a file cannot be taken.
void RegisterDskCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
