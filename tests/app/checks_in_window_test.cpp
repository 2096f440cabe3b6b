// What the window asks and says around a run: the typed range checked before
// "Démarrer", the questions before replacing another clip's files or using a name the
// CPC's disc system refuses, the notes of a run's end in the status line, a new source's
// destination and range, and "Rejouer" in the mode and pens of <dest>.BIN.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <set>

#include "app/converter_dlg.h"
#include "app/preview_widget.h"
#include "app_test_support.h"

namespace trameline {

// Drives a real converter window through clicks and edits, then checks what it answers in its
// status line, boxes, log and files on disk. The clips are made once with the ffmpeg tool. A new
// window is opened before a test row and destroyed after it, but the folder and the files in it
// last for the whole class, so destination names and test order matter. A click on "Démarrer" or
// "Rejouer" returns when the run or replay is over, so whatever must happen meanwhile, such as
// answering a question, is put on a timer before the click.
class ChecksInWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  // Test slots run in the order declared here. This one expects no sources/plage.BIN, a file that
  // the replay test further down creates in the same folder, so it has to stay ahead of that test.
  void ARangeThatConvertsNothingIsRefused_data();
  void ARangeThatConvertsNothingIsRefused();
  void ANewSourceGetsItsOwnDestinationAndRange();
  void ReplacingAnotherClipsFilesIsAsked_data();
  void ReplacingAnotherClipsFilesIsAsked();
  void ADiscNameTheCpcRefusesIsAsked();
  void TheSpeedNoteReachesTheStatusLine();
  void ReplayDrawsInTheModeAndPensOfTheProgramImage();
  void ReplayWithNoFilesSaysSo();

 private:
  // QProcess::execute gives a negative status when the tool cannot be started or crashes, so a
  // missing ffmpeg also comes back as false.
  static bool MakeClip(const QString& path, int rate, int frames) {
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("testsrc=size=160x100:rate=%1").arg(rate), "-frames:v",
                              QString::number(frames), "-c:v", "mjpeg", path}) == 0;
  }
  void Start() { QTest::mouseClick(Button(*window_, IdStartButton), Qt::LeftButton); }
  QString Status() const { return static_cast<QLabel*>(window_->Control(IdStatusLine))->text(); }
  // Answers the next question box (by the window's name for it) and notes its text.
  void AnswerNextQuestion(const QString& name, bool yes, QString* asked) {
    // Must be queued before the click that raises the box, since the box holds that click until it
    // is answered. The timer fires once: if no modal box, or one of another name, is up at that
    // moment, *asked stays as it was. The pointer is copied into the lambda, so the caller's
    // string must outlive the timer.
    QTimer::singleShot(0, this, [=] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box->objectName() != name) return;
      *asked = box->text();
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
  }
  // A refusal box does not hold the click that raised it: it is still open once Start() has
  // returned, and is read and closed here. An empty result means that none is visible, which lets
  // a test check that nothing was refused.
  QString TakeRefusal() {
    auto* box = window_->findChild<QMessageBox*>(QStringLiteral("refusal"));
    if (!box || !box->isVisible()) return {};
    const QString text = box->text();
    box->close();
    QApplication::processEvents();
    return text;
  }

  QTemporaryDir dir_;
  QString clip_;   // 8 frames at 25 a second
  QString other_;  // 6 frames at 50 a second
  std::unique_ptr<CConverterDlg> window_;
};

void ChecksInWindowTest::initTestCase() {
  QVERIFY(dir_.isValid());
  // ffmpeg does not create missing folders, so both must exist before a clip or a conversion is
  // written there.
  QDir(dir_.path()).mkpath(QStringLiteral("sources"));
  QDir(dir_.path()).mkpath(QStringLiteral("films"));
  clip_ = dir_.filePath(QStringLiteral("sources/plage.avi"));
  other_ = dir_.filePath(QStringLiteral("sources/rapide.avi"));
  // A skip in initTestCase skips the tests of the whole class, not just this step.
  if (!MakeClip(clip_, 25, 8) || !MakeClip(other_, 50, 6))
    QSKIP("the ffmpeg tool is needed to make the clips");
}

void ChecksInWindowTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void ChecksInWindowTest::cleanup() {
  window_.reset();
}

void ChecksInWindowTest::ARangeThatConvertsNothingIsRefused_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("last");
  QTest::addColumn<QString>("said");
  QTest::newRow("start after end")
      << "300"
      << "100"
      << "L'image de début (300) vient après l'image de fin (100) : aucune image ne serait "
         "convertie.";
  // 20 comes before 9999, so the order of the two is fine here; it is the clip's 8 frames,
  // numbered 0 to 7, that leave nothing to convert.
  QTest::newRow("start beyond the clip")
      << "20"
      << "9999"
      << "L'image de début (20) est au-delà de la fin de la vidéo (dernière image : 7) : aucune "
         "image ne serait convertie.";
}

void ChecksInWindowTest::ARangeThatConvertsNothingIsRefused() {
  QFETCH(QString, first);
  QFETCH(QString, last);
  QFETCH(QString, said);
  window_->ApplySourceChoice(clip_);
  // Toggles automatic detection before the range is typed, so that the run judges the typed
  // numbers. The source is chosen first because that choice fills in the range fields itself.
  QTest::mouseClick(Button(*window_, IdAutoDetectCheck), Qt::LeftButton);
  EditOf(*window_, IdFirstFrameEdit)->setText(first);
  EditOf(*window_, IdLastFrameEdit)->setText(last);
  Start();
  QCOMPARE(TakeRefusal(), said);
  QCOMPARE(Status(), QStringLiteral("Échec : ") + said);
  // A run opens the log with its "Examen du fichier" line, so an empty log shows the refusal came
  // before the run began.
  QVERIFY(LogLines(*window_).isEmpty());
  QVERIFY(!QFileInfo::exists(EditOf(*window_, IdDestEdit)->text() + QStringLiteral(".BIN")));
}

void ChecksInWindowTest::ANewSourceGetsItsOwnDestinationAndRange() {
  // The first source: a destination beside it, the range of its stream.
  window_->ApplySourceChoice(clip_);
  QCOMPARE(EditOf(*window_, IdDestEdit)->text(), dir_.filePath(QStringLiteral("sources/plage")));
  // The field holds the number of frames, 8, although the last picture is number 7.
  QCOMPARE(EditOf(*window_, IdLastFrameEdit)->text(), QStringLiteral("8"));
  // The user puts the destination elsewhere; the next clip is named after itself there.
  EditOf(*window_, IdDestEdit)->setText(dir_.filePath(QStringLiteral("films/vacances")));
  window_->ApplySourceChoice(other_);
  // The folder typed by the user is kept and the last part of the path replaced: films/vacances
  // becomes films/rapide.
  QCOMPARE(EditOf(*window_, IdDestEdit)->text(), dir_.filePath(QStringLiteral("films/rapide")));
  QCOMPARE(EditOf(*window_, IdLastFrameEdit)->text(), QStringLiteral("6"));
  // A source typed in the field does the same once the typing ends.
  QLineEdit* source = EditOf(*window_, IdSourceEdit);
  source->setText(clip_);
  // QLineEdit::setText does not emit editingFinished, so the end of typing is signalled by hand.
  emit source->editingFinished();
  QCOMPARE(EditOf(*window_, IdDestEdit)->text(), dir_.filePath(QStringLiteral("films/plage")));
  QCOMPARE(EditOf(*window_, IdLastFrameEdit)->text(), QStringLiteral("8"));
}

void ChecksInWindowTest::ReplacingAnotherClipsFilesIsAsked_data() {
  QTest::addColumn<bool>("yes");
  QTest::newRow("Non") << false;
  QTest::newRow("Oui") << true;
}

