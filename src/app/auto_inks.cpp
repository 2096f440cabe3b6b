/*
 * Picks palette inks from a sample of the clip while the window keeps handling events. The entry
 * point copies the settings, reads the other controls into one request, then takes one of two
 * paths: inks for each scene, stored in state.scenes, or one set for the whole range, handed on to
 * ApplyClipInks. Both paths pump messages between reads and watch state.stopRequested, which the
 * window sets from inside those messages. Because the mode can change meanwhile, each path
 * compares it with the request's before touching the pens.
 */
#include "app/auto_inks.h"

#include <QPushButton>
#include <QString>
#include <memory>
#include <string>

#include "app/run_progress_bar.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "run/frame_sample.h"
#include "run/run_controls.h"
#include "run/run_status.h"
#include "run/scene_inks.h"

namespace trameline {

namespace {

// "Encres par scène": the scenes and their inks into state.scenes, the pens showing the
// first scene's, one log line a scene. The window stays live while the clip is read.
bool ChooseWindowSceneInks(ConverterState& state, Host& host, VideoLibrary& video,
                           const ClipInksRequest& request) {
  SceneInks scenes = ChooseSceneInks(video, request, [&] {
    host.PumpOneMessage();
    return !state.stopRequested;
  });
  // A stop that left no sample ends without a log line; a stop with a sample carries on and uses
  // it.
  if (state.stopRequested && !scenes.sampled) return false;
  if (!scenes.sampled) {
    host.AddLogLine(scenes.outOfMemory
                        ? "Encres par scène : mémoire insuffisante, les encres restent"
                        : "Encres par scène : aucune image de la plage n'a pu être lue");
    return false;
  }
  if (state.settings.screenMode != request.settings.screenMode) {
    host.AddLogLine("Encres par scène : le mode a changé pendant la lecture, les encres restent");
    return false;
  }
  host.AddLogLine("Encres par scène : " + std::to_string(scenes.scenes.size()) + " scène(s)");
  for (std::size_t n = 0; n < scenes.scenes.size(); ++n) {
    const SceneStart& scene = scenes.scenes[n];
    std::string line =
        "Scène " + std::to_string(n + 1) + " (image " + std::to_string(scene.frameNumber) + ") : ";
    for (int k = 0; k < PensOfMode(request.settings.screenMode); ++k) {
      if (k > 0) line += ", ";
      line += std::to_string(scene.penInks[k]);
      // A pen with two different inks is logged as a pair, such as 3/12; equal inks give just 3.
      if (scene.penInksB[k] != scene.penInks[k]) line += "/" + std::to_string(scene.penInksB[k]);
    }
    host.AddLogLine(line + " (écart moyen " + FrenchDecimal(scene.meanDeltaE, 2) + ")");
  }
  state.scenes = std::move(scenes.scenes);
  // Read from state.scenes, since the move has just emptied the local list.
  for (int k = 0; k < PenCount; ++k)
    state.pens.SetPenInks(k, state.scenes[0].penInks[k], state.scenes[0].penInksB[k]);
  return true;
}

}  // namespace

bool ChooseWindowInks(ConverterState& state, Host& host, VideoLibrary& video, QPushButton* button,
                      RunProgressBar* bar, WorkImage& middle) {
  // The settings as they are now: controls changed while the sample is read do not mix
  // two settings in one choice.
  const ConversionSettings settings = state.settings;
  auto table = std::make_unique<std::uint8_t[]>(GlyphTableSize);
  const QString label = button->text();
  // A stop from an earlier run stays set, and would end this reading at its first progress call.
  state.stopRequested = false;
  SetRunButtons(host, true);
  button->setEnabled(false);
  int shown = -1;
  const FrameSample::Progress progress = [&](int decoded, int toDecode) {
    // 45 of 60 gives 75. The long long product avoids int overflow on large counts, and a total of
    // zero counts as done.
    const int percent = toDecode > 0 ? static_cast<int>(100LL * decoded / toDecode) : 100;
    // Repaints only when the whole percent changes: of 300 samples, the first and second both give
    // 0. Starting from -1 lets that first 0 show.
    if (percent != shown) {
      shown = percent;
      button->setText(QStringLiteral("Lecture %1 %").arg(percent));
      if (bar)
        bar->ShowShare(decoded, toDecode,
                       QStringLiteral("Encres auto : lecture %1 %").arg(percent));
    }
    // Pumped on every call, even with the percent unchanged, so a stop is noticed at the next
    // sample.
    host.PumpOneMessage();
    return !state.stopRequested;
  };
  const ClipInksRequest request{
      .sourcePath = host.ControlText(IdSourceEdit),
      .settings = settings,
      .range = FrameRangeOfHost(host),
      .semiGraphics = host.IsTicked(IdSemiGraphicsCheck),
      .glyphs = host.IsTicked(IdLearnedGlyphsCheck) ? GlyphChoice::Learned : GlyphChoice::Rule,
      .current = state.pens,
      .blend = host.IsTicked(IdBlendInksCheck)};
  state.scenes.clear();
  if (host.IsTicked(IdSceneInksCheck)) {
    // A fixed text, as the scene path is not given the progress callback.
    button->setText(QStringLiteral("Lecture..."));
    const bool chosen = ChooseWindowSceneInks(state, host, video, request);
    button->setText(label);
    button->setEnabled(true);
    SetRunButtons(host, false);
    return chosen;
  }
  const ClipInks inks = ChooseClipInks(video, request, progress, &middle, table.get());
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
  host.AddLogLine(ClipInksLine(inks, settings.screenMode));
  return ApplyClipInks(state, request, inks, middle, table.get());
}

}  // namespace trameline
