// Settings kept from one start to the next (in a temporary settings file), a video file
// dropped on the window, the details of the chosen source, the source chooser's filter
// and Qt's French texts.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/converter_dlg.h"
#include "app/french_translations.h"
#include "app/ink_swatch.h"
#include "app_test_support.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"

namespace trameline {

// Each test drives a real CConverterDlg with clicks, typed text or sent events, then checks the
// window's state, its controls and the stored settings. Qt Test runs initTestCase first, to make
// the clip that later tests share through dir_ and clip_, and feeds the drop test from its _data
// slot. The settings tests each use an ini file of their own, so they do not see one another's
// values. Within a test, a window and its QSettings often end before a second pair opens on the
// same file, as two starts of the program would.
class SettingsAndDropTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void FirstStartKeepsTheDefaults();
  void SettingsWrittenAndReadBack();
  void BadKeptValuesAreLeftOut();
  void KeptAfterEachRun();
  void DroppedVideoBecomesTheSource_data();
  void DroppedVideoBecomesTheSource();
  void SourceChooserListsEveryFormatWhole();

 private:
  // The settings are attached before the window is shown, so the tests look at a window that has
  // already read them. The window gets a bare pointer: declare the QSettings before the window in
  // the caller, so that it is destroyed after it. Returns null if the window is not exposed in
  // time, hence the QVERIFY after each call.
  std::unique_ptr<CConverterDlg> Open(QSettings& settings) {
    auto window = std::make_unique<CConverterDlg>();
    window->KeepSettingsIn(&settings);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
  }
  QString SettingsFile(const QString& name) const { return dir_.filePath(name + ".ini"); }

  // Removed with its contents when the test object is destroyed.
  QTemporaryDir dir_;
  QString clip_;
};

void SettingsAndDropTest::initTestCase() {
  QVERIFY(dir_.isValid());
  // The space and the accents are deliberate: this path goes through ffmpeg's arguments, a file
  // URL, the edit fields and a std::string.
  clip_ = dir_.filePath(QStringLiteral("plage été.mp4"));
  // 50 frames at 25 per second make 2 seconds at 160x100; the drop test expects exactly these
  // figures in the source details.
  const int status =
      QProcess::execute(QStringLiteral("ffmpeg"),
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x100:rate=25",
                         "-frames:v", "50", "-c:v", "mpeg4", clip_});
  // A skip in initTestCase skips every test of the class, even those that do not use the clip.
  if (status != 0) QSKIP("the ffmpeg tool is needed to make the clip");
}

// The ini file does not exist yet, so every value must come from the program's own defaults.
void SettingsAndDropTest::FirstStartKeepsTheDefaults() {
  QSettings settings(SettingsFile(QStringLiteral("first")), QSettings::IniFormat);
  auto window = Open(settings);
  QVERIFY(window);
  const ConversionSettings& s = window->State().settings;
  QCOMPARE(
      (std::array{s.picture.threshold, s.picture.ditherLevel,
                  static_cast<int>(s.picture.ditherKind), s.picture.ditherMatrix, s.screenMode}),
      (std::array{128, 50, 0, 2, 0}));
  // Both sides are cast to int so that QCOMPARE gets a single type and prints numbers on a
  // failure.
  for (int k = 0; k < PenCount; ++k)
    QCOMPARE(int(window->State().pens.penInks[k]), int(DefaultPenInks[k]));
  for (int id : {1001, 1007, 1011, 1023, 1026, 1033, 1034})
    QVERIFY(Button(*window, id)->isChecked());
  for (int id : {1027, 1030, 1038, 1052}) QVERIFY(!Button(*window, id)->isChecked());
  QVERIFY(!window->Control(1017)->isEnabled());
}

