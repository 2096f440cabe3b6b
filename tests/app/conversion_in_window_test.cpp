// A real conversion and replay run from the window's buttons, on a clip made with the
// ffmpeg tool; "Arrêter" and the close box while they run.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "app/converter_dlg.h"
#include "app_test_support.h"

namespace trameline {

// Runs whole conversions and replays through the window's own buttons and checks the log, the
// counters, the window's state and the files written. A clip of 12 frames is made once; a test
// then gives its source and destination with SetPaths, clicks "Démarrer" and, where a replay
// matters, clicks "Rejouer" on the banks just written. Both clicks return when the work is over,
// so an interruption is put on a timer beforehand and fires while the run processes events. The
// folder is shared by the whole class, so the tests use different destination names.
class ConversionInWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void StartConvertsTheClipAndReplayPlaysIt();
  void StopDuringRun();
  void CloseBoxDuringRun_data();
  void CloseBoxDuringRun();
  void CloseBoxDuringReplay();
  void ReplayOfADamagedBankSaysWhereInTheLog();
  void LearnedGlyphsGoIntoTheProgramImage();

 private:
  void SetPaths(const QString& destName);
  void Start() { QTest::mouseClick(Button(*window_, 1021), Qt::LeftButton); }

  // The tests compare against this number: logged frame lines run from 0 to ClipFrames - 1, and an
  // interrupted run must convert fewer.
  static constexpr int ClipFrames = 12;
  QTemporaryDir dir_;
  QString clip_;
  std::unique_ptr<CConverterDlg> window_;
};

void ConversionInWindowTest::initTestCase() {
  QVERIFY(dir_.isValid());
  clip_ = dir_.filePath(QStringLiteral("clip.avi"));
  const int status =
      QProcess::execute(QStringLiteral("ffmpeg"),
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x100:rate=25",
                         "-frames:v", QString::number(ClipFrames), "-c:v", "mpeg4", clip_});
  // Not only a failed encoding but also a tool that cannot be started gives a status other than 0.
  // The skip then applies to all the tests of the class.
  if (status != 0) QSKIP("the ffmpeg tool is needed to make the clip");
}

void ConversionInWindowTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void ConversionInWindowTest::cleanup() {
  window_.reset();
}

// Fills the two fields without emitting editingFinished, so the range is left for the run to find.
void ConversionInWindowTest::SetPaths(const QString& destName) {
  EditOf(*window_, 1016)->setText(clip_);
  EditOf(*window_, 1020)->setText(dir_.filePath(destName));
}

void ConversionInWindowTest::StartConvertsTheClipAndReplayPlaysIt() {
  SetPaths(QStringLiteral("whole"));
  bool stopEnabledDuringRun = false;
  bool startDisabledDuringRun = false;
  // Queued before the click, this fires at the run's first event processing. The buttons are read
  // there because their state is already back to idle when Start() returns.
  QTimer::singleShot(0, this, [&] {
    stopEnabledDuringRun = window_->Control(1022)->isEnabled();
    startDisabledDuringRun =
        !window_->Control(1021)->isEnabled() && !window_->Control(1025)->isEnabled();
  });
  Start();
  QVERIFY(stopEnabledDuringRun);
  QVERIFY(startDisabledDuringRun);

  const QStringList lines = LogLines(*window_);
  QVERIFY(!lines.isEmpty());
  QCOMPARE(lines.first(), QStringLiteral("Examen du fichier animation en cours..."));
  // A frame line reads like "Image n°0 : O 1234 (0 - 8%)": number, one type letter, then the
  // figures. The anchors at both ends keep the summary lines out of the count.
  const QRegularExpression frameLine(
      QStringLiteral("^Image n°(\\d+) : [ODIN] +\\d+ \\(\\d+ - \\d+%\\)$"));
  QStringList frameLines = lines.filter(frameLine);
  QCOMPARE(frameLines.size(), ClipFrames);
  QVERIFY(frameLines.first().startsWith(QStringLiteral("Image n°0 : O")));
  QVERIFY(frameLines.last().startsWith(QStringLiteral("Image n°%1 : ").arg(ClipFrames - 1)));
  QVERIFY(lines.contains(QStringLiteral("Nombre d'images converties : %1").arg(ClipFrames)));
  QVERIFY(lines.contains(QStringLiteral("Nombre d'images O : 1")));
  // The selection follows the log, so the newest line is the current one.
  QCOMPARE(window_->LogList()->currentRow(), window_->LogList()->count() - 1);
  QCOMPARE(window_->WindowHost().ControlText(1031), "Nb Images : " + std::to_string(ClipFrames));
  // The test typed no range: the run itself has put in 0 and the frame count.
  QCOMPARE(EditOf(*window_, 1017)->text(), QStringLiteral("0"));
  QCOMPARE(EditOf(*window_, 1018)->text(), QString::number(ClipFrames));
  QVERIFY(QFileInfo::exists(dir_.filePath(QStringLiteral("whole.BIN"))));
  QVERIFY(QFileInfo::exists(dir_.filePath(QStringLiteral("whole.BK0"))));
  QCOMPARE(QFileInfo(dir_.filePath(QStringLiteral("whole.SNA"))).size(),
           131328);  // the snapshot too
  QVERIFY(window_->Control(1021)->isEnabled() && window_->Control(1025)->isEnabled());
  QVERIFY(!window_->Control(1022)->isEnabled());

  // The replay plays the banks back into the same last screen, one image per record.
  const CellFrame converted = window_->State().previousFrame;
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  QCOMPARE(window_->WindowHost().ControlText(1031), "Image " + std::to_string(ClipFrames));
  QVERIFY(window_->State().currentFrame == converted);
  QVERIFY(!window_->State().replayActive);
  QVERIFY(!window_->State().stopRequested);
  QCOMPARE(LogLines(*window_), lines);  // the replay leaves the log alone
}

