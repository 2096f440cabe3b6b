#pragma once
// The main window: every setting of a conversion, the preview of the cell
// screen, the palette strip, the log, and the buttons that start, stop and replay a
// conversion. It owns all state of a run and is the host the driver and the replay
// report to; they run inside its button handlers. Beside the template's controls: the
// status line and the progress of a run, the details of the source, the buttons that
// open what a run wrote, drag and drop of a source, and settings kept between starts.
#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/dialog_units.h"
#include "app/qt_host.h"
#include "app/replay_sound.h"
#include "run/conversion_driver.h"
#include "run/converter_state.h"

class QFileInfo;
class QLabel;
class QListWidget;
class QLineEdit;
class QMimeData;
class QScrollArea;
class QSettings;
class QSlider;
class QUrl;

namespace trameline {

class LogView;
class PreviewReader;
struct RangePicture;
class PaletteStrip;
class PreviewWidget;
class RunProgressBar;
class TrackSlider;

// Controls the window adds to its template (WindowTemplate), numbered on from its last
// (1038); further additions take the next free numbers up to LastControlId.
enum WindowControlId : int {
  IdStatusLine = 1040,        // how the last run ended
  IdProgressBar = 1041,       // frame j of the range and the time left
  IdOpenFolderButton = 1042,  // "Ouvrir le dossier"
  IdOpenDiscButton = 1043,    // "Ouvrir l'image disque"
  IdSourceDetails = 1044,     // picture size, frames, frame rate and duration of the source
  IdPreviewSlider = 1045,     // which picture of the range the preview shows
  IdPreviewLabel = 1046,      // its frame number
};

class CConverterDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CConverterDlg(QWidget* parent = nullptr);
  ~CConverterDlg() override;

  // Where the settings are kept from one start to the next; read when the window is set
  // up, written after each run and when it closes. Without it (the default) every start
  // has the defaults.
  void KeepSettingsIn(QSettings* settings) { settings_ = settings; }

  // Controls by their dialog numbers: 1001..1038, the window's own from 1040 and the
  // swatches 3000..3015.
  QWidget* Control(int id) const;
  // The log's list, with every line logged so far in it.
  QListWidget* LogList() const;
  LogView* Log() const { return logList_; }
  PaletteStrip* Strip() const { return strip_; }
  // How the last run ended (what the status line says).
  const RunOutcome& LastOutcome() const { return lastOutcome_; }
  // Opens a URL with the desktop's application; the tests put a recorder here.
  void SetUrlOpener(std::function<bool(const QUrl&)> opener) { openUrl_ = std::move(opener); }
  PreviewWidget* Preview() const { return preview_; }
  ConverterState& State() { return state_; }
  // Set while an edit and its slider are brought into step (their handlers call each other).
  bool SyncingEditAndSlider() const { return syncGuard_; }
  Host& WindowHost() { return host_; }
  const DialogUnits& Units() const { return units_; }
  // False before the set-up, when the set-up could not make it, and once closed.
  bool HasWorkImage() const { return workImage_ && !workImageReleased_; }
  // True while the preview's picture of the source is being read.
  bool PreviewPending() const;
  // The picture of the source the preview converts: read, and its frame number.
  bool HasSourcePicture() const { return sourcePictureShown_; }
  int SourcePictureFrame() const { return sourcePictureFrame_; }

  // Draws currentFrame into the WorkImage and onto the window when the preview is on:
  // during a run with "Afficher les images durant la conversion" ticked and no stop
  // requested, and always during a replay.
  void RenderPreview();
  void EditPen(int pen);
  // What the choosers do with a confirmed path. A source (chosen or dropped) also shows
  // its details and gives the destination its folder and name while none was typed.
  void ApplySourceChoice(const QString& path);
  void ApplyDestinationChoice(const QString& path);
  // The progress bar, after each logged frame of a run.
  void ShowProgress(const RunProgress& progress);
  // During a conversion the frame counter's text is kept for the next progress shown
  // (true); otherwise it goes to the label at once (false).
  bool HoldCounterText(const QString& text);
  // The progress bar during a replay.
  void ShowReplayProgress(long long bytesDone, long long bytesTotal, int images);
  void StartReplaySound() { replaySound_.Play(); }
  // The entries of the source chooser's filter: every format the video input reads, AVI
  // first, then all files.
  static QStringList SourceFilters();

  void accept() override;  // the Enter key: nothing, the window stays open
  void reject() override;  // the Escape key: nothing either

