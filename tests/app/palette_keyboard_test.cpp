// The palette strip and the ink picker as the keyboard and the eye meet them: pen
// numbers under the swatches, unused pens greyed, the picker titled with its pen and
// the chosen ink ringed, Tab into a row, the arrow keys along it, Space to choose; a
// visible focus on the sliders and the log.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/converter_dlg.h"
#include "app/ink_picker_dlg.h"
#include "app/ink_swatch.h"
#include "app/log_view.h"
#include "app/palette_strip.h"
#include "app_test_support.h"
#include "image/pens.h"

namespace trameline {

class PaletteKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void NumbersUnderSwatchesAndUnusedPensGreyed();
  void BlendedPenShowsItsTwoInks();
  void PickerTitledWithItsPenAndChosenInkRinged();
  void StripByKeyboard();
  void PickerByKeyboard();
  void FocusIsVisible();
};

namespace {

InkSwatch* Swatch(QWidget* control) {
  return static_cast<InkSwatch*>(control);
}

// Tabs from `from` until `wanted` has the focus; false after a whole round.
bool TabTo(QWidget* window, QWidget* wanted) {
  for (int i = 0; i < 200 && !wanted->hasFocus(); ++i) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                    Qt::Key_Tab);
  }
  return wanted->hasFocus();
}

// Runs answer on the picker once it is shown, active and has the keyboard focus (the
// picker runs modally: from its own event loop); closes it if answer did not.
void AnswerPicker(QObject* context, std::function<void(CInkPickerDlg*)> answer) {
  auto* poll = new QTimer(context);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, context, [=] {
    auto* picker = qobject_cast<CInkPickerDlg*>(QApplication::activeModalWidget());
    QWidget* focus = QApplication::focusWidget();
    const bool ready = picker && picker->isActiveWindow() && focus && focus->window() == picker;
    if (!ready && ++*tries < 300) return;
    poll->stop();
    poll->deleteLater();
    if (!picker) return;
    if (ready) answer(picker);
    if (picker->isVisible()) picker->reject();
  });
  poll->start(5);
}

}  // namespace

// A blended pen's swatch: ink A in its upper half, ink B in its lower; a plain pen
// one ink all over.
void PaletteKeyboardTest::BlendedPenShowsItsTwoInks() {
  auto window = OpenWindow();
  QVERIFY(window);
  Pens pens;
  pens.SetPenInks(2, 6, 24);
  window->Strip()->Paint(pens);
  const auto rgbOf = [](int ink) {
    return QColor(static_cast<QRgb>(InkRgb[ink])).rgb() | 0xFF000000u;
  };
  for (const int pen : {2, 3}) {
    const QImage shown = window->Strip()->Swatch(pen)->grab().toImage();
    const QRect area = window->Strip()->Swatch(pen)->contentsRect();
    const QPoint upper(area.center().x(), area.top() + 1),
        lower(area.center().x(), area.bottom() - 1);
    QCOMPARE(shown.pixel(upper), rgbOf(pens.penInks[pen]));
    QCOMPARE(shown.pixel(lower), rgbOf(pens.penInksB[pen]));
  }
}

void PaletteKeyboardTest::NumbersUnderSwatchesAndUnusedPensGreyed() {
  auto window = OpenWindow();
  QVERIFY(window);
  PaletteStrip* strip = window->Strip();
  for (int k = 0; k < PenCount; ++k) {
    QLabel* number = strip->Number(k);
    QCOMPARE(number->text(), QString::number(k));
    QCOMPARE(number->geometry().center().x(), strip->Swatch(k)->geometry().center().x());
    QVERIFY(number->geometry().top() > strip->Swatch(k)->geometry().bottom());
    QVERIFY(number->geometry().bottom() < window->Control(IdStartButton)->parentWidget()->height());
  }
  const struct {
    int radio;
    int used;
  } modes[] = {{IdMode1, 4}, {IdMode2, 2}, {IdModeText, 2}, {IdMode0, 16}};
  for (const auto& mode : modes) {
    QTest::mouseClick(Button(*window, mode.radio), Qt::LeftButton);
    const QImage shown = window->grab().toImage();
    for (int k = 0; k < PenCount; ++k) {
      QCOMPARE(Swatch(window->Control(3000 + k))->Greyed(), k >= mode.used);
      // A greyed swatch is not its plain ink all over; a used one is.
      const QRect area = window->Control(3000 + k)->geometry().adjusted(3, 3, -3, -3);
      bool plain = true;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          plain = plain && (shown.pixel(x, y) & 0xFFFFFFu) == InkRgb[DefaultPenInks[k]];
        }
      }
      QVERIFY2(plain == (k < mode.used), qPrintable(QStringLiteral("pen %1").arg(k)));
    }
  }
  // A greyed pen can still be edited.
  QTest::mouseClick(Button(*window, IdMode2), Qt::LeftButton);
  bool opened = false;
  QTimer::singleShot(0, this, [&] {
    if (auto* picker = qobject_cast<CInkPickerDlg*>(QApplication::activeModalWidget())) {
      opened = true;
      picker->reject();
    }
  });
  QTest::mouseClick(window->Control(3009), Qt::LeftButton);
  QVERIFY(opened);
}

