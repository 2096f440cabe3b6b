/*
 * Gathers log lines and puts them into the list in batches, and lets the user copy, save and read
 * them in full. Append queues a line; Flush moves the queue into the list, called by Append, by
 * the timer and by the methods that read the list. SelectedText and SaveTo flush first, so that
 * they do not miss waiting lines.
 */
#include "app/log_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "app/message_boxes.h"

namespace trameline {

LogView::LogView(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::StrongFocus);
  setUniformItemSizes(true);
  // The lines left waiting after the last Append, once the window's events run.
  flushTimer_ = new QTimer(this);
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(FlushInterval);
  connect(flushTimer_, &QTimer::timeout, this, [this] { Flush(); });

  copyAction_ = new QAction(QStringLiteral("Copier"), this);
  copyAction_->setShortcut(QKeySequence::Copy);
  // The copy key works only while the list itself has the focus, so other fields keep theirs.
  copyAction_->setShortcutContext(Qt::WidgetShortcut);
  connect(copyAction_, &QAction::triggered, this, &LogView::CopySelection);
  addAction(copyAction_);
  saveAction_ = new QAction(QStringLiteral("Enregistrer le journal..."), this);
  connect(saveAction_, &QAction::triggered, this, &LogView::SaveWithChooser);

  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    copyAction_->setEnabled(!selectedItems().isEmpty());
    saveAction_->setEnabled(count() > 0);
    QMenu menu(this);
    menu.addAction(copyAction_);
    menu.addAction(saveAction_);
    menu.exec(viewport()->mapToGlobal(at));
  });
}

void LogView::Append(const QString& line) {
  pending_ << line;
  // With an interval of 50, a line at 0 ms goes in at once, lines at 10 and 20 wait, and the timer
  // started at 10 flushes both at about 60, unless an Append from 50 on does so first.
  if (!sinceFlush_.isValid() || sinceFlush_.elapsed() >= FlushInterval) {
    Flush();
  } else if (!flushTimer_->isActive()) {
    flushTimer_->start();
  }
}

void LogView::Flush() const {
  sinceFlush_.start();
  if (pending_.isEmpty()) return;
  // The method is const so that the const readers can flush; the cast needs a LogView that was not
  // itself declared const.
  auto* self = const_cast<LogView*>(this);
  self->addItems(pending_);
  pending_.clear();
  // The new last line alone is selected, as in a single-selection list.
  self->setCurrentRow(count() - 1, QItemSelectionModel::ClearAndSelect);
  self->scrollToBottom();
  self->viewport()->update();
}

void LogView::ClearLines() {
  pending_.clear();
  clear();
}

QString LogView::SelectedText() const {
  Flush();
  QList<int> rows;
  for (const QListWidgetItem* item : selectedItems()) rows << row(item);
  // selectedItems() promises no row order, so the rows are sorted.
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int r : rows) lines << item(r)->text();
  return lines.join(QLatin1Char('\n'));
}

void LogView::CopySelection() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool LogView::SaveTo(const QString& path) const {
  Flush();
  // Written under a temporary name and put in place once whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (int r = 0; r < count(); ++r) {
    file.write(item(r)->text().toUtf8());
    file.write("\n", 1);
  }
  // An earlier write error makes commit fail too, so the writes need no checks of their own; the
  // file at path is then left as it was.
  return file.commit();
}

void LogView::SaveWithChooser() {
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Enregistrer le journal"), suggestedName_,
      QStringLiteral("Journal (*.log);;Texte (*.txt);;Tous les fichiers (*)"), nullptr,
      QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  if (!SaveTo(path)) {
    ShowNote(this, QMessageBox::Warning,
             QStringLiteral("Le journal n'a pas pu être enregistré dans %1.").arg(path));
  }
}

bool LogView::viewportEvent(QEvent* event) {
  // The whole line, however wide, in a tooltip over it.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const QListWidgetItem* line = itemAt(help->pos())) {
      QToolTip::showText(help->globalPos(), line->text(), viewport());
    } else {
      QToolTip::hideText();
    }
    // Handled here, so the list does not go on to show a tooltip of its own.
    return true;
  }
  return QListWidget::viewportEvent(event);
}

bool LogView::event(QEvent* event) {
  // The base class paints first; a focus frame drawn before it could be painted over.
  const bool handled = QListWidget::event(event);
  // The frame is painted here (the lines on the viewport): a focus frame over it, in the
  // highlight colour, whatever the style draws.
  if (event->type() == QEvent::Paint && hasFocus()) {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // A pen 2 wide is centred on its line, so the inset of 1 keeps the frame inside, on the two
    // outermost pixels.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
  }
  return handled;
}

}  // namespace trameline
