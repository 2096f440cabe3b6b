// The log list made readable: long lines scroll sideways and show whole in a tooltip;
// the context menu copies the selected lines and saves the whole log.
#include "app/log_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "app/converter_dlg.h"
#include "app_test_support.h"

namespace trameline {

class LogViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void LongLinesScrollAndShowInATooltip();
  void ContextMenuCopiesTheSelectedLines();
  void SavesTheWholeLog();
  void LinesComeInBatchesAndNoneIsLost();

 private:
  // The lines as the list shows them once its batch is in.
  void AddLines(const QStringList& lines) {
    for (const QString& line : lines) window_->WindowHost().AddLogLine(line.toStdString());
    window_->Log()->Flush();
  }
  std::unique_ptr<CConverterDlg> window_;
};

void LogViewTest::init() {
  window_ = OpenWindow();
  QVERIFY(window_);
}

void LogViewTest::cleanup() {
  window_.reset();
}

void LogViewTest::LongLinesScrollAndShowInATooltip() {
  LogView* log = window_->Log();
  const QString longLine = QStringLiteral(
      "Attention : le nom \"été 2024\" contient un caractère "
      "qu'AMSDOS refuse dans un nom de fichier ; le lecteur "
      "CPC ne trouvera pas ses banques.");
  // The long line in a later batch than the first line: the width follows it.
  AddLines({QStringLiteral("Examen du fichier animation en cours...")});
  AddLines({longLine});
  QApplication::processEvents();
  QVERIFY(log->horizontalScrollBar()->isVisible());
  QVERIFY(log->horizontalScrollBar()->maximum() > 0);
  // The Parts' behaviour stays: the last line is the selected one, alone.
  QCOMPARE(log->currentRow(), 1);
  QCOMPARE(log->selectedItems().size(), 1);

  const QRect lineArea = log->visualItemRect(log->item(1));
  QHelpEvent help(QEvent::ToolTip, lineArea.center(),
                  log->viewport()->mapToGlobal(lineArea.center()));
  QApplication::sendEvent(log->viewport(), &help);
  QCOMPARE(QToolTip::text(), longLine);
  QToolTip::hideText();
}

void LogViewTest::ContextMenuCopiesTheSelectedLines() {
  LogView* log = window_->Log();
  AddLines({QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois"),
            QStringLiteral("quatre")});
  // Lines 3 and 1 chosen with Ctrl, out of order: copied in log order.
  log->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
  log->setCurrentRow(0, QItemSelectionModel::Select);
  QStringList menuTexts;
  QTimer::singleShot(0, this, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) menuTexts << action->text();
    menu->close();
  });
  emit log->customContextMenuRequested(log->visualItemRect(log->item(0)).center());
  QCOMPARE(menuTexts,
           (QStringList{QStringLiteral("Copier"), QStringLiteral("Enregistrer le journal...")}));

  QApplication::clipboard()->clear();
  log->CopyAction()->trigger();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("un\ntrois"));
  // Ctrl+C on the list does the same.
  log->setCurrentRow(3, QItemSelectionModel::ClearAndSelect);
  log->setFocus();
  QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("quatre"));
}

void LogViewTest::SavesTheWholeLog() {
  LogView* log = window_->Log();
  AddLines({QStringLiteral("Examen du fichier animation en cours..."),
            QStringLiteral("Image n°0 : O 2013 (2013 - 1%)")});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("journal.txt"));
  QVERIFY(log->SaveTo(path));
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(
      QString::fromUtf8(saved.readAll()),
      QStringLiteral("Examen du fichier animation en cours...\nImage n°0 : O 2013 (2013 - 1%)\n"));
  // A folder that does not exist: false, and nothing made.
  QVERIFY(!log->SaveTo(dir.filePath(QStringLiteral("none/journal.txt"))));
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none"))));
}

void LogViewTest::LinesComeInBatchesAndNoneIsLost() {
  LogView* log = window_->Log();
  Host& host = window_->WindowHost();
  host.AddLogLine("premier");  // the first line of a quiet log goes in at once
  QCOMPARE(log->count(), 1);
  for (int i = 0; i < 3000; ++i) host.AddLogLine("Image n°" + std::to_string(i));
  // Those waiting go in once the window's events run, the last one selected alone.
  QTRY_COMPARE(log->count(), 3001);
  QCOMPARE(log->item(3000)->text(), QStringLiteral("Image n°2999"));
  QCOMPARE(log->currentRow(), 3000);
  QCOMPARE(log->selectedItems().size(), 1);
  // A clear drops those still waiting too.
  host.AddLogLine("perdu");
  host.ClearLog();
  QTest::qWait(2 * LogView::FlushInterval);
  QCOMPARE(log->count(), 0);
}

}  // namespace trameline

QTEST_MAIN(trameline::LogViewTest)
#include "log_view_test.moc"
