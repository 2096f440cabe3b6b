#include "app/track_slider.h"

#include <QMouseEvent>

namespace trameline {

TrackSlider::TrackSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
}

void TrackSlider::mousePressEvent(QMouseEvent* event) {
  QSlider::mousePressEvent(event);
  pressed_ = true;
}

void TrackSlider::mouseReleaseEvent(QMouseEvent* event) {
  // The slider takes its final position first, then the release is reported.
  QSlider::mouseReleaseEvent(event);
  if (!pressed_ || event->buttons() != Qt::NoButton) return;
  pressed_ = false;
  emit mouseReleased();
}

}  // namespace trameline
