// What the window shows of a run once it has ended: the status line for each way a run
// ends, the progress bar, the buttons that open what it wrote, and the last picture
// drawn again when the mode or a pen changes afterwards.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/converter_dlg.h"
#include "app/ink_picker_dlg.h"
#include "app/log_view.h"
#include "app/run_progress_bar.h"
#include "app_test_support.h"
#include "image/pens.h"

namespace trameline {

class RunOutcomeInWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void StatusLineForEachEnd_data();
  void StatusLineForEachEnd();
  void ProgressCountsTheRange();
  void OpenButtonsOpenWhatTheRunWrote();
  void LastPictureRedrawnAfterModeOrPenChange();

 private:
  QString Status() const { return static_cast<QLabel*>(window_->Control(IdStatusLine))->text(); }
  QProgressBar* Progress() const {
    return static_cast<QProgressBar*>(window_->Control(IdProgressBar));
  }
  void Run(const QString& source, const QString& dest) {
    EditOf(*window_, IdSourceEdit)->setText(source);
    EditOf(*window_, IdDestEdit)->setText(dir_.filePath(dest));
    QTest::mouseClick(Button(*window_, IdStartButton), Qt::LeftButton);
  }
  bool MakeClip(const QString& name, const QStringList& input, int frames);

  static constexpr int ClipFrames = 12;
  static constexpr int NoiseFrames = 250;
  QTemporaryDir dir_;
  QString clip_, noise_;
  std::unique_ptr<CConverterDlg> window_;
};

bool RunOutcomeInWindowTest::MakeClip(const QString& name, const QStringList& input, int frames) {
  QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i"};
  args << input << QStringList{"-frames:v", QString::number(frames), "-c:v", "mjpeg", "-q:v",
                               "2",         dir_.filePath(name)};
  return QProcess::execute(QStringLiteral("ffmpeg"), args) == 0;
}

void RunOutcomeInWindowTest::initTestCase() {
  QVERIFY(dir_.isValid());
  clip_ = dir_.filePath(QStringLiteral("clip.avi"));
  noise_ = dir_.filePath(QStringLiteral("noise.avi"));
  // Coloured noise changes every cell of every frame: the CPC's memory is full long
  // before the clip ends.
  if (!MakeClip(QStringLiteral("clip.avi"), {"testsrc=size=160x100:rate=25"}, ClipFrames) ||
      !MakeClip(QStringLiteral("noise.avi"),
                {"testsrc2=size=160x100:rate=25,noise=alls=100:allf=t+u"}, NoiseFrames)) {
    QSKIP("the ffmpeg tool is needed to make the clips");
  }
}

void RunOutcomeInWindowTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void RunOutcomeInWindowTest::cleanup() {
  window_.reset();
}

void RunOutcomeInWindowTest::StatusLineForEachEnd_data() {
  QTest::addColumn<int>("end");           // 0 done, 1 stopped, 2 memory full, 3 no video, 4 planned
  QTest::addColumn<QString>("expected");  // a regular expression
  QTest::newRow("done") << 0 << QStringLiteral("^Terminé : 12 images, \\d{1,3}( \\d{3})* octets$");
  QTest::newRow("stopped") << 1 << QStringLiteral("^Arrêté par l'utilisateur après \\d+ images?$");
  QTest::newRow("memory full")
      << 2
      << QStringLiteral(
             "^Mémoire du CPC pleine après \\d+ images sur 250 : « Tout le "
             "film dans le CPC » le fait tenir$");
  QTest::newRow("no video") << 3 << QStringLiteral("^Échec : .+");
  QTest::newRow("whole clip planned")
      << 4
      << QStringLiteral(
             "^Terminé : \\d+ images, \\d{1,3}( \\d{3})* octets ; le CPC joue tout le film, "
             "10,0 s, erreur moyenne attendue \\d+,\\d$");
}

