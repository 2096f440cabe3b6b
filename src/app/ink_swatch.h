#pragma once
// A colour swatch: a sunken black frame filled with the colour of one ink, reporting
// clicks. The palette strip and the ink picker are rows of them.
#include <QFrame>

namespace trameline {

class InkSwatch : public QFrame {
  Q_OBJECT

 public:
  explicit InkSwatch(QWidget* parent);

  int Ink() const { return ink_; }
  // Changes the ink shown; the swatch repaints when the window next paints.
  void SetInk(int ink);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int ink_ = 0;
  bool pressed_ = false;
};

}  // namespace trameline
