#pragma once
// A colour swatch: a sunken black frame filled with the colour of one ink, reporting
// clicks. The palette strip and the ink picker are rows of them. With the keyboard, a
// row is one stop of the Tab chain: the arrow keys move along it and Space chooses.
#include <QFrame>

namespace trameline {

class InkSwatch : public QFrame {
  Q_OBJECT

 public:
  explicit InkSwatch(QWidget* parent);

  int Ink() const { return ink_; }
  // Changes the ink shown; the swatch repaints when the window next paints.
  void SetInk(int ink);
  // A blended pen's two inks: ink a in the upper half, ink b in the lower (a == b: SetInk).
  void SetInks(int a, int b);
  int InkB() const { return inkB_; }
  // A pen the screen mode does not use is drawn greyed; it stays clickable.
  void SetGreyed(bool greyed);
  bool Greyed() const { return greyed_; }
  // A ring inside the frame marks the chosen ink of the picker.
  void SetMarked(bool marked);
  bool Marked() const { return marked_; }

 signals:
  void clicked();
  // An arrow key: move the keyboard focus by this many swatches across and rows down.
  void moveRequested(int across, int down);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int ink_ = 0;
  int inkB_ = 0;  // the lower half's ink; ink_ unless the pen is blended
  bool pressed_ = false;
  bool greyed_ = false;
  bool marked_ = false;
};

// Makes a row of swatches one Tab stop: only the swatch that last had the focus takes
// it from Tab; the arrow keys move the focus within the row (width swatches a row).
void ChainSwatches(InkSwatch* const* swatches, int count, int width);

}  // namespace trameline
