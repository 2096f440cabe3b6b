/*
 * Builds the question and note boxes on QMessageBox; ShowNote takes its box from MakeNoteBox, runs
 * it and deletes it.
 */
#include "app/message_boxes.h"

#include <QAbstractButton>

namespace trameline {

bool AskQuestion(QWidget* parent, const QString& text, const QString& objectName) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Trameline"), text,
                  QMessageBox::Yes | QMessageBox::No, parent, SmallDialogFlags);
  box.setObjectName(objectName);
  // Only the caption changes: the button stays QMessageBox::Yes, which the result is compared
  // with.
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Oui"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Non"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QMessageBox* MakeNoteBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                         const QString& objectName) {
  // The caller must delete the box, or leave it to the parent, which deletes its children when it
  // goes.
  auto* box = new QMessageBox(icon, QStringLiteral("Trameline"), text, QMessageBox::Ok, parent,
                              SmallDialogFlags);
  box->setObjectName(objectName);
  return box;
}

void ShowNote(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox* box = MakeNoteBox(parent, icon, text, QStringLiteral("note"));
  box->exec();
  delete box;
}

}  // namespace trameline
