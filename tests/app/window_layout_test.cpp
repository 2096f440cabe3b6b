// The main window's layout in every style Qt offers here, at the scale the test runs
// with (the suite runs it twice: as the screen comes, and on a 1366x768 screen at 125 %):
// no control on a frame's title or line, no two controls on each other, the window
// within the screen, and the preview exact.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <vector>

#include "app/converter_dlg.h"
#include "app/preview_widget.h"
#include "app_test_support.h"

namespace trameline {

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void ControlsClearFramesAndEachOther_data();
  void ControlsClearFramesAndEachOther();
  void WindowFitsTheScreen();
  void PreviewPixelsStayWhole();
  void EveryOptionHasATooltip();
  void ALargerWindowGivesTheRoomToThePreviewAndTheLog();
};

namespace {

QString Name(const QWidget* control) {
  return control->objectName().isEmpty()
             ? QString::fromLatin1(control->metaObject()->className()) + QLatin1Char(' ') +
                   control->property("text").toString()
             : control->objectName();
}

}  // namespace

void WindowLayoutTest::ControlsClearFramesAndEachOther_data() {
  QTest::addColumn<QString>("styleName");
  for (const QString& key : QStyleFactory::keys()) QTest::newRow(qPrintable(key)) << key;
}

void WindowLayoutTest::ControlsClearFramesAndEachOther() {
  QFETCH(QString, styleName);
  QApplication::setStyle(QStyleFactory::create(styleName));
  auto window = OpenWindow();
  QVERIFY(window);
  QWidget* page = window->Control(IdStartButton)->parentWidget();
  QList<QGroupBox*> frames = page->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
  QList<QWidget*> controls;
  for (QObject* child : page->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control && !qobject_cast<QGroupBox*>(control)) controls << control;
  }
  QVERIFY(controls.size() > 60);

  for (QWidget* control : controls) {
    const QRect place = control->geometry();
    QVERIFY2(page->rect().contains(place), qPrintable(Name(control)));
    for (QGroupBox* frame : frames) {
      const QRect outer = frame->geometry();
      if (!outer.intersects(place)) continue;
      // Inside a frame means inside the area the style leaves within its title and lines.
      const QRect inner = frame->contentsRect().translated(frame->pos());
      QVERIFY2(inner.contains(place),
               qPrintable(QStringLiteral("%1 on the frame of \"%2\" (%3,%4 %5x%6 in %7,%8 %9x%10)")
                              .arg(Name(control), frame->title())
                              .arg(place.x())
                              .arg(place.y())
                              .arg(place.width())
                              .arg(place.height())
                              .arg(inner.x())
                              .arg(inner.y())
                              .arg(inner.width())
                              .arg(inner.height())));
    }
  }
  for (int a = 0; a < controls.size(); ++a) {
    for (int b = a + 1; b < controls.size(); ++b) {
      QVERIFY2(!controls[a]->geometry().intersects(controls[b]->geometry()),
               qPrintable(Name(controls[a]) + QStringLiteral(" on ") + Name(controls[b])));
    }
  }
  window.reset();
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void WindowLayoutTest::WindowFitsTheScreen() {
  auto window = OpenWindow();
  QVERIFY(window);
  const QRect screen = window->screen()->availableGeometry();
  const QSize page = window->Control(IdStartButton)->parentWidget()->size();
  // Room for a title bar and borders, which the offscreen screen does not draw.
  QVERIFY2(window->width() + 8 <= screen.width() && window->height() + 34 <= screen.height(),
           qPrintable(QStringLiteral("%1x%2 on %3x%4")
                          .arg(window->width())
                          .arg(window->height())
                          .arg(screen.width())
                          .arg(screen.height())));
  // Placed with room above for the title bar, so that it can be moved, and on the screen.
  const QRect placed = window->geometry();
  QVERIFY2(placed.top() >= screen.top() + 30 && placed.left() >= screen.left() + 4 &&
               placed.bottom() <= screen.bottom() && placed.right() <= screen.right(),
           qPrintable(QStringLiteral("%1,%2 %3x%4")
                          .arg(placed.x())
                          .arg(placed.y())
                          .arg(placed.width())
                          .arg(placed.height())));
  if (page.width() + 8 <= screen.width() && page.height() + 34 <= screen.height()) {
    QCOMPARE(window->size(), page);  // a screen with room shows the whole page
  } else {
    // Every control can still be scrolled to.
    auto* scroll = qobject_cast<QAbstractScrollArea*>(
        window->Control(IdStartButton)->parentWidget()->parentWidget()->parentWidget());
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0 ||
            scroll->horizontalScrollBar()->maximum() > 0);
  }
}

