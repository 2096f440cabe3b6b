#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline replay DEST --png DIR [--gif FILE] [--mode ...] [--pens ...]`: plays the
// banks of DEST as the window's replay does and writes every image as the preview
// shows it (640x400): one PNG per image and/or an animated GIF at 25 images a second.
// The mode, the pens and the glyph table are DEST.BIN's unless --mode or --pens say
// otherwise. Exit status 0 when images were written, 1 when there was no bank to play
// or a bank is damaged (after what could be read was written; standard error says
// which bank and where), 3 when an output file could not be written.
void RegisterReplayCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