void SettingsAndDropTest::SettingsWrittenAndReadBack() {
  const QString file = SettingsFile(QStringLiteral("kept"));
  {
    QSettings settings(file, QSettings::IniFormat);
    auto window = Open(settings);
    QVERIFY(window);
    QTest::mouseClick(Button(*window, 1003), Qt::LeftButton);  // keep the ratio, lower
    QTest::mouseClick(Button(*window, 1010), Qt::LeftButton);  // dithering type 3
    QTest::mouseClick(Button(*window, 1012), Qt::LeftButton);  // 3x3
    EditOf(*window, 1013)->setText(QStringLiteral("37"));
    EditOf(*window, 1005)->setText(QStringLiteral("90"));
    QTest::mouseClick(Button(*window, 1037), Qt::LeftButton);  // text mode
    // Each click flips a box from its first state: 1023, 1026 and 1033 start ticked and end off;
    // 1027, 1030, 1038 and 1052 start unticked and end on. Text mode is chosen just before because
    // a disabled button ignores clicks and 1038 goes with that mode.
    for (int id : {1023, 1026, 1027, 1030, 1033, 1038, 1039, 1052})
      QTest::mouseClick(Button(*window, id), Qt::LeftButton);
    window->findChild<QComboBox*>()->setCurrentIndex(4);  // "Cadence" 12,5
    // The pens are set in the state directly, without the swatches, so what is stored has to come
    // from the state.
    window->State().pens.SetPenInk(0, 13);
    window->State().pens.SetPenInk(1, 3);
    window->State().pens.SetPenInks(2, 6, 13);  // a blended pen, kept as "6/13"
    // Choosing the source also fills in a destination beside it, which is why both stored folders
    // are dir_ at the end.
    window->ApplySourceChoice(clip_);
    window->close();
  }
  QSettings settings(file, QSettings::IniFormat);
  auto window = Open(settings);
  QVERIFY(window);
  const ConversionSettings& s = window->State().settings;
  QCOMPARE((std::array{s.originalSize, s.keepRatioLower, s.keepRatioUpper}),
           (std::array{false, true, false}));
  // In order: dithering type 3, matrix 3 for 3x3, level 37, threshold 90, and 3 for the text mode.
  QCOMPARE((std::array{static_cast<int>(s.picture.ditherKind), s.picture.ditherMatrix,
                       s.picture.ditherLevel, s.picture.threshold, s.screenMode}),
           (std::array{3, 3, 37, 90, 3}));
  QVERIFY(Button(*window, 1003)->isChecked() && Button(*window, 1010)->isChecked() &&
          Button(*window, 1012)->isChecked() && Button(*window, 1037)->isChecked());
  QCOMPARE(EditOf(*window, 1013)->text(), QStringLiteral("37"));
  QVERIFY(window->Control(1013)->isEnabled());  // dithering on: its controls too
  QVERIFY(window->Control(1038)->isEnabled());  // text mode
  QCOMPARE(CurrentGlyphTable(), TextFont);
  for (int id : {1023, 1026, 1033}) QVERIFY(!Button(*window, id)->isChecked());
  for (int id : {1027, 1030, 1038, 1039, 1052}) QVERIFY(Button(*window, id)->isChecked());
  // The rate is the number 12.5 in the settings but is shown with a decimal comma in the list.
  QCOMPARE(s.recordRate, 12.5);
  QCOMPARE(window->findChild<QComboBox*>()->currentText(), QStringLiteral("12,5"));
  QVERIFY(window->Control(1017)->isEnabled());  // "Détection automatique" unticked
  QCOMPARE(int(window->State().pens.penInks[0]), 13);
  // Only ink numbers were set, so the colour must have been worked out again from ink 3; the
  // swatch of pen 1, control 3001, must follow too.
  QCOMPARE(window->State().pens.penRgb[1], InkRgb[3]);
  QCOMPARE(static_cast<InkSwatch*>(window->Control(3001))->Ink(), 3);
  QCOMPARE(
      (std::array{int(window->State().pens.penInks[2]), int(window->State().pens.penInksB[2])}),
      (std::array{6, 13}));
  // The folders, not the files: the fields start empty, the choosers in those folders.
  QCOMPARE(EditOf(*window, 1016)->text(), QString());
  QCOMPARE(settings.value(QStringLiteral("dossiers/source")).toString(), dir_.path());
  QCOMPARE(settings.value(QStringLiteral("dossiers/destination")).toString(), dir_.path());
}

