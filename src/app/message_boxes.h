#pragma once
// The window's message boxes: a French yes/no question whose default is "Non", and a
// note or warning with "OK". Each is a plain dialog with a title and a close button:
// no minimise or maximise button, whatever the parent window carries.
#include <QMessageBox>
#include <QString>

namespace trameline {

// The title bar of a small dialog: a title and a close button only.
constexpr Qt::WindowFlags SmallDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Waits for the answer; Escape and the close button answer "Non".
bool AskQuestion(QWidget* parent, const QString& text, const QString& objectName);

// A box made but not shown, for a caller that opens or execs it.
QMessageBox* MakeNoteBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                         const QString& objectName);

// A note the user reads and dismisses; waits for "OK".
void ShowNote(QWidget* parent, QMessageBox::Icon icon, const QString& text);

}  // namespace trameline
