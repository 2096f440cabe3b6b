#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline sna DEST`: makes DEST.SNA again from DEST.BIN and DEST.BK0..BK4.
void RegisterSnaCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
