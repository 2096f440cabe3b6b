#pragma once
// The ink picker: the 27 inks as swatches with their numbers, the chosen
// ink large below them, OK and Cancel. Opened modally for one pen of the palette strip,
// titled with that pen; the chosen ink is ringed, and the keyboard reaches the inks with
// Tab, moves among them with the arrow keys and chooses with Space.
#include <QDialog>
#include <array>

#include "image/pens.h"

class QLabel;

namespace trameline {

class InkSwatch;

class CInkPickerDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int FirstSwatchId = 3000;
  static constexpr int ChosenSwatchId = 2100;
  static constexpr int ChosenLabelId = 2102;

  // pen: the pen edited, named in the title; -1 for none (no caption text).
  CInkPickerDlg(int selectedInk, QWidget* parent, int pen = -1);

  int SelectedInk() const { return selectedInk_; }
  bool Confirmed() const { return confirmed_; }
  // Controls by their dialog numbers: 1 (OK), 2 (Cancel), 2100, 2102, 3000..3026.
  QWidget* Control(int id) const;

  void accept() override;  // OK
  void reject() override;  // Cancel, Escape and the close box

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintPicker();

  std::array<InkSwatch*, InkCount> swatches_{};
  InkSwatch* chosenSwatch_ = nullptr;
  QLabel* chosenLabel_ = nullptr;
  QWidget* okButton_ = nullptr;
  QWidget* cancelButton_ = nullptr;
  int selectedInk_ = 0;
  bool confirmed_ = false;
};

}  // namespace trameline
