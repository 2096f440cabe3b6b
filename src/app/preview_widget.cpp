#include "app/preview_widget.h"

#include <QPainter>
#include <algorithm>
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

void PreviewWidget::SetScale(int scale) {
  scale_ = scale < 1 ? 1 : scale;
  resize(Width * scale_, Height * scale_);
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  if (beforePaint_) beforePaint_();
  QPainter painter(this);
  if (picture_.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // Each picture pixel gets the same whole number of device pixels: on a screen scaled
  // by a fraction (125 %, 150 %) the picture is drawn a little smaller rather than
  // unevenly, on black, as a screen would show it.
  const qreal ratio = devicePixelRatioF();
  const qreal devicePixels = std::max<qreal>(1, std::floor(scale_ * ratio));
  if (devicePixels != scale_ * ratio) painter.fillRect(rect(), Qt::black);
  QImage exact = picture_;  // shares the pixels; only the scale differs
  exact.setDevicePixelRatio(ratio / devicePixels);
  painter.drawImage(QPoint(0, 0), exact);
}

}  // namespace trameline
