#pragma once
#include <CLI/CLI.hpp>

namespace trameline {

// `trameline replay DEST --png DIR [--gif FILE] [--mode ...] [--pens ...]`: plays the
// banks of DEST as the window's replay does and writes every image as the preview
// shows it (640x400): one PNG per image and/or an animated GIF at 25 images a second.
// Exit status 0 when images were written, 1 when there was no bank to play, 3 when an
// output file could not be written.
void RegisterReplayCommand(CLI::App& app, int& exitStatus);

}  // namespace trameline