void ChecksInWindowTest::ReplacingAnotherClipsFilesIsAsked() {
  QFETCH(bool, yes);
  // The bool is written as 0 or 1, so the rows use films/commun0 and films/commun1 and the second
  // does not start from files left by the first.
  const QString dest = dir_.filePath(QStringLiteral("films/commun%1").arg(yes));
  window_->ApplySourceChoice(clip_);
  EditOf(*window_, IdDestEdit)->setText(dest);
  Start();
  QVERIFY2(Status().startsWith(QStringLiteral("Terminé")), qPrintable(Status()));
  const QByteArray before = [&] {
    QFile inf(dest + QStringLiteral(".INF"));
    return inf.open(QIODevice::ReadOnly) ? inf.readAll() : QByteArray();
  }();
  // The .INF file records the absolute path of the source; the question further down quotes that
  // same path. An .INF that could not be opened gives an empty array and fails here.
  QVERIFY(before.contains(("source " + QFileInfo(clip_).absoluteFilePath()).toUtf8()));
  // The same clip again: no question.
  QString asked;
  // No box is expected. Should one appear, it is answered "Non" and its text lands in asked, so
  // the test fails at the comparison instead of hanging.
  AnswerNextQuestion(QStringLiteral("otherClip"), false, &asked);
  Start();
  QCOMPARE(asked, QString());
  QVERIFY(Status().startsWith(QStringLiteral("Terminé")));

  window_->ApplySourceChoice(other_);
  // Choosing the other clip has just renamed the destination to films/rapide, so the shared name
  // is put back; otherwise the two clips would not meet on the same files.
  EditOf(*window_, IdDestEdit)->setText(dest);
  AnswerNextQuestion(QStringLiteral("otherClip"), yes, &asked);
  Start();
  QCOMPARE(asked, QStringLiteral("Les fichiers de %1 ont été faits à partir d'une autre vidéo "
                                 "(%2). Les remplacer ?")
                      .arg(dest, QFileInfo(clip_).absoluteFilePath()));
  QFile inf(dest + QStringLiteral(".INF"));
  QVERIFY(inf.open(QIODevice::ReadOnly));
  const QByteArray after = inf.readAll();
  if (yes) {
    QVERIFY(after.contains(("source " + QFileInfo(other_).absoluteFilePath()).toUtf8()));
  } else {
    // Compared byte for byte with the .INF of the first run, so a rewrite that changed its content
    // would show.
    QCOMPARE(after, before);  // nothing replaced
    QCOMPARE(Status(), QStringLiteral("Annulé : les fichiers de l'autre vidéo sont gardés."));
    QCOMPARE(TakeRefusal(), QString());
  }
}

void ChecksInWindowTest::ADiscNameTheCpcRefusesIsAsked() {
  window_->ApplySourceChoice(clip_);
  const QString dest = dir_.filePath(QStringLiteral("films/a;b"));
  EditOf(*window_, IdDestEdit)->setText(dest);
  QString asked;
  // The same name is tried twice in one window: "Non" must leave no .BIN behind, then "Oui" must
  // convert under the refused name all the same.
  AnswerNextQuestion(QStringLiteral("discName"), false, &asked);
  Start();
  QVERIFY2(asked.contains(QStringLiteral("AMSDOS refuse")), qPrintable(asked));
  QVERIFY(asked.endsWith(QStringLiteral("Convertir quand même ?")));
  QCOMPARE(Status(),
           QStringLiteral("Annulé : choisissez un nom de destination que le CPC accepte."));
  QVERIFY(!QFileInfo::exists(dest + QStringLiteral(".BIN")));
  AnswerNextQuestion(QStringLiteral("discName"), true, &asked);
  Start();
  QVERIFY(QFileInfo::exists(dest + QStringLiteral(".BIN")));
}

