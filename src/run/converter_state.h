#pragma once
// All state of a conversion and a replay, owned by the window (or by the command line,
// or a test): the user's settings, the two screens, the differencer's buffers, the
// flags and the run's counters. Nothing of it is saved between uses of the program.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "common/cell_frame.h"
#include "cpc/bank_writer.h"
#include "image/conversion/glyph_tables.h"
#include "image/conversion/picture_settings.h"
#include "image/glyphs/learned_glyph_conversion.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {

// Screen modes as the mode radios number them.
enum ScreenMode : int { Mode0 = 0, Mode1 = 1, Mode2 = 2, TextMode = 3 };

struct ConversionSettings {
  bool originalSize = false;    // "Taille d'origine"
  bool keepRatioLower = false;  // "Garder prop. inférieure"
  bool keepRatioUpper = false;  // "Garder prop. supérieure"; none: "Taille écran CPC"
  PictureSettings picture;      // threshold and dithering
  int screenMode = Mode0;       // ScreenMode
  // Records a second taken from the source by presentation time, 1..25 ("Cadence");
  // 0: one record per source frame, in order.
  double recordRate = 0;
  // With recordRate: source pictures that the CPC would show while it is still drawing
  // a long record are left out, so that it keeps the source's time.
  bool keepTime = false;
  // The soundtrack onto the CPC's sound chip ("Son", --sound).
  bool sound = false;
  std::string sourcePath;
  std::string destPath;  // base name without extension
};

// Where a run's glyphs come from: the mode's own table ("--glyphs rule") or 256 glyphs
// learned from the clip ("--glyphs learned", "Motifs appris du film").
enum class GlyphChoice : int { Rule = 0, Learned = 1 };

// The glyphs of a run learned from its clip ("Motifs appris du film", --glyphs learned):
// the table <dest>.BIN carries and the run and its replay draw with.
struct RunGlyphs {
  bool learned = false;       // the table holds glyphs learned from the clip, not the mode's own
  int picturesConverted = 0;  // the first picture of a run takes its nearest glyphs
  std::uint8_t table[GlyphTableSize] = {};
};

// Where a scene starts, as the driver numbers frames (stream, sample number), and
// the inks it is shown in ("Encres par scène", run/scene_inks.h).
struct SceneStart {
  int streamIndex = 0;
  int frameNumber = 0;
  std::uint8_t penInks[PenCount] = {};   // table A
  std::uint8_t penInksB[PenCount] = {};  // table B: penInks' unless a pen is blended
  double meanDeltaE = 0;                 // of its sample with those inks
  int pictures = 0;                      // in its sample
  // With learned glyphs: the margin a better glyph must pass to replace a cell's (0: the
  // converter's own, GlyphStabilityMargin), so that the scene spends about the bytes the
  // clip's one ink set would (run/scene_bytes.h).
  int keepMargin = 0;
};

struct ConverterState {
  alignas(64) CellFrame currentFrame{};
  alignas(64) CellFrame previousFrame{};
  alignas(64) std::uint8_t runList[RunListSize]{};
  alignas(64) std::uint8_t nRecordBuffer[NRecordBufferSize]{};
  bool stopRequested = false;  // "Arrêter", the close box or the auto-stop; cleared by a start
  bool replayActive = false;   // the preview draws every record while it is set
  bool writeDiscImage = true;  // <dest>.DSK at the end of a run that wrote its program image
  bool writeSnapshot = true;   // <dest>.SNA behind it, when the host gives a SnapshotSource
  int snapshotVersion = 3;     // of its format: 3, or 1 for emulators that read only that
  ConversionSettings settings;
  int countI = 0, countD = 0, countO = 0, countN = 0;
  Pens pens;                       // PenInks and PenRgb
  WorkImage* workImage = nullptr;  // the picture every frame is placed into; owned by the host
  RecordChooser recordChooser;
  BankWriter bankWriter;
  RunGlyphs glyphs;
  // Inks per scene: set by the host before a run (empty: the pens for the whole run).
  // The run starts in the first scene's inks and puts a palette record before the
  // first picture of every scene.
  std::vector<SceneStart> scenes;
  // Learned glyphs with blended pens and no scenes: the run's keep margin, set as a
  // scene's is (run/scene_bytes.h); 0: the converter's own.
  int keepMargin = 0;
  // The mode's own conversion (modes 0 and 1) with blended pens: the margin within which
  // a cell keeps the pens the screen shows (ConvertColourKeeping); 0: the nearest pens.
  int ruleKeepMargin = 0;
  std::unique_ptr<LearnedGlyphConverter> learnedConverter;  // made by the first run that learns
};

}  // namespace trameline
