#include "run/clip_inks.h"

#include <cstring>
#include <new>

#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_learning.h"
#include "image/inks/pixel_ink_choice.h"

namespace trameline {

ClipInks ChooseClipInks(VideoLibrary& video, const std::string& sourcePath,
                        const ConversionSettings& settings, const FrameRange& range,
                        bool useAllGlyphs, bool learnedGlyphs, const Pens& current,
                        const FrameSample::Progress& progress, WorkImage* middle,
                        std::uint8_t* learnedTable) {
  ClipInks result;
  std::memcpy(result.choice.penInks, current.penInks, sizeof result.choice.penInks);
  // The sample's pictures and the search's tables are large: without the memory the
  // choice is given up and the pens stay.
  try {
    FrameSample sample;
    if (!sample.Read(video, sourcePath, settings, range, FrameSample::MaxPictures, progress)) {
      return result;
    }
    SelectGlyphTable(settings.screenMode);
    const InkChoice choice = learnedGlyphs ? ChoosePixelInks(sample.Pictures(), settings.screenMode,
                                                             settings.threshold, current)
                                           : ChooseInks(sample.Pictures(), settings.screenMode,
                                                        settings.threshold, useAllGlyphs, current);
    if (learnedGlyphs && learnedTable) {
      Pens pens;
      for (int k = 0; k < PenCount; ++k) pens.SetPenInk(k, choice.penInks[k]);
      const std::uint8_t* pictures[FrameSample::MaxPictures];
      for (int i = 0; i < sample.Count(); ++i) pictures[i] = sample.Picture(i).bits;
      LearnGlyphTable(pictures, sample.Count(), settings.screenMode, pens, settings.threshold,
                      learnedTable);
    }
    if (middle) std::memcpy(middle->bits, sample.Picture(sample.Count() / 2).bits, WorkBytes);
    result.sampled = true;
    result.pictures = sample.Count();
    result.choice = choice;
  } catch (const std::bad_alloc&) {
    result.outOfMemory = true;
  }
  return result;
}

std::string InkListText(const std::uint8_t* penInks) {
  std::string text;
  for (int k = 0; k < PenCount; ++k) {
    if (k > 0) text += ',';
    text += std::to_string(penInks[k]);
  }
  return text;
}

}  // namespace trameline
