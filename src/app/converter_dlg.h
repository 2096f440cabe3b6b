#pragma once
// The main window, dialog 102: every setting of a conversion, the preview of the cell
// screen, the palette strip, the log, and the buttons that start, stop and replay a
// conversion. It owns all state of a run and is the host the driver and the replay
// report to; they run inside its button handlers.
#include <QDialog>
#include <array>
#include <memory>

#include "app/dialog_units.h"
#include "app/qt_host.h"
#include "run/converter_state.h"

class QListWidget;
class QLineEdit;

namespace trameline {

class PaletteStrip;
class PreviewWidget;
class TrackSlider;

class CConverterDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CConverterDlg(QWidget* parent = nullptr);
  ~CConverterDlg() override;

  // Controls by their dialog numbers: 1001..1038 and the swatches 3000..3015.
  QWidget* Control(int id) const;
  QListWidget* LogList() const { return logList_; }
  PreviewWidget* Preview() const { return preview_; }
  ConverterState& State() { return state_; }
  Host& WindowHost() { return host_; }
  const DialogUnits& Units() const { return units_; }
  // False before the set-up, when the set-up could not make it, and once closed.
  bool HasWorkImage() const { return workImage_ && !workImageReleased_; }

  // Draws currentFrame into the WorkImage and onto the window when the preview is on:
  // during a run with "Afficher les images durant la conversion" ticked and no stop
  // requested, and always during a replay.
  void RenderPreview();
  void EditPen(int pen);
  // What the choosers do with a confirmed path.
  void ApplySourceChoice(const QString& path);
  void ApplyDestinationChoice(const QString& path);

  void accept() override;  // the Enter key: nothing, the window stays open
  void reject() override;  // the Escape key: as the close box

 protected:
  // The set-up stops early, with the window still open, when this gives nothing.
  virtual std::unique_ptr<WorkImage> CreateWorkImage();

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildControls();
  void ConnectControls();
  void SetUp();
  bool DrawPreviewPicture();
  void ReleaseDrawingResources();
  void FreeWorkImageAfterClose();
  void SetTick(int id, bool ticked);
  void Enable(int id, bool enable);
  QLineEdit* Edit(int id) const;

  // Handlers, one per control action.
  void OnSizeChange(int originalSize, int keepRatioLower, int keepRatioUpper);
  void OnDitherKind(int kind);
  void OnDitherMatrix(int matrix);
  void OnEditChanged(QLineEdit* edit, TrackSlider* slider, int* setting, int upperBound);
  void OnSliderReleased(QLineEdit* edit, TrackSlider* slider, int* setting);
  void OnModeChange(int mode);
  void OnAutoDetect();
  void OnSourceChooser();
  void OnDestinationChooser();
  void OnStart();
  void OnStop();
  void OnReplay();

  static constexpr int FirstControlId = 1000;
  static constexpr int LastControlId = 1038;

  DialogUnits units_;
  std::array<QWidget*, LastControlId - FirstControlId + 1> controls_{};
  QListWidget* logList_ = nullptr;
  PreviewWidget* preview_ = nullptr;
  PaletteStrip* strip_ = nullptr;

  std::unique_ptr<WorkImage> workImage_;
  bool workImageReleased_ = false;
  bool setUpDone_ = false;
  bool renderingNow_ = false;
  int activeRuns_ = 0;  // a conversion or a replay on the stack

  ConverterState state_;
  QtHost host_;
};

}  // namespace trameline
