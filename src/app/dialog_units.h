#pragma once
// Dialog templates give positions and sizes in dialog units: a quarter of the font's
// average character width across, an eighth of its character height down.
#include <QFont>
#include <QRect>

namespace trameline {

// The 8-point sans-serif font both dialogs are laid out in.
QFont DialogFont();

struct DialogUnits {
  int charWidth = 6;    // average width of the font's letters, pixels
  int charHeight = 13;  // character height of the font, pixels

  static DialogUnits ForFont(const QFont& font);

  int X(int units) const { return (units * charWidth + 2) / 4; }
  int Y(int units) const { return (units * charHeight + 4) / 8; }
  // Both edges are mapped, so neighbouring controls meet where the template says.
  QRect Rect(int x, int y, int w, int h) const {
    return QRect(X(x), Y(y), X(x + w) - X(x), Y(y + h) - Y(y));
  }
};

}  // namespace trameline
