#include "app/auto_inks.h"

#include <QPushButton>
#include <QString>
#include <memory>

#include "app/run_progress_bar.h"
#include "image/conversion/glyph_tables.h"
#include "run/frame_sample.h"
#include "run/run_controls.h"

namespace trameline {

bool ChooseWindowInks(ConverterState& state, Host& host, VideoLibrary& video, QPushButton* button,
                      RunProgressBar* bar, WorkImage& middle) {
  // The settings as they are now: controls changed while the sample is read do not mix
  // two settings in one choice.
  const ConversionSettings settings = state.settings;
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
  const ClipInksRequest request{
      .sourcePath = host.ControlText(IdSourceEdit),
      .settings = settings,
      .range = FrameRangeOfHost(host),
      .semiGraphics = host.IsTicked(IdSemiGraphicsCheck),
      .glyphs = host.IsTicked(IdLearnedGlyphsCheck) ? GlyphChoice::Learned : GlyphChoice::Rule,
      .current = state.pens};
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
