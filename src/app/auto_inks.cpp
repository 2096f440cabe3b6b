#include "app/auto_inks.h"

#include <QPushButton>
#include <QString>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/run_progress_bar.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/learned_glyph_conversion.h"
#include "image/pens.h"
#include "run/frame_sample.h"
#include "run/run_controls.h"
#include "run/scene_inks.h"

namespace trameline {
namespace {

// "79,71": the French decimal comma.
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  for (char* c = text; *c; ++c) {
    if (*c == '.') *c = ',';
  }
  return text;
}

}  // namespace

std::string AutoInksLine(const ClipInks& inks, int screenMode) {
  if (inks.outOfMemory) return "Encres auto : mémoire insuffisante, les encres restent";
  if (!inks.sampled) return "Encres auto : aucune image de la plage n'a pu être lue";
  std::string line = "Encres auto : ";
  for (int k = 0; k < PensOfMode(screenMode); ++k) {
    if (k > 0) line += ", ";
    line += std::to_string(inks.choice.penInks[k]);
  }
  line += " (écart moyen " + Decimal(inks.choice.meanDeltaE) + " ; " +
          Decimal(inks.choice.defaultDeltaE) + " avec les encres par défaut)";
  return line;
}

bool ChooseWindowInks(ConverterState& state, Host& host, VideoLibrary& video, QPushButton* button,
                      RunProgressBar* bar, WorkImage& middle) {
  // The settings as they are now: controls changed while the sample is read do not mix
  // two settings in one choice.
  const ConversionSettings settings = state.settings;
  const bool useAllGlyphs = settings.screenMode == Mode2 ||
                            (settings.screenMode == TextMode && host.IsTicked(IdSemiGraphicsCheck));
  const bool learnedGlyphs = host.IsTicked(IdLearnedGlyphsCheck);
  auto table = std::make_unique<std::uint8_t[]>(GlyphTableSize);
  const QString label = button->text();
  state.stopRequested = false;
  SetRunButtons(host, true);
  button->setEnabled(false);
  int shown = -1;
  const FrameSample::Progress progress = [&](int decoded, int toDecode) {
    const int percent = toDecode > 0 ? static_cast<int>(100LL * decoded / toDecode) : 100;
    if (percent != shown) {
      shown = percent;
      button->setText(QStringLiteral("Lecture %1 %").arg(percent));
      if (bar)
        bar->ShowShare(decoded, toDecode,
                       QStringLiteral("Encres auto : lecture %1 %").arg(percent));
    }
    host.PumpOneMessage();
    return !state.stopRequested;
  };
  state.scenes.clear();
  if (host.IsTicked(IdSceneInksCheck)) {
    int frames = 0;
    SceneInks scenes =
        ChooseSceneInks(video, host.ControlText(IdSourceEdit), settings, FrameRangeOfHost(host),
                        useAllGlyphs, learnedGlyphs, state.pens, [&] {
                          button->setText(QStringLiteral("Lecture %1").arg(++frames));
                          host.PumpOneMessage();
                          return !state.stopRequested;
                        });
    button->setText(label);
    button->setEnabled(true);
    SetRunButtons(host, false);
    if (state.stopRequested && !scenes.sampled) return false;
    if (!scenes.sampled) {
      host.AddLogLine(scenes.outOfMemory
                          ? "Encres par scène : mémoire insuffisante, les encres restent"
                          : "Encres par scène : aucune image de la plage n'a pu être lue");
      return false;
    }
    host.AddLogLine("Encres par scène : " + std::to_string(scenes.scenes.size()) + " scène(s)");
    for (std::size_t n = 0; n < scenes.scenes.size(); ++n) {
      const SceneStart& scene = scenes.scenes[n];
      std::string line = "Scène " + std::to_string(n + 1) + " (image " +
                         std::to_string(scene.frameNumber) + ") : ";
      for (int k = 0; k < PensOfMode(settings.screenMode); ++k) {
        if (k > 0) line += ", ";
        line += std::to_string(scene.penInks[k]);
      }
      host.AddLogLine(line + " (écart moyen " + Decimal(scene.meanDeltaE) + ")");
    }
    state.scenes = std::move(scenes.scenes);
    for (int k = 0; k < PenCount; ++k) state.pens.SetPenInk(k, state.scenes[0].penInks[k]);
    return true;
  }
  const ClipInks inks =
      ChooseClipInks(video, host.ControlText(IdSourceEdit), settings, FrameRangeOfHost(host),
                     useAllGlyphs, learnedGlyphs, state.pens, progress, &middle, table.get());
  button->setText(label);
  button->setEnabled(true);
  if (bar) bar->Reset();
  SetRunButtons(host, false);
  if (state.stopRequested && !inks.sampled) return false;  // stopped: nothing changes
  // Inks chosen for the mode of the start would be wrong for another one.
  if (state.settings.screenMode != settings.screenMode) {
    host.AddLogLine("Encres auto : le mode a changé pendant la lecture, les encres restent");
    return false;
  }
  host.AddLogLine(AutoInksLine(inks, settings.screenMode));
  if (!inks.sampled) return false;
  for (int k = 0; k < PensOfMode(settings.screenMode); ++k) {
    state.pens.SetPenInk(k, inks.choice.penInks[k]);
  }
  // The middle picture, converted with the new inks, for the preview; it is already
  // dithered when the run dithers. With learned glyphs it is converted as such a run shows it: with
  // the table learned from the sample in the new inks, which the preview then draws
  // with (the next run learns its own again).
  std::uint8_t* frame = state.currentFrame.data();
  state.glyphs.learned = false;
  if (learnedGlyphs) {
    std::memcpy(state.glyphs.table, table.get(), GlyphTableSize);
    if (!state.learnedConverter) state.learnedConverter = std::make_unique<LearnedGlyphConverter>();
    state.learnedConverter->SetTable(state.glyphs.table, settings.screenMode);
    state.learnedConverter->Convert(middle.bits, frame, nullptr, 0, 0, 2, settings.threshold,
                                    state.pens);
    state.glyphs.learned = true;
    return true;
  }
  switch (settings.screenMode) {
    case Mode0:
      ConvertMode0(middle.bits, frame, 0, 0, 2, settings.threshold, state.pens);
      break;
    case Mode1:
      ConvertMode1(middle.bits, frame, 0, 0, 2, settings.threshold, state.pens);
      break;
    default:
      ConvertGlyphCells(middle.bits, frame, 0, 0, 2, settings.threshold, useAllGlyphs);
      break;
  }
  return true;
}

}  // namespace trameline
