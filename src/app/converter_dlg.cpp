#include "app/converter_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <new>

#include "common/decimal_text.h"
#include "cpc/model/snapshot_source.h"
#include "app/destination_name.h"
#include "app/ink_picker_dlg.h"
#include "app/palette_strip.h"
#include "app/preview_widget.h"
#include "app/track_slider.h"
#include "app/wrapping_check_box.h"
#include "image/cell_drawing.h"
#include "image/glyph_tables.h"
#include "run/conversion_driver.h"
#include "run/ffmpeg_video_input.h"
#include "run/replay.h"

// The icon lives in the app library's resources, which a static library must ask for.
static void InitAppResources() { Q_INIT_RESOURCE(trameline); }

namespace trameline {
namespace {

enum class Kind { GroupBox, Label, Edit, DigitsEdit, Slider, Button, Radio, FirstRadio, CheckBox,
                  MultiLineCheckBox, ListBox };

struct ControlTemplate {
  int id;  // 0: a control with no number
  Kind kind;
  const char* text;  // UTF-8
  int x, y, w, h;    // dialog units
};

// Dialog 102, in template order (which is also the tab order).
constexpr ControlTemplate Dialog102[] = {
    {0, Kind::GroupBox, "", 0, 0, 432, 255},
    {IdSizeCpc, Kind::FirstRadio, "Taille écran CPC", 438, 12, 76, 8},
    {IdSizeOriginal, Kind::Radio, "Taille d'origine", 438, 24, 76, 8},
    {IdKeepRatioLower, Kind::Radio, "Garder prop. inférieure", 438, 36, 86, 8},
    {IdKeepRatioUpper, Kind::Radio, "Garder prop. supérieure", 438, 48, 86, 8},
    {0, Kind::GroupBox, "Taille images", 434, 0, 93, 68},
    {0, Kind::GroupBox, "Conversion images", 434, 72, 93, 276},
    {0, Kind::Label, "Seuil passage noir->blanc", 440, 88, 52, 16},
    {IdThresholdEdit, Kind::DigitsEdit, "", 496, 88, 20, 12},
    {IdThresholdSlider, Kind::Slider, "", 436, 104, 88, 12},
    {IdNoDither, Kind::FirstRadio, "Pas de tramage", 440, 140, 72, 8},
    {IdDither1, Kind::Radio, "Tramage type 1", 440, 152, 72, 8},
    {IdDither2, Kind::Radio, "Tramage type 2", 440, 164, 72, 8},
    {IdDither3, Kind::Radio, "Tramage type 3", 440, 176, 72, 8},
    {IdMatrix2, Kind::FirstRadio, "Matrice tramage 2x2", 440, 196, 80, 8},
    {IdMatrix3, Kind::Radio, "Matrice tramage 3x3", 440, 208, 80, 8},
    {0, Kind::Label, "Niveau tramage :", 438, 223, 55, 8},
    {IdLevelEdit, Kind::DigitsEdit, "", 496, 220, 20, 12},
    {0, Kind::Label, "%", 517, 223, 8, 8},
    {IdLevelSlider, Kind::Slider, "", 436, 236, 88, 12},
    {0, Kind::GroupBox, "Conversion", 0, 256, 256, 92},
    {IdSourceButton, Kind::Button, "Fichier source", 4, 268, 64, 12},
    {IdSourceEdit, Kind::Edit, "", 72, 268, 180, 12},
    {IdDestButton, Kind::Button, "Fichier destination", 4, 300, 64, 12},
    {IdDestEdit, Kind::Edit, "", 72, 300, 180, 12},
    {IdStartButton, Kind::Button, "Démarrer", 4, 316, 64, 12},
    {IdStopButton, Kind::Button, "Arrêter", 72, 332, 64, 12},
    {IdShowImagesCheck, Kind::CheckBox, "Afficher les images durant la conversion", 72, 316, 140, 12},
    {IdLogList, Kind::ListBox, "", 257, 256, 174, 92},
    {IdReplayButton, Kind::Button, "Rejouer (apperçu)", 4, 332, 64, 12},
    {IdAutoStopCheck, Kind::CheckBox, "Arrêt automatique mém. CPC", 140, 332, 108, 12},
    {0, Kind::GroupBox, "Options spéciales", 0, 352, 256, 40},
    {IdUseNCheck, Kind::CheckBox, "Utiliser les frames 'N'", 4, 364, 76, 12},
    {IdLossyCheck, Kind::CheckBox, "Perte d'informations", 136, 360, 104, 12},
    {IdImageLabel, Kind::Label, "", 260, 356, 172, 8},
    {IdFirstFrameEdit, Kind::DigitsEdit, "", 56, 284, 28, 12},
    {IdLastFrameEdit, Kind::DigitsEdit, "", 128, 284, 28, 12},
    {0, Kind::Label, "Image début :", 8, 288, 44, 8},
    {0, Kind::Label, "Image fin :", 88, 288, 36, 8},
    {IdAutoDetectCheck, Kind::CheckBox, "Détection automatique", 160, 284, 84, 12},
    {IdMode0, Kind::FirstRadio, "Mode 0", 444, 272, 68, 12},
    {IdMode1, Kind::Radio, "Mode 1", 444, 284, 68, 12},
    {IdMode2, Kind::Radio, "Mode 2", 444, 296, 68, 12},
    {IdModeText, Kind::Radio, "Mode Ascii", 444, 308, 68, 12},
    {IdSemiGraphicsCheck, Kind::MultiLineCheckBox, "Utiliser caractères semi-graphiques", 444, 320,
     80, 20},
};

constexpr int ThresholdBound = 255;
constexpr int LevelBound = 100;

// Shown when the set-up could not make the WorkImage: the window opens without it.
constexpr const char* NoWorkImageLine =
    "Image de travail impossible à créer : ni aperçu ni conversion.";

}  // namespace

CConverterDlg::CConverterDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      host_(*this) {
  InitAppResources();
  setWindowTitle(QStringLiteral("Trameline V1.01 beta"));
  setFont(DialogFont());
  units_ = DialogUnits::ForFont(font());
  setFixedSize(units_.X(528), units_.Y(393));
  // The settings hold 0 until the set-up puts the defaults in place.
  state_.settings.threshold = 0;
  state_.settings.ditherLevel = 0;
  state_.settings.ditherMatrix = 0;
  BuildControls();
  ConnectControls();
}

CConverterDlg::~CConverterDlg() = default;

void CConverterDlg::BuildControls() {
  QButtonGroup* group = nullptr;
  for (const ControlTemplate& entry : Dialog102) {
    const QString text = QString::fromUtf8(entry.text);
    QWidget* control = nullptr;
    switch (entry.kind) {
      case Kind::GroupBox:
        control = new QGroupBox(text, this);
        break;
      case Kind::Label: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
      }
      case Kind::Edit:
      case Kind::DigitsEdit: {
        auto* edit = new QLineEdit(this);
        if (entry.kind == Kind::DigitsEdit) {
          edit->setValidator(
              new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        control = edit;
        break;
      }
      case Kind::Slider:
        control = new TrackSlider(this);
        break;
      case Kind::Button: {
        auto* button = new QPushButton(text, this);
        // No button is the default one: Enter must not press anything.
        button->setAutoDefault(false);
        button->setDefault(false);
        control = button;
        break;
      }
      case Kind::FirstRadio:
      case Kind::Radio: {
        if (entry.kind == Kind::FirstRadio || !group) group = new QButtonGroup(this);
        auto* radio = new QRadioButton(text, this);
        group->addButton(radio, entry.id);
        control = radio;
        break;
      }
      case Kind::CheckBox:
        control = new QCheckBox(text, this);
        break;
      case Kind::MultiLineCheckBox:
        control = new WrappingCheckBox(text, this);
        break;
      case Kind::ListBox: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        logList_ = list;
        control = list;
        break;
      }
    }
    control->setGeometry(units_.Rect(entry.x, entry.y, entry.w, entry.h));
    // Group boxes are frames drawn behind the controls they hold.
    if (entry.kind == Kind::GroupBox) control->lower();
    if (entry.id != 0) {
      control->setObjectName(QString::number(entry.id));
      controls_[entry.id - FirstControlId] = control;
    }
  }

  preview_ = new PreviewWidget(this);
  preview_->move(4, 10);
  preview_->SetBeforePaint([this] {
    if (!renderingNow_) DrawPreviewPicture();
  });
  strip_ = new PaletteStrip(this, units_);
  strip_->Paint(state_.pens);
}

void CConverterDlg::ConnectControls() {
  auto clicked = [this](int id, auto handler) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, handler);
  };
  clicked(IdSizeCpc, [this] { OnSizeChange(0, 0, 0); });
  clicked(IdSizeOriginal, [this] { OnSizeChange(1, 0, 0); });
  clicked(IdKeepRatioLower, [this] { OnSizeChange(0, 1, 0); });
  clicked(IdKeepRatioUpper, [this] { OnSizeChange(0, 0, 1); });
  clicked(IdNoDither, [this] { OnDitherKind(0); });
  clicked(IdDither1, [this] { OnDitherKind(1); });
  clicked(IdDither2, [this] { OnDitherKind(2); });
  clicked(IdDither3, [this] { OnDitherKind(3); });
  clicked(IdMatrix2, [this] { OnDitherMatrix(2); });
  clicked(IdMatrix3, [this] { OnDitherMatrix(3); });
  clicked(IdMode0, [this] { OnModeChange(Mode0); });
  clicked(IdMode1, [this] { OnModeChange(Mode1); });
  clicked(IdMode2, [this] { OnModeChange(Mode2); });
  clicked(IdModeText, [this] { OnModeChange(TextMode); });
  clicked(IdAutoDetectCheck, [this] { OnAutoDetect(); });
  clicked(IdSourceButton, [this] { OnSourceChooser(); });
  clicked(IdDestButton, [this] { OnDestinationChooser(); });
  clicked(IdStartButton, [this] { OnStart(); });
  clicked(IdStopButton, [this] { OnStop(); });
  clicked(IdReplayButton, [this] { OnReplay(); });

  QLineEdit* thresholdEdit = Edit(IdThresholdEdit);
  QLineEdit* levelEdit = Edit(IdLevelEdit);
  auto* thresholdSlider = static_cast<TrackSlider*>(Control(IdThresholdSlider));
  auto* levelSlider = static_cast<TrackSlider*>(Control(IdLevelSlider));
  connect(thresholdEdit, &QLineEdit::textChanged, this, [=, this] {
    OnEditChanged(thresholdEdit, thresholdSlider, &state_.settings.threshold, ThresholdBound);
  });
  connect(levelEdit, &QLineEdit::textChanged, this, [=, this] {
    OnEditChanged(levelEdit, levelSlider, &state_.settings.ditherLevel, LevelBound);
  });
  connect(thresholdSlider, &TrackSlider::mouseReleased, this, [=, this] {
    OnSliderReleased(thresholdEdit, thresholdSlider, &state_.settings.threshold);
  });
  connect(levelSlider, &TrackSlider::mouseReleased, this, [=, this] {
    OnSliderReleased(levelEdit, levelSlider, &state_.settings.ditherLevel);
  });
  connect(strip_, &PaletteStrip::penClicked, this, &CConverterDlg::EditPen);
}

