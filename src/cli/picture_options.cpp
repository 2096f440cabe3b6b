/*
 * Fills a PictureOptions from the command line, then copies it into the run's settings.
 * AddPictureOptions only registers the options, so ApplyPictureOptions has to be called after
 * parsing.
 */
#include "cli/picture_options.h"

#include "cli/number_options.h"
#include "cli/screen_options.h"

namespace trameline {

// The options write into o during parsing, so it must outlive the command's parse.
void AddPictureOptions(CLI::App& command, PictureOptions& o) {
  AddChoiceOption(command, "--size", o.size,
                  {{"cpc", 0}, {"original", 1}, {"keep-lower", 2}, {"keep-upper", 3}},
                  "Size policy: cpc (fill the screen), original, keep-lower (whole frame "
                  "visible), keep-upper (screen filled, frame cut)",
                  "cpc");
  AddWholeNumberOption(command, "--threshold", o.picture.threshold, 0, 255,
                       "Brightness threshold, 0..255");
  AddChoiceOption(command, "--dither", o.picture.ditherKind,
                  {{"none", DitherKind::None},
                   {"1", DitherKind::Kind1},
                   {"2", DitherKind::Kind2},
                   {"3", DitherKind::Kind3}},
                  "Dithering type: none, 1, 2 or 3", "none");
  AddWholeNumberOption(command, "--matrix", o.picture.ditherMatrix, 2, 3,
                       "Dithering matrix: 2 or 3");
  AddWholeNumberOption(command, "--level", o.picture.ditherLevel, 0, 100,
                       "Dithering strength, 0..100");
}

void ApplyPictureOptions(const PictureOptions& o, ConversionSettings& s) {
  // One number becomes three flags, at most one of them true: 2 sets keepRatioLower alone, and 0
  // clears all three, which is the "cpc" policy. Flags left from earlier settings are overwritten.
  s.originalSize = o.size == 1;
  s.keepRatioLower = o.size == 2;
  s.keepRatioUpper = o.size == 3;
  s.picture = o.picture;
}

}  // namespace trameline
