#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline play DEST --png DIR [--seconds S] [--dsk FILE] [--at-pc ADDR]`: runs
// DEST.BIN on the CPC 6128 model with the banks DEST.BK0.. beside it (or the files of a
// data disc), and once the player plays (ROMs off, interrupts its own) writes what the
// CPC screen shows every 40 ms of CPC time, for S seconds (10 by default), as
// DIR/frame_0001.png, ... (640x400). With --at-pc the screen is written each time the
// player reaches that address instead. Exit status 0 when the pictures were written, 1
// when the program could not be read or the model stopped on an error or the player
// stopped before playing, 3 when a picture could not be written.
void RegisterPlayCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