QWidget* CConverterDlg::Control(int id) const {
  if (id >= FirstControlId && id <= LastControlId) return controls_[id - FirstControlId];
  if (id >= PaletteStrip::FirstId && id < PaletteStrip::FirstId + PenCount) {
    return strip_->Swatch(id - PaletteStrip::FirstId);
  }
  return nullptr;
}

QLineEdit* CConverterDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

void CConverterDlg::SetTick(int id, bool ticked) {
  static_cast<QAbstractButton*>(Control(id))->setChecked(ticked);
}

void CConverterDlg::Enable(int id, bool enable) { Control(id)->setEnabled(enable); }

std::unique_ptr<WorkImage> CConverterDlg::CreateWorkImage() {
  return std::unique_ptr<WorkImage>(new (std::nothrow) WorkImage);
}

void CConverterDlg::showEvent(QShowEvent* event) {
  // The set-up runs once, as the window opens and before it is first drawn.
  if (!setUpDone_) {
    setUpDone_ = true;
    SetUp();
  }
  QDialog::showEvent(event);
}

void CConverterDlg::SetUp() {
  // 1. The window icon (large and small alike).
  setWindowIcon(QIcon(QStringLiteral(":/trameline/128.png")));

  // 2. The WorkImage and the buffer it is shown from; without them the window opens
  // with none of the defaults below.
  workImage_ = CreateWorkImage();
  if (!workImage_ || !preview_->CreatePicture()) {
    workImage_.reset();
    Enable(IdStartButton, false);
    host_.AddLogLine(NoWorkImageLine);
    return;
  }
  state_.workImage = workImage_.get();

  // 4. Slider ranges and page sizes.
  auto* thresholdSlider = static_cast<TrackSlider*>(Control(IdThresholdSlider));
  thresholdSlider->setRange(0, ThresholdBound);
  thresholdSlider->setPageStep(8);
  auto* levelSlider = static_cast<TrackSlider*>(Control(IdLevelSlider));
  levelSlider->setRange(0, LevelBound);
  levelSlider->setPageStep(5);

  // 5. Each text change puts its slider at the value.
  Edit(IdThresholdEdit)->setText(QStringLiteral("128"));
  state_.settings.threshold = 128;
  Edit(IdLevelEdit)->setText(QStringLiteral("50"));
  state_.settings.ditherLevel = 50;

  // 6. to 8. Dithering off, matrix 2x2, the CPC's screen size.
  SetTick(IdNoDither, true);
  state_.settings.ditherKind = 0;
  for (int id : {IdMatrix2, IdMatrix3, IdLevelEdit, IdLevelSlider}) Enable(id, false);
  SetTick(IdMatrix2, true);
  state_.settings.ditherMatrix = 2;
  SetTick(IdSizeCpc, true);
  state_.settings.originalSize = state_.settings.keepRatioLower = state_.settings.keepRatioUpper = 0;

  // 9. Idle buttons.
  Enable(IdStopButton, false);
  Enable(IdStartButton, true);

  // 10. and 11. The options and the frame range.
  SetTick(IdShowImagesCheck, true);
  Edit(IdFirstFrameEdit)->setText(QStringLiteral("0"));
  Edit(IdLastFrameEdit)->setText(QStringLiteral("9999"));
  SetTick(IdAutoStopCheck, true);
  SetTick(IdAutoDetectCheck, true);
  SetTick(IdMode0, true);
  state_.settings.screenMode = Mode0;
  Enable(IdSemiGraphicsCheck, false);

  // 12. The glyph table of the mode and the first preview.
  SelectGlyphTable(state_.settings.screenMode);
  RenderPreview();

  // 13. The frame range is typed in only when it is not taken from the stream.
  OnAutoDetect();
}

