// The main window's controls, its set-up, the edit/slider pairs, the radios and keys.
#include "app/converter_dlg.h"

#include <QButtonGroup>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "app/destination_name.h"
#include "app_test_support.h"
#include "common/decimal_text.h"
#include "image/conversion/glyph_tables.h"

namespace trameline {

// Drives the main window with simulated mouse and keyboard input and checks that its widgets, the
// settings in State() and the current glyph table stay in step. Widgets are reached by numeric id,
// so the ids tie these cases to the window. QTEST_MAIN runs each private slot as a case with a
// window of its own, so no case relies on another's settings. Most cases follow one path: act on a
// control, then compare the setting it feeds and the controls it enables, disables or moves.
class CConverterDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void ControlTextsAndLayout();
  void SetUpDefaults();
  void SetUpStopsEarlyWithoutWorkImage();
  void DigitsOnlyEdits();
  void ThresholdEditClampsAndMovesSlider();
  void SliderReleaseWritesItsValue();
  void DitherAndSizeRadios();
  void ModeRadiosAndSemiGraphics();
  void AutoDetectEnablesRange();
  void DestinationChoiceCutsExtension();
  void EnterDoesNothing();
  void EscapeNeverCloses();
  void CloseBoxStopsAndReleases();
};

namespace {

// Makes the window's set-up meet a null picture. A virtual call made inside the base constructor
// would not reach this override, so the class works as long as the picture is created after
// construction.
class NoWorkImageDlg : public CConverterDlg {
 protected:
  std::unique_ptr<WorkImage> CreateWorkImage() override { return nullptr; }
};

// The id must belong to a slider: qobject_cast gives null for any other widget, and the callers
// use the result unchecked.
QSlider* Slider(CConverterDlg& window, int id) {
  return qobject_cast<QSlider*>(window.Control(id));
}

// Asks the current style where it draws the thumb, in the slider's own coordinates, so that a
// click at the result lands on the thumb and not in the channel, whatever the style or range.
QPoint HandleCentre(QSlider* slider) {
  QStyleOptionSlider option;
  // initFrom copies general widget state but nothing specific to sliders, so orientation, range
  // and position are filled in by hand below; without them the style would place the thumb for
  // default values.
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  return slider->style()
      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
      .center();
}

}  // namespace

