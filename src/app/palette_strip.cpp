/*
 * Lays out a swatch and a number for each pen near the window's lower edge, and passes a swatch's
 * click on as penClicked with its pen number. The widgets are children of the window, which
 * deletes them; the strip keeps plain pointers to them.
 */
#include "app/palette_strip.h"

#include <QLabel>

namespace trameline {

PaletteStrip::PaletteStrip(QWidget* window, const DialogUnits& units) : QObject(window) {
  // The numbers fill the band between the swatches and the window's lower edge.
  const QRect first = units.Rect(268, 376, 12, 12);
  const int numberTop = first.bottom() + 1;
  const int numberHeight = units.Y(393) - numberTop;
  QFont numberFont = window->font();
  // One pixel under the band's height but at least 8: a band of 12 gives 11, one of 9 or less
  // gives 8.
  numberFont.setPixelSize(numberHeight > 9 ? numberHeight - 1 : 8);
  for (int k = 0; k < PenCount; ++k) {
    InkSwatch* swatch = new InkSwatch(window);
    swatch->setGeometry(units.Rect(268 + 12 * k, 376, 12, 12));
    swatch->setObjectName(QString::number(FirstId + k));
    swatch->setToolTip(QStringLiteral("Crayon %1 : cliquer pour choisir son encre").arg(k));
    connect(swatch, &InkSwatch::clicked, this, [this, k] { emit penClicked(k); });
    swatches_[k] = swatch;

    QLabel* number = new QLabel(QString::number(k), window);
    number->setFont(numberFont);
    number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    number->setGeometry(swatch->x(), numberTop, swatch->width(), numberHeight);
    number->setContentsMargins(0, 0, 0, 0);
    numbers_[k] = number;
  }
  // One row holds all the pens, so Up and Down lead outside it and do nothing.
  ChainSwatches(swatches_.data(), PenCount, PenCount);
}

void PaletteStrip::Paint(const Pens& pens) {
  for (int k = 0; k < PenCount; ++k) swatches_[k]->SetInks(pens.penInks[k], pens.penInksB[k]);
}

void PaletteStrip::ShowPensUsedBy(int screenMode) {
  // Mode 1 uses four pens, so 0 to 3 stay plain and 4 to 15 turn grey.
  const int used = PensOfMode(screenMode);
  for (int k = 0; k < PenCount; ++k) {
    swatches_[k]->SetGreyed(k >= used);
    numbers_[k]->setEnabled(k < used);
  }
}

}  // namespace trameline
