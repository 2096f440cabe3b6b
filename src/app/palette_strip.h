#pragma once
// The 16 pens of the main window as a strip of swatches (controls 3000 to 3015), each
// with its pen number under it; a click on swatch 3000 + k (or Space on it) asks for
// pen k to be edited. The pens the screen mode does not use are drawn greyed.
#include <QObject>
#include <array>

#include "app/dialog_units.h"
#include "app/ink_swatch.h"
#include "image/pens.h"

class QLabel;

namespace trameline {

class PaletteStrip : public QObject {
  Q_OBJECT

 public:
  static constexpr int FirstId = 3000;

  PaletteStrip(QWidget* window, const DialogUnits& units);

  InkSwatch* Swatch(int pen) const { return swatches_[pen]; }
  QLabel* Number(int pen) const { return numbers_[pen]; }
  // Fills swatch k with the ink of pen k; all 16 pens, whatever the screen mode.
  void Paint(const Pens& pens);
  // Greys the pens above the mode's last: mode 0 uses 16, mode 1 four, the others two.
  void ShowPensUsedBy(int screenMode);

 signals:
  void penClicked(int pen);

 private:
  std::array<InkSwatch*, PenCount> swatches_{};
  std::array<QLabel*, PenCount> numbers_{};
};

}  // namespace trameline
