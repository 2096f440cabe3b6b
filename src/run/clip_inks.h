#pragma once
// The inks that fit the clip of a run ("--pens auto", "Encres auto"): a sample of the
// run's range read as the run would place it, and ChooseInks on it (ChoosePixelInks when
// the run learns its glyphs from the clip).
#include <cstdint>
#include <string>

#include "image/inks/ink_candidates.h"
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

// What the choice reads, and the run it chooses for.
struct ClipInksRequest {
  std::string sourcePath;
  ConversionSettings settings;  // the mode, the size policy, the threshold and dithering
  FrameRange range;
  bool semiGraphics = false;  // text mode: all 256 glyphs (UsesAllGlyphs)
  // Learned: any pixel may show any pen, so the inks are chosen for every CPC pixel in
  // its nearest pen.
  GlyphChoice glyphs = GlyphChoice::Rule;
  Pens current;  // the pens now: the inks of the pens the mode does not use
  // Blended inks: every pen the mode uses may take a pair of inks whose L* differ by at
  // most blendLimit (BlendCandidates), shown as their mix.
  bool blend = false;
  double blendLimit = DefaultBlendLimit;
};

// The colours the request's pens may take.
InkCandidates CandidatesOfRequest(const ClipInksRequest& request);

// The request's choice on a sample: ChoosePixelInks with learned glyphs, else ChooseInks.
InkChoice ChooseInksOfRequest(std::span<const WorkImage> sample, const ClipInksRequest& request);

// Selects the mode's glyph table (as a run does) and measures as the run would convert.
// When `middle` is given and the sample is read, it receives the sample's middle
// picture (to show the inks on); with learned glyphs and `learnedTable` given, the
// table receives the 2048 bytes a run would learn from the sample with the chosen inks.
ClipInks ChooseClipInks(VideoLibrary& video, const ClipInksRequest& request,
                        const FrameSample::Progress& progress = {}, WorkImage* middle = nullptr,
                        std::uint8_t* learnedTable = nullptr);

// Puts a choice in place: the pens the mode uses take the chosen inks, and `middle` (the
// sample's middle picture, already dithered when the run dithers) is converted with them
// into state.currentFrame for the preview; with learned glyphs through learnedTable,
// which state.glyphs then keeps for the preview to draw with (the next run learns its
// own again). Nothing changes when the sample was not read or the state's mode is no
// longer the request's (inks of one mode are wrong for another). Returns whether the
// pens were set.
bool ApplyClipInks(ConverterState& state, const ClipInksRequest& request, const ClipInks& inks,
                   WorkImage& middle, const std::uint8_t* learnedTable);

// The window's log line of a choice: "Encres auto : 3, 13, 17, 22 (écart moyen 0,00 ;
// 79,71 avec les encres par défaut)", a blended pen as "3/4", or why there is none.
std::string ClipInksLine(const ClipInks& inks, int screenMode);

// "1,24,20,...": the 16 inks, pen 0 first, as --pens takes them; with penInksB, a pen
// whose two inks differ as "A/B".
std::string InkListText(const std::uint8_t* penInks, const std::uint8_t* penInksB = nullptr);

}  // namespace trameline
