// "Cadence": the window's choice of records a second, and the setting it keeps.
#include "app/rate_chooser.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "app/converter_dlg.h"

using trameline::RateChooser;

// Checks that the combo box offers the source's own rate and six fixed ones, and that a choice
// lands at once in the double handed to the constructor, where 0 stands for the source's rate. The
// last test looks the chooser up inside a real window.
class RateChooserTest : public QObject {
  Q_OBJECT

 private slots:
  void OffersTheSourceAndRatesUpToTwentyFive() {
    double rate = 0;
    RateChooser chooser(nullptr, rate);
    QComboBox* combo = chooser.combo();
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    QCOMPARE(texts, (QStringList{QString::fromUtf8("selon la source"), "25", "20", "15", "12,5",
                                 "10", "5"}));
    QCOMPARE(combo->currentIndex(), 0);
    const QList<QLabel*> labels = chooser.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0]->text(), QString::fromUtf8("Cadence (images/s) :"));
  }

  void KeepsTheChosenRateInTheSetting() {
    const struct {
      int index;
      double rate;
    } cases[] = {{4, 12.5}, {1, 25}, {6, 5}, {0, 0}};
    double rate = 0;
    RateChooser chooser(nullptr, rate);
    // Index 0 comes last: the rate starts at 0, so only a return from 5 shows that the first entry
    // writes 0.
    for (const auto& c : cases) {
      chooser.combo()->setCurrentIndex(c.index);
      QCOMPARE(rate, c.rate);
    }
    double given = 12.5;  // a window opened with a rate shows it
    RateChooser shown(nullptr, given);
    QCOMPARE(shown.combo()->currentText(), QString::fromUtf8("12,5"));
  }

  void TheWindowStartsWithOneRecordPerSourceFrame() {
    trameline::CConverterDlg dlg;
    // Found by type and object name together, so renaming the object would make this null.
    auto* chooser = dlg.findChild<RateChooser*>(QStringLiteral("rateChooser"));
    QVERIFY(chooser);
    QCOMPARE(chooser->combo()->currentIndex(), 0);
  }
};

QTEST_MAIN(RateChooserTest)
#include "rate_chooser_test.moc"
