#pragma once
// The inks that fit the clip of a run ("--pens auto", "Encres auto"): a sample of the
// run's range read as the run would place it, and ChooseInks on it (ChoosePixelInks when
// the run learns its glyphs from the clip).
#include <cstdint>
#include <string>

#include "image/inks/ink_choice.h"
#include "run/converter_state.h"
#include "run/frame_sample.h"
#include "run/video_input.h"

namespace trameline {

struct ClipInks {
  bool sampled = false;      // false: the source could not be read or no frame is in range
  bool outOfMemory = false;  // not sampled: the sample or the search did not get its memory
  int pictures = 0;          // pictures in the sample
  InkChoice choice;          // the current pens' inks when not sampled
};

// Selects the mode's glyph table (as a run does) and measures with the settings' mode,
// threshold and dithering. useAllGlyphs as the run passes it (see ChooseInks).
// learnedGlyphs: the run learns its glyphs ("Motifs appris du film", --glyphs learned),
// so that any pixel may show any pen: the inks are chosen for every CPC pixel in its
// nearest pen. When `middle` is given and the sample is read, it receives the sample's
// middle picture (to show the inks on); with learnedGlyphs and `learnedTable` given, the
// table receives the 2048 bytes a run would learn from the sample with the chosen inks.
ClipInks ChooseClipInks(VideoLibrary& video, const std::string& sourcePath,
                        const ConversionSettings& settings, const FrameRange& range,
                        bool useAllGlyphs, bool learnedGlyphs, const Pens& current,
                        const FrameSample::Progress& progress = {}, WorkImage* middle = nullptr,
                        std::uint8_t* learnedTable = nullptr);

// "1,24,20,...": the 16 inks, pen 0 first, as --pens takes them.
std::string InkListText(const std::uint8_t* penInks);

}  // namespace trameline