void CConverterDlgTest::ControlTextsAndLayout() {
  // The window is built but not shown, so the texts, sizes and groups checked here have to be in
  // place when the constructor ends.
  CConverterDlg window;
  QCOMPARE(window.windowTitle(), QStringLiteral("Trameline V1.01 beta"));
  QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(window.windowFlags() & Qt::WindowMaximizeButtonHint);  // resizable
  const struct {
    int id;
    const char* text;
  } texts[] = {
      {1001, "Taille écran CPC"},
      {1002, "Taille d'origine"},
      {1003, "Garder prop. inférieure"},
      {1004, "Garder prop. supérieure"},
      {1007, "Pas de tramage"},
      {1008, "Tramage type 1"},
      {1009, "Tramage type 2"},
      {1010, "Tramage type 3"},
      {1011, "Matrice tramage 2x2"},
      {1012, "Matrice tramage 3x3"},
      {1015, "Fichier source"},
      {1019, "Fichier destination"},
      {1021, "Démarrer"},
      {1022, "Arrêter"},
      {1023, "Afficher les images durant la conversion"},
      {1025, "Rejouer (aperçu)"},
      {1026, "Arrêt automatique mém. CPC"},
      {1027, "Utiliser les frames 'N'"},
      {1030, "Perte d'informations"},
      {1033, "Détection automatique"},
      {1034, "Mode 0"},
      {1035, "Mode 1"},
      {1036, "Mode 2"},
      {1037, "Mode Ascii"},
      {1038, "Utiliser caractères semi-graphiques"},
      {1039, "Motifs appris du film"},
  };
  for (const auto& entry : texts) {
    QAbstractButton* button = Button(window, entry.id);
    // Stops the case before a null button is dereferenced on the next line, and puts the id in the
    // failure message.
    QVERIFY2(button, qPrintable(QString::number(entry.id)));
    QCOMPARE(button->text(), QString::fromUtf8(entry.text));
  }
  // Dialog units: a quarter of the average character width, an eighth of the height.
  const DialogUnits& units = window.Units();
  // The template's page and a row for the preview's picture picker.
  QCOMPARE(window.size(), QSize(units.X(528), units.Y(407)));
  // Adding 2, half the divisor, rounds to the nearest pixel. Four units come out as exactly one
  // average character: with a charWidth of 7, (4 * 7 + 2) / 4 is 7.
  QCOMPARE(units.X(4), (4 * units.charWidth + 2) / 4);
  QCOMPARE(window.Control(1021)->geometry(), units.Rect(4, 316, 64, 12));
  // The log leaves its last sixteen units to the status line's second and third lines.
  QCOMPARE(window.Control(1024)->geometry(), units.Rect(257, 256, 174, 76));
  // Swatches are 12 units apart starting at 268, so the one with index 15 begins at 268 + 180 =
  // 448.
  QCOMPARE(window.Control(3015)->geometry(), units.Rect(268 + 12 * 15, 376, 12, 12));
  // Radio groups as the template's first-of-group marks make them.
  auto groupOf = [](QAbstractButton* b) { return b->group(); };
  // The first and last radio of each run must share a group; the inequalities further down show
  // that neighbouring runs do not. In a shared group, picking a dither kind would untick the
  // chosen size.
  QVERIFY(groupOf(Button(window, 1001)) == groupOf(Button(window, 1004)));
  QVERIFY(groupOf(Button(window, 1007)) == groupOf(Button(window, 1010)));
  QVERIFY(groupOf(Button(window, 1011)) == groupOf(Button(window, 1012)));
  QVERIFY(groupOf(Button(window, 1034)) == groupOf(Button(window, 1037)));
  QVERIFY(groupOf(Button(window, 1004)) != groupOf(Button(window, 1007)));
  QVERIFY(groupOf(Button(window, 1010)) != groupOf(Button(window, 1011)));
  QVERIFY(groupOf(Button(window, 1012)) != groupOf(Button(window, 1034)));
}

