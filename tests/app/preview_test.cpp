// The preview as the window shows it: the cells of currentFrame drawn in each mode's
// manner, every line twice, read back from the window's own picture.
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "app/converter_dlg.h"
#include "app/preview_widget.h"
#include "app_test_support.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"

namespace trameline {

// Writes cell bytes straight into State().currentFrame, has RenderPreview draw them, then compares
// pixels of a grab of the whole window with the pen colours held in the state. The frame is 80
// cells by 25, stored row by row, and a cell covers 8 by 16 pixels of the picture. Each test, and
// each data row, gets a new window from init, so a mode click, a tick or a stop doesn't reach the
// next one.
class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void ZeroedFrameInModeZeroIsPenZero();
  void ModeZeroHalfCells();
  void ModeOneBands();
  void GlyphLineLightsLeftmostPixel_data();
  void GlyphLineLightsLeftmostPixel();
  void NoRedrawAfterStopUntilNextReplay();
  void UntickedShowsNothingButReplayDoes();

 private:
  // grab() paints the window into the image there and then, so no pass through the event loop is
  // needed between RenderPreview and reading pixels.
  QImage Shown() { return window_->grab().toImage(); }
  std::uint32_t Pen(int pen) const { return window_->State().pens.penRgb[pen]; }

  std::unique_ptr<CConverterDlg> window_;
};

void PreviewTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void PreviewTest::cleanup() {
  window_.reset();
}

void PreviewTest::ZeroedFrameInModeZeroIsPenZero() {
  const QImage shown = Shown();
  QCOMPARE(Pen(0), 0x00007Fu);
  // Mismatches are counted and compared once: the area has 640 * 400 = 256,000 pixels, and a
  // QCOMPARE in the loop would stop at the first.
  int wrong = 0;
  for (int y = 0; y < PreviewWidget::Height; ++y) {
    for (int x = 0; x < PreviewWidget::Width; ++x) wrong += ShownPixel(shown, x, y) != 0x00007Fu;
  }
  QCOMPARE(wrong, 0);
  // The area ends where the 640x400 picture ends.
  QVERIFY(ShownPixel(shown, PreviewWidget::Width, 0) != 0x00007Fu);
}

void PreviewTest::ModeZeroHalfCells() {
  // The low nibble is the pen of the upper half, the high nibble that of the lower: 0x21 gives pen
  // 1 over pen 2. The first and last cells (24 * 80 + 79 = 1999) check both ends of the layout.
  window_->State().currentFrame[0] = 0x21;     // cell (0, 0)
  window_->State().currentFrame[1999] = 0x21;  // cell (79, 24)
  window_->RenderPreview();
  const QImage shown = Shown();
  for (int cx : {0, 79}) {
    const int top = cx == 0 ? 0 : 24 * 16;
    for (int x = 8 * cx; x < 8 * cx + 8; ++x) {
      for (int y = 0; y < 8; ++y) QCOMPARE(ShownPixel(shown, x, top + y), Pen(1));
      for (int y = 8; y < 16; ++y) QCOMPARE(ShownPixel(shown, x, top + y), Pen(2));
    }
  }
  QCOMPARE(ShownPixel(shown, 8, 0), Pen(0));  // the next cell
}

void PreviewTest::ModeOneBands() {
  QTest::mouseClick(Button(*window_, 1035), Qt::LeftButton);
  window_->State().currentFrame[81] = 0xE4;  // cell (1, 1): bit pairs 11 10 01 00
  window_->RenderPreview();
  const QImage shown = Shown();
  for (int band = 0; band < 4; ++band) {
    for (int line = 0; line < 4; ++line) {
      QCOMPARE(ShownPixel(shown, 8, 16 + 4 * band + line), Pen(band));
      QCOMPARE(ShownPixel(shown, 15, 16 + 4 * band + line), Pen(band));
    }
  }
}