void WindowLayoutTest::PreviewPixelsStayWhole() {
  auto window = OpenWindow();
  QVERIFY(window);
  // A picture of vertical stripes one pixel wide, black and white in turn.
  // With the preview off, repainting shows the picture below as it is.
  QTest::mouseClick(Button(*window, IdShowImagesCheck), Qt::LeftButton);
  PreviewWidget* preview = window->Preview();
  std::vector<std::uint8_t> bits(WorkStride * WorkHeight, 0);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      std::uint8_t* p = bits.data() + static_cast<std::size_t>(y) * WorkStride + 4 * x;
      p[0] = p[1] = p[2] = (x % 2) ? 0xFF : 0x00;
    }
  }
  preview->ShowPicture(bits.data());
  const QImage shown = preview->grab().toImage();
  const qreal ratio = shown.devicePixelRatio();
  const int whole = ratio < 2 ? 1 : static_cast<int>(ratio);
  // Device pixels run in equal steps: every picture column is `whole` device pixels wide.
  for (int x = 0; x < 64 * whole; ++x) {
    const bool white = (x / whole) % 2 == 1;
    QCOMPARE(shown.pixel(x, 3) & 0xFFFFFFu, white ? 0xFFFFFFu : 0u);
  }
}

void WindowLayoutTest::EveryOptionHasATooltip() {
  auto window = OpenWindow();
  QVERIFY(window);
  QWidget* page = window->Control(IdStartButton)->parentWidget();
  int options = 0;
  for (QWidget* control : page->findChildren<QWidget*>()) {
    const bool option =
        qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
        qobject_cast<QAbstractSlider*>(control) || qobject_cast<QComboBox*>(control);
    // Parts of another control (a combo box's edit, a list's scroll bars) count with it.
    bool part = false;
    for (QWidget* up = control->parentWidget(); up && up != page; up = up->parentWidget()) {
      part = part || qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractScrollArea*>(up);
    }
    if (!option || part) continue;
    ++options;
    QVERIFY2(!control->toolTip().isEmpty(), qPrintable(Name(control)));
  }
  QVERIFY(options >= 36);
}

void WindowLayoutTest::ALargerWindowGivesTheRoomToThePreviewAndTheLog() {
  auto window = OpenWindow();
  QVERIFY(window);
  QWidget* page = window->Control(IdStartButton)->parentWidget();
  const QSize base = page->size();
  const QRect log = window->Control(IdLogList)->geometry();
  const QRect start = window->Control(IdStartButton)->geometry();
  const QRect mode0 = window->Control(IdMode0)->geometry();
  const QRect strip = window->Control(3000)->geometry();
  // Room for the preview twice its size, and more: the log takes what is left.
  const QSize large = base + QSize(PreviewWidget::Width + 100, PreviewWidget::Height + 60);
  window->resize(large);
  QTest::qWait(10);
  QCOMPARE(page->size(), large);
  QCOMPARE(window->Preview()->Scale(), 2);
  QCOMPARE(window->Preview()->size(), QSize(2 * PreviewWidget::Width, 2 * PreviewWidget::Height));
  QCOMPARE(window->Control(IdStartButton)->geometry(), start.translated(0, PreviewWidget::Height));
  QCOMPARE(window->Control(IdMode0)->geometry(), mode0.translated(large.width() - base.width(), 0));
  QCOMPARE(window->Control(3000)->geometry(), strip.translated(0, large.height() - base.height()));
  const QRect grown = window->Control(IdLogList)->geometry();
  QCOMPARE(grown.width(), log.width() + large.width() - base.width());
  QCOMPARE(grown.height(), log.height() + 60);
  // Every control still clear of the others, on the page.
  QList<QWidget*> controls;
  for (QObject* child : page->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control && !qobject_cast<QGroupBox*>(control)) controls << control;
  }
  for (int a = 0; a < controls.size(); ++a) {
    QVERIFY2(page->rect().contains(controls[a]->geometry()), qPrintable(Name(controls[a])));
    for (int b = a + 1; b < controls.size(); ++b) {
      QVERIFY2(!controls[a]->geometry().intersects(controls[b]->geometry()),
               qPrintable(Name(controls[a]) + QStringLiteral(" on ") + Name(controls[b])));
    }
  }
  // The picture is drawn whole-pixel at twice its size, with no smoothing.
  const QImage shown = window->Preview()->grab().toImage();
  const QImage picture = window->Preview()->Picture();
  QCOMPARE(shown.pixel(2 * 100, 2 * 50), picture.pixel(100, 50));
  QCOMPARE(shown.pixel(2 * 100 + 1, 2 * 50 + 1), picture.pixel(100, 50));
  // Back to the template's size: every control where it was.
  window->resize(base);
  QTest::qWait(10);
  QCOMPARE(window->Control(IdLogList)->geometry(), log);
  QCOMPARE(window->Preview()->Scale(), 1);
}

}  // namespace trameline

QTEST_MAIN(trameline::WindowLayoutTest)
#include "window_layout_test.moc"