void CConverterDlgTest::SetUpDefaults() {
  auto window = OpenWindow();
  QVERIFY(window);
  QVERIFY(window->HasWorkImage());
  QVERIFY(!window->windowIcon().pixmap(32, 32).isNull());  // icon resource 128
  const ConversionSettings& s = window->State().settings;
  QCOMPARE(s.picture.threshold, 128);
  QCOMPARE(s.picture.ditherLevel, 50);
  QCOMPARE(s.picture.ditherKind, DitherKind::None);
  QCOMPARE(s.picture.ditherMatrix, 2);
  QCOMPARE(s.screenMode, 0);
  // Three false flags are how the settings express radio 1001, which is ticked below; it has no
  // flag of its own.
  QVERIFY(!s.originalSize && !s.keepRatioLower && !s.keepRatioUpper);
  QVERIFY(!window->State().stopRequested);
  // Filling in the edits and sliders must leave the guard down, or the user's first change would
  // be taken for the window's own and ignored.
  QVERIFY(!window->SyncingEditAndSlider());
  QCOMPARE(CurrentGlyphTable(), Mode0Glyphs);

  const struct {
    int id;
    const char* text;
  } edits[] = {{1005, "128"}, {1013, "50"}, {1016, ""}, {1017, "0"}, {1018, "9999"}, {1020, ""}};
  for (const auto& entry : edits) QCOMPARE(EditOf(*window, entry.id)->text(), QString(entry.text));
  QCOMPARE(Slider(*window, 1006)->minimum(), 0);
  QCOMPARE(Slider(*window, 1006)->maximum(), 255);
  QCOMPARE(Slider(*window, 1006)->pageStep(), 8);
  QCOMPARE(Slider(*window, 1006)->value(), 128);
  QCOMPARE(Slider(*window, 1014)->maximum(), 100);
  QCOMPARE(Slider(*window, 1014)->pageStep(), 5);
  QCOMPARE(Slider(*window, 1014)->value(), 50);

  // One radio from each of the four groups, then the options that start ticked.
  for (int id : {1001, 1007, 1011, 1023, 1026, 1033, 1034}) {
    QVERIFY2(Button(*window, id)->isChecked(), qPrintable(QString::number(id)));
  }
  for (int id : {1002, 1003, 1004, 1008, 1009, 1010, 1012, 1027, 1030, 1035, 1036, 1037, 1038}) {
    QVERIFY2(!Button(*window, id)->isChecked(), qPrintable(QString::number(id)));
  }
  // Most of these follow from the ticks above: no dithering disables 1011 to 1014, automatic
  // detection disables the range in 1017 and 1018, and a screen mode other than 3 disables 1038.
  for (int id : {1011, 1012, 1013, 1014, 1017, 1018, 1022, 1038}) {
    QVERIFY2(!window->Control(id)->isEnabled(), qPrintable(QString::number(id)));
  }
  for (int id :
       {1001, 1005, 1006, 1007, 1015, 1016, 1019, 1020, 1021, 1023, 1025, 1026, 1033, 1034}) {
    QVERIFY2(window->Control(id)->isEnabled(), qPrintable(QString::number(id)));
  }
  QCOMPARE(window->WindowHost().ControlText(1031), std::string());
  QCOMPARE(window->LogList()->count(), 0);
}

void CConverterDlgTest::SetUpStopsEarlyWithoutWorkImage() {
  NoWorkImageDlg window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(!window.HasWorkImage());
  // None of the later steps ran: no defaults, no ticks, "Arrêter" not disabled.
  QCOMPARE(EditOf(window, 1005)->text(), QString());
  // A normal set-up leaves 128 here and 2 in the matrix, so the zeros show that the step writing
  // the defaults was not reached.
  QCOMPARE(window.State().settings.picture.threshold, 0);
  QCOMPARE(window.State().settings.picture.ditherMatrix, 0);
  QVERIFY(!Button(window, 1007)->isChecked());
  QVERIFY(window.Control(1022)->isEnabled());
  // Nothing can be converted without the WorkImage; the log says why.
  QVERIFY(!window.Control(1021)->isEnabled());
  QCOMPARE(window.LogList()->count(), 1);
  // There is no value to compare: the case passes if drawing the preview without a picture returns
  // normally. grab() then paints the whole window at once, which covers the paint path too.
  window.RenderPreview();
  window.grab();
}

void CConverterDlgTest::DigitsOnlyEdits() {
  auto window = OpenWindow();
  QVERIFY(window);
  for (int id : {1005, 1013, 1017, 1018}) {
    QLineEdit* edit = EditOf(*window, id);
    // Some of these edits start disabled, and a disabled widget ignores key events.
    edit->setEnabled(true);
    edit->clear();
    // The letter, the minus sign and the space are each dropped, leaving 12. That is below the
    // threshold's 255 and the level's 100, so clamping plays no part in the result.
    QTest::keyClicks(edit, "1a-2 ");
    QCOMPARE(edit->text(), QStringLiteral("12"));
  }
  // The source path is free text, so the digit filter must not be applied to it.
  QTest::keyClicks(EditOf(*window, 1016), "a.avi");
  QCOMPARE(EditOf(*window, 1016)->text(), QStringLiteral("a.avi"));
}

