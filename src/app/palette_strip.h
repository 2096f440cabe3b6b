#pragma once
// The 16 pens of the main window as a strip of swatches (controls 3000 to 3015); a
// click on swatch 3000 + k asks for pen k to be edited.
#include <QObject>
#include <array>

#include "app/dialog_units.h"
#include "app/ink_swatch.h"
#include "image/pens.h"

namespace trameline {

class PaletteStrip : public QObject {
  Q_OBJECT

 public:
  static constexpr int FirstId = 3000;

  PaletteStrip(QWidget* window, const DialogUnits& units);

  InkSwatch* Swatch(int pen) const { return swatches_[pen]; }
  // Fills swatch k with the ink of pen k; all 16 pens, whatever the screen mode.
  void Paint(const Pens& pens);

 signals:
  void penClicked(int pen);

 private:
  std::array<InkSwatch*, PenCount> swatches_{};
};

}  // namespace trameline