void ChecksInWindowTest::TheSpeedNoteReachesTheStatusLine() {
  window_->ApplySourceChoice(other_);
  Start();
  // The clip has 6 frames at 50 a second against 25 at most on the CPC, hence 50 / 25 = 2 times
  // slower.
  QVERIFY2(Status().startsWith(QStringLiteral("Terminé : 6 images")), qPrintable(Status()));
  QVERIFY2(Status().contains(QStringLiteral(
               "Source à 50 im/s, le CPC en montre 25 au plus : l'animation sera 2 fois "
               "plus lente")),
           qPrintable(Status()));
  // The whole sentence is in view: the line wraps within its own height.
  auto* line = static_cast<QLabel*>(window_->Control(IdStatusLine));
  QVERIFY(line->wordWrap());
  // heightForWidth gives the height the wrapped text needs at the present width; more than the
  // label's own height would mean that lines are cut off.
  QVERIFY(line->heightForWidth(line->width()) <= line->height());
  QCOMPARE(line->toolTip(), Status());
}

void ChecksInWindowTest::ReplayDrawsInTheModeAndPensOfTheProgramImage() {
  window_->ApplySourceChoice(clip_);
  QTest::mouseClick(Button(*window_, IdMode1), Qt::LeftButton);
  Start();
  // Both the last converted picture and the four pen colours are saved now, before the settings
  // are changed, as the reference for the replay.
  const CellFrame converted = window_->State().previousFrame;
  std::set<std::uint32_t> modeOnePens;
  for (int k = 0; k < 4; ++k) modeOnePens.insert(window_->State().pens.penRgb[k] & 0xFFFFFFu);
  // Mode 0 ticked now, and pen 2 another ink: the files keep their own.
  QTest::mouseClick(Button(*window_, IdMode0), Qt::LeftButton);
  // Pen 2 of the files had another ink, so a replay drawn with the window's present pens could
  // show a colour outside the saved set.
  window_->State().pens.SetPenInk(2, 0);
  // The replay's progress in the bar while it plays, cleared at its end.
  QString barText;
  QTimer watch;
  // The bar is empty again once the click returns, so its text is sampled during the replay, and
  // the last text that was not empty is kept.
  connect(&watch, &QTimer::timeout, this, [&] {
    const QString text = window_->Control(IdProgressBar)->property("text").toString();
    if (!text.isEmpty()) barText = text;
  });
  watch.start(5);
  QTest::mouseClick(Button(*window_, IdReplayButton), Qt::LeftButton);
  watch.stop();
  QVERIFY2(barText.startsWith(QStringLiteral("Relecture : image ")), qPrintable(barText));
  QCOMPARE(window_->Control(IdProgressBar)->property("text").toString(), QString());
  QVERIFY(window_->State().currentFrame == converted);
  const QImage shown = window_->Preview()->Picture();
  int strange = 0;
  // One pixel in three is sampled both ways, with alpha masked off. A colour that is not one of
  // the four saved ones counts as strange, and a single one fails the test.
  for (int y = 0; y < shown.height(); y += 3) {
    for (int x = 0; x < shown.width(); x += 3)
      strange += !modeOnePens.count(shown.pixel(x, y) & 0xFFFFFFu);
  }
  QCOMPARE(strange, 0);
  QVERIFY2(Status().startsWith(QStringLiteral("Rejoué : 8 images en mode 1 avec les encres de "
                                              "plage.BIN, qui ne sont pas celles cochées")),
           qPrintable(Status()));
  // The ticked settings are back for the next run.
  QCOMPARE(window_->State().settings.screenMode, int(Mode0));
  QCOMPARE(int(window_->State().pens.penInks[2]), 0);
}

void ChecksInWindowTest::ReplayWithNoFilesSaysSo() {
  EditOf(*window_, IdDestEdit)->setText(dir_.filePath(QStringLiteral("films/rien")));
  QTest::mouseClick(Button(*window_, IdReplayButton), Qt::LeftButton);
  const QString said = TakeRefusal();
  QVERIFY2(said.startsWith(QStringLiteral("Rien à rejouer : aucune banque ")), qPrintable(said));
  // The status line repeats the box word for word, without the "Échec : " put before a refused
  // range.
  QCOMPARE(Status(), said);
  QCOMPARE(window_->Control(IdProgressBar)->property("value").toInt(), 0);
}

}  // namespace trameline

QTEST_MAIN(trameline::ChecksInWindowTest)
#include "checks_in_window_test.moc"
