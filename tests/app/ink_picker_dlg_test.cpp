// The palette strip of the main window and the ink picker it opens.
#include "app/ink_picker_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/converter_dlg.h"
#include "app/ink_swatch.h"
#include "app_test_support.h"
#include "image/pens.h"

namespace trameline {

// Follows an ink choice from the picker to the pens and the painted strip. The picker is first
// tried alone, opened on ink 24, and then through the main window, where clicking a swatch runs it
// modally and OK or Cancel decides whether the pen changes. Both windows number their swatches
// from 3000, by pen in the strip and by ink in the picker. Colours are compared as ink numbers and
// as pixels grabbed from the window.
class InkPickerTest : public QObject {
  Q_OBJECT

 private slots:
  void StripShowsTheDefaultPens();
  void PickerOkWithoutClickKeepsInk();
  void PickerSwatchThenCancelOrClose();
  void EditPenThroughTheStrip_data();
  void EditPenThroughTheStrip();
};

namespace {

QString LabelText(const CInkPickerDlg& picker) {
  return static_cast<QLabel*>(picker.Control(CInkPickerDlg::ChosenLabelId))->text();
}

// The cast is unchecked, so pass swatch widgets and nothing else.
int SwatchInk(QWidget* swatch) {
  return static_cast<InkSwatch*>(swatch)->Ink();
}

}  // namespace

void InkPickerTest::StripShowsTheDefaultPens() {
  auto window = OpenWindow();
  QVERIFY(window);
  const QImage shown = window->grab().toImage();
  for (int k = 0; k < PenCount; ++k) {
    QWidget* swatch = window->Control(3000 + k);
    QCOMPARE(SwatchInk(swatch), int(DefaultPenInks[k]));
    // geometry() is relative to the parent, so its centre matches the grabbed picture for a direct
    // child at a pixel ratio of 1. The mask drops the alpha byte, which the ink table does not
    // carry.
    QCOMPARE(shown.pixel(swatch->geometry().center()) & 0xFFFFFFu, InkRgb[DefaultPenInks[k]]);
  }
}

void InkPickerTest::PickerOkWithoutClickKeepsInk() {
  CInkPickerDlg picker(24, nullptr);
  QCOMPARE(LabelText(picker), QStringLiteral("01 :"));  // until the first painting
  picker.show();
  QVERIFY(QTest::qWaitForWindowExposed(&picker));
  // Forces a painting, which brings the label from its initial 01 to the ink the picker was opened
  // with.
  picker.grab();
  QCOMPARE(LabelText(picker), QStringLiteral("24 :"));
  QCOMPARE(SwatchInk(picker.Control(CInkPickerDlg::ChosenSwatchId)), 24);
  for (int k = 0; k < InkCount; ++k) QCOMPARE(SwatchInk(picker.Control(3000 + k)), k);
  const QImage shown = picker.grab().toImage();
  QCOMPARE(shown.pixel(picker.Control(2100)->geometry().center()) & 0xFFFFFFu, InkRgb[24]);
  QTest::mouseClick(static_cast<QAbstractButton*>(picker.Control(1)), Qt::LeftButton);
  QVERIFY(picker.Confirmed());
  QCOMPARE(picker.SelectedInk(), 24);
  QVERIFY(!picker.isVisible());
}

void InkPickerTest::PickerSwatchThenCancelOrClose() {
  for (bool byCloseBox : {false, true}) {
    CInkPickerDlg picker(24, nullptr);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QTest::mouseClick(picker.Control(3013), Qt::LeftButton);
    // The selection moves as soon as a swatch is clicked, before any confirmation, so a caller
    // must read Confirmed() before using SelectedInk().
    QCOMPARE(picker.SelectedInk(), 13);
    QCOMPARE(LabelText(picker), QStringLiteral("13 :"));
    QCOMPARE(SwatchInk(picker.Control(2100)), 13);
    if (byCloseBox) {
      picker.close();
    } else {
      QTest::mouseClick(static_cast<QAbstractButton*>(picker.Control(2)), Qt::LeftButton);
    }
    QVERIFY(!picker.Confirmed());
  }
}

void InkPickerTest::EditPenThroughTheStrip_data() {
  QTest::addColumn<int>("button");  // 1 OK, 2 Cancel
  QTest::addColumn<int>("expectedInk");
  // Inks expected for pen 1: the clicked ink 13 after OK, and its earlier ink 24 after Cancel.
  QTest::newRow("OK") << 1 << 13;
  QTest::newRow("Cancel") << 2 << 24;
}

void InkPickerTest::EditPenThroughTheStrip() {
  QFETCH(int, button);
  QFETCH(int, expectedInk);
  auto window = OpenWindow();
  QVERIFY(window);
  bool answered = false;
  // The picker runs modally: answer it from the event loop it runs.
  QTimer::singleShot(0, this, [&] {
    auto* picker = qobject_cast<CInkPickerDlg*>(QApplication::activeModalWidget());
    if (!picker) return;
    QTest::mouseClick(picker->Control(3013), Qt::LeftButton);
    QTest::mouseClick(static_cast<QAbstractButton*>(picker->Control(button)), Qt::LeftButton);
    answered = true;
  });
  // This click does not return until the picker closes, which is why the timer that answers it is
  // armed beforehand.
  QTest::mouseClick(window->Control(3001), Qt::LeftButton);
  QVERIFY(answered);
  const Pens& pens = window->State().pens;
  QCOMPARE(int(pens.penInks[1]), expectedInk);
  // The pen's colour is stored beside its ink number, so both must change together.
  QCOMPARE(pens.penRgb[1], InkRgb[expectedInk]);
  const QImage shown = window->grab().toImage();
  QCOMPARE(shown.pixel(window->Control(3001)->geometry().center()) & 0xFFFFFFu,
           InkRgb[expectedInk]);
  // A literal mid grey for ink 13, so that this check does not depend on the InkRgb table.
  if (button == 1) QCOMPARE(pens.penRgb[1], 0x7F7F7Fu);
}

}  // namespace trameline

QTEST_MAIN(trameline::InkPickerTest)
#include "ink_picker_dlg_test.moc"