bool CConverterDlg::DrawPreviewPicture() {
  const bool show = (state_.stopRequested == 0 && host_.IsTicked(IdShowImagesCheck) == 1) ||
                    state_.replayActive == 1;
  if (!show || !HasWorkImage()) return false;
  DrawCells(workImage_->bits, state_.currentFrame.data(), state_.settings.screenMode, state_.pens,
            CurrentGlyphTable());
  preview_->ShowPicture(workImage_->bits);
  return true;
}

void CConverterDlg::RenderPreview() {
  if (!DrawPreviewPicture()) return;
  // On screen before returning: a run shows every frame as it is converted.
  renderingNow_ = true;
  preview_->repaint();
  renderingNow_ = false;
}

void CConverterDlg::paintEvent(QPaintEvent* event) {
  // The preview paints itself (and redraws the cells first); the strip follows the pens.
  strip_->Paint(state_.pens);
  QDialog::paintEvent(event);
}

void CConverterDlg::EditPen(int pen) {
  CInkPickerDlg picker(state_.pens.penInks[pen], this);
  picker.exec();
  if (picker.Confirmed() != 1) return;
  state_.pens.SetPenInk(pen, picker.SelectedInk());
  strip_->Paint(state_.pens);
  update();  // the whole window, the preview and the strip with it
}

