/*
 * Extends a horizontal slider with a focus frame and a signal for the end of a mouse press.
 * pressed_ ties a release to a press that the slider received.
 */
#include "app/track_slider.h"

#include <QMouseEvent>
#include <QPainter>

namespace trameline {

TrackSlider::TrackSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  setFocusPolicy(Qt::StrongFocus);
}

void TrackSlider::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TrackSlider::mousePressEvent(QMouseEvent* event) {
  QSlider::mousePressEvent(event);
  pressed_ = true;
}

void TrackSlider::mouseReleaseEvent(QMouseEvent* event) {
  // The slider takes its final position first, then the release is reported.
  QSlider::mouseReleaseEvent(event);
  // With two buttons down, letting go of one reports nothing: the signal waits until none is held.
  if (!pressed_ || event->buttons() != Qt::NoButton) return;
  pressed_ = false;
  emit mouseReleased();
}

}  // namespace trameline
