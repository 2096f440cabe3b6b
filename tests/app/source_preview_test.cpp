// The preview as a truthful picture of the source: the picture of the range the picker
// names, converted with the settings of the moment, cell for cell as a run of that one
// picture converts it.
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "app/converter_dlg.h"
#include "app/preview_widget.h"
#include "app_test_support.h"

namespace trameline {

class SourcePreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void ChoosingASourceShowsItsFirstPicture();
  void EverySettingConvertsThePictureAgain_data();
  void EverySettingConvertsThePictureAgain();
  void ThePickerChoosesThePictureAndTheLatestWins();

 private:
  bool WaitForPreview() {
    return QTest::qWaitFor([this] { return !window_->PreviewPending(); }, 10000) &&
           window_->HasSourcePicture();
  }
  QSlider* Picker() { return qobject_cast<QSlider*>(window_->Control(IdPreviewSlider)); }
  // The screen a run of picture `frame` alone makes with the window's settings.
  CellFrame RunOf(int frame) {
    if (Button(*window_, IdAutoDetectCheck)->isChecked())
      QTest::mouseClick(Button(*window_, IdAutoDetectCheck), Qt::LeftButton);
    EditOf(*window_, IdFirstFrameEdit)->setText(QString::number(frame));
    EditOf(*window_, IdLastFrameEdit)->setText(QString::number(frame));
    EditOf(*window_, IdDestEdit)->setText(dir_.filePath(QStringLiteral("run")));
    QTest::mouseClick(Button(*window_, IdStartButton), Qt::LeftButton);
    return window_->State().previousFrame;
  }

  static constexpr int ClipFrames = 10;
  QTemporaryDir dir_;
  QString clip_;
  std::unique_ptr<CConverterDlg> window_;
};

void SourcePreviewTest::initTestCase() {
  QVERIFY(dir_.isValid());
  clip_ = dir_.filePath(QStringLiteral("mire.avi"));
  // testsrc moves from frame to frame; 320x180 so that the size policies differ.
  if (QProcess::execute(
          QStringLiteral("ffmpeg"),
          {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-frames:v",
           QString::number(ClipFrames), "-c:v", "mjpeg", "-q:v", "2", clip_}) != 0)
    QSKIP("the ffmpeg tool is needed to make the clip");
}

void SourcePreviewTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void SourcePreviewTest::cleanup() {
  window_.reset();
}

void SourcePreviewTest::ChoosingASourceShowsItsFirstPicture() {
  const QImage before = window_->Preview()->Picture().copy();
  window_->ApplySourceChoice(clip_);
  QVERIFY(WaitForPreview());
  QCOMPARE(window_->SourcePictureFrame(), 0);
  QVERIFY(window_->Preview()->Picture() != before);
  const CellFrame shown = window_->State().currentFrame;
  QVERIFY(shown == RunOf(0));
  // The picker spans the typed range, once its picture is read again.
  QVERIFY(WaitForPreview());
  QCOMPARE(Picker()->maximum(), 0);
}

void SourcePreviewTest::EverySettingConvertsThePictureAgain_data() {
  QTest::addColumn<QList<int>>("clicks");  // controls clicked in turn
  QTest::addColumn<QString>("threshold");
  QTest::addColumn<int>("pen1Ink");  // -1: the default
  QTest::newRow("mode 0") << QList<int>{} << QString() << -1;
  QTest::newRow("mode 1") << QList<int>{IdMode1} << QString() << -1;
  QTest::newRow("mode 2, threshold 60") << QList<int>{IdMode2} << QStringLiteral("60") << -1;
  QTest::newRow("text mode, semi-graphics")
      << QList<int>{IdModeText, IdSemiGraphicsCheck} << QString() << -1;
  QTest::newRow("dithering 2, 3x3") << QList<int>{IdDither2, IdMatrix3} << QString() << -1;
  QTest::newRow("keep ratio lower, mode 1")
      << QList<int>{IdKeepRatioLower, IdMode1} << QString() << -1;
  QTest::newRow("original size") << QList<int>{IdSizeOriginal} << QString() << -1;
  QTest::newRow("pen 1 another ink") << QList<int>{} << QString() << 20;
}

void SourcePreviewTest::EverySettingConvertsThePictureAgain() {
  QFETCH(QList<int>, clicks);
  QFETCH(QString, threshold);
  QFETCH(int, pen1Ink);
  window_->ApplySourceChoice(clip_);
  QVERIFY(WaitForPreview());
  const CellFrame first = window_->State().currentFrame;
  for (int id : clicks) QTest::mouseClick(Button(*window_, id), Qt::LeftButton);
  if (!threshold.isEmpty()) EditOf(*window_, IdThresholdEdit)->setText(threshold);
  if (pen1Ink >= 0) {
    window_->State().pens.SetPenInk(1, pen1Ink);
    QTest::mouseClick(Button(*window_, IdNoDither), Qt::LeftButton);  // any change redraws
  }
  QVERIFY(WaitForPreview());
  const CellFrame shown = window_->State().currentFrame;
  if (!clicks.isEmpty() || pen1Ink >= 0) QVERIFY(shown != first);
  QVERIFY(shown == RunOf(0));
}

void SourcePreviewTest::ThePickerChoosesThePictureAndTheLatestWins() {
  window_->ApplySourceChoice(clip_);
  QVERIFY(WaitForPreview());
  QCOMPARE(Picker()->maximum(), ClipFrames - 1);
  QVERIFY(Picker()->isEnabled());
  const CellFrame first = window_->State().currentFrame;
  // Two moves at once: only the second is shown.
  Picker()->setValue(3);
  Picker()->setValue(7);
  QVERIFY(WaitForPreview());
  QCOMPARE(window_->SourcePictureFrame(), 7);
  QCOMPARE(static_cast<QLabel*>(window_->Control(IdPreviewLabel))->text(), QStringLiteral("n° 7"));
  const CellFrame seventh = window_->State().currentFrame;
  QVERIFY(seventh != first);
  QVERIFY(seventh == RunOf(7));
  // The preview now shows the run's picture: no picker number beside it.
  QCOMPARE(static_cast<QLabel*>(window_->Control(IdPreviewLabel))->text(), QString());
}

}  // namespace trameline

QTEST_MAIN(trameline::SourcePreviewTest)
#include "source_preview_test.moc"
