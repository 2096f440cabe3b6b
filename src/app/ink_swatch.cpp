/*
 * Paints a swatch and turns mouse and key input into signals. The setters store state and ask for
 * a repaint, and the paint handler reads that state. A swatch knows nothing of its neighbours: it
 * emits moveRequested, and the handlers made by ChainSwatches find the swatch that takes the
 * focus.
 */
#include "app/ink_swatch.h"

#include <QKeyEvent>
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
  setFocusPolicy(Qt::ClickFocus);
}

void InkSwatch::SetInk(int ink) {
  SetInks(ink, ink);
}

void InkSwatch::SetInks(int a, int b) {
  if (a == ink_ && b == inkB_) return;
  ink_ = a;
  inkB_ = b;
  update();
}

void InkSwatch::SetGreyed(bool greyed) {
  if (greyed == greyed_) return;
  greyed_ = greyed;
  update();
}

void InkSwatch::SetMarked(bool marked) {
  if (marked == marked_) return;
  marked_ = marked;
  update();
}

void InkSwatch::paintEvent(QPaintEvent* event) {
  {
    // InkColour gives 0x00BBGGRR; an ink outside 0..26 (-1) shows as white.
    const auto qcolour = [](int ink) {
      // For example 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
      const std::uint32_t colour = static_cast<std::uint32_t>(InkColour(ink));
      return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    };
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.fillRect(area, qcolour(ink_));
    if (inkB_ != ink_) {
      QRect lower = area;
      // Only the top edge moves, so an odd row goes to the lower half: 11 rows from top 1 split
      // into 1 to 5 and 6 to 11.
      lower.setTop(area.top() + area.height() / 2);
      painter.fillRect(lower, qcolour(inkB_));
    }
    if (greyed_) {
      // Half covered by the window's grey, in a fine checker, so the ink still shows.
      painter.fillRect(area, QBrush(palette().color(QPalette::Window), Qt::Dense4Pattern));
    }
    // Rings along the edges only: the middle of the swatch keeps its ink.
    if (marked_) {
      painter.setPen(QPen(Qt::white, 1));
      // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
      // hence the -1. In an area 10 wide the white ring takes pixels 0 and 9, the black one 1 and
      // 8, the focus ring 2 and 7.
      painter.drawRect(area.adjusted(0, 0, -1, -1));
      painter.setPen(QPen(Qt::black, 1));
      painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
    if (hasFocus()) {
      painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
      painter.drawRect(area.adjusted(2, 2, -3, -3));
    }
  }
  // The frame is drawn over the fill.
  QFrame::paintEvent(event);
}

void InkSwatch::mousePressEvent(QMouseEvent* event) {
  // Pressing another button while the left one is down clears this, so the release no longer
  // counts as a click.
  pressed_ = event->button() == Qt::LeftButton;
}

void InkSwatch::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

void InkSwatch::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      emit moveRequested(-1, 0);
      break;
    case Qt::Key_Right:
      emit moveRequested(1, 0);
      break;
    case Qt::Key_Up:
      emit moveRequested(0, -1);
      break;
    case Qt::Key_Down:
      emit moveRequested(0, 1);
      break;
    case Qt::Key_Space:
      // A held Space chooses once; its repeats are still consumed here.
      if (!event->isAutoRepeat()) emit clicked();
      break;
    default:
      QFrame::keyPressEvent(event);
      return;
  }
  event->accept();
}

void InkSwatch::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  update();
}

void InkSwatch::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  update();
}

// The handlers keep the pointer, not a copy of the array, so the array must stay in place as long
// as the swatches can emit.
void ChainSwatches(InkSwatch* const* swatches, int count, int width) {
  for (int k = 0; k < count; ++k) {
    swatches[k]->setFocusPolicy(k == 0 ? Qt::StrongFocus : Qt::ClickFocus);
    QObject::connect(swatches[k], &InkSwatch::moveRequested, swatches[k],
                     [=](int across, int down) {
                       // With 27 swatches in rows of 9, Right from 8 reaches 9, the start of the
                       // next row, while Left from 0 gives -1 and the focus stays.
                       int target = k + across + down * width;
                       if (target < 0 || target >= count) return;
                       swatches[k]->setFocusPolicy(Qt::ClickFocus);
                       swatches[target]->setFocusPolicy(Qt::StrongFocus);
                       swatches[target]->setFocus(Qt::TabFocusReason);
                     });
    // A swatch clicked or reached takes the row's Tab stop with it.
    QObject::connect(swatches[k], &InkSwatch::clicked, swatches[k], [=] {
      for (int other = 0; other < count; ++other) {
        swatches[other]->setFocusPolicy(other == k ? Qt::StrongFocus : Qt::ClickFocus);
      }
    });
  }
}

}  // namespace trameline
