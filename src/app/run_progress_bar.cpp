#include "app/run_progress_bar.h"

#include <algorithm>

namespace trameline {

RunProgressBar::RunProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 1);
  setValue(0);
  setTextVisible(true);
  setFormat(QString());
  setAlignment(Qt::AlignCenter);
}

void RunProgressBar::Start() {
  setRange(0, 1);
  setValue(0);
  setFormat(QString());
  clock_.start();
}

void RunProgressBar::Reset() {
  setRange(0, 1);
  setValue(0);
  setFormat(QString());
  clock_.invalidate();
}

void RunProgressBar::ShowShare(qint64 done, qint64 total, const QString& text) {
  if (total <= 0) return;
  // In thousandths, so that a count beyond the bar's int range still shows.
  const int value = static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000));
  setFormat(text);
  setRange(0, 1000);
  setValue(value);
}

void RunProgressBar::Show(const RunProgress& progress) {
  Show(progress, clock_.isValid() ? clock_.elapsed() : 0);
}

void RunProgressBar::Show(const RunProgress& progress, qint64 elapsedMs) {
  const int length = progress.rangeEnd - progress.rangeStart;
  if (length <= 0) return;
  int done = progress.frameNumber - progress.rangeStart + 1;
  if (done < 0) done = 0;
  if (done > length) done = length;
  // The pace of the whole run so far, which the next frames are likely to keep.
  const int converted = progress.framesConverted > 0 ? progress.framesConverted : 1;
  const qint64 left = elapsedMs * (length - done) / converted;
  // The text first, so that it is there when the new value is reported.
  setFormat(QStringLiteral("Image %1 sur %2 — reste %3").arg(done).arg(length).arg(TimeText(left)));
  setRange(0, length);
  setValue(done);
}

QString RunProgressBar::TimeText(qint64 ms) {
  const qint64 seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
  if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
  return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace trameline
