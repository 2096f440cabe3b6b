/*
 * Decides which glyph table a run or a replay draws with, and keeps it in state.glyphs. Before a
 * run, LearnRunGlyphs reads a sample of the clip, learns a table from it, then balances the bytes
 * spent where scenes or blended pens are used. For a replay, TakeGlyphsOfProgramImage takes the
 * table from the program image instead. Both clear the learned flag first and set it last, so a
 * failure on the way leaves the mode's own glyphs, which DrawScreen then uses.
 */
#include "run/run_glyphs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/regular_file.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/program_image_reader.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_learning.h"
#include "image/inks/pixel_ink_choice.h"
#include "run/clip_inks.h"
#include "run/frame_sample.h"
#include "run/run_status.h"
#include "run/scene_bytes.h"

namespace trameline {
namespace {

// ", marge de maintien 1520 (essai : 545 octets par image, écart 19,23": a trial's
// choice, for the log.
std::string BalanceText(const SceneBalance& b) {
  // Opens a parenthesis and leaves it open: the caller adds the reference figures and the closing
  // one.
  return ", marge de maintien " + std::to_string(b.keepMargin) +
         " (essai : " + std::to_string(std::lround(b.bytes)) + " octets par image, \u00e9cart " +
         FrenchDecimal(b.deltaE, 2);
}

// The table a run in the clip's one plain ink set would learn from the sample.
void LearnClipTable(const ConverterState& state, const FrameSample& sample, const InkChoice& clip,
                    std::uint8_t* table) {
  // A copy, so that the trial inks do not reach the pens the run draws with.
  Pens pens = state.pens;
  for (int k = 0; k < PenCount; ++k) pens.SetPenInk(k, clip.penInks[k]);
  const std::uint8_t* pictures[FrameSample::MaxPictures];
  for (int i = 0; i < sample.Count(); ++i) pictures[i] = sample.Picture(i).bits;
  LearnGlyphTable(pictures, sample.Count(), state.settings.screenMode, pens,
                  state.settings.picture.threshold, table);
}

// Inks per scene: every scene spends about the bytes the clip's one ink set would
// (scene_bytes.h); where a scene takes the clip's inks, the table is learned again.
template <typename Learn>
void BalanceScenes(ConverterState& state, Host& host, const FrameSample& sample,
                   const std::vector<int>& sceneOf, const Learn& learn) {
  const int mode = state.settings.screenMode;
  const int threshold = state.settings.picture.threshold;
  const InkChoice clip = ChoosePixelInks(sample.Pictures(), mode, threshold, state.pens);
  std::uint8_t referenceTable[GlyphTableSize];
  // The yardstick: the clip's one ink set is measured with a table learned for it, and the scenes
  // with the table already in state.glyphs, so learn must have run before.
  LearnClipTable(state, sample, clip, referenceTable);
  const std::vector<SceneBalance> balances =
      BalanceSceneBytes(sample.Pictures(), sceneOf, state.scenes, clip.penInks, state.pens, mode,
                        threshold, state.glyphs.table, referenceTable);
  bool changed = false;
  for (std::size_t s = 0; s < balances.size(); ++s) {
    const SceneBalance& b = balances[s];
    changed = changed || b.clipInks;
    host.AddLogLine("Sc\u00e8ne " + std::to_string(s + 1) + " : " +
                    (b.clipInks ? "encres du film" : "encres de la sc\u00e8ne") + BalanceText(b) +
                    " ; encres du film : " + std::to_string(std::lround(b.referenceBytes)) +
                    " octets, \u00e9cart " + FrenchDecimal(b.referenceDeltaE, 2) + ")");
  }
  // The run begins in its first scene's inks. This comes before the learning below, which sees
  // pictures ahead of the first scene's start in state.pens. scenes[0] exists, as the caller asks
  // for more than one scene.
  for (int k = 0; k < PenCount; ++k)
    state.pens.SetPenInks(k, state.scenes[0].penInks[k], state.scenes[0].penInksB[k]);
  // The table was learned for the inks the scenes had before; learn reads state.scenes afresh.
  if (changed) learn();
}

// Blended pens without scenes: the margin that spends the bytes of the clip's plain
// inks; the pens stay.
void BalanceBlend(ConverterState& state, Host& host, const FrameSample& sample) {
  const int mode = state.settings.screenMode;
  const int threshold = state.settings.picture.threshold;
  const InkChoice clip = ChoosePixelInks(sample.Pictures(), mode, threshold, state.pens);
  std::uint8_t referenceTable[GlyphTableSize];
  LearnClipTable(state, sample, clip, referenceTable);
  // The whole clip stands as one scene in the blended inks, with each picture assigned to scene 0,
  // so that the scenes' balancing can be used here too. The scene is local and only the margin is
  // taken from the result.
  std::vector<SceneStart> whole(1);
  std::memcpy(whole[0].penInks, state.pens.penInks, PenCount);
  std::memcpy(whole[0].penInksB, state.pens.penInksB, PenCount);
  const std::vector<int> sceneOf(static_cast<std::size_t>(sample.Count()), 0);
  const SceneBalance b =
      BalanceSceneBytes(sample.Pictures(), sceneOf, whole, clip.penInks, state.pens, mode,
                        threshold, state.glyphs.table, referenceTable, true)
          .front();
  state.keepMargin = b.keepMargin;
  host.AddLogLine("M\u00e9lange d'encres" + BalanceText(b) +
                  " ; encres simples : " + std::to_string(std::lround(b.referenceBytes)) +
                  " octets, \u00e9cart " + FrenchDecimal(b.referenceDeltaE, 2) + ")");
}

}  // namespace

bool LearnRunGlyphs(ConverterState& state, Host& host, VideoLibrary& video) {
  state.glyphs.learned = false;
  state.glyphs.picturesConverted = 0;
  // A decoder short of memory gives pictures that are not the clip's: no table then.
  video.ClearOutOfMemory();
  // The memory flag was cleared just above, so that a shortage in earlier reading does not count
  // against this sample.
  FrameSample sample;
  const bool read =
      sample.Read(video, state.settings.sourcePath, state.settings, FrameRangeOfHost(host),
                  FrameSample::MaxPictures, [&state, &host](int, int) {
                    // Pumping messages lets a stop request arrive during the reading; the answer
                    // false then ends it.
                    host.PumpOneMessage();
                    return !state.stopRequested;
                  });
  if (!read || video.OutOfMemory()) {
    // After a stop there is nothing to explain, so the log gets no line.
    if (!state.stopRequested) {
      host.AddLogLine(video.OutOfMemory()
                          ? "Motifs appris du film : m\u00e9moire insuffisante, motifs du mode"
                          : "Motifs appris du film : aucune image lue, motifs du mode");
    }
    return false;
  }
  const std::uint8_t* pictures[FrameSample::MaxPictures];
  for (int i = 0; i < sample.Count(); ++i) pictures[i] = sample.Picture(i).bits;
  const int mode = state.settings.screenMode;
  // With inks per scene each picture is seen in its scene's inks.
  std::vector<int> sceneOf(static_cast<std::size_t>(sample.Count()), -1);
  // The last scene that starts at or before the picture wins, so the scenes must be in the run's
  // order. With starts at stream 0 frame 0, stream 0 frame 120 and stream 1 frame 0, frame 130 of
  // stream 0 falls in scene 1 and frame 5 of stream 1 in scene 2. A picture before the first
  // start, or a clip without scenes, keeps -1.
  for (int i = 0; i < sample.Count(); ++i) {
    for (std::size_t s = 0; s < state.scenes.size(); ++s) {
      const SceneStart& scene = state.scenes[s];
      if (sample.StreamIndex(i) > scene.streamIndex ||
          (sample.StreamIndex(i) == scene.streamIndex &&
           sample.FrameNumber(i) >= scene.frameNumber))
        sceneOf[static_cast<std::size_t>(i)] = static_cast<int>(s);
    }
  }
  // Sized once and not resized after, as picturePens points into it.
  std::vector<Pens> scenePens(state.scenes.size());
  const Pens* picturePens[FrameSample::MaxPictures];
  // Runs once below and perhaps again from BalanceScenes, so it copies the scenes' inks anew each
  // time instead of keeping those of the first pass.
  const auto learn = [&] {
    for (std::size_t s = 0; s < state.scenes.size(); ++s) {
      for (int k = 0; k < PenCount; ++k)
        scenePens[s].SetPenInks(k, state.scenes[s].penInks[k], state.scenes[s].penInksB[k]);
    }
    for (int i = 0; i < sample.Count(); ++i) {
      const int s = sceneOf[static_cast<std::size_t>(i)];
      picturePens[i] = s < 0 ? &state.pens : &scenePens[static_cast<std::size_t>(s)];
    }
    LearnGlyphTable(pictures, picturePens, sample.Count(), mode, state.settings.picture.threshold,
                    state.glyphs.table);
  };
  // Comes before the balancing, which measures with the table learned here.
  learn();
  // A margin from an earlier run must not carry over: below, only the blended case sets one.
  state.keepMargin = 0;
  // The two cases exclude each other, and a clip with exactly one scene gets neither.
  if (state.scenes.size() > 1) BalanceScenes(state, host, sample, sceneOf, learn);
  if (state.scenes.empty() && state.pens.Blended()) BalanceBlend(state, host, sample);
  if (!state.learnedConverter) state.learnedConverter = std::make_unique<LearnedGlyphConverter>();
  // The converter is kept from run to run, so its table is set each time, and only after the
  // balancing, which may have learned another.
  state.learnedConverter->SetTable(state.glyphs.table, mode);
  state.glyphs.learned = true;
  char line[64];
  std::snprintf(line, sizeof line, "Motifs appris du film sur %d images", sample.Count());
  host.AddLogLine(line);
  return true;
}

// The same currentFrame bytes draw other shapes under another table, so the learned flag must
// agree with the table the frame was converted for.
void DrawScreen(const ConverterState& state, std::uint8_t* bits) {
  if (state.glyphs.learned) {
    DrawTableCells(bits, state.currentFrame.data(), state.settings.screenMode, state.pens,
                   state.glyphs.table);
  } else {
    DrawCells(bits, state.currentFrame.data(), state.settings.screenMode, state.pens,
              CurrentGlyphTable());
  }
}

// Needs settings.destPath set beforehand, as ReplayBanks does. A program image that is absent or
// unreadable is passed over without a message, and the replay goes on with the mode's glyphs.
void TakeGlyphsOfProgramImage(ConverterState& state) {
  state.glyphs.learned = false;
  std::vector<std::uint8_t> file;
  if (!ReadRegularFile(state.settings.destPath + ".BIN", ProgramImageFileSize, file).ok()) return;
  auto info = std::make_unique<ProgramImageInfo>();
  if (!ReadProgramImage(file.data(), file.size(), *info).empty()) return;
  // A built-in table does not count as learned: ReplayBanks also picks the player's cost row by
  // this flag, and then takes the mode's row.
  if (IsBuiltInGlyphTable(info->glyphTable)) return;
  std::memcpy(state.glyphs.table, info->glyphTable, GlyphTableSize);
  state.glyphs.learned = true;
}

}  // namespace trameline