void CConverterDlgTest::ThresholdEditClampsAndMovesSlider() {
  auto window = OpenWindow();
  QVERIFY(window);
  QLineEdit* edit = EditOf(*window, 1005);
  edit->clear();
  QCOMPARE(window->State().settings.picture.threshold, 0);  // empty text counts as 0, unchanged
  QCOMPARE(edit->text(), QString());
  // The keys arrive one at a time: 3 and 30 are in range, then 300 is over it and becomes 255 in
  // the edit, the setting and the slider.
  QTest::keyClicks(edit, "300");
  QCOMPARE(edit->text(), QStringLiteral("255"));
  QCOMPARE(window->State().settings.picture.threshold, 255);
  QCOMPARE(Slider(*window, 1006)->value(), 255);
  QVERIFY(!window->SyncingEditAndSlider());

  // The level's bound is 100.
  Button(*window, 1008)->click();
  // This number does not fit in a 32-bit int, so the conversion must not wrap round to a small or
  // negative value before the bound is applied.
  EditOf(*window, 1013)->setText(QStringLiteral("99999999999999"));
  QCOMPARE(EditOf(*window, 1013)->text(), QStringLiteral("100"));
  QCOMPARE(window->State().settings.picture.ditherLevel, 100);
  QCOMPARE(Slider(*window, 1014)->value(), 100);

  // Leading blanks are skipped, a sign is accepted and reading stops at the first character that
  // is not a digit. With no digits the result is 0, the same as for an empty edit.
  QCOMPARE(DecimalValue("  -12x"), -12);
  QCOMPARE(DecimalValue("abc"), 0);
}

void CConverterDlgTest::SliderReleaseWritesItsValue() {
  auto window = OpenWindow();
  QVERIFY(window);
  QTest::mouseClick(Button(*window, 1008), Qt::LeftButton);  // enables the level controls
  QSlider* slider = Slider(*window, 1014);
  QLineEdit* edit = EditOf(*window, 1013);

  // Moves that are not a mouse release (the keyboard, a program) change no setting.
  slider->setValue(37);
  QTest::keyClick(slider, Qt::Key_Left);
  // One key step from 37 gives 36, which proves that the key reached the slider; the unchanged
  // setting below is therefore not due to a lost event.
  QCOMPARE(slider->value(), 36);
  QCOMPARE(window->State().settings.picture.ditherLevel, 50);
  QCOMPARE(edit->text(), QStringLiteral("50"));

  // Releasing the thumb writes the position; the edit's own change notification meets
  // the guard and does nothing.
  slider->setValue(37);
  // Starting at -1 tells three outcomes apart: no notification at all stays -1, a notification
  // with the guard down gives 0, and the expected one gives 1.
  int guardSeenByEdit = -1;
  connect(edit, &QLineEdit::textChanged, this,
          [&] { guardSeenByEdit = window->SyncingEditAndSlider(); });
  // The edit still reads 50 here, so writing 37 is a real change and textChanged fires. Pressing
  // and releasing without moving leaves the slider at 37.
  QTest::mouseClick(slider, Qt::LeftButton, {}, HandleCentre(slider));
  QCOMPARE(slider->value(), 37);
  QCOMPARE(edit->text(), QStringLiteral("37"));
  QCOMPARE(window->State().settings.picture.ditherLevel, 37);
  QCOMPARE(guardSeenByEdit, 1);
  QVERIFY(!window->SyncingEditAndSlider());

  // A click in the channel moves the slider and reports the release as well.
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 3, slider->height() / 2));
  // How far a channel click moves the thumb depends on the style, so the case asks for a larger
  // value and then for agreement between slider, setting and edit.
  QVERIFY(slider->value() > 37);
  QCOMPARE(window->State().settings.picture.ditherLevel, slider->value());
  QCOMPARE(edit->text(), QString::number(slider->value()));
}

