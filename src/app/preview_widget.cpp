#include "app/preview_widget.h"

#include <QPainter>
#include <cmath>
#include <cstring>

#include "image/work_image.h"

namespace trameline {

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(Width, Height);
}

bool PreviewWidget::CreatePicture() {
  picture_ = QImage(Width, Height, QImage::Format_RGB32);
  if (picture_.isNull()) return false;
  picture_.fill(Qt::black);
  return true;
}

void PreviewWidget::ShowPicture(const std::uint8_t* workBits) {
  if (picture_.isNull()) return;
  for (int y = 0; y < WorkHeight; ++y) {
    // Stored row 199 - y is picture line y.
    const std::uint8_t* source =
        workBits + static_cast<std::size_t>(WorkHeight - 1 - y) * WorkStride;
    auto* upper = reinterpret_cast<std::uint32_t*>(picture_.scanLine(2 * y));
    std::memcpy(upper, source, WorkStride);
    // The WorkImage's fourth byte is 0; the display format wants it opaque.
    for (int x = 0; x < WorkWidth; ++x) upper[x] |= 0xFF000000u;
    std::memcpy(picture_.scanLine(2 * y + 1), upper, WorkStride);
  }
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  if (beforePaint_) beforePaint_();
  QPainter painter(this);
  if (picture_.isNull()) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  // On a screen scaled by a fraction (125 %, 150 %), each picture pixel gets the same
  // whole number of device pixels: the picture is drawn smaller rather than unevenly.
  const qreal ratio = devicePixelRatioF();
  const qreal whole = ratio < 1 ? 1 : std::floor(ratio);
  if (ratio == whole) {
    painter.drawImage(QPoint(0, 0), picture_);
    return;
  }
  painter.fillRect(rect(), palette().window());
  QImage exact = picture_;  // shares the pixels; only the scale differs
  exact.setDevicePixelRatio(ratio / whole);
  painter.drawImage(QPoint(0, 0), exact);
}

}  // namespace trameline