void CConverterDlg::OnSizeChange(int originalSize, int keepRatioLower, int keepRatioUpper) {
  state_.settings.originalSize = originalSize;
  state_.settings.keepRatioLower = keepRatioLower;
  state_.settings.keepRatioUpper = keepRatioUpper;
}

void CConverterDlg::OnDitherKind(int kind) {
  state_.settings.ditherKind = kind;
  for (int id : {IdMatrix2, IdMatrix3, IdLevelEdit, IdLevelSlider}) Enable(id, kind != 0);
}

void CConverterDlg::OnDitherMatrix(int matrix) { state_.settings.ditherMatrix = matrix; }

void CConverterDlg::OnEditChanged(QLineEdit* edit, TrackSlider* slider, int* setting,
                                  int upperBound) {
  // Writing the edit's text from here (or from the slider's handler) changes the text
  // again; the guard keeps that second notification from doing anything.
  if (state_.syncGuard == 1) return;
  state_.syncGuard = 1;
  *setting = DecimalValue(edit->text().toStdString());
  if (*setting < 0) {
    *setting = 0;
    edit->setText(QStringLiteral("0"));
  } else if (*setting > upperBound) {
    *setting = upperBound;
    edit->setText(QString::number(upperBound));
  }
  slider->setValue(*setting);
  slider->repaint();
  state_.syncGuard = 0;
}

void CConverterDlg::OnSliderReleased(QLineEdit* edit, TrackSlider* slider, int* setting) {
  if (state_.syncGuard != 0) return;
  state_.syncGuard = 1;
  *setting = slider->value();
  edit->setText(QString::number(*setting));
  state_.syncGuard = 0;
}

