#include "run/run_glyphs.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/regular_file.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/program_image_reader.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_learning.h"
#include "run/frame_sample.h"

namespace trameline {

bool LearnRunGlyphs(ConverterState& state, Host& host, VideoLibrary& video) {
  state.glyphs.learned = false;
  state.glyphs.picturesConverted = 0;
  FrameSample sample;
  const bool read =
      sample.Read(video, state.settings.sourcePath, state.settings, FrameRangeOfHost(host),
                  FrameSample::MaxPictures, [&state, &host](int, int) {
                    host.PumpOneMessage();
                    return !state.stopRequested;
                  });
  if (!read) {
    if (!state.stopRequested) {
      host.AddLogLine("Motifs appris du film : aucune image lue, motifs du mode");
    }
    return false;
  }
  const std::uint8_t* pictures[FrameSample::MaxPictures];
  for (int i = 0; i < sample.Count(); ++i) pictures[i] = sample.Picture(i).bits;
  const int mode = state.settings.screenMode;
  // With inks per scene each picture is seen in its scene's inks.
  std::vector<Pens> scenePens(state.scenes.size());
  const Pens* picturePens[FrameSample::MaxPictures];
  for (std::size_t s = 0; s < state.scenes.size(); ++s) {
    for (int k = 0; k < PenCount; ++k)
      scenePens[s].SetPenInks(k, state.scenes[s].penInks[k], state.scenes[s].penInksB[k]);
  }
  for (int i = 0; i < sample.Count(); ++i) {
    picturePens[i] = &state.pens;
    for (std::size_t s = 0; s < state.scenes.size(); ++s) {
      const SceneStart& scene = state.scenes[s];
      if (sample.StreamIndex(i) > scene.streamIndex ||
          (sample.StreamIndex(i) == scene.streamIndex &&
           sample.FrameNumber(i) >= scene.frameNumber))
        picturePens[i] = &scenePens[s];
    }
  }
  LearnGlyphTable(pictures, picturePens, sample.Count(), mode, state.settings.picture.threshold,
                  state.glyphs.table);
  if (!state.learnedConverter) state.learnedConverter = std::make_unique<LearnedGlyphConverter>();
  state.learnedConverter->SetTable(state.glyphs.table, mode);
  state.glyphs.learned = true;
  char line[64];
  std::snprintf(line, sizeof line, "Motifs appris du film sur %d images", sample.Count());
  host.AddLogLine(line);
  return true;
}

void DrawScreen(const ConverterState& state, std::uint8_t* bits) {
  if (state.glyphs.learned) {
    DrawTableCells(bits, state.currentFrame.data(), state.settings.screenMode, state.pens,
                   state.glyphs.table);
  } else {
    DrawCells(bits, state.currentFrame.data(), state.settings.screenMode, state.pens,
              CurrentGlyphTable());
  }
}

void TakeGlyphsOfProgramImage(ConverterState& state) {
  state.glyphs.learned = false;
  std::vector<std::uint8_t> file;
  if (!ReadRegularFile(state.settings.destPath + ".BIN", ProgramImageFileSize, file).ok()) return;
  auto info = std::make_unique<ProgramImageInfo>();
  if (!ReadProgramImage(file.data(), file.size(), *info).empty()) return;
  if (IsBuiltInGlyphTable(info->glyphTable)) return;
  std::memcpy(state.glyphs.table, info->glyphTable, GlyphTableSize);
  state.glyphs.learned = true;
}

}  // namespace trameline
