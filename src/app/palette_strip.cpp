#include "app/palette_strip.h"

namespace trameline {

PaletteStrip::PaletteStrip(QWidget* window, const DialogUnits& units) : QObject(window) {
  for (int k = 0; k < PenCount; ++k) {
    InkSwatch* swatch = new InkSwatch(window);
    swatch->setGeometry(units.Rect(268 + 12 * k, 376, 12, 12));
    swatch->setObjectName(QString::number(FirstId + k));
    connect(swatch, &InkSwatch::clicked, this, [this, k] { emit penClicked(k); });
    swatches_[k] = swatch;
  }
}

void PaletteStrip::Paint(const Pens& pens) {
  for (int k = 0; k < PenCount; ++k) swatches_[k]->SetInk(pens.penInks[k]);
}

}  // namespace trameline
