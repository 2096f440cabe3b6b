// "Encres auto" beside the palette strip, on a clip of four stripes of ink colours.
#include "app/auto_inks.h"

#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/converter_dlg.h"
#include "app/palette_strip.h"
#include "app/preview_widget.h"
#include "app_test_support.h"
#include "image/pens.h"
#include "run/host.h"

namespace trameline {

class AutoInksTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void ButtonSetsThePensShowsThemAndLogsThem();
  void WithLearnedGlyphsThePreviewShowsTheLearnedTable();
  void StopWhileReadingChangesNothing();
  void UnreadableSourceIsLogged();
  void AModeChangedWhileReadingLeavesThePens();
  void WithTheBlendBoxThePensTakePairs();

 private:
  QPushButton* AutoButton() {
    return qobject_cast<QPushButton*>(window_->Control(IdAutoInksButton));
  }

  // Declared before the window, so it is destroyed after it: the clip's folder, which
  // QTemporaryDir deletes, outlasts the window that may read from it.
  QTemporaryDir dir_;
  QString clip_;
  std::unique_ptr<CConverterDlg> window_;
};

// Qt Test runs this once before the first test, so the tests share one clip and must not change
// it.
void AutoInksTest::initTestCase() {
  QVERIFY(dir_.isValid());
  clip_ = dir_.filePath(QStringLiteral("stripes.avi"));
  // Inks 3, 13, 17 and 22 from the top, 50 rows each, coded without loss.
  const int status = QProcess::execute(
      QStringLiteral("ffmpeg"),
      {"-v", "error", "-y", "-f", "lavfi", "-i",
       "color=c=#7F0000:s=640x200:r=25:d=2,format=bgr24,"
       "drawbox=y=50:h=50:w=640:c=#7F7F7F:t=fill,drawbox=y=100:h=50:w=640:c=#FF7FFF:t=fill,"
       "drawbox=y=150:h=50:w=640:c=#7FFF7F:t=fill",
       "-c:v", "rawvideo", clip_});
  // A tool that cannot be started also gives a non-zero status. Skipping here skips the tests of
  // the whole class, not just this step.
  if (status != 0) QSKIP("the ffmpeg tool is needed to make the clip");
}

void AutoInksTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
  EditOf(*window_, 1016)->setText(clip_);
  // The expectations below count on mode 1: four stripes fill pens 0 to 3 and leave the other
  // twelve alone.
  QTest::mouseClick(Button(*window_, 1035), Qt::LeftButton);  // "Mode 1"
}

void AutoInksTest::cleanup() {
  window_.reset();
}

