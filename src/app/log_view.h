#pragma once
// The log list of the main window (control 1024): the lines of a run as the driver adds
// them, made readable: a horizontal scroll bar for long lines, the whole line in a
// tooltip, a context menu to copy the selected lines or save the whole log as a text
// file, and a focus frame that shows when the keyboard is on it. Lines come in batches:
// a run logs a line a picture, far faster than anyone reads, and a list that took each
// line at once (layout, scroll, paint) would cost more per line as it grows. Every line
// has the same height, so the list's layout does not measure them.
#include <QElapsedTimer>
#include <QListWidget>
#include <QStringList>

namespace trameline {

class LogView : public QListWidget {
  Q_OBJECT

 public:
  explicit LogView(QWidget* parent);

  // Appends a line as the last one; it is in the list (selected, scrolled to and drawn)
  // at the latest FlushInterval later, at the next Append or Flush after that, or when
  // the window's events are next processed.
  void Append(const QString& line);
  // The lines still waiting go into the list now.
  void Flush() const;
  // Also drops the lines still waiting.
  void ClearLines();
  static constexpr int FlushInterval = 50;  // milliseconds

  // The selected lines, in log order, one per line.
  QString SelectedText() const;
  void CopySelection() const;
  // Every line, each ended by '\n', in UTF-8; false when the file cannot be written whole.
  bool SaveTo(const QString& path) const;
  // Asks where to save the log (starting at the suggested name), then saves it; says so
  // in a message box on failure.
  void SaveWithChooser();
  void SetSuggestedName(const QString& path) { suggestedName_ = path; }

  // The context menu's actions, for the keyboard and the tests.
  QAction* CopyAction() const { return copyAction_; }
  QAction* SaveAction() const { return saveAction_; }

 protected:
  bool viewportEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QAction* copyAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  // A run's log is offered as <dest>.log, and the chooser's first filter is the same.
  mutable QStringList pending_;
  mutable QElapsedTimer sinceFlush_;
  class QTimer* flushTimer_ = nullptr;
  QString suggestedName_ = QStringLiteral("journal.log");
};

}  // namespace trameline
