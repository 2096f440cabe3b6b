#pragma once
// "Cadence : [selon la source | 25 | 20 | 15 | 12,5 | 10 | 5] images/s": the records a
// second that a run takes from the source by time (0: one record per source frame).
#include <QWidget>

class QComboBox;

namespace trameline {

class RateChooser : public QWidget {
 public:
  // `rate` is the setting the driver reads; it keeps the chosen value.
  RateChooser(QWidget* parent, double& rate);
  QComboBox* combo() const { return combo_; }
  // Selects the entry of `rate` (and so sets it); false, with nothing changed, when no
  // entry has it.
  bool SetRate(double rate);

 private:
  QComboBox* combo_;
};

}  // namespace trameline
