// The settings the main window keeps from one start of the program to the next: the
// folders last used for the source and the destination, the size policy, the threshold,
// the dithering, the mode, the pens (a blended pen as "A/B"), the "Cadence" and the option
// check boxes. Read over the
// defaults once the set-up has put them in place, so that a first start (nothing kept) and any
// value missing or out of range leave the defaults as they are.
#include <QAbstractButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <cmath>

#include "app/auto_inks.h"
#include "app/converter_dlg.h"
#include "app/palette_strip.h"
#include "app/rate_chooser.h"
#include "image/blend_pairs.h"
#include "image/colour_error.h"

namespace trameline {
namespace {

constexpr int KeptTicks[] = {
    IdShowImagesCheck,   IdAutoStopCheck,      IdUseNCheck, IdLossyCheck, IdAutoDetectCheck,
    IdSemiGraphicsCheck, IdLearnedGlyphsCheck, IdFitCheck,  IdSoundCheck, IdBlendInksCheck};
constexpr int SizeRadios[] = {IdSizeCpc, IdSizeOriginal, IdKeepRatioLower, IdKeepRatioUpper};
constexpr int DitherRadios[] = {IdNoDither, IdDither1, IdDither2, IdDither3};
constexpr int ModeRadios[] = {IdMode0, IdMode1, IdMode2, IdModeText};

// The kept integer under key when it is there and within first..last, else -1.
int KeptValue(const QSettings& settings, const QString& key, int first, int last) {
  bool ok = false;
  const int value = settings.value(key).toInt(&ok);
  return ok && value >= first && value <= last ? value : -1;
}

QString TickKey(int id) {
  return QStringLiteral("cases/%1").arg(id);
}

}  // namespace

void CConverterDlg::LoadSettings() {
  if (!settings_) return;
  const QSettings& kept = *settings_;
  auto click = [this](int id) { static_cast<QAbstractButton*>(Control(id))->click(); };

  if (const int size = KeptValue(kept, QStringLiteral("taille"), 0, 3); size >= 0) {
    click(SizeRadios[size]);
  }
  if (const int dither = KeptValue(kept, QStringLiteral("tramage"), 0, 3); dither >= 0) {
    click(DitherRadios[dither]);
  }
  if (const int matrix = KeptValue(kept, QStringLiteral("matrice"), 2, 3); matrix >= 0) {
    // A disabled radio does not take a click: set it as its handler would.
    SetTick(matrix == 2 ? IdMatrix2 : IdMatrix3, true);
    OnDitherMatrix(matrix);
  }
  if (const int level = KeptValue(kept, QStringLiteral("niveau"), 0, 100); level >= 0) {
    Edit(IdLevelEdit)->setText(QString::number(level));
  }
  if (const int threshold = KeptValue(kept, QStringLiteral("seuil"), 0, 255); threshold >= 0) {
    Edit(IdThresholdEdit)->setText(QString::number(threshold));
  }
  for (int id : KeptTicks) {
    const QVariant tick = kept.value(TickKey(id));
    if (tick.isValid()) SetTick(id, tick.toBool());
  }
  OnAutoDetect();
  const QStringList inks = kept.value(QStringLiteral("encres")).toString().split(QLatin1Char(','));
  if (inks.size() == PenCount) {
    // A pen is "I" or, blended, "A/B" within the window's L* limit of a pair.
    std::array<int, PenCount> parsed{}, parsedB{};
    bool valid = true;
    for (int k = 0; k < PenCount && valid; ++k) {
      const QStringList pair = inks[k].split(QLatin1Char('/'));
      valid = pair.size() <= 2;
      for (int t = 0; t < pair.size() && valid; ++t) {
        bool ok = false;
        const int ink = pair[t].trimmed().toInt(&ok);
        valid = ok && ink >= 0 && ink < InkCount;
        (t == 0 ? parsed : parsedB)[k] = ink;
      }
      if (valid && pair.size() == 1) parsedB[k] = parsed[k];
      valid = valid && std::fabs(InkLab(parsed[k]).l - InkLab(parsedB[k]).l) <= DefaultBlendLimit;
    }
    if (valid) {
      for (int k = 0; k < PenCount; ++k) state_.pens.SetPenInks(k, parsed[k], parsedB[k]);
      strip_->Paint(state_.pens);
    }
  }
  bool rateOk = false;
  const double rate = kept.value(QStringLiteral("cadence")).toDouble(&rateOk);
  if (rateOk) rateChooser_->SetRate(rate);
  // Last, so that the preview is drawn with the kept pens.
  if (const int mode = KeptValue(kept, QStringLiteral("mode"), 0, 3); mode >= 0) {
    SetTick(ModeRadios[mode], true);
    OnModeChange(mode);
  }
}

void CConverterDlg::SaveSettings() const {
  // A window whose set-up stopped early holds no settings worth keeping.
  if (!settings_ || !defaultsApplied_) return;
  QSettings& kept = *settings_;
  const ConversionSettings& s = state_.settings;
  const QString source = Edit(IdSourceEdit)->text();
  if (!source.isEmpty()) {
    kept.setValue(QStringLiteral("dossiers/source"), QFileInfo(source).absolutePath());
  }
  const QString dest = Edit(IdDestEdit)->text();
  if (!dest.isEmpty()) {
    kept.setValue(QStringLiteral("dossiers/destination"), QFileInfo(dest).absolutePath());
  }
  kept.setValue(QStringLiteral("taille"), s.originalSize     ? 1
                                          : s.keepRatioLower ? 2
                                          : s.keepRatioUpper ? 3
                                                             : 0);
  kept.setValue(QStringLiteral("tramage"), static_cast<int>(s.picture.ditherKind));
  kept.setValue(QStringLiteral("matrice"), s.picture.ditherMatrix);
  kept.setValue(QStringLiteral("niveau"), s.picture.ditherLevel);
  kept.setValue(QStringLiteral("seuil"), s.picture.threshold);
  kept.setValue(QStringLiteral("mode"), s.screenMode);
  kept.setValue(QStringLiteral("cadence"), s.recordRate);
  QStringList inks;
  for (int k = 0; k < PenCount; ++k) {
    const int a = state_.pens.penInks[k], b = state_.pens.penInksB[k];
    inks << (a == b ? QString::number(a) : QStringLiteral("%1/%2").arg(a).arg(b));
  }
  kept.setValue(QStringLiteral("encres"), inks.join(QLatin1Char(',')));
  for (int id : KeptTicks) {
    kept.setValue(TickKey(id), static_cast<QAbstractButton*>(Control(id))->isChecked());
  }
  kept.sync();
}

}  // namespace trameline
