/*
 * Shows a grid of numbered ink swatches and lets the user pick one, then accept or cancel. The
 * constructor builds and places the controls in dialog units. A click on a swatch only changes
 * selectedInk_ and calls PaintPicker, which derives the marks, the large swatch and its number
 * from that field. Cancelling leaves selectedInk_ at the last ink clicked, so confirmed_ must be
 * checked before the ink is used.
 */
#include "app/ink_picker_dlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/dialog_units.h"
#include "app/ink_swatch.h"
#include "app/message_boxes.h"

namespace trameline {

CInkPickerDlg::CInkPickerDlg(int selectedInk, QWidget* parent, int pen)
    : QDialog(parent, SmallDialogFlags), selectedInk_(selectedInk) {
  setFont(DialogFont());
  setWindowTitle(pen >= 0 ? QStringLiteral("Encre du crayon %1").arg(pen) : QString());
  // Needs the font set above. At the smallest unit, 6x13, the window is 222x340 pixels.
  const DialogUnits units = DialogUnits::ForFont(font());
  setFixedSize(units.X(148), units.Y(209));

  QGroupBox* frame = new QGroupBox(this);
  frame->setGeometry(units.Rect(4, 144, 140, 40));

  for (int k = 0; k < InkCount; ++k) {
    InkSwatch* swatch = new InkSwatch(this);
    // Six inks to a row: ink 8 is in column 2, row 1, so at (52, 32). The frame at 144 leaves room
    // for five rows.
    swatch->setGeometry(units.Rect(4 + 24 * (k % 6), 4 + 28 * (k / 6), 20, 12));
    swatch->setObjectName(QString::number(FirstSwatchId + k));
    swatch->SetInk(k);
    connect(swatch, &InkSwatch::clicked, this, [this, k] {
      selectedInk_ = k;
      PaintPicker();
    });
    swatches_[k] = swatch;
    QLabel* number = new QLabel(QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')), this);
    number->setGeometry(units.Rect(8 + 24 * (k % 6), 20 + 28 * (k / 6), 12, 8));
  }

  ChainSwatches(swatches_.data(), InkCount, 6);
  if (selectedInk_ >= 0 && selectedInk_ < InkCount) {
    // The keyboard starts on the current ink.
    swatches_[0]->setFocusPolicy(Qt::ClickFocus);
    // Must follow the line for swatch 0: when ink 0 is the selection, this call gives it
    // StrongFocus back.
    swatches_[selectedInk_]->setFocusPolicy(Qt::StrongFocus);
    swatches_[selectedInk_]->SetMarked(true);
  }

  chosenSwatch_ = new InkSwatch(this);
  chosenSwatch_->setFocusPolicy(Qt::NoFocus);
  chosenSwatch_->setGeometry(units.Rect(32, 156, 104, 20));
  chosenSwatch_->setObjectName(QString::number(ChosenSwatchId));
  chosenSwatch_->SetInk(selectedInk_);
  // A placeholder, replaced by PaintPicker at the first paint.
  chosenLabel_ = new QLabel(QStringLiteral("01 :"), this);
  chosenLabel_->setGeometry(units.Rect(12, 160, 16, 12));
  chosenLabel_->setObjectName(QString::number(ChosenLabelId));

  QPushButton* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(units.Rect(20, 192, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CInkPickerDlg::accept);
  okButton_ = ok;
  QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(units.Rect(76, 192, 50, 14));
  // Keeps OK as the Enter key's button even while Cancel has the focus.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &CInkPickerDlg::reject);
  cancelButton_ = cancel;
}

QWidget* CInkPickerDlg::Control(int id) const {
  if (id >= FirstSwatchId && id < FirstSwatchId + InkCount) return swatches_[id - FirstSwatchId];
  switch (id) {
    case 1:
      return okButton_;
    case 2:
      return cancelButton_;
    case ChosenSwatchId:
      return chosenSwatch_;
    case ChosenLabelId:
      return chosenLabel_;
    default:
      return nullptr;
  }
}

// The flag changes after the base call, so slots on accepted() or finished() still see its earlier
// value.
void CInkPickerDlg::accept() {
  QDialog::accept();
  confirmed_ = true;
}

void CInkPickerDlg::reject() {
  QDialog::reject();
  confirmed_ = false;
}

void CInkPickerDlg::paintEvent(QPaintEvent* event) {
  PaintPicker();
  QDialog::paintEvent(event);
}

void CInkPickerDlg::PaintPicker() {
  for (int k = 0; k < InkCount; ++k) {
    swatches_[k]->SetInk(k);
    swatches_[k]->SetMarked(k == selectedInk_);
  }
  chosenSwatch_->SetInk(selectedInk_);
  // Padded to two digits: ink 7 reads "07 :".
  chosenLabel_->setText(QStringLiteral("%1 :").arg(selectedInk_, 2, 10, QLatin1Char('0')));
}

}  // namespace trameline
