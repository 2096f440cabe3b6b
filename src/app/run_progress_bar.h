#pragma once
// The progress of a run under the frame counter: frame j of the stream's range, and
// the time left at the pace of the frames converted so far.
#include <QElapsedTimer>
#include <QProgressBar>

#include "run/host.h"

namespace trameline {

class RunProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit RunProgressBar(QWidget* parent);

  // At the start of a run: empty, the clock started.
  void Start();
  // Empty again, once a run, a replay or the ink choice has ended.
  void Reset();
  // A share of a task whose length is known (the replay's bytes, the ink choice's
  // samples): done of total, with the text given.
  void ShowShare(qint64 done, qint64 total, const QString& text);
  // After each logged frame.
  void Show(const RunProgress& progress);
  // The same, with the time the run has taken so far given (milliseconds).
  void Show(const RunProgress& progress, qint64 elapsedMs);

  // "1 min 05 s", "12 s": whole seconds, rounded up.
  static QString TimeText(qint64 ms);

 private:
  QElapsedTimer clock_;
};

}  // namespace trameline
