#include "app/ink_swatch.h"

#include <QMouseEvent>
#include <QPainter>

#include "image/pens.h"

namespace trameline {

InkSwatch::InkSwatch(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
  QPalette framePalette = palette();
  framePalette.setColor(QPalette::Dark, Qt::black);
  framePalette.setColor(QPalette::Shadow, Qt::black);
  setPalette(framePalette);
}

void InkSwatch::SetInk(int ink) {
  if (ink == ink_) return;
  ink_ = ink;
  update();
}

void InkSwatch::paintEvent(QPaintEvent* event) {
  {
    // InkColour gives 0x00BBGGRR; an ink outside 0..26 (-1) shows as white.
    const std::uint32_t colour = static_cast<std::uint32_t>(InkColour(ink_));
    QPainter painter(this);
    painter.fillRect(contentsRect(),
                     QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  }
  // The frame is drawn over the fill.
  QFrame::paintEvent(event);
}

void InkSwatch::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void InkSwatch::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

}  // namespace trameline