void CConverterDlgTest::DitherAndSizeRadios() {
  auto window = OpenWindow();
  QVERIFY(window);
  // A reference to the window's live settings, so each comparison below sees the effect of the
  // click before it.
  ConversionSettings& s = window->State().settings;
  QTest::mouseClick(Button(*window, 1009), Qt::LeftButton);
  QCOMPARE(s.picture.ditherKind, DitherKind::Kind2);
  for (int id : {1011, 1012, 1013, 1014}) QVERIFY(window->Control(id)->isEnabled());
  // The matrix radios accept this click because a dither kind was chosen first; with 1007 ticked
  // they are disabled and the click would be lost.
  QTest::mouseClick(Button(*window, 1012), Qt::LeftButton);
  QCOMPARE(s.picture.ditherMatrix, 3);
  QVERIFY(Button(*window, 1009)->isChecked());  // another group
  QTest::mouseClick(Button(*window, 1007), Qt::LeftButton);
  QCOMPARE(s.picture.ditherKind, DitherKind::None);
  for (int id : {1011, 1012, 1013, 1014}) QVERIFY(!window->Control(id)->isEnabled());

  // Each click in this sequence must set its own flag and also clear the one set before it. Going
  // back to 1001 last has to clear the remaining flag without setting another.
  QTest::mouseClick(Button(*window, 1003), Qt::LeftButton);
  // Comparing the three flags as one array catches a stale flag. The extra parentheses keep the
  // commas inside the braces from splitting the macro's arguments.
  QCOMPARE((std::array{s.originalSize, s.keepRatioLower, s.keepRatioUpper}),
           (std::array{false, true, false}));
  QTest::mouseClick(Button(*window, 1004), Qt::LeftButton);
  QCOMPARE((std::array{s.originalSize, s.keepRatioLower, s.keepRatioUpper}),
           (std::array{false, false, true}));
  QTest::mouseClick(Button(*window, 1002), Qt::LeftButton);
  QCOMPARE((std::array{s.originalSize, s.keepRatioLower, s.keepRatioUpper}),
           (std::array{true, false, false}));
  QTest::mouseClick(Button(*window, 1001), Qt::LeftButton);
  QCOMPARE((std::array{s.originalSize, s.keepRatioLower, s.keepRatioUpper}),
           (std::array{false, false, false}));
  QVERIFY(Button(*window, 1007)->isChecked());
}

void CConverterDlgTest::ModeRadiosAndSemiGraphics() {
  auto window = OpenWindow();
  QVERIFY(window);
  QAbstractButton* semiGraphics = Button(*window, 1038);
  QTest::mouseClick(Button(*window, 1037), Qt::LeftButton);
  QCOMPARE(window->State().settings.screenMode, 3);
  QCOMPARE(CurrentGlyphTable(), TextFont);
  QVERIFY(semiGraphics->isEnabled());
  // Ticked while mode 3 has the box enabled, so that the loop below can show the tick surviving
  // each change of mode.
  QTest::mouseClick(semiGraphics, Qt::LeftButton);
  QVERIFY(semiGraphics->isChecked());

  const struct {
    int id;
    int mode;
    // Held as a pointer, so the comparison below asks which table is current and not what its
    // bytes are.
    const std::uint8_t* table;
  } others[] = {{1036, 2, Mode2Glyphs}, {1035, 1, Mode1Glyphs}, {1034, 0, Mode0Glyphs}};
  for (const auto& other : others) {
    QTest::mouseClick(Button(*window, other.id), Qt::LeftButton);
    QCOMPARE(window->State().settings.screenMode, other.mode);
    QCOMPARE(CurrentGlyphTable(), other.table);
    QVERIFY(!semiGraphics->isEnabled());
    QVERIFY(semiGraphics->isChecked());  // the tick is kept
  }
}

void CConverterDlgTest::AutoDetectEnablesRange() {
  auto window = OpenWindow();
  QVERIFY(window);
  // Detection starts ticked, so this first click unticks it and opens the range for editing; the
  // second click ticks it again and locks the range.
  QTest::mouseClick(Button(*window, 1033), Qt::LeftButton);
  QVERIFY(window->Control(1017)->isEnabled() && window->Control(1018)->isEnabled());
  QTest::mouseClick(Button(*window, 1033), Qt::LeftButton);
  QVERIFY(!window->Control(1017)->isEnabled() && !window->Control(1018)->isEnabled());
}