 protected:
  // The set-up stops early, with the window still open, when this gives nothing.
  virtual std::unique_ptr<WorkImage> CreateWorkImage();

  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ConnectControls();
  void SetToolTips();
  void ClearGroupFrames();
  void FitToScreen();
  void LayOutPage(const QSize& room);
  void SetUp();
  void LoadSettings();
  void SaveSettings() const;
  void RedrawLastPicture();
  // The preview's picture of the source read again (the source, its range, the picker or
  // the size policy changed), then converted.
  void RequestSourcePicture();
  void OnSourcePictureRead(const RangePicture& picture);
  // The picture of the source converted again with the current settings and shown; with
  // none, the cells on screen are cleared when they would mean something else (a mode
  // change) and drawn again otherwise.
  void ConvertPreview(bool cellsStillMean = false);
  // "n° k" beside the picker while the preview shows the picker's picture, else nothing.
  void ShowPreviewFrameNumber(bool shown);
  void ShowSourceDetails();
  // The status line for how a run ended (or `sentence` in its place), the progress
  // cleared and the frame counter set to the run's own count.
  void ShowOutcome(const RunOutcome& outcome, const QString& sentence = QString());
  // The status line's text (and tooltip), set in a smaller size when it would not fit.
  void SetStatus(const QString& text);
  void FitStatusText();
  // The questions before a run: the files of another clip replaced, a disc name the CPC
  // refuses. False, with the status line saying so, when the user says no.
  bool ConfirmBeforeRun(const std::string& source, const std::string& dest);
  void OnOpenFolder();
  void OnOpenDisc();
  static QString DroppedVideo(const QMimeData* mime);
  bool DrawPreviewPicture();
  void ReleaseDrawingResources();
  void FreeWorkImageAfterClose();
  void SetTick(int id, bool ticked);
  void Enable(int id, bool enable);
  QLineEdit* Edit(int id) const;

  // Handlers, one per control action.
  void OnSizeChange(bool originalSize, bool keepRatioLower, bool keepRatioUpper);
  void OnDitherKind(int kind);
  void OnDitherMatrix(int matrix);
  void OnEditChanged(QLineEdit* edit, TrackSlider* slider, int* setting, int upperBound);
  void OnSliderReleased(QLineEdit* edit, TrackSlider* slider, int* setting);
  void OnModeChange(int mode);
  void OnAutoDetect();
  void OnSourceChooser();
  // A source typed, chosen or dropped: when it is another clip, a destination named
  // after it, its details and its whole range.
  void OnSourceChange();
  QString DestinationFolder(const QFileInfo& source) const;
  void OnDestinationChooser();
  void OnStart();
  void OnStop();
  void OnReplay();
  void OnAutoInks();  // "Encres auto" (app/auto_inks.h)
  // A run that cannot start: the reason in a message box.
  void ShowRefusal(const std::string& text);
  // "Une conversion est en cours. Arrêter et quitter ?"; "Non" is the default.
  bool AskToQuitDuringRun();

  static constexpr int FirstControlId = 1000;
  static constexpr int LastControlId = 1099;

  DialogUnits units_;
  std::array<QWidget*, LastControlId - FirstControlId + 1> controls_{};
  // The controls sit on a page of the template's size; where the screen is smaller than
  // the page, the window shows it in a scroll area.
  QScrollArea* scroll_ = nullptr;
  QWidget* page_ = nullptr;
  QSize basePage_;                       // the page at the template's size
  QHash<QWidget*, QRect> baseGeometry_;  // each control's place on it
  LogView* logList_ = nullptr;
  RunProgressBar* progress_ = nullptr;
  ReplaySound replaySound_;  // "Rejouer" plays the banks' sound too
  PreviewWidget* preview_ = nullptr;
  PaletteStrip* strip_ = nullptr;
  class RateChooser* rateChooser_ = nullptr;  // "Cadence"
  QSlider* previewSlider_ = nullptr;
  PreviewReader* previewReader_ = nullptr;
  bool sourcePictureShown_ = false;  // the reader's picture is the preview's source
  int sourcePictureFrame_ = 0;

  std::unique_ptr<WorkImage> workImage_;
  bool workImageReleased_ = false;
  bool setUpDone_ = false;
  bool renderingNow_ = false;
  int activeRuns_ = 0;                        // a conversion or a replay on the stack
  bool conversionRunning_ = false;            // "Démarrer" is on the stack
  bool closing_ = false;                      // within closeEvent, where reject() ends the window
  static constexpr int PreviewInterval = 40;  // ms between a conversion's drawn pictures
  QElapsedTimer previewClock_;                // since the conversion's last drawn picture
  bool previewBehind_ = false;                // a picture since then was not drawn
  QElapsedTimer counterClock_;                // since the progress and counter were shown
  QString pendingCounter_;                    // "Nb Images : n" not shown yet
  bool defaultsApplied_ = false;              // the set-up ran to its end
  bool pictureShown_ = false;  // a run or a replay has left a picture in currentFrame
  bool syncGuard_ = false;     // SyncingEditAndSlider
  RunOutcome lastOutcome_;
  QString lastSource_;  // the source the destination and the range were last made for
  QSettings* settings_ = nullptr;
  std::function<bool(const QUrl&)> openUrl_;

  ConverterState state_;
  QtHost host_;
};

}  // namespace trameline