// Each value is judged alone: the four bad ones fall back to 0, 0, 50 and the default pens, while
// the threshold of 12 beside them is still taken.
void SettingsAndDropTest::BadKeptValuesAreLeftOut() {
  const QString file = SettingsFile(QStringLiteral("bad"));
  {
    QSettings bad(file, QSettings::IniFormat);
    bad.setValue(QStringLiteral("mode"), 7);
    bad.setValue(QStringLiteral("tramage"), QStringLiteral("beaucoup"));
    bad.setValue(QStringLiteral("niveau"), 101);
    // Three entries, where a full list has sixteen.
    bad.setValue(QStringLiteral("encres"), QStringLiteral("1,2,3"));
    bad.setValue(QStringLiteral("seuil"), 12);  // one good value among them
  }
  QSettings settings(file, QSettings::IniFormat);
  auto window = Open(settings);
  QVERIFY(window);
  const ConversionSettings& s = window->State().settings;
  QCOMPARE((std::array{s.screenMode, static_cast<int>(s.picture.ditherKind), s.picture.ditherLevel,
                       s.picture.threshold}),
           (std::array{0, 0, 50, 12}));
  QCOMPARE(int(window->State().pens.penInks[2]), int(DefaultPenInks[2]));

  // Pens that are no ink or pair of inks, or a pair further apart than the window's limit
  // of L*: the default pens stay.
  const QString rest = QStringLiteral(",24,20,6,26,0,2,7,10,12,14,16,18,19,15,25");
  // Each text is an entry for pen 0 followed by the fifteen of rest, sixteen in all, so the length
  // is right and the fault lies in pen 0. Inks 0 and 26 both occur alone in rest, so "0/26" is
  // refused for the distance between them.
  for (const QString& pens : {QStringLiteral("1/2/3") + rest, QStringLiteral("1/x") + rest,
                              QStringLiteral("1/27") + rest, QStringLiteral("0/26") + rest}) {
    {
      // The inner block destroys this QSettings, which writes the value out, before the window
      // opens on the file.
      QSettings bad(file, QSettings::IniFormat);
      bad.setValue(QStringLiteral("encres"), pens);
    }
    QSettings kept(file, QSettings::IniFormat);
    auto again = Open(kept);
    QVERIFY(again);
    // A refused pair must not leave its second ink behind; the message names the text that failed.
    QVERIFY2(!again->State().pens.Blended(), qPrintable(pens));
    QCOMPARE(int(again->State().pens.penInks[0]), int(DefaultPenInks[0]));
  }
}

void SettingsAndDropTest::KeptAfterEachRun() {
  // A session that ends without closing the window (logged out, killed) keeps them too.
  QSettings settings(SettingsFile(QStringLiteral("run")), QSettings::IniFormat);
  auto window = Open(settings);
  QVERIFY(window);
  QTest::mouseClick(Button(*window, 1035), Qt::LeftButton);  // mode 1
  window->ApplySourceChoice(clip_);
  // Typed after the source is chosen, because that choice fills this field itself.
  EditOf(*window, IdDestEdit)->setText(dir_.filePath(QStringLiteral("kept")));
  QTest::mouseClick(Button(*window, IdStartButton), Qt::LeftButton);
  // Read through a second QSettings while the window is still open, right after the click returns:
  // the run itself must have stored the values.
  QSettings reread(SettingsFile(QStringLiteral("run")), QSettings::IniFormat);
  QCOMPARE(reread.value(QStringLiteral("mode")).toInt(), 1);
  QCOMPARE(reread.value(QStringLiteral("dossiers/destination")).toString(), dir_.path());
}

void SettingsAndDropTest::DroppedVideoBecomesTheSource_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("taken");
  QTest::addColumn<bool>("onTheField");
  QTest::newRow("a video") << QStringList{QStringLiteral("plage été.mp4")} << true << false;
  // A QLineEdit accepts drops on its own and would insert the dropped text, so the field needs its
  // own row.
  QTest::newRow("on the source field")
      << QStringList{QStringLiteral("plage été.mp4")} << true << true;
  QTest::newRow("not a video") << QStringList{QStringLiteral("notes.txt")} << false << false;
  QTest::newRow("two videos") << QStringList{QStringLiteral("plage été.mp4"),
                                             QStringLiteral("plage été.mp4")}
                              << false << false;
  // The test creates this folder, so the name alone would pass and only the check for a real file
  // refuses it.
  QTest::newRow("a folder named like a video")
      << QStringList{QStringLiteral("dossier.avi")} << false << false;
}