void CConverterDlgTest::DestinationChoiceCutsExtension() {
  const struct {
    const char* chosen;
    const char* kept;
  } cases[] = {
      {"/films/out.bin", "/films/out"},
      {"/films.old/out", "/films.old/out"},  // the last '/' comes after the last '.'
      {"/films/out", "/films/out"},
      {"/films/out.tar.gz", "/films/out.tar"},
      {"out.", "out"},
      {"", ""},
  };
  // The cut is made at the last dot, provided that it comes after the last slash. So
  // "/films/out.tar.gz" loses just ".gz", "out." loses its bare dot, and a dot in a folder name is
  // left alone.
  for (const auto& c : cases) QCOMPARE(CutDestinationExtension(c.chosen), std::string(c.kept));

  auto window = OpenWindow();
  QVERIFY(window);
  window->ApplyDestinationChoice(QStringLiteral("/films/out.bin"));
  QCOMPARE(EditOf(*window, 1020)->text(), QStringLiteral("/films/out"));
  QCOMPARE(window->State().settings.destPath, std::string("/films/out"));
  // A name typed by hand keeps its extension.
  QTest::keyClicks(EditOf(*window, 1020), ".bin");
  QCOMPARE(EditOf(*window, 1020)->text(), QStringLiteral("/films/out.bin"));
}

void CConverterDlgTest::EnterDoesNothing() {
  auto window = OpenWindow();
  QVERIFY(window);
  // QDialog emits finished when it is accepted or rejected, so the spy would notice Enter ending
  // the dialog.
  QSignalSpy finished(window.get(), &QDialog::finished);
  QTest::keyClick(window.get(), Qt::Key_Return);
  // The keypad's Enter has a key code of its own, so it is tried as well as Return.
  QTest::keyClick(EditOf(*window, 1005), Qt::Key_Enter, Qt::KeypadModifier);
  // Not even with the focus on "Démarrer": a run would have written to the log.
  window->Control(1021)->setFocus();
  QTest::keyClick(window->Control(1021), Qt::Key_Return);
  QVERIFY(window->isVisible());
  QCOMPARE(finished.count(), 0);
  QCOMPARE(window->LogList()->count(), 0);
}

// QDialog by default answers Escape by rejecting itself, which hides it. The key is sent both to
// the window and to an edit, because a key that a child ignores travels up to the dialog. The stop
// flag and the picture are checked too, since closing would change both.
void CConverterDlgTest::EscapeNeverCloses() {
  auto window = OpenWindow();
  QVERIFY(window);
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EditOf(*window, 1020)->setFocus();
  QTest::keyClick(EditOf(*window, 1020), Qt::Key_Escape);
  QVERIFY(window->isVisible());
  QVERIFY(!window->State().stopRequested);
  QVERIFY(window->HasWorkImage());
}

void CConverterDlgTest::CloseBoxStopsAndReleases() {
  auto window = OpenWindow();
  QVERIFY(window);
  QVERIFY(window->close());
  QVERIFY(!window->isVisible());
  QVERIFY(window->State().stopRequested);
  QVERIFY(!window->HasWorkImage());
  // Checked as well as HasWorkImage, so that code reading the state directly finds null after the
  // release.
  QVERIFY(window->State().workImage == nullptr);
  window->RenderPreview();  // draws nothing, and does not touch the released picture
}

}  // namespace trameline

// Supplies main() with a QApplication, which widgets need. The moc file has to be included after
// the class, because the class is defined in this source file and not in a header.
QTEST_MAIN(trameline::CConverterDlgTest)
#include "converter_dlg_test.moc"
