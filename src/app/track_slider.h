#pragma once
// A horizontal slider that reports when the mouse lets go of it, after a drag of the
// thumb and after a click in its channel alike. Keyboard moves report nothing, so only
// the mouse changes the setting a slider stands for. A frame shows when the keyboard is
// on the slider, in every style.
#include <QSlider>

namespace trameline {

class TrackSlider : public QSlider {
  Q_OBJECT

 public:
  explicit TrackSlider(QWidget* parent);

 signals:
  void mouseReleased();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace trameline