void PaletteKeyboardTest::PickerTitledWithItsPenAndChosenInkRinged() {
  auto window = OpenWindow();
  QVERIFY(window);
  QString title;
  QList<int> ringed;
  QTimer::singleShot(0, this, [&] {
    auto* picker = qobject_cast<CInkPickerDlg*>(QApplication::activeModalWidget());
    if (!picker) return;
    title = picker->windowTitle();
    QTest::mouseClick(picker->Control(3013), Qt::LeftButton);
    for (int k = 0; k < InkCount; ++k) {
      if (Swatch(picker->Control(3000 + k))->Marked()) ringed << k;
    }
    // The ring sits at the edges: the middle still shows the ink.
    const QImage shown = picker->grab().toImage();
    QCOMPARE(shown.pixel(picker->Control(3013)->geometry().center()) & 0xFFFFFFu, InkRgb[13]);
    picker->reject();
  });
  QTest::mouseClick(window->Control(3006), Qt::LeftButton);
  QCOMPARE(title, QStringLiteral("Encre du crayon 6"));
  QCOMPARE(ringed, QList<int>{13});
  // Opened for pen 6 (ink 2), the ring starts on ink 2.
  CInkPickerDlg picker(DefaultPenInks[6], nullptr, 6);
  for (int k = 0; k < InkCount; ++k) QCOMPARE(Swatch(picker.Control(3000 + k))->Marked(), k == 2);
}

void PaletteKeyboardTest::StripByKeyboard() {
  auto window = OpenWindow();
  QVERIFY(window);
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  // Tab reaches the strip at pen 0; it is one stop of the chain.
  QVERIFY(TabTo(window.get(), window->Control(3000)));
  QTest::keyClick(window->Control(3000), Qt::Key_Right);
  QTest::keyClick(window->Control(3001), Qt::Key_Right);
  QVERIFY(window->Control(3002)->hasFocus());
  QTest::keyClick(window->Control(3002), Qt::Key_Left);
  QVERIFY(window->Control(3001)->hasFocus());
  QTest::keyClick(window->Control(3001), Qt::Key_Left);
  QTest::keyClick(window->Control(3000), Qt::Key_Left);  // the first pen stays
  QVERIFY(window->Control(3000)->hasFocus());
  QTest::keyClick(window->Control(3000), Qt::Key_Right);
  // Space opens the picker for the pen with the focus; in it, arrows and Space choose.
  int pickerPen = -1;
  QString startName;
  AnswerPicker(this, [&](CInkPickerDlg* picker) {
    pickerPen = picker->windowTitle() == QStringLiteral("Encre du crayon 1") ? 1 : 0;
    QWidget* start = QApplication::focusWidget();
    startName = start->objectName();                             // on the current ink, 24
    QTest::keyClick(start, Qt::Key_Up);                          // 24 - 6 = 18
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);  // 17
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // OK, the default button
  });
  QTest::keyClick(window->Control(3001), Qt::Key_Space);
  QCOMPARE(pickerPen, 1);
  QCOMPARE(startName, QStringLiteral("3024"));
  QCOMPARE(int(window->State().pens.penInks[1]), 17);
  // Tab leaves the strip from the pen it is on, and comes back to that pen. (The
  // offscreen platform does not give the window back its activation by itself.)
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  QWidget* strip1 = window->Control(3001);
  QVERIFY(strip1->hasFocus());
  QTest::keyClick(strip1, Qt::Key_Tab);
  QVERIFY(!strip1->hasFocus() && !window->Control(3002)->hasFocus());
  QVERIFY(TabTo(window.get(), strip1));
  // Every stop of the Tab chain is a control the user sees and can use.
  for (int i = 0; i < 80; ++i) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY2(focus->isVisible() && focus->isEnabled() && focus->width() > 0,
             qPrintable(focus->objectName()));
    QVERIFY2(!qobject_cast<QAbstractScrollArea*>(focus) || focus == window->Log(),
             focus->metaObject()->className());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
}

void PaletteKeyboardTest::PickerByKeyboard() {
  CInkPickerDlg picker(24, nullptr, 1);
  picker.show();
  picker.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&picker));
  QWidget* current = picker.Control(3024);
  current->setFocus();
  const struct {
    Qt::Key key;
    int ink;
  } moves[] = {{Qt::Key_Right, 25}, {Qt::Key_Right, 26}, {Qt::Key_Right, 26}, {Qt::Key_Up, 20},
               {Qt::Key_Down, 26},  {Qt::Key_Down, 26},  {Qt::Key_Left, 25}};
  for (const auto& move : moves) {
    QTest::keyClick(QApplication::focusWidget(), move.key);
    QCOMPARE(QApplication::focusWidget(), picker.Control(3000 + move.ink));
  }
  QCOMPARE(picker.SelectedInk(), 24);  // moving alone chooses nothing
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QCOMPARE(picker.SelectedInk(), 25);
  QCOMPARE(static_cast<QLabel*>(picker.Control(CInkPickerDlg::ChosenLabelId))->text(),
           QStringLiteral("25 :"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(!picker.Confirmed());
}

void PaletteKeyboardTest::FocusIsVisible() {
  auto window = OpenWindow();
  QVERIFY(window);
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  for (QWidget* control : {window->Control(IdThresholdSlider), static_cast<QWidget*>(window->Log()),
                           window->Control(3000)}) {
    window->Control(IdSourceEdit)->setFocus();
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(control->hasFocus());
    const QImage with = control->grab().toImage();
    QVERIFY2(with != without, control->metaObject()->className());
  }
}

}  // namespace trameline

QTEST_MAIN(trameline::PaletteKeyboardTest)
#include "palette_keyboard_test.moc"