void RunOutcomeInWindowTest::StatusLineForEachEnd() {
  QFETCH(int, end);
  QFETCH(QString, expected);
  QMetaObject::Connection stopper;
  if (end == 1) {
    // "Arrêter" once the progress has first been shown.
    stopper = connect(Progress(), &QProgressBar::valueChanged, this, [this](int value) {
      if (value >= 1 && Button(*window_, IdStopButton)->isEnabled())
        QTest::mouseClick(Button(*window_, IdStopButton), Qt::LeftButton);
    });
  }
  // "Tout le film dans le CPC", beside the auto-stop, plans the noise into the memory.
  auto* fit = qobject_cast<QAbstractButton*>(window_->Control(IdFitCheck));
  QVERIFY(fit != nullptr);
  QCOMPARE(fit->text(), QStringLiteral("Tout le film dans le CPC"));
  fit->setChecked(end == 4);
  const QString source = end == 2 || end == 4 ? noise_
                         : end == 3           ? dir_.filePath(QStringLiteral("none.avi"))
                                              : clip_;
  Run(source, QStringLiteral("status%1").arg(end));
  disconnect(stopper);
  QVERIFY2(QRegularExpression(expected).match(Status()).hasMatch(), qPrintable(Status()));
  // Not a log line: the log keeps the lines of the run. Whole in the tooltip.
  QVERIFY(!LogLines(*window_).contains(Status()));
  QCOMPARE(window_->Control(IdStatusLine)->toolTip(), Status());
  const RunOutcome& outcome = window_->LastOutcome();
  QCOMPARE(outcome.stoppedByUser, end == 1);
  QCOMPARE(outcome.autoStopped, end == 2);
  if (end == 2) QVERIFY(outcome.framesConverted > 10 && outcome.framesConverted < NoiseFrames);
  if (end == 1) QVERIFY(outcome.framesConverted >= 1 && outcome.framesConverted < ClipFrames);
  QCOMPARE(outcome.fitWhole, end == 4);
  fit->setChecked(false);
  // The next run clears the line first and writes its own.
  QString duringNextRun = QStringLiteral("unread");
  QTimer::singleShot(0, this, [&] { duringNextRun = Status(); });
  Run(clip_, QStringLiteral("again"));
  QCOMPARE(duringNextRun, QString());
  QVERIFY(Status().startsWith(QStringLiteral("Terminé : 12 images")));
}

void RunOutcomeInWindowTest::ProgressCountsTheRange() {
  // A typed range: frames 3 to 8 are six frames.
  QTest::mouseClick(Button(*window_, IdAutoDetectCheck), Qt::LeftButton);
  EditOf(*window_, IdFirstFrameEdit)->setText(QStringLiteral("3"));
  EditOf(*window_, IdLastFrameEdit)->setText(QStringLiteral("8"));
  QList<int> values;
  QStringList texts;
  connect(Progress(), &QProgressBar::valueChanged, this, [&](int value) {
    values << value;
    texts << Progress()->text();
  });
  int maximum = 0;
  connect(Progress(), &QProgressBar::valueChanged, this, [&] {
    if (Progress()->maximum() > 1) maximum = Progress()->maximum();
  });
  Run(clip_, QStringLiteral("range"));
  // Shown at most 25 times a second: the first picture, then on as time passes.
  QCOMPARE(maximum, 6);
  QVERIFY(!values.isEmpty());
  QCOMPARE(values.first(), 1);
  QVERIFY2(texts.first().startsWith(QStringLiteral("Image 1 sur 6 — reste ")),
           qPrintable(texts.first()));
  for (int i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1] || values[i] == 0);
  // Cleared once the run has ended, as the counter tells of this run alone.
  QCOMPARE(Progress()->value(), 0);
  QCOMPARE(Progress()->text(), QString());
  QCOMPARE(window_->WindowHost().ControlText(1031), std::string("Nb Images : 6"));
  // The time left at the pace so far: 10 frames in 5 s, 90 to go.
  RunProgressBar bar(nullptr);
  bar.Show({9, 0, 100, 10, 0}, 5000);
  QCOMPARE(bar.text(), QStringLiteral("Image 10 sur 100 — reste 45 s"));
  // A second stream's range at the whole run's pace: 90 frames at 50/110 s each.
  bar.Show({109, 100, 200, 110, 0}, 50000);
  QCOMPARE(bar.text(), QStringLiteral("Image 10 sur 100 — reste 41 s"));
  bar.Show({9, 0, 100, 10, 0}, 50000);
  QCOMPARE(bar.text(), QStringLiteral("Image 10 sur 100 — reste 7 min 30 s"));
}

