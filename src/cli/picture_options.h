#pragma once
// The options that say how a source picture becomes the CPC's (size policy, threshold,
// dithering), shared by convert and the quality tool so that both take the same words
// and the same ranges and set a run up the same way.
#include <CLI/CLI.hpp>

#include "image/conversion/picture_settings.h"
#include "run/converter_state.h"

namespace trameline {

struct PictureOptions {
  int size = 0;  // 0 "Taille écran CPC", 1 original, 2 keep lower, 3 keep upper
  PictureSettings picture;
};

// Adds --size, --threshold, --dither, --matrix and --level.
void AddPictureOptions(CLI::App& command, PictureOptions& options);

// The run's settings as the options give them.
void ApplyPictureOptions(const PictureOptions& options, ConversionSettings& settings);

}  // namespace trameline
