#pragma once
// The preview area of the main window: the 640x200 WorkImage shown at 640x400 (or a
// whole multiple of it in a larger window), every stored line twice, with no smoothing. The picture
// on screen is kept in a display buffer, so a repaint that does not redraw the cells shows what the
// area last held.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace trameline {

class PreviewWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int Width = 640;
  static constexpr int Height = 400;

  explicit PreviewWidget(QWidget* parent);

  // Allocates the display buffer once; false when it cannot be had.
  bool CreatePicture();
  // Copies the WorkImage (bottom-up rows of blue, green, red, 0) into the display
  // buffer, each picture line twice, straight into its pixel memory.
  void ShowPicture(const std::uint8_t* workBits);
  const QImage& Picture() const { return picture_; }
  // Shows the picture `scale` times larger (a whole number, 1 or more), each picture
  // pixel a block of device pixels, with no smoothing.
  void SetScale(int scale);
  int Scale() const { return scale_; }
  // Runs before every painting, so that a repaint can redraw the cells first.
  void SetBeforePaint(std::function<void()> beforePaint) { beforePaint_ = std::move(beforePaint); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  int scale_ = 1;
  std::function<void()> beforePaint_;
};

}  // namespace trameline