// "Motifs appris du film": the run learns its table from the clip and writes it into
// <dest>.BIN; the replay takes it back from there.
void ConversionInWindowTest::LearnedGlyphsGoIntoTheProgramImage() {
  SetPaths(QStringLiteral("learned"));
  // Mode 1 is chosen first, and the box for learned glyphs is then checked to be enabled before it
  // is ticked.
  QTest::mouseClick(Button(*window_, 1035), Qt::LeftButton);  // mode 1
  QAbstractButton* learned = Button(*window_, 1039);
  QVERIFY(learned && learned->isEnabled());
  learned->setChecked(true);
  Start();
  QVERIFY(LogLines(*window_).contains(
      QStringLiteral("Motifs appris du film sur %1 images").arg(ClipFrames)));
  QVERIFY(window_->State().glyphs.learned);
  QFile image(dir_.filePath(QStringLiteral("learned.BIN")));
  QVERIFY(image.open(QIODevice::ReadOnly));
  const QByteArray bytes = image.readAll();
  // The size is checked before the comparison below, because memcmp would read past the end of a
  // file that was too short; a failed QCOMPARE leaves the test at once.
  QCOMPARE(bytes.size(), 2809);
  // The table sits 128 bytes into the file and must match the one in the window's state byte for
  // byte.
  QVERIFY(std::memcmp(bytes.constData() + 128, window_->State().glyphs.table, GlyphTableSize) == 0);

  // Cleared by hand, so that finding it set after the replay shows that the replay set it again.
  window_->State().glyphs.learned = false;
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  QVERIFY(window_->State().glyphs.learned);
}

void ConversionInWindowTest::StopDuringRun() {
  SetPaths(QStringLiteral("stopped"));
  // Fires at the first message processing of the run.
  QTimer::singleShot(0, this, [&] { QTest::mouseClick(Button(*window_, 1022), Qt::LeftButton); });
  Start();
  QVERIFY(window_->State().stopRequested);
  const QStringList lines = LogLines(*window_);
  const int converted = lines.filter(QRegularExpression(QStringLiteral("^Image n°"))).size();
  // A stop asked for at the first event processing still lets at least one frame through, and the
  // summary must give the same number as the frame lines logged.
  QVERIFY(converted >= 1 && converted < ClipFrames);
  QVERIFY(lines.contains(QStringLiteral("Nombre d'images converties : %1").arg(converted)));
  QVERIFY(QFileInfo::exists(dir_.filePath(QStringLiteral("stopped.BK0"))));  // flushed
  QVERIFY(window_->Control(1021)->isEnabled());
  QVERIFY(!window_->Control(1022)->isEnabled());
}

void ConversionInWindowTest::CloseBoxDuringRun_data() {
  QTest::addColumn<bool>("quit");
  QTest::newRow("Non: the run goes on") << false;
  QTest::newRow("Oui: stopped, then closed") << true;
}

