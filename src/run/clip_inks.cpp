/*
 * Samples a clip's pictures, searches inks that fit them, and hands the result over in two steps.
 * ChooseClipInks fills a ClipInks and the caller's buffers without touching a ConverterState;
 * ApplyClipInks then copies them into one and converts the middle picture for the preview. The
 * second step reads the mode, glyph choice and threshold from the request again, so it needs the
 * request the choice was made with. The text functions only format inks already chosen.
 */
#include "run/clip_inks.h"

#include <cstring>
#include <memory>
#include <new>

#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_learning.h"
#include "image/inks/pixel_ink_choice.h"
#include "image/pens.h"
#include "run/picture_cells.h"
#include "run/run_status.h"

namespace trameline {

InkCandidates CandidatesOfRequest(const ClipInksRequest& request) {
  return request.blend ? BlendCandidates(request.blendLimit) : PlainInkCandidates();
}

InkChoice ChooseInksOfRequest(std::span<const WorkImage> sample, const ClipInksRequest& request) {
  const ConversionSettings& settings = request.settings;
  // semiGraphics is not read on this path: it only bears on which glyphs ChooseInks may count on.
  if (request.glyphs == GlyphChoice::Learned) {
    return ChoosePixelInks(sample, settings.screenMode, settings.picture.threshold, request.current,
                           CandidatesOfRequest(request));
  }
  return ChooseInks(sample, settings.screenMode, settings.picture.threshold,
                    UsesAllGlyphs(settings.screenMode, request.semiGraphics), request.current,
                    CandidatesOfRequest(request));
}

ClipInks ChooseClipInks(VideoLibrary& video, const ClipInksRequest& request,
                        const FrameSample::Progress& progress, WorkImage* middle,
                        std::uint8_t* learnedTable) {
  const ConversionSettings& settings = request.settings;
  const Pens& current = request.current;
  const bool learnedGlyphs = request.glyphs == GlyphChoice::Learned;
  ClipInks result;
  // Filled before anything can fail, because the early return and the bad_alloc handler hand back
  // result as it stands.
  std::memcpy(result.choice.penInks, current.penInks, sizeof result.choice.penInks);
  std::memcpy(result.choice.penInksB, current.penInksB, sizeof result.choice.penInksB);
  // The sample's pictures and the search's tables are large: without the memory the
  // choice is given up and the pens stay.
  try {
    // The decoder says when it ran short of memory: then the pictures read are not the
    // clip's (they may be empty), and the choice is given up too.
    video.ClearOutOfMemory();
    FrameSample sample;
    if (!sample.Read(video, request.sourcePath, settings, request.range, FrameSample::MaxPictures,
                     progress) ||
        video.OutOfMemory()) {
      // Read can also fail for another reason, so the flag is asked again: it decides which
      // failure sentence ClipInksLine gives.
      result.outOfMemory = video.OutOfMemory();
      return result;
    }
    SelectGlyphTable(settings.screenMode);
    const InkChoice choice = ChooseInksOfRequest(sample.Pictures(), request);
    if (learnedGlyphs && learnedTable) {
      const Pens pens = PensOfChoice(choice);
      // Only the first Count() entries are set, and the same count goes to LearnGlyphTable. They
      // point into sample, which lives until the try block ends.
      const std::uint8_t* pictures[FrameSample::MaxPictures];
      for (int i = 0; i < sample.Count(); ++i) pictures[i] = sample.Picture(i).bits;
      LearnGlyphTable(pictures, sample.Count(), settings.screenMode, pens,
                      settings.picture.threshold, learnedTable);
    }
    // Copied because sample is gone after the try block. Of 5 pictures index 2 is taken, of 4 also
    // index 2, of 1 index 0.
    if (middle) std::memcpy(middle->bits, sample.Picture(sample.Count() / 2).bits, WorkBytes);
    // A bad_alloc thrown earlier leaves this false, possibly after learnedTable was written to, so
    // the caller's buffers count only when sampled is true.
    result.sampled = true;
    result.pictures = sample.Count();
    result.choice = choice;
  } catch (const std::bad_alloc&) {
    result.outOfMemory = true;
  }
  return result;
}

bool ApplyClipInks(ConverterState& state, const ClipInksRequest& request, const ClipInks& inks,
                   WorkImage& middle, const std::uint8_t* learnedTable) {
  const ConversionSettings& settings = request.settings;
  if (!inks.sampled || state.settings.screenMode != settings.screenMode) return false;
  for (int k = 0; k < PensOfMode(settings.screenMode); ++k) {
    state.pens.SetPenInks(k, inks.choice.penInks[k], inks.choice.penInksB[k]);
  }
  // Cleared first, so that an earlier learned table does not stay marked as in use when this
  // request has rule glyphs or comes without a table.
  state.glyphs.learned = false;
  if (request.glyphs == GlyphChoice::Learned && learnedTable) {
    std::memcpy(state.glyphs.table, learnedTable, GlyphTableSize);
    if (!state.learnedConverter) state.learnedConverter = std::make_unique<LearnedGlyphConverter>();
    state.learnedConverter->SetTable(state.glyphs.table, settings.screenMode);
    state.glyphs.learned = true;
  }
  // Already dithered: only the threshold is left to apply.
  ConvertRunPicture(state, middle.bits, state.currentFrame.data(),
                    PictureSettings{.threshold = settings.picture.threshold}, request.semiGraphics,
                    nullptr);
  return true;
}

std::string ClipInksLine(const ClipInks& inks, int screenMode) {
  // Tested before sampled, which is false in this case too and would give the wrong reason.
  if (inks.outOfMemory) return "Encres auto : mémoire insuffisante, les encres restent";
  if (!inks.sampled) return "Encres auto : aucune image de la plage n'a pu être lue";
  std::string line = "Encres auto : ";
  for (int k = 0; k < PensOfMode(screenMode); ++k) {
    if (k > 0) line += ", ";
    line += std::to_string(inks.choice.penInks[k]);
    if (inks.choice.penInksB[k] != inks.choice.penInks[k])
      line += "/" + std::to_string(inks.choice.penInksB[k]);
  }
  line += " (écart moyen " + FrenchDecimal(inks.choice.meanDeltaE, 2) + " ; " +
          FrenchDecimal(inks.choice.defaultDeltaE, 2) + " avec les encres par défaut)";
  return line;
}

std::string InkListText(const std::uint8_t* penInks, const std::uint8_t* penInksB) {
  std::string text;
  // Lists every pen whatever the mode, where ClipInksLine stops at the pens the mode uses.
  for (int k = 0; k < PenCount; ++k) {
    if (k > 0) text += ',';
    text += std::to_string(penInks[k]);
    // The null test must come first, since penInksB may be left out. Inks 1,24 with second inks
    // 1,20 give "1,24/20".
    if (penInksB && penInksB[k] != penInks[k]) text += "/" + std::to_string(penInksB[k]);
  }
  return text;
}

}  // namespace trameline
