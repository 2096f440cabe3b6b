#include "app/dialog_units.h"

#include <QFontMetrics>

namespace trameline {

QFont DialogFont() {
  // The templates were drawn for a narrow 8-point face: the desktop's sans-serif font
  // at its normal width runs the longer texts past their controls, a condensed cut
  // (DejaVu Sans Condensed on Debian, narrowed further if need be) keeps them inside.
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  font.setStretch(QFont::Condensed);
  return font;
}

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  DialogUnits units;
  // The average width of the 52 letters, rounded as dialog base units are.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int width = (letters / 26 + 1) / 2;
  // The preview is a fixed 640x400 pixels at (4, 10) inside a 432x255 frame: a smaller
  // unit than 6x13 would let it run over the controls beside and below it.
  units.charWidth = width > 6 ? width : 6;
  units.charHeight = metrics.height() > 13 ? metrics.height() : 13;
  return units;
}

}  // namespace trameline
