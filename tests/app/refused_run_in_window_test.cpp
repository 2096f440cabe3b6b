// A run the window cannot start: the reason in a message box and in the status line,
// nothing converted; an earlier file that is read-only is replaced only when the user
// answers "Oui" (the safe answer, "Non", is the default); another run's lock.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/converter_dlg.h"
#include "app_test_support.h"
#include "cpc/output_set.h"

namespace trameline {

// Drives the start button with runs that are refused or need an answer, and compares the message,
// the status line and the files on disk. Start fills in both fields and clicks; the click returns
// once the run has ended or been refused, so results are read right after it. A refusal box is
// left open for TakeRefusal, while the read-only question is modal and has to be answered by a
// timer set before Start. The clip and the folder serve the whole class; the window is new for
// each test.
class RefusedRunInWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void EachProblemIsShownAndNothingStarts_data();
  void EachProblemIsShownAndNothingStarts();
  void AReadOnlyEarlierFileIsReplacedOnlyOnYes();
  void AnotherRunsLockIsShown();

 private:
  void Start(const QString& source, const QString& dest) {
    EditOf(*window_, IdSourceEdit)->setText(source);
    EditOf(*window_, IdDestEdit)->setText(dest);
    QTest::mouseClick(Button(*window_, IdStartButton), Qt::LeftButton);
  }
  QString Status() const { return static_cast<QLabel*>(window_->Control(IdStatusLine))->text(); }
  // The text of the refusal box the window left open, which is then closed.
  QString TakeRefusal() {
    // The box is looked up by object name among the window's children. An empty result means that
    // no refusal is on show, which the "Non" case checks for.
    auto* box = window_->findChild<QMessageBox*>(QStringLiteral("refusal"));
    if (!box || !box->isVisible()) return {};
    const QString text = box->text();
    box->close();
    QApplication::processEvents();
    return text;
  }
  QString Dest() const { return dir_.filePath(QStringLiteral("film")); }

  QTemporaryDir dir_;
  QString clip_;
  std::unique_ptr<CConverterDlg> window_;
};

void RefusedRunInWindowTest::initTestCase() {
  QVERIFY(dir_.isValid());
  clip_ = dir_.filePath(QStringLiteral("clip.avi"));
  // A tool that cannot be started gives a negative result and one that fails gives its exit code,
  // so both lead to the skip. QSKIP in initTestCase skips the whole class.
  if (QProcess::execute(QStringLiteral("ffmpeg"),
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x100:rate=25",
                         "-frames:v", "4", "-c:v", "mpeg4", clip_}) != 0)
    QSKIP("the ffmpeg tool is needed to make the clip");
}

void RefusedRunInWindowTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void RefusedRunInWindowTest::cleanup() {
  window_.reset();
}

void RefusedRunInWindowTest::EachProblemIsShownAndNothingStarts_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");
  QTest::addColumn<QString>("said");
  const QString q = QStringLiteral("\u00ab\u00a0"), p = QStringLiteral("\u00a0\u00bb");
  const QString missing = dir_.filePath(QStringLiteral("missing"));
  // Each row has a single fault and leaves the other field valid, so the message expected doesn't
  // depend on the order in which the fields are checked.
  QTest::newRow("no source") << QString() << Dest()
                             << QStringLiteral("Aucune vidéo source n'est choisie.");
  QTest::newRow("no destination") << clip_ << QString()
                                  << QStringLiteral(
                                         "Aucune destination n'est choisie : donnez le nom de base "
                                         "des fichiers, par exemple dossier/film.");
  QTest::newRow("no such folder") << clip_ << missing + QStringLiteral("/film")
                                  << QStringLiteral("Le dossier de destination ") + q + missing +
                                         p + QStringLiteral(" n'existe pas.");
  QTest::newRow("no video") << dir_.filePath(QStringLiteral("none.avi")) << Dest()
                            << QStringLiteral("La vidéo source ") + q +
                                   dir_.filePath(QStringLiteral("none.avi")) + p +
                                   QStringLiteral(" est introuvable.");
}

void RefusedRunInWindowTest::EachProblemIsShownAndNothingStarts() {
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QFETCH(QString, said);
  Start(source, dest);
  QCOMPARE(TakeRefusal(), said);
  QCOMPARE(Status(), QStringLiteral("Échec : ") + said);
  QVERIFY(LogLines(*window_).isEmpty());
  // This has to run before the read-only test, which converts to the same base name; Qt Test calls
  // the slots in the order they are declared.
  QVERIFY(!QFile::exists(Dest() + QStringLiteral(".BIN")));
  QVERIFY(Button(*window_, IdStartButton)->isEnabled());
}

void RefusedRunInWindowTest::AReadOnlyEarlierFileIsReplacedOnlyOnYes() {
  Start(clip_, Dest());
  QVERIFY(Status().startsWith(QStringLiteral("Terminé")));
  const QString bank = Dest() + QStringLiteral(".BK1");
  QFile::setPermissions(bank, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  // "Non" goes first because it keeps the read-only bank, so the second pass meets the same
  // question.
  for (const bool yes : {false, true}) {
    QString asked;
    bool noByDefault = false;
    // Set before Start because the click blocks in the question's own event loop, where the timer
    // then fires. With no box up, asked stays empty and the comparison below fails.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      asked = box->text();
      noByDefault = box->defaultButton() == box->button(QMessageBox::No);
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QFile::remove(Dest() + QStringLiteral(".DSK"));  // gone for good only when replaced
    Start(clip_, Dest());
    QCOMPARE(asked, bank + QStringLiteral(" : en lecture seule. Remplacer quand même ?"));
    QVERIFY(noByDefault);
    if (yes) {
      QVERIFY2(Status().startsWith(QStringLiteral("Terminé")), qPrintable(Status()));
      QVERIFY(QFile::exists(Dest() + QStringLiteral(".DSK")));
    } else {
      // The user's own choice: no refusal box, and no "Échec".
      QCOMPARE(TakeRefusal(), QString());
      QCOMPARE(Status(), QStringLiteral("Annulé : les fichiers en lecture seule sont gardés."));
      QVERIFY(!QFile::exists(Dest() + QStringLiteral(".DSK")));
    }
  }
}

void RefusedRunInWindowTest::AnotherRunsLockIsShown() {
  const QString dest = dir_.filePath(QStringLiteral("locked"));
  // Stays in scope to the end of the test, so it still holds the base name when Start asks for it.
  // No other test uses "locked", so a .BIN found below could not be left over from one.
  OutputSet other(dest.toStdString());
  QCOMPARE(QString::fromStdString(other.Begin("")), QString());
  Start(clip_, dest);
  QVERIFY(TakeRefusal().startsWith(QStringLiteral("Une autre conversion (processus ")));
  QVERIFY(!QFile::exists(dest + QStringLiteral(".BIN")));
}

}  // namespace trameline

QTEST_MAIN(trameline::RefusedRunInWindowTest)
#include "refused_run_in_window_test.moc"