void AutoInksTest::ButtonSetsThePensShowsThemAndLogsThem() {
  QPushButton* button = AutoButton();
  QVERIFY(button);
  QCOMPARE(button->text(), QStringLiteral("Encres auto"));
  QString textWhileReading;
  bool startDisabledWhileReading = false;
  // Must be queued before the click, which does not return until the reading is over. If no events
  // were processed in between, the text would stay empty and the check on "Lecture " would fail.
  QTimer::singleShot(0, this, [&] {
    textWhileReading = button->text();
    startDisabledWhileReading =
        !window_->Control(1021)->isEnabled() && window_->Control(1022)->isEnabled();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY2(textWhileReading.startsWith(QStringLiteral("Lecture ")), qPrintable(textWhileReading));
  QVERIFY(startDisabledWhileReading);
  QCOMPARE(button->text(), QStringLiteral("Encres auto"));
  QVERIFY(window_->Control(1021)->isEnabled());
  QVERIFY(!window_->Control(1022)->isEnabled());

  // Pens 0..3 take the stripes' inks, dark to light; the others keep theirs.
  const int expected[PenCount] = {3, 13, 17, 22, 26, 0, 2, 7, 10, 12, 14, 16, 18, 19, 15, 25};
  for (int k = 0; k < PenCount; ++k) {
    // QCOMPARE needs two operands of the same type, hence the cast. The swatch is compared with
    // the same number, so the strip cannot lag behind the state.
    QCOMPARE(int(window_->State().pens.penInks[k]), expected[k]);
    QCOMPARE(window_->Strip()->Swatch(k)->Ink(), expected[k]);
  }
  // The stripes are exact ink colours, so the chosen inks leave a mean gap of 0,00. The text is
  // compared whole, decimal commas included.
  QCOMPARE(
      LogLines(*window_).last(),
      QStringLiteral(
          "Encres auto : 3, 13, 17, 22 (écart moyen 0,00 ; 79,71 avec les encres par défaut)"));

  // The preview shows a picture of the clip in the new inks.
  const QImage& shown = window_->Preview()->Picture();
  const int rows[4] = {20, 120, 220, 320};  // one in each stripe, on the doubled lines
  for (int s = 0; s < 4; ++s) {
    QCOMPARE(shown.pixel(300, rows[s]) & 0xFFFFFFu, InkRgb[expected[s]]);
  }

  // The user can still change any pen afterwards.
  window_->State().pens.SetPenInk(2, 6);
  QCOMPARE(int(window_->State().pens.penInks[2]), 6);
}

void AutoInksTest::WithLearnedGlyphsThePreviewShowsTheLearnedTable() {
  QAbstractButton* learned = Button(*window_, IdLearnedGlyphsCheck);
  QVERIFY(learned);
  learned->setChecked(true);
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  const int expected[4] = {3, 13, 17, 22};
  for (int k = 0; k < 4; ++k) QCOMPARE(int(window_->State().pens.penInks[k]), expected[k]);
  // The middle picture was converted with a table learned from the sample, and is
  // drawn through it.
  QVERIFY(window_->State().glyphs.learned);
  const QImage& shown = window_->Preview()->Picture();
  const int rows[4] = {20, 120, 220, 320};
  for (int s = 0; s < 4; ++s) {
    QCOMPARE(shown.pixel(300, rows[s]) & 0xFFFFFFu, InkRgb[expected[s]]);
  }
}

void AutoInksTest::StopWhileReadingChangesNothing() {
  // Clicks "Arrêter" from within the reading; after the click on the auto button has returned
  // there would be nothing left to stop.
  QTimer::singleShot(0, this, [&] { QTest::mouseClick(Button(*window_, 1022), Qt::LeftButton); });
  const int lines = LogLines(*window_).size();
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  // A stopped reading must not leave pens half set, nor add a line to the log.
  for (int k = 0; k < PenCount; ++k) QCOMPARE(window_->State().pens.penInks[k], DefaultPenInks[k]);
  QCOMPARE(LogLines(*window_).size(), lines);
  QVERIFY(window_->Control(1021)->isEnabled());
}

void AutoInksTest::UnreadableSourceIsLogged() {
  // No source at all: said in the status line and a box, before anything is read.
  EditOf(*window_, 1016)->setText(dir_.filePath(QStringLiteral("missing.avi")));
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  QVERIFY(LogLines(*window_).isEmpty());
  const QString status = QString::fromStdString(window_->WindowHost().ControlText(IdStatusLine));
  QVERIFY2(status.startsWith(QStringLiteral("Encres auto : La vidéo source")) &&
               status.endsWith(QStringLiteral("est introuvable.")),
           qPrintable(status));
  auto* box = window_->findChild<QMessageBox*>(QStringLiteral("refusal"));
  QVERIFY(box);
  box->accept();
  // A file that is no video: nothing of the range could be read.
  const QString text = dir_.filePath(QStringLiteral("notes.avi"));
  QFile file(text);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("not a video");
  file.close();
  EditOf(*window_, 1016)->setText(text);
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  QCOMPARE(LogLines(*window_).last(),
           QStringLiteral("Encres auto : aucune image de la plage n'a pu être lue"));
  for (int k = 0; k < PenCount; ++k) QCOMPARE(window_->State().pens.penInks[k], DefaultPenInks[k]);
}

void AutoInksTest::AModeChangedWhileReadingLeavesThePens() {
  // Mode 0 clicked at the first processing of events while the sample is read; the
  // progress is in the bar meanwhile.
  QString barText;
  QTimer::singleShot(0, this, [&] {
    barText = static_cast<QProgressBar*>(window_->Control(IdProgressBar))->text();
    QTest::mouseClick(Button(*window_, 1034), Qt::LeftButton);
  });
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  QVERIFY2(barText.startsWith(QStringLiteral("Encres auto : lecture ")), qPrintable(barText));
  QCOMPARE(LogLines(*window_).last(),
           QStringLiteral("Encres auto : le mode a changé pendant la lecture, les encres restent"));
  for (int k = 0; k < PenCount; ++k) QCOMPARE(window_->State().pens.penInks[k], DefaultPenInks[k]);
  QCOMPARE(static_cast<QProgressBar*>(window_->Control(IdProgressBar))->text(), QString());
}

// "Mélange d'encres (scintillement)": on four stripes of mixed colours (1/3, 2/4, 6/13,
// 19/26) the pens of mode 1 take exactly those pairs, the strip shows both inks of each
// and the log writes them A/B; unticked, the next choice is plain inks again.
void AutoInksTest::WithTheBlendBoxThePensTakePairs() {
  const QString mixed = dir_.filePath(QStringLiteral("mixed.avi"));
  const int status = QProcess::execute(
      QStringLiteral("ffmpeg"),
      {"-v", "error", "-y", "-f", "lavfi", "-i",
       "color=c=#5C005C:s=640x200:r=25:d=1,format=bgr24,"
       "drawbox=y=50:h=50:w=640:c=#5C00CC:t=fill,drawbox=y=100:h=50:w=640:c=#CC5C5C:t=fill,"
       "drawbox=y=150:h=50:w=640:c=#BCFFCC:t=fill",
       "-c:v", "rawvideo", mixed});
  QCOMPARE(status, 0);
  EditOf(*window_, 1016)->setText(mixed);
  QAbstractButton* blend = Button(*window_, IdBlendInksCheck);
  QVERIFY(blend);
  QCOMPARE(blend->text(), QStringLiteral("Mélange d'encres (scintillement)"));
  QVERIFY(!blend->isChecked());
  QTest::mouseClick(blend, Qt::LeftButton);
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  const int pairs[4][2] = {{1, 3}, {2, 4}, {6, 13}, {19, 26}};
  const Pens& pens = window_->State().pens;
  for (int k = 0; k < 4; ++k) {
    QCOMPARE(int(pens.penInks[k]), pairs[k][0]);
    QCOMPARE(int(pens.penInksB[k]), pairs[k][1]);
    QCOMPARE(window_->Strip()->Swatch(k)->Ink(), pairs[k][0]);
    QCOMPARE(window_->Strip()->Swatch(k)->InkB(), pairs[k][1]);
  }
  QVERIFY2(LogLines(*window_).last().startsWith(
               QStringLiteral("Encres auto : 1/3, 2/4, 6/13, 19/26 (écart moyen 0,00 ;")),
           qPrintable(LogLines(*window_).last()));

  QTest::mouseClick(blend, Qt::LeftButton);
  QTest::mouseClick(AutoButton(), Qt::LeftButton);
  QVERIFY(!pens.Blended());
}

}  // namespace trameline

QTEST_MAIN(trameline::AutoInksTest)
#include "auto_inks_test.moc"