void CConverterDlg::OnModeChange(int mode) {
  state_.settings.screenMode = mode;
  // Only text mode can leave out the semi-graphic glyphs; the tick is kept either way.
  Enable(IdSemiGraphicsCheck, mode == TextMode);
  SelectGlyphTable(mode);
  RenderPreview();
}

void CConverterDlg::OnAutoDetect() {
  const bool typedRange = host_.IsTicked(IdAutoDetectCheck) == 0;
  Enable(IdFirstFrameEdit, typedRange);
  Enable(IdLastFrameEdit, typedRange);
}

void CConverterDlg::OnSourceChooser() {
  state_.settings.sourcePath = host_.ControlText(IdSourceEdit);
  // Qt's own chooser matches the patterns without regard to case, so "*.AVI" also
  // offers "clip.avi"; the second entry lists every kind of file the video input reads.
  QStringList patterns;
  for (const std::string& extension : VideoFileExtensions()) {
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  }
  QStringList filters{QStringLiteral("Animations (*.AVI)")};
  if (!patterns.isEmpty()) {
    filters << QStringLiteral("Fichiers vidéo (%1)").arg(patterns.join(QLatin1Char(' ')));
  }
  const QString path = QFileDialog::getOpenFileName(
      this, QString(), QString::fromStdString(state_.settings.sourcePath),
      filters.join(QStringLiteral(";;")), nullptr, QFileDialog::DontUseNativeDialog);
  if (!path.isEmpty()) ApplySourceChoice(path);
}

void CConverterDlg::ApplySourceChoice(const QString& path) {
  Edit(IdSourceEdit)->setText(path);
  state_.settings.sourcePath = host_.ControlText(IdSourceEdit);
}

void CConverterDlg::OnDestinationChooser() {
  state_.settings.destPath = host_.ControlText(IdDestEdit);
  const QString path = QFileDialog::getSaveFileName(
      this, QString(), QString::fromStdString(state_.settings.destPath),
      QStringLiteral("Tous les fichiers (*)"), nullptr, QFileDialog::DontUseNativeDialog);
  if (!path.isEmpty()) ApplyDestinationChoice(path);
}

void CConverterDlg::ApplyDestinationChoice(const QString& path) {
  Edit(IdDestEdit)->setText(path);
  state_.settings.destPath = host_.ControlText(IdDestEdit);
  std::string baseName = CutDestinationExtension(state_.settings.destPath);
  if (baseName != state_.settings.destPath) {
    state_.settings.destPath = std::move(baseName);
    Edit(IdDestEdit)->setText(QString::fromStdString(state_.settings.destPath));
  }
}

void CConverterDlg::OnStart() {
  if (activeRuns_ > 0) return;
  if (!HasWorkImage()) {
    host_.AddLogLine(NoWorkImageLine);
    return;
  }
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  ++activeRuns_;
  ModelSnapshotSource snapshots;  // <dest>.SNA behind the disc image
  RunConversion(state_, host_, *video, &snapshots);
  --activeRuns_;
  FreeWorkImageAfterClose();
}

void CConverterDlg::OnStop() { state_.stopRequested = 1; }

void CConverterDlg::OnReplay() {
  if (activeRuns_ > 0) return;
  ++activeRuns_;
  ReplayBanks(state_, host_);
  --activeRuns_;
  FreeWorkImageAfterClose();
}

void CConverterDlg::ReleaseDrawingResources() {
  // The stop comes first, so a run or a replay in progress ends at its next test.
  state_.stopRequested = 1;
  workImageReleased_ = true;
  FreeWorkImageAfterClose();
}

void CConverterDlg::FreeWorkImageAfterClose() {
  // A run still on the stack may hold the WorkImage's address until it returns: the
  // preview stops drawing at once, the memory goes once no run is left.
  if (!workImageReleased_ || activeRuns_ > 0) return;
  state_.workImage = nullptr;
  workImage_.reset();
}

void CConverterDlg::closeEvent(QCloseEvent* event) {
  ReleaseDrawingResources();
  QDialog::closeEvent(event);
}

void CConverterDlg::accept() {}

void CConverterDlg::reject() {
  // Escape ends the window as the close box does, stopping a run that is under way
  // rather than leaving it to go on in a hidden window.
  ReleaseDrawingResources();
  QDialog::reject();
}

void CConverterDlg::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

}  // namespace trameline
