#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace trameline {

// `trameline play DEST --png DIR [--seconds S] [--dsk FILE] [--at-pc ADDR]`: runs
// DEST.BIN on the CPC 6128 model with the banks DEST.BK0.. beside it (or the files of a
// data disc), and once the player plays (ROMs off, interrupts its own) writes what the
// CPC screen shows every 40 ms of CPC time, for S seconds (10 by default), as
// DIR/frame_0001.png, ... (640x400). With --at-pc the screen is written each time the
// player reaches that address instead. Exit status 0 when the pictures were written, 1
// when the program could not be read or the model stopped on an error or the player
// stopped before playing, 3 when a picture could not be written.
// With --report (then --png may be left out) one whole pass is timed from the player's
// record loop and its timing printed against the source's length from DEST.INF.
void RegisterPlayCommand(CLI::App& app, int& exitStatus);

// `trameline play DEST --report`, for `convert --report`: the exit status of play.
int ReportTiming(const std::string& dest);

}  // namespace trameline
