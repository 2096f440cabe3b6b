/*
 * Carries a run's calls over to the window: text, ticks, log lines, progress and questions, with
 * UTF-8 turned into the toolkit's strings and back. Text controls are found by number and handled
 * by their class, so a number with no fitting control reads as empty or unticked, and setting its
 * text does nothing. The window's events wait while the run works, until it calls PumpOneMessage.
 */
#include "app/qt_host.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <chrono>

#include "app/converter_dlg.h"
#include "app/log_view.h"
#include "app/message_boxes.h"

namespace trameline {
namespace {

QString FromUtf8(std::string_view text) {
  // The length is passed because a string_view need not end in a null byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtHost::AddLogLine(std::string_view line) {
  window_.Log()->Append(FromUtf8(line));
}

std::string QtHost::ControlText(int id) {
  QWidget* control = window_.Control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    text = edit->text();
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    text = button->text();
  }
  return text.toStdString();
}

void QtHost::SetControlText(int id, std::string_view text) {
  QWidget* control = window_.Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(FromUtf8(text));
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    // When HoldCounterText returns true the label is left as it is.
    if (id == IdImageLabel && window_.HoldCounterText(FromUtf8(text))) return;
    label->setText(FromUtf8(text));
    label->update();  // shown at the next processing of the window's events
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(FromUtf8(text));
  }
}

bool QtHost::IsTicked(int id) {
  auto* button = qobject_cast<QAbstractButton*>(window_.Control(id));
  return button && button->isChecked();
}

void QtHost::EnableControl(int id, bool enable) {
  if (QWidget* control = window_.Control(id)) control->setEnabled(enable);
}

void QtHost::ClearLog() {
  window_.Log()->ClearLines();
}

void QtHost::PumpOneMessage() {
  // A run asks after every step of every picture; the window answers a click or a
  // repaint within PumpInterval all the same.
  if (sincePump_.isValid() && sincePump_.elapsed() < PumpInterval) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Timed from the end of the processing, so slow handling does not lead straight into another
  // round.
  sincePump_.start();
}

void QtHost::RenderPreview() {
  window_.RenderPreview();
}

void QtHost::ReportProgress(const RunProgress& progress) {
  window_.ShowProgress(progress);
}

void QtHost::ReportReplayProgress(long long bytesDone, long long bytesTotal, int images) {
  window_.ShowReplayProgress(bytesDone, bytesTotal, images);
}

void QtHost::StartReplaySound() {
  window_.StartReplaySound();
}

void QtHost::PauseBriefly() {
  QThread::msleep(1);
}

std::uint32_t QtHost::TickCount() {
  // The steady clock ignores changes of the system time; only differences between readings mean
  // anything.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Keeps the low 32 bits, which wrap after about 49.7 days. Subtracting two readings as unsigned
  // still gives the right span: 5 - 4294967290 gives 11.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace trameline

namespace trameline {

bool QtHost::AskYesNo(std::string_view question) {
  // The box runs its own event loop, so the window can still repaint while the run waits here for
  // the answer.
  return AskQuestion(&window_, FromUtf8(question), QStringLiteral("question"));
}

}  // namespace trameline