void RunOutcomeInWindowTest::OpenButtonsOpenWhatTheRunWrote() {
  QList<QUrl> opened;
  bool desktopOpens = true;
  window_->SetUrlOpener([&](const QUrl& url) {
    opened << url;
    return desktopOpens;
  });
  QAbstractButton* folder = Button(*window_, IdOpenFolderButton);
  QAbstractButton* disc = Button(*window_, IdOpenDiscButton);
  QCOMPARE(folder->text(), QStringLiteral("Ouvrir le dossier"));
  QCOMPARE(disc->text(), QStringLiteral("Ouvrir l'image disque"));
  QVERIFY(!folder->isEnabled() && !disc->isEnabled());  // nothing written yet

  Run(clip_, QStringLiteral("film"));
  QVERIFY(folder->isEnabled() && disc->isEnabled());
  QTest::mouseClick(folder, Qt::LeftButton);
  QTest::mouseClick(disc, Qt::LeftButton);
  QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(dir_.path()).absoluteFilePath()),
                                QUrl::fromLocalFile(dir_.filePath(QStringLiteral("film.DSK")))}));

  // No application for disc images: a message says which file to open in an emulator.
  desktopOpens = false;
  QString message;
  QTimer::singleShot(0, this, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      message = box->text();
      box->accept();
    }
  });
  QTest::mouseClick(disc, Qt::LeftButton);
  QVERIFY2(message.contains(dir_.filePath(QStringLiteral("film.DSK"))), qPrintable(message));
  QVERIFY2(message.contains(QStringLiteral("RUN\"FILM")), qPrintable(message));

  // "Enregistrer le journal..." offers to save beside the run's files.
  QString offered;
  QTimer::singleShot(0, this, [&] {
    if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      offered = chooser->selectedFiles().value(0);
      QMetaObject::invokeMethod(chooser, "accept");
    }
  });
  window_->Log()->SaveAction()->trigger();
  QCOMPARE(offered, dir_.filePath(QStringLiteral("film.log")));
  QFile saved(offered);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n')).first(),
           QStringLiteral("Examen du fichier animation en cours..."));

  // A run that opened no video wrote nothing to open.
  Run(dir_.filePath(QStringLiteral("none.avi")), QStringLiteral("nothing"));
  QVERIFY(!folder->isEnabled() && !disc->isEnabled());
}

void RunOutcomeInWindowTest::LastPictureRedrawnAfterModeOrPenChange() {
  // Stopped at once: stopRequested stays set, which alone would keep the old picture.
  connect(Progress(), &QProgressBar::valueChanged, this, [this](int value) {
    if (value == 1) QTest::mouseClick(Button(*window_, IdStopButton), Qt::LeftButton);
  });
  Run(clip_, QStringLiteral("redraw"));
  QVERIFY(window_->State().stopRequested);
  // One cell in a known state, then a pen change: the picture follows the new ink.
  window_->State().currentFrame.fill(0x00);
  window_->State().currentFrame[0] = 0x11;  // cell (0, 0): pen 1 above and below
  QTimer::singleShot(0, this, [&] {
    auto* picker = qobject_cast<CInkPickerDlg*>(QApplication::activeModalWidget());
    if (!picker) return;
    QTest::mouseClick(picker->Control(3013), Qt::LeftButton);
    QTest::mouseClick(static_cast<QAbstractButton*>(picker->Control(1)), Qt::LeftButton);
  });
  QTest::mouseClick(window_->Control(3001), Qt::LeftButton);
  QImage shown = window_->grab().toImage();
  QCOMPARE(ShownPixel(shown, 3, 3), InkRgb[13]);
  QCOMPARE(ShownPixel(shown, 100, 100), InkRgb[DefaultPenInks[0]]);

  // A mode change shows no cells of the old mode through the new mode's rules (byte 0x11
  // would be pens 1, 0, 1, 0 from the top band in mode 1): with no picture of the source
  // to convert again, the screen is cleared to pen 0.
  QTest::mouseClick(Button(*window_, IdMode1), Qt::LeftButton);
  shown = window_->grab().toImage();
  for (int y : {0, 5, 9}) QCOMPARE(ShownPixel(shown, 3, y), InkRgb[DefaultPenInks[0]]);
}

}  // namespace trameline

QTEST_MAIN(trameline::RunOutcomeInWindowTest)
#include "run_outcome_in_window_test.moc"