void ConversionInWindowTest::CloseBoxDuringRun() {
  QFETCH(bool, quit);
  SetPaths(QStringLiteral("closed"));
  QString asked;
  bool noByDefault = false;
  bool closed = true;
  // At the run's first message processing: the close box, then the answer to its question.
  QTimer::singleShot(0, this, [&] {
    // The answer is queued before close() is called, because close() does not return until the
    // question is answered. The outer timer fires inside the run, the inner one inside the box's
    // own event loop.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      asked = box->text();
      // Both sides are brought to QAbstractButton*, since defaultButton() returns a QPushButton*
      // and button() a QAbstractButton*.
      noByDefault =
          static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
      box->button(quit ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    closed = window_->close();
  });
  Start();
  QCOMPARE(asked, QStringLiteral("Une conversion est en cours. Arrêter et quitter ?"));
  QVERIFY(noByDefault);
  QCOMPARE(closed, quit);
  QCOMPARE(window_->isVisible(), !quit);
  const QStringList lines = LogLines(*window_);
  const int converted = lines.filter(QRegularExpression(QStringLiteral("^Image n°"))).size();
  // Exactly one summary in either case: the question neither restarts the run nor makes it end
  // twice.
  QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^Nombre d'images converties"))).size() ==
          1);
  if (!quit) {
    QCOMPARE(converted, ClipFrames);
    QVERIFY(window_->HasWorkImage());
    // No timer is waiting to answer a box here, so a question at this point would block the test.
    QVERIFY(window_->close());  // idle: no question
    return;
  }
  QVERIFY(window_->State().stopRequested);
  // The window has been closed but the object lives on until cleanup(), so its state can still be
  // read.
  QVERIFY(!window_->HasWorkImage());
  QVERIFY(window_->State().workImage == nullptr);  // released once the run returned
  QVERIFY(converted < ClipFrames);
  // Stopped cleanly: the files of the frames converted are whole.
  QVERIFY(QFileInfo::exists(dir_.filePath(QStringLiteral("closed.DSK"))));
}

void ConversionInWindowTest::CloseBoxDuringReplay() {
  SetPaths(QStringLiteral("replayed"));
  Start();
  // Closed during the pause after the second image.
  QTimer watch;
  // Polls the counter every millisecond, and starts after the conversion so that it watches just
  // the replay. No answer to a question is prepared: unlike a run, a replay lets the window close
  // at once.
  connect(&watch, &QTimer::timeout, this, [&] {
    if (window_->WindowHost().ControlText(1031) == "Image 2") window_->close();
  });
  watch.start(1);
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  watch.stop();
  QVERIFY(!window_->isVisible());
  QVERIFY(!window_->State().replayActive);
  // The counter would have reached "Image 12" had the replay gone on after the close.
  QCOMPARE(window_->WindowHost().ControlText(1031), std::string("Image 2"));  // ended there
}

void ConversionInWindowTest::ReplayOfADamagedBankSaysWhereInTheLog() {
  SetPaths(QStringLiteral("damaged"));
  Start();
  QFile bank(dir_.filePath(QStringLiteral("damaged.BK0")));
  // Cutting the last 100 bytes leaves the bank shorter than its header says and breaks off a
  // record, so one replay logs two errors.
  QVERIFY(bank.resize(bank.size() - 100));
  const QStringList before = LogLines(*window_);
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  const QStringList lines = LogLines(*window_);
  QCOMPARE(lines.size(), before.size() + 2);  // the header's length, then the record cut
  // before.size() is the index of the first line added by the replay, which leaves the earlier
  // lines in place.
  QVERIFY(lines[before.size()].startsWith(QStringLiteral("Erreur lecture : ") + bank.fileName() +
                                          QStringLiteral(" is damaged: cut short")));
  QVERIFY(lines.last().contains(QStringLiteral("cannot be unpacked")));
  QVERIFY(window_->Control(1021)->isEnabled());

  // A lock file that lists the steps of a commit cut short: the mix is named.
  {
    // The inner block closes the file, and so writes it out, before the replay looks for it.
    QFile lock(dir_.filePath(QStringLiteral("damaged.lock")));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // The length is given because the text holds zero bytes: 6 for "pid 1" and its newline, 7 for
    // "commit" and its zero, 4 for "end" and its zero, 17 in all. Without it the array would stop
    // at the first zero, after 12.
    lock.write(QByteArray("pid 1\ncommit\0end\0", 17));
  }
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  QVERIFY(LogLines(*window_).last().startsWith(QStringLiteral("Attention : les fichiers de ") +
                                               dir_.filePath(QStringLiteral("damaged"))));
  QVERIFY(LogLines(*window_).last().contains(QStringLiteral("mêlent deux conversions")));
  // Removed so that the next replay is not reported as a mix of two conversions as well.
  QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("damaged.lock"))));

  // A bank numbered beyond what any run writes is not played, and the log says so.
  QVERIFY(QFile::copy(bank.fileName(), dir_.filePath(QStringLiteral("damaged.BK200"))));
  QTest::mouseClick(Button(*window_, 1025), Qt::LeftButton);
  QVERIFY(LogLines(*window_).last().startsWith(QStringLiteral("Attention : ") +
                                               dir_.filePath(QStringLiteral("damaged.BK200"))));
}

}  // namespace trameline

QTEST_MAIN(trameline::ConversionInWindowTest)
#include "conversion_in_window_test.moc"