void PreviewTest::GlyphLineLightsLeftmostPixel_data() {
  QTest::addColumn<int>("modeRadio");
  QTest::newRow("mode 2") << 1036;
  QTest::newRow("text mode") << 1037;
}

void PreviewTest::GlyphLineLightsLeftmostPixel() {
  QFETCH(int, modeRadio);
  QTest::mouseClick(Button(*window_, modeRadio), Qt::LeftButton);
  const std::uint8_t* glyphs = CurrentGlyphTable();
  // A glyph with the line 0x80 where the table has one (the font does), else the first
  // glyph with a line of lit and unlit pixels (the mosaics light whole nibbles).
  const std::uint8_t* found = std::find(glyphs, glyphs + GlyphTableSize, 0x80);
  if (found == glyphs + GlyphTableSize) {
    found = std::find_if(glyphs, glyphs + GlyphTableSize,
                         [](std::uint8_t g) { return g != 0 && g != 0xFF; });
  }
  QVERIFY(found != glyphs + GlyphTableSize);
  const int glyph = static_cast<int>((found - glyphs) / 8);
  window_->State().currentFrame[80 + 2] = static_cast<std::uint8_t>(glyph);  // cell (2, 1)
  window_->RenderPreview();
  const QImage shown = Shown();
  for (int line = 0; line < 8; ++line) {
    const int bits = glyphs[8 * glyph + line];
    for (int p = 0; p < 8; ++p) {
      const std::uint32_t pen = Pen((bits >> (7 - p)) & 1);
      QCOMPARE(ShownPixel(shown, 16 + p, 16 + 2 * line), pen);
      QCOMPARE(ShownPixel(shown, 16 + p, 16 + 2 * line + 1), pen);
    }
  }
  if (*found == 0x80) {
    const int line = static_cast<int>((found - glyphs) % 8);
    QCOMPARE(ShownPixel(shown, 16, 16 + 2 * line), Pen(1));
    QCOMPARE(ShownPixel(shown, 17, 16 + 2 * line), Pen(0));
  }
}

void PreviewTest::NoRedrawAfterStopUntilNextReplay() {
  Host& host = window_->WindowHost();
  // No run is under way, so the button is enabled by hand: a click on a disabled button does
  // nothing.
  host.EnableControl(1022, true);
  QTest::mouseClick(Button(*window_, 1022), Qt::LeftButton);
  QVERIFY(window_->State().stopRequested);

  window_->State().currentFrame.fill(0x11);  // pen 1 everywhere
  window_->RenderPreview();
  window_->update();
  QCOMPARE(ShownPixel(Shown(), 100, 100), Pen(0));  // the area keeps what it showed

  // A replay clears the stop (here with no bank at all to play).
  QTemporaryDir dir;
  EditOf(*window_, 1020)->setText(dir.filePath(QStringLiteral("none")));
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  QVERIFY(!window_->State().stopRequested);
  QVERIFY(window_->Control(1021)->isEnabled());
  QVERIFY(!window_->Control(1022)->isEnabled());
  window_->State().currentFrame.fill(0x11);
  window_->RenderPreview();
  QCOMPARE(ShownPixel(Shown(), 100, 100), Pen(1));
}

void PreviewTest::UntickedShowsNothingButReplayDoes() {
  QTest::mouseClick(Button(*window_, 1023), Qt::LeftButton);
  window_->State().currentFrame.fill(0x22);
  window_->RenderPreview();
  QCOMPARE(ShownPixel(Shown(), 0, 0), Pen(0));
  // replayActive overrides the unticked box: the same frame, 0x22 for pen 2 in both halves, is now
  // drawn.
  window_->State().replayActive = true;
  window_->RenderPreview();
  QCOMPARE(ShownPixel(Shown(), 0, 0), Pen(2));
  window_->State().replayActive = false;
}

}  // namespace trameline

QTEST_MAIN(trameline::PreviewTest)
#include "preview_test.moc"