void SettingsAndDropTest::DroppedVideoBecomesTheSource() {
  QFETCH(QStringList, files);
  QFETCH(bool, taken);
  QFETCH(bool, onTheField);
  QFile notes(dir_.filePath(QStringLiteral("notes.txt")));
  QVERIFY(notes.open(QIODevice::WriteOnly));
  notes.close();
  QDir(dir_.path()).mkpath(QStringLiteral("dossier.avi"));
  auto window = OpenWindow();
  QVERIFY(window);
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(dir_.filePath(file));
  mime.setUrls(urls);
  QWidget* target = onTheField ? window->Control(IdSourceEdit) : window.get();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QCOMPARE(enter.isAccepted(), taken);
  // The drop is sent even when the enter event was refused, so the drop handler has to check the
  // files again for the field to stay empty.
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  if (!taken) {
    QCOMPARE(EditOf(*window, IdSourceEdit)->text(), QString());
    return;
  }
  QCOMPARE(EditOf(*window, IdSourceEdit)->text(), clip_);
  // toStdString gives UTF-8, so the accents must survive in the path the conversion uses.
  QCOMPARE(window->State().settings.sourcePath, clip_.toStdString());
  // The destination as the chooser gives it: the source's folder and name.
  QCOMPARE(EditOf(*window, IdDestEdit)->text(), dir_.filePath(QStringLiteral("plage été")));
  QCOMPARE(static_cast<QLabel*>(window->Control(IdSourceDetails))->text(),
           QStringLiteral("Source : 160x100, 50 images, 25 im/s, 2,0 s"));
  // A destination the user typed is kept while the source stays the same.
  EditOf(*window, IdDestEdit)->setText(QStringLiteral("/films/mien"));
  // Choosing the same path again must not derive the destination anew.
  window->ApplySourceChoice(clip_);
  QCOMPARE(EditOf(*window, IdDestEdit)->text(), QStringLiteral("/films/mien"));
}

void SettingsAndDropTest::SourceChooserListsEveryFormatWhole() {
  const QStringList filters = CConverterDlg::SourceFilters();
  QCOMPARE(filters.size(), 2);
  QVERIFY2(filters[0].startsWith(QStringLiteral("Animations (*.avi *.mp4 ")),
           qPrintable(filters[0]));
  for (const char* pattern : {"*.mkv", "*.mov", "*.webm", "*.mpg"}) {
    QVERIFY2(filters[0].contains(QLatin1String(pattern)), pattern);
  }
  QCOMPARE(filters[1], QStringLiteral("Tous les fichiers (*)"));

  // The chooser itself, answered from its own event loop: the first entry is the one
  // in use, each entry fits the list, and Qt's buttons speak French.
  QVERIFY(InstallFrenchTranslations(*QCoreApplication::instance()));
  auto window = OpenWindow();
  QVERIFY(window);
  QStringList shown;
  QString selected;
  bool wholeEntries = false;
  QStringList buttons;
  // The click further down blocks in the chooser's own event loop, so the timer has to be set
  // before it. The lambda then runs inside that loop, while the captured locals are still alive,
  // and its reject() lets the click return.
  QTimer::singleShot(0, this, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser) return;
    selected = chooser->selectedNameFilter();
    auto* types = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types) {
      // Starts false so that a missing type list fails the test; from here one entry too wide is
      // enough to make it false again.
      wholeEntries = true;
      for (int i = 0; i < types->count(); ++i) {
        shown << types->itemText(i);
        // A view's minimum width is 0 unless set, so this holds only if the window has widened the
        // list to its longest entry.
        wholeEntries =
            wholeEntries && types->view()->minimumWidth() >=
                                types->view()->fontMetrics().horizontalAdvance(types->itemText(i));
      }
    }
    for (QPushButton* button : chooser->findChildren<QPushButton*>()) buttons << button->text();
    chooser->reject();
  });
  QTest::mouseClick(Button(*window, IdSourceButton), Qt::LeftButton);
  QCOMPARE(shown, filters);
  QCOMPARE(selected, filters[0]);
  QVERIFY(wholeEntries);
  // The ampersand marks a keyboard shortcut and may or may not be present, so both spellings pass.
  QVERIFY2(
      buttons.contains(QStringLiteral("&Annuler")) || buttons.contains(QStringLiteral("Annuler")),
      qPrintable(buttons.join(QLatin1Char('|'))));
  // Asks the translator directly, in the context Qt uses for its standard button texts, whatever
  // the dialog shows.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
}

}  // namespace trameline

QTEST_MAIN(trameline::SettingsAndDropTest)
#include "settings_and_drop_test.moc"
