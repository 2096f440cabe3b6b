#include "app/converter_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <new>

#include "app/auto_inks.h"
#include "app/desktop_open.h"
#include "app/destination_name.h"
#include "app/ink_picker_dlg.h"
#include "app/ink_swatch.h"
#include "app/log_view.h"
#include "app/message_boxes.h"
#include "app/palette_strip.h"
#include "app/preview_reader.h"
#include "app/preview_widget.h"
#include "app/rate_chooser.h"
#include "app/run_progress_bar.h"
#include "app/track_slider.h"
#include "app/wrapping_check_box.h"
#include "common/decimal_text.h"
#include "cpc/amsdos_header.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/output_set.h"
#include "cpc/program_image_reader.h"
#include "cpc/run_disc.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "model/snapshot_source.h"
#include "run/conversion_driver.h"
#include "run/frame_sample.h"
#include "run/picture_cells.h"
#include "run/replay.h"
#include "run/run_checks.h"
#include "run/run_controls.h"
#include "run/run_glyphs.h"
#include "run/run_notes.h"
#include "run/run_status.h"
#include "run/run_summary.h"
#include "run/source_details.h"
#include "video/ffmpeg_video_input.h"

// The icon lives in the app library's resources, which a static library must ask for.
static void InitAppResources() {
  Q_INIT_RESOURCE(trameline);
}

namespace trameline {
namespace {

enum class Kind {
  GroupBox,
  Label,
  Edit,
  DigitsEdit,
  Slider,
  Button,
  Radio,
  FirstRadio,
  CheckBox,
  MultiLineCheckBox,
  ListBox,
  LineLabel,
  StatusLabel,  // wraps its words onto up to three lines, so that a sentence is read whole
  ProgressBar
};

struct ControlTemplate {
  int id;  // 0: a control with no number
  Kind kind;
  const char* text;  // UTF-8
  int x, y, w, h;    // dialog units
};

// The window's controls as laid out from the start, in template order (which is also
// the tab order).
constexpr ControlTemplate WindowTemplate[] = {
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
    {IdShowImagesCheck, Kind::CheckBox, "Afficher les images durant la conversion", 72, 316, 140,
     12},
    {IdLogList, Kind::ListBox, "", 257, 256, 174, 76},
    {IdReplayButton, Kind::Button, "Rejouer (aperçu)", 4, 332, 64, 12},
    {IdAutoStopCheck, Kind::CheckBox, "Arrêt automatique mém. CPC", 140, 332, 108, 12},
    {0, Kind::GroupBox, "Options spéciales", 0, 352, 256, 26},
    {IdUseNCheck, Kind::CheckBox, "Utiliser les frames 'N'", 4, 364, 76, 12},
    {IdLossyCheck, Kind::CheckBox, "Perte d'informations", 82, 364, 76, 12},
    {IdFitCheck, Kind::CheckBox, "Tout le film dans le CPC", 160, 364, 92, 12},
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
     80, 18},
    {IdLearnedGlyphsCheck, Kind::CheckBox, "Motifs appris du film", 438, 339, 86, 7},
    {IdSoundCheck, Kind::CheckBox, "Son", 216, 316, 36, 12},
};

// The window's own controls, in the room the template leaves: the status line (three
// lines) under the log, which gives it the room, the progress under the frame counter, the two
// buttons below the mode radios and the source's details along the bottom of the left column,
// "Encres auto" and its boxes (the blend box in the picture picker's row, under the palette
// strip that shows the pairs). They follow the template in the tab order.
constexpr ControlTemplate WindowAdditions[] = {
    {IdStatusLine, Kind::StatusLabel, "", 260, 332, 172, 24},
    {IdProgressBar, Kind::ProgressBar, "", 260, 365, 172, 10},
    {IdOpenFolderButton, Kind::Button, "Ouvrir le dossier", 436, 351, 88, 12},
    {IdOpenDiscButton, Kind::Button, "Ouvrir l'image disque", 436, 364, 88, 12},
    {IdSourceDetails, Kind::LineLabel, "", 4, 380, 248, 10},
    {IdAutoInksButton, Kind::Button, "Encres auto", 464, 376, 60, 10},
    {IdSceneInksCheck, Kind::CheckBox, "Encres par scène", 464, 386, 62, 7},
    {IdBlendInksCheck, Kind::CheckBox, "Mélange d'encres (scintillement)", 242, 394, 126, 10},
};

// What every option does, in a sentence.
constexpr struct {
  int id;
  const char* tip;
} ToolTips[] = {
    {IdSizeCpc, "L'image source remplit l'écran du CPC (640x200), sans garder ses proportions"},
    {IdSizeOriginal, "L'image source garde sa taille en pixels, centrée"},
    {IdKeepRatioLower, "L'image entière tient dans l'écran, proportions gardées (bandes noires)"},
    {IdKeepRatioUpper, "L'écran est rempli, proportions gardées ; ce qui dépasse est coupé"},
    {IdThresholdEdit, "Seuil de luminosité (0 à 255) entre le noir et le blanc"},
    {IdThresholdSlider, "Seuil de luminosité (0 à 255) entre le noir et le blanc"},
    {IdNoDither, "Chaque point prend la couleur la plus proche, sans tramage"},
    {IdDither1, "Tramage par diffusion d'erreur, type 1"},
    {IdDither2, "Tramage par diffusion d'erreur, type 2"},
    {IdDither3, "Tramage par diffusion d'erreur, type 3"},
    {IdMatrix2, "L'erreur est diffusée sur une matrice de 2x2 points"},
    {IdMatrix3, "L'erreur est diffusée sur une matrice de 3x3 points"},
    {IdLevelEdit, "Force du tramage, de 0 à 100 %"},
    {IdLevelSlider, "Force du tramage, de 0 à 100 %"},
    {IdSourceButton, "Choisir la vidéo à convertir (AVI, MP4, MKV...)"},
    {IdSourceEdit, "Vidéo à convertir ; on peut aussi la déposer sur la fenêtre"},
    {IdFirstFrameEdit, "Première image convertie, quand la détection automatique est décochée"},
    {IdLastFrameEdit, "Dernière image convertie, quand la détection automatique est décochée"},
    {IdDestButton, "Choisir le nom des fichiers écrits (.BIN, .BK0 à .BK4, .DSK)"},
    {IdDestEdit, "Nom de base des fichiers écrits, sans extension"},
    {IdStartButton, "Convertir la vidéo et écrire les fichiers du CPC"},
    {IdStopButton, "Arrêter la conversion ou la relecture après l'image en cours"},
    {IdShowImagesCheck, "Montrer chaque image convertie dans l'aperçu (un peu plus lent)"},
    {IdReplayButton, "Relire dans l'aperçu les banques déjà écrites (et leur son)"},
    {IdSoundCheck, "Convertir aussi la bande son pour le circuit sonore du CPC"},
    {IdAutoStopCheck, "Arrêter la conversion quand la mémoire du CPC 6128 est pleine"},
    {IdUseNCheck, "Permettre les images 'N' (différence par OU exclusif dans une fenêtre)"},
    {IdLossyCheck, "Ignorer les petits changements isolés, pour gagner de la place"},
    {IdFitCheck,
     "Prévoir tout le film avant de l'écrire : toute la plage tient dans la mémoire du CPC et "
     "se joue à l'heure, avec les cases qui se voient le plus"},
    {IdAutoDetectCheck, "Convertir tout le film ; décocher pour choisir les images début et fin"},
    {IdMode0, "Mode 0 : 16 crayons, deux couleurs par case (moitiés haute et basse)"},
    {IdMode1, "Mode 1 : 4 crayons, quatre bandes de couleur par case"},
    {IdMode2, "Mode 2 : 2 crayons, chaque case en motif de blocs"},
    {IdModeText, "Mode texte : 2 crayons, chaque case en caractère de la police"},
    {IdSemiGraphicsCheck, "Mode texte : utiliser aussi les caractères semi-graphiques"},
    {IdLearnedGlyphsCheck,
     "Choisir pour ce film les 256 motifs des cases, au lieu de ceux du mode"},
    {IdAutoInksButton, "Choisir les encres des crayons du mode d'après un échantillon du film"},
    {IdSceneInksCheck,
     "Avec « Encres auto » : couper le film en scènes (2 s au moins) et choisir les encres de "
     "chacune ; le CPC les change entre deux images"},
    {IdBlendInksCheck,
     "Avec « Encres auto » : chaque crayon peut mélanger deux encres proches, montrées une "
     "image écran sur deux (l'œil voit leur mélange ; léger scintillement à 50 Hz)"},
    {IdOpenFolderButton, "Ouvrir le dossier des fichiers écrits"},
    {IdOpenDiscButton, "Ouvrir l'image disque .DSK avec l'application du bureau (un émulateur)"},
    {IdPreviewSlider,
     "L'image de la plage que montre l'aperçu, convertie avec les réglages choisis"},
};

constexpr int ThresholdBound = 255;
constexpr int LevelBound = 100;

// Shown when the set-up could not make the WorkImage: the window opens without it.
constexpr const char* NoWorkImageLine =
    "Image de travail impossible à créer : ni aperçu ni conversion.";

}  // namespace

CConverterDlg::CConverterDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      openUrl_(OpenWithDesktop),
      host_(*this) {
  InitAppResources();
  setWindowTitle(QStringLiteral("Trameline V1.01 beta"));
  setFont(DialogFont());
  units_ = DialogUnits::ForFont(font());
  // The template's 393 units and a row below for the preview's picture picker.
  const QSize pageSize(units_.X(528), units_.Y(407));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);  // not a stop of the Tab chain itself
  scroll_->setWidgetResizable(false);
  page_ = new QWidget;
  page_->setFixedSize(pageSize);
  basePage_ = pageSize;
  scroll_->setWidget(page_);
  scroll_->setGeometry(0, 0, pageSize.width(), pageSize.height());
  // Resizable: larger, the page grows (LayOutPage); smaller, it scrolls.
  setMinimumSize(std::min(pageSize.width(), 320), std::min(pageSize.height(), 240));
  resize(pageSize);
  setAcceptDrops(true);
  // The settings hold 0 until the set-up puts the defaults in place.
  state_.settings.picture.threshold = 0;
  state_.settings.picture.ditherLevel = 0;
  state_.settings.picture.ditherMatrix = 0;
  BuildControls();
  ConnectControls();
  SetToolTips();
  for (QObject* child : page_->children()) {
    if (auto* control = qobject_cast<QWidget*>(child))
      baseGeometry_.insert(control, control->geometry());
  }
}

void CConverterDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  scroll_->setGeometry(rect());
  LayOutPage(scroll_->maximumViewportSize());
}

void CConverterDlg::LayOutPage(const QSize& room) {
  // The template's page, laid out again for the room the window has: the preview takes
  // the largest whole multiple of its 640x400 that fits, the log the rest of the room;
  // the right column keeps to the right edge, the progress, the counter, the status
  // line, the palette strip and the picture picker to the bottom.
  const int dx = std::max(0, room.width() - basePage_.width());
  const int dy = std::max(0, room.height() - basePage_.height());
  const int scale = std::max(1, std::min((PreviewWidget::Width + dx) / PreviewWidget::Width,
                                         (PreviewWidget::Height + dy) / PreviewWidget::Height));
  const int gx = PreviewWidget::Width * (scale - 1);
  const int gy = PreviewWidget::Height * (scale - 1);
  page_->setFixedSize(basePage_ + QSize(dx, dy));
  preview_->SetScale(scale);
  const int rightColumn = units_.X(434);
  const int belowPreview = units_.Y(255);
  const int pickerRow = units_.Y(393);
  QSet<QWidget*> bottom = {Control(IdStatusLine), Control(IdImageLabel), Control(IdProgressBar)};
  for (int k = 0; k < PenCount; ++k) bottom << strip_->Swatch(k) << strip_->Number(k);
  for (auto it = baseGeometry_.cbegin(); it != baseGeometry_.cend(); ++it) {
    QWidget* control = it.key();
    QRect place = it.value();
    if (control == preview_) {
      place = QRect(place.topLeft() + QPoint((dx - gx) / 2, 0), preview_->size());
    } else if (bottom.contains(control)) {
      place.translate(0, dy);
      if (control != Control(IdImageLabel) && !qobject_cast<InkSwatch*>(control) &&
          place.width() > units_.X(100))
        place.setWidth(place.width() + dx);
    } else if (place.top() >= pickerRow) {
      place.translate(control == previewSlider_ ? 0 : dx * (place.left() > units_.X(100)), dy);
      if (control == previewSlider_) place.setWidth(place.width() + dx);
    } else if (place.left() >= rightColumn) {
      place.translate(dx, 0);
    } else if (control == logList_) {
      place.translate(0, gy);
      place.setSize(place.size() + QSize(dx, dy - gy));
    } else if (place.top() < belowPreview) {
      place.setSize(place.size() + QSize(dx, gy));  // the preview's frame
    } else {
      place.translate(0, gy);
    }
    control->setGeometry(place);
  }
  FitStatusText();
}

CConverterDlg::~CConverterDlg() = default;

void CConverterDlg::BuildControls() {
  QButtonGroup* group = nullptr;
  auto build = [&](const ControlTemplate& entry) {
    const QString text = QString::fromUtf8(entry.text);
    QWidget* control = nullptr;
    switch (entry.kind) {
      case Kind::GroupBox:
        control = new QGroupBox(text, page_);
        break;
      case Kind::Label:
      case Kind::LineLabel:
      case Kind::StatusLabel: {
        auto* label = new QLabel(text, page_);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(entry.kind != Kind::LineLabel);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
      }
      case Kind::Edit:
      case Kind::DigitsEdit: {
        auto* edit = new QLineEdit(page_);
        if (entry.kind == Kind::DigitsEdit) {
          edit->setValidator(
              new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        control = edit;
        break;
      }
      case Kind::Slider:
        control = new TrackSlider(page_);
        break;
      case Kind::Button: {
        auto* button = new QPushButton(text, page_);
        // No button is the default one: Enter must not press anything.
        button->setAutoDefault(false);
        button->setDefault(false);
        control = button;
        break;
      }
      case Kind::FirstRadio:
      case Kind::Radio: {
        if (entry.kind == Kind::FirstRadio || !group) group = new QButtonGroup(this);
        auto* radio = new QRadioButton(text, page_);
        group->addButton(radio, entry.id);
        control = radio;
        break;
      }
      case Kind::CheckBox:
        control = new QCheckBox(text, page_);
        break;
      case Kind::MultiLineCheckBox:
        control = new WrappingCheckBox(text, page_);
        break;
      case Kind::ListBox:
        logList_ = new LogView(page_);
        control = logList_;
        break;
      case Kind::ProgressBar:
        progress_ = new RunProgressBar(page_);
        control = progress_;
        break;
    }
    control->setGeometry(units_.Rect(entry.x, entry.y, entry.w, entry.h));
    // Group boxes are frames drawn behind the controls they hold.
    if (entry.kind == Kind::GroupBox) control->lower();
    if (entry.id != 0) {
      control->setObjectName(QString::number(entry.id));
      controls_[entry.id - FirstControlId] = control;
    }
  };
  for (const ControlTemplate& entry : WindowTemplate) build(entry);
  for (const ControlTemplate& entry : WindowAdditions) build(entry);

  preview_ = new PreviewWidget(page_);
  preview_->move(4, 10);
  // During a run or a replay a repaint shows the latest cells; otherwise the preview
  // keeps the picture last drawn into it.
  preview_->SetBeforePaint([this] {
    if (!renderingNow_ && activeRuns_ > 0) DrawPreviewPicture();
  });
  strip_ = new PaletteStrip(page_, units_);
  strip_->Paint(state_.pens);
  rateChooser_ = new RateChooser(page_, state_.settings.recordRate);
  rateChooser_->setObjectName(QStringLiteral("rateChooser"));
  rateChooser_->setGeometry(units_.Rect(438, 249, 87, 22));

  // The picture of the range the preview shows, along the bottom of the window.
  auto* pickerLabel = new QLabel(QStringLiteral("Image de l'aperçu :"), page_);
  pickerLabel->setGeometry(units_.Rect(4, 395, 62, 10));
  previewSlider_ = new QSlider(Qt::Horizontal, page_);
  previewSlider_->setObjectName(QString::number(IdPreviewSlider));
  previewSlider_->setGeometry(units_.Rect(68, 394, 170, 10));
  previewSlider_->setRange(0, 0);
  previewSlider_->setEnabled(false);
  controls_[IdPreviewSlider - FirstControlId] = previewSlider_;
  auto* frameLabel = new QLabel(page_);
  frameLabel->setObjectName(QString::number(IdPreviewLabel));
  frameLabel->setGeometry(units_.Rect(372, 395, 60, 10));
  controls_[IdPreviewLabel - FirstControlId] = frameLabel;
  previewReader_ = new PreviewReader(this);
  ClearGroupFrames();

  for (int id : {IdOpenFolderButton, IdOpenDiscButton}) Enable(id, false);
  // Paths dropped on the two path fields are taken as a dropped source, not as text.
  for (int id : {IdSourceEdit, IdDestEdit}) Control(id)->installEventFilter(this);
}

void CConverterDlg::ClearGroupFrames() {
  // The template puts some controls on or just under a frame's top line, where the style
  // draws the frame's title and line. Each control inside a frame is moved down (or
  // right) into the frame's inner area as this style draws it, so that none overlaps.
  QList<QGroupBox*> frames = page_->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
  for (QObject* child : page_->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control || qobject_cast<QGroupBox*>(control) || control == preview_) continue;
    const QPoint centre = control->geometry().center();
    QGroupBox* holder = nullptr;
    for (QGroupBox* frame : frames) {
      const QRect area = frame->geometry();
      if (area.contains(centre) && (!holder || holder->geometry().contains(area))) holder = frame;
    }
    if (!holder) continue;
    const QRect inner = holder->contentsRect().translated(holder->pos());
    QRect place = control->geometry();
    if (place.top() < inner.top()) place.moveTop(inner.top());
    if (place.left() < inner.left()) place.moveLeft(inner.left());
    if (place != control->geometry()) control->setGeometry(place);
  }
}

void CConverterDlg::SetToolTips() {
  for (const auto& entry : ToolTips) Control(entry.id)->setToolTip(QString::fromUtf8(entry.tip));
  if (rateChooser_) {
    rateChooser_->combo()->setToolTip(
        QStringLiteral("Images par seconde prises du film : selon la source (une par image) ou "
                       "une cadence fixe, au temps des images"));
  }
}

void CConverterDlg::FitToScreen() {
  // A screen scaled up (125 % on a 1366x768 screen leaves about 1093x614) can be
  // smaller than the page: the window then takes what the screen has and scrolls.
  const QScreen* shownOn = screen();
  if (!shownOn) return;
  const QRect available = shownOn->availableGeometry();
  // The frame the window manager adds is not known before the window is first mapped:
  // room for at least a title bar and thin borders.
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  const int top = std::max(inner.top() - outer.top(), 30);
  const int side = std::max(inner.left() - outer.left(), 4);
  const int bottom = std::max(outer.bottom() - inner.bottom(), 4);
  const QMargins frame(side, top, side, bottom);
  const int roomWidth = available.width() - frame.left() - frame.right();
  const int roomHeight = available.height() - frame.top() - frame.bottom();
  const QSize page = page_->size();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  // A scroll bar in one direction takes room in the other.
  bool down = page.height() > roomHeight;
  int width = page.width() + (down ? bar : 0);
  const bool across = width > roomWidth;
  int height = page.height() + (across ? bar : 0);
  if (!down && height > roomHeight) {
    down = true;
    width += bar;
  }
  width = width < roomWidth ? width : roomWidth;
  height = height < roomHeight ? height : roomHeight;
  if (width != this->width() || height != this->height()) resize(width, height);
  // The title bar on the screen, so that the window can be moved: the whole frame is
  // put within the available area.
  QPoint at = pos();
  at.setX(std::clamp(
      at.x(), available.left() + frame.left(),
      std::max(available.left() + frame.left(), available.right() - frame.right() - width + 1)));
  at.setY(std::clamp(
      at.y(), available.top() + frame.top(),
      std::max(available.top() + frame.top(), available.bottom() - frame.bottom() - height + 1)));
  if (at != pos()) move(at);
}

void CConverterDlg::ConnectControls() {
  auto clicked = [this](int id, auto handler) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, handler);
  };
  clicked(IdSizeCpc, [this] { OnSizeChange(false, false, false); });
  clicked(IdSizeOriginal, [this] { OnSizeChange(true, false, false); });
  clicked(IdKeepRatioLower, [this] { OnSizeChange(false, true, false); });
  clicked(IdKeepRatioUpper, [this] { OnSizeChange(false, false, true); });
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
    OnEditChanged(thresholdEdit, thresholdSlider, &state_.settings.picture.threshold,
                  ThresholdBound);
  });
  connect(levelEdit, &QLineEdit::textChanged, this, [=, this] {
    OnEditChanged(levelEdit, levelSlider, &state_.settings.picture.ditherLevel, LevelBound);
  });
  connect(thresholdSlider, &TrackSlider::mouseReleased, this, [=, this] {
    OnSliderReleased(thresholdEdit, thresholdSlider, &state_.settings.picture.threshold);
  });
  connect(levelSlider, &TrackSlider::mouseReleased, this, [=, this] {
    OnSliderReleased(levelEdit, levelSlider, &state_.settings.picture.ditherLevel);
  });
  connect(strip_, &PaletteStrip::penClicked, this, &CConverterDlg::EditPen);
  clicked(IdOpenFolderButton, [this] { OnOpenFolder(); });
  clicked(IdOpenDiscButton, [this] { OnOpenDisc(); });
  clicked(IdAutoInksButton, [this] { OnAutoInks(); });
  connect(Edit(IdSourceEdit), &QLineEdit::editingFinished, this, [this] { OnSourceChange(); });
  // The preview follows every setting a run would convert its picture with.
  connect(previewSlider_, &QSlider::valueChanged, this, [this] { RequestSourcePicture(); });
  connect(previewReader_, &PreviewReader::pictureRead, this,
          [this](RangePicture picture) { OnSourcePictureRead(picture); });
  for (int id : {IdFirstFrameEdit, IdLastFrameEdit}) {
    connect(Edit(id), &QLineEdit::textChanged, this, [this] {
      if (!host_.IsTicked(IdAutoDetectCheck)) RequestSourcePicture();
    });
  }
  clicked(IdSemiGraphicsCheck, [this] { ConvertPreview(); });
  clicked(IdLearnedGlyphsCheck, [this] { ConvertPreview(); });
}

QWidget* CConverterDlg::Control(int id) const {
  if (id >= FirstControlId && id <= LastControlId) return controls_[id - FirstControlId];
  if (id >= PaletteStrip::FirstId && id < PaletteStrip::FirstId + PenCount) {
    return strip_->Swatch(id - PaletteStrip::FirstId);
  }
  return nullptr;
}

QListWidget* CConverterDlg::LogList() const {
  logList_->Flush();  // whoever reads the list reads every line logged
  return logList_;
}

QLineEdit* CConverterDlg::Edit(int id) const {
  return static_cast<QLineEdit*>(Control(id));
}

void CConverterDlg::SetTick(int id, bool ticked) {
  static_cast<QAbstractButton*>(Control(id))->setChecked(ticked);
}

void CConverterDlg::Enable(int id, bool enable) {
  Control(id)->setEnabled(enable);
}

std::unique_ptr<WorkImage> CConverterDlg::CreateWorkImage() {
  return std::unique_ptr<WorkImage>(new (std::nothrow) WorkImage);
}

void CConverterDlg::showEvent(QShowEvent* event) {
  // The set-up runs once, as the window opens and before it is first drawn.
  if (!setUpDone_) {
    setUpDone_ = true;
    SetUp();
    FitToScreen();
  }
  QDialog::showEvent(event);
}

void CConverterDlg::SetUp() {
  // The window icon (large and small alike).
  setWindowIcon(QIcon(QStringLiteral(":/trameline/128.png")));

  // The WorkImage and the buffer it is shown from; without them the window opens
  // with none of the defaults below.
  workImage_ = CreateWorkImage();
  if (!workImage_ || !preview_->CreatePicture()) {
    workImage_.reset();
    Enable(IdStartButton, false);
    host_.AddLogLine(NoWorkImageLine);
    return;
  }
  state_.workImage = workImage_.get();

  // Slider ranges and page sizes.
  auto* thresholdSlider = static_cast<TrackSlider*>(Control(IdThresholdSlider));
  thresholdSlider->setRange(0, ThresholdBound);
  thresholdSlider->setPageStep(8);
  auto* levelSlider = static_cast<TrackSlider*>(Control(IdLevelSlider));
  levelSlider->setRange(0, LevelBound);
  levelSlider->setPageStep(5);

  // The threshold and level texts; each text change puts its slider at the value.
  Edit(IdThresholdEdit)->setText(QStringLiteral("128"));
  state_.settings.picture.threshold = 128;
  Edit(IdLevelEdit)->setText(QStringLiteral("50"));
  state_.settings.picture.ditherLevel = 50;

  // Dithering off, matrix 2x2, the CPC's screen size.
  SetTick(IdNoDither, true);
  state_.settings.picture.ditherKind = DitherKind::None;
  for (int id : {IdMatrix2, IdMatrix3, IdLevelEdit, IdLevelSlider}) Enable(id, false);
  SetTick(IdMatrix2, true);
  state_.settings.picture.ditherMatrix = 2;
  SetTick(IdSizeCpc, true);
  state_.settings.originalSize = false;
  state_.settings.keepRatioLower = false;
  state_.settings.keepRatioUpper = false;

  // Idle buttons: nothing runs yet.
  Enable(IdStopButton, false);
  Enable(IdStartButton, true);

  // The options and the frame range.
  SetTick(IdShowImagesCheck, true);
  Edit(IdFirstFrameEdit)->setText(QStringLiteral("0"));
  Edit(IdLastFrameEdit)->setText(QStringLiteral("9999"));
  SetTick(IdAutoStopCheck, true);
  SetTick(IdAutoDetectCheck, true);
  SetTick(IdMode0, true);
  state_.settings.screenMode = Mode0;
  Enable(IdSemiGraphicsCheck, false);

  // The glyph table of the mode and the first preview.
  SelectGlyphTable(state_.settings.screenMode);
  RenderPreview();

  // The frame range is typed in only when it is not taken from the stream.
  OnAutoDetect();

  // What was kept from the last start, over the defaults; the first start keeps them.
  defaultsApplied_ = true;
  LoadSettings();
  strip_->ShowPensUsedBy(state_.settings.screenMode);
}

bool CConverterDlg::DrawPreviewPicture() {
  if (!PreviewShows(state_, host_) || !HasWorkImage()) return false;
  DrawScreen(state_, workImage_->bits);
  preview_->ShowPicture(workImage_->bits);
  return true;
}

void CConverterDlg::RenderPreview() {
  // A conversion draws a picture at most every PreviewInterval: the CPC shows no more
  // than 25 a second, and drawing each of a fast run's pictures would cost more than
  // converting it. The run's last picture is drawn when it ends.
  if (conversionRunning_ && previewClock_.isValid() && previewClock_.elapsed() < PreviewInterval) {
    previewBehind_ = true;
    return;
  }
  if (!DrawPreviewPicture()) return;
  previewClock_.start();
  previewBehind_ = false;
  // On screen before returning.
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
  CInkPickerDlg picker(state_.pens.penInks[pen], this, pen);
  picker.exec();
  if (!picker.Confirmed()) return;
  state_.pens.SetPenInk(pen, picker.SelectedInk());
  state_.scenes.clear();  // the pens the user chose hold for the whole run
  strip_->Paint(state_.pens);
  ConvertPreview(true);  // the cells are pens: with no picture they are drawn anew
  update();              // the whole window, the preview and the strip with it
}

void CConverterDlg::RedrawLastPicture() {
  // After a run or a replay the preview would keep the old colours or mode until the
  // next one (a stop leaves stopRequested set): the last picture is drawn again with the
  // current settings. During a run or a replay the next frame does it.
  if (!pictureShown_ || activeRuns_ > 0 || !HasWorkImage()) return;
  DrawScreen(state_, workImage_->bits);  // through the table the cells were made for
  preview_->ShowPicture(workImage_->bits);
  renderingNow_ = true;
  preview_->repaint();
  renderingNow_ = false;
}

void CConverterDlg::OnSizeChange(bool originalSize, bool keepRatioLower, bool keepRatioUpper) {
  state_.settings.originalSize = originalSize;
  state_.settings.keepRatioLower = keepRatioLower;
  state_.settings.keepRatioUpper = keepRatioUpper;
  RequestSourcePicture();
}

void CConverterDlg::OnDitherKind(int kind) {
  state_.settings.picture.ditherKind = static_cast<DitherKind>(kind);
  for (int id : {IdMatrix2, IdMatrix3, IdLevelEdit, IdLevelSlider}) Enable(id, kind != 0);
  ConvertPreview();
}

void CConverterDlg::OnDitherMatrix(int matrix) {
  state_.settings.picture.ditherMatrix = matrix;
  ConvertPreview();
}

void CConverterDlg::OnEditChanged(QLineEdit* edit, TrackSlider* slider, int* setting,
                                  int upperBound) {
  // Writing the edit's text from here (or from the slider's handler) changes the text
  // again; the guard keeps that second notification from doing anything.
  if (syncGuard_) return;
  syncGuard_ = true;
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
  syncGuard_ = false;
  ConvertPreview();
}

void CConverterDlg::OnSliderReleased(QLineEdit* edit, TrackSlider* slider, int* setting) {
  if (syncGuard_) return;
  syncGuard_ = true;
  *setting = slider->value();
  edit->setText(QString::number(*setting));
  syncGuard_ = false;
  ConvertPreview();
}

void CConverterDlg::OnModeChange(int mode) {
  state_.settings.screenMode = mode;
  state_.scenes.clear();  // chosen for another mode
  // Only text mode can leave out the semi-graphic glyphs; the tick is kept either way.
  Enable(IdSemiGraphicsCheck, mode == TextMode);
  SelectGlyphTable(mode);
  strip_->ShowPensUsedBy(mode);
  // The cells of another mode mean nothing in this one.
  ConvertPreview(false);
}

void CConverterDlg::OnAutoDetect() {
  const bool typedRange = !host_.IsTicked(IdAutoDetectCheck);
  Enable(IdFirstFrameEdit, typedRange);
  Enable(IdLastFrameEdit, typedRange);
  RequestSourcePicture();
}

bool CConverterDlg::PreviewPending() const {
  return previewReader_->Pending();
}

void CConverterDlg::RequestSourcePicture() {
  if (!setUpDone_ || !defaultsApplied_) return;
  const std::string source = host_.ControlText(IdSourceEdit);
  if (source.empty()) return;
  previewReader_->Request(source, state_.settings, FrameRangeOfHost(host_),
                          previewSlider_->value());
}

void CConverterDlg::OnSourcePictureRead(const RangePicture& picture) {
  sourcePictureShown_ = picture.read;
  sourcePictureFrame_ = picture.frameNumber;
  // The picker spans the range; setting it does not ask for the picture again.
  const QSignalBlocker quiet(previewSlider_);
  previewSlider_->setRange(0, picture.read ? picture.framesInRange - 1 : 0);
  previewSlider_->setValue(picture.index);
  previewSlider_->setEnabled(picture.read && picture.framesInRange > 1);
  if (picture.read) ConvertPreview();
}

void CConverterDlg::ConvertPreview(bool cellsStillMean) {
  // A run or a replay draws its own pictures; the next change after it shows the source.
  if (activeRuns_ > 0 || !HasWorkImage()) return;
  const ConversionSettings& s = state_.settings;
  if (sourcePictureShown_) {
    std::memcpy(workImage_->bits, previewReader_->Picture().bits, sizeof workImage_->bits);
    // With "Motifs appris du film" the table of the last run or "Encres auto" is drawn
    // with where there is one; the next run learns its own.
    const bool learned =
        host_.IsTicked(IdLearnedGlyphsCheck) && state_.glyphs.learned && state_.learnedConverter;
    if (learned) state_.learnedConverter->SetTable(state_.glyphs.table, s.screenMode);
    state_.glyphs.learned = learned;
    ConvertRunPicture(state_, workImage_->bits, state_.currentFrame.data(), s.picture,
                      host_.IsTicked(IdSemiGraphicsCheck), nullptr);
  } else if (!cellsStillMean) {
    state_.currentFrame.fill(0);
    state_.glyphs.learned = false;
  }
  DrawScreen(state_, workImage_->bits);
  preview_->ShowPicture(workImage_->bits);
  renderingNow_ = true;
  preview_->repaint();
  renderingNow_ = false;
  ShowPreviewFrameNumber(sourcePictureShown_);
}

void CConverterDlg::ShowPreviewFrameNumber(bool shown) {
  host_.SetControlText(IdPreviewLabel,
                       shown ? "n\u00b0 " + std::to_string(sourcePictureFrame_) : "");
}

QStringList CConverterDlg::SourceFilters() {
  // Qt's own chooser matches the patterns without regard to case, so "*.avi" also
  // offers "CLIP.AVI". AVI comes first, as the input was made for it.
  QStringList patterns;
  for (const std::string& extension : VideoFileExtensions()) {
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  }
  return {QStringLiteral("Animations (%1)").arg(patterns.join(QLatin1Char(' '))),
          QStringLiteral("Tous les fichiers (*)")};
}

void CConverterDlg::OnSourceChooser() {
  state_.scenes.clear();  // chosen for another clip
  state_.settings.sourcePath = host_.ControlText(IdSourceEdit);
  QFileDialog chooser(this);
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  chooser.setNameFilters(SourceFilters());
  const QString start = QString::fromStdString(state_.settings.sourcePath);
  if (!start.isEmpty()) {
    chooser.selectFile(start);
  } else if (settings_) {
    chooser.setDirectory(settings_->value(QStringLiteral("dossiers/source")).toString());
  }
  // The file type list opens as wide as its longest entry, so each shows whole (the
  // closed box keeps the chooser's width).
  if (auto* types = chooser.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    int widest = 0;
    for (const QString& entry : chooser.nameFilters()) {
      widest = std::max(widest, types->fontMetrics().horizontalAdvance(entry));
    }
    types->view()->setMinimumWidth(widest + 2 * types->view()->frameWidth() + 24);
  }
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
  ApplySourceChoice(chooser.selectedFiles().first());
}

void CConverterDlg::ApplySourceChoice(const QString& path) {
  Edit(IdSourceEdit)->setText(path);
  OnSourceChange();
}

void CConverterDlg::OnSourceChange() {
  const QString path = Edit(IdSourceEdit)->text();
  state_.settings.sourcePath = host_.ControlText(IdSourceEdit);
  if (path == lastSource_) return;
  lastSource_ = path;
  if (!path.isEmpty()) {
    // A new clip gets a destination of its own, named after it, in the folder of the
    // last destination: the files of the clip before are not replaced unasked.
    const QFileInfo source(path);
    Edit(IdDestEdit)->setText(QDir(DestinationFolder(source)).filePath(source.completeBaseName()));
    state_.settings.destPath = host_.ControlText(IdDestEdit);
  }
  ShowSourceDetails();
  // The range of the clip before means nothing for this one: its whole first stream.
  int start = 0;
  int end = 0;
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  if (FirstStreamSpan(*video, state_.settings.sourcePath, start, end)) {
    const QSignalBlocker quietFirst(Edit(IdFirstFrameEdit));
    const QSignalBlocker quietLast(Edit(IdLastFrameEdit));
    Edit(IdFirstFrameEdit)->setText(QString::number(start));
    Edit(IdLastFrameEdit)->setText(QString::number(end));
  }
  // The preview shows the new clip's first picture of the range.
  sourcePictureShown_ = false;
  {
    const QSignalBlocker quiet(previewSlider_);
    previewSlider_->setValue(0);
  }
  RequestSourcePicture();
}

QString CConverterDlg::DestinationFolder(const QFileInfo& source) const {
  const QString dest = Edit(IdDestEdit)->text();
  if (!dest.isEmpty()) return QFileInfo(dest).absolutePath();
  if (settings_) {
    const QString kept = settings_->value(QStringLiteral("dossiers/destination")).toString();
    if (!kept.isEmpty() && QFileInfo(kept).isDir()) return kept;
  }
  return source.absolutePath();
}

void CConverterDlg::ShowSourceDetails() {
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  const std::string details = SourceDetails(*video, host_.ControlText(IdSourceEdit));
  const std::string line = details.empty() ? std::string() : "Source : " + details;
  host_.SetControlText(IdSourceDetails, line);
  Control(IdSourceDetails)->setToolTip(QString::fromStdString(line));
}

void CConverterDlg::OnDestinationChooser() {
  state_.settings.destPath = host_.ControlText(IdDestEdit);
  QString start = QString::fromStdString(state_.settings.destPath);
  if (start.isEmpty() && settings_) {
    start = settings_->value(QStringLiteral("dossiers/destination")).toString();
  }
  const QString path =
      QFileDialog::getSaveFileName(this, QString(), start, QStringLiteral("Tous les fichiers (*)"),
                                   nullptr, QFileDialog::DontUseNativeDialog);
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
  const std::string source = host_.ControlText(IdSourceEdit);
  const std::string dest = host_.ControlText(IdDestEdit);
  // The checks before anything starts: a message names the problem and the path.
  std::string refusal = CheckBeforeRun(source, dest, *video);
  if (refusal.empty()) refusal = CheckFrameRange(*video, source, FrameRangeOfHost(host_));
  if (!refusal.empty()) {
    RunOutcome refused;
    refused.refused = true;
    refused.failure = refusal;
    ShowOutcome(refused);
    ShowRefusal(refusal);
    return;
  }
  // What the user may still want: files of another clip replaced, a disc name the
  // CPC's disc system refuses.
  if (!ConfirmBeforeRun(source, dest)) return;
  host_.SetControlText(IdStatusLine, "");
  host_.SetControlText(IdImageLabel, "");
  ShowPreviewFrameNumber(false);  // the preview shows the run's pictures
  for (int id : {IdOpenFolderButton, IdOpenDiscButton}) Enable(id, false);
  progress_->Start();
  ++activeRuns_;
  conversionRunning_ = true;
  // Inks per scene only while the box is ticked; "Encres auto" chose them.
  if (!host_.IsTicked(IdSceneInksCheck)) state_.scenes.clear();
  ModelSnapshotSource snapshots;  // <dest>.SNA behind the disc image
  const RunOutcome outcome = RunConversion(state_, host_, *video, &snapshots);
  conversionRunning_ = false;
  if (previewBehind_) RenderPreview();  // the last picture, when it was left out
  previewClock_.invalidate();
  counterClock_.invalidate();
  pendingCounter_.clear();
  --activeRuns_;
  pictureShown_ = pictureShown_ || outcome.framesConverted > 0;
  ShowOutcome(outcome);
  // Kept after each run as well, so that a session ended without closing the window
  // keeps the settings of its runs.
  SaveSettings();
  if (outcome.refused && !outcome.declined) ShowRefusal(outcome.failure);
  FreeWorkImageAfterClose();
}

bool CConverterDlg::ConfirmBeforeRun(const std::string& source, const std::string& dest) {
  auto cancelled = [this](const char* sentence) {
    RunOutcome outcome;
    outcome.refused = true;
    outcome.declined = true;
    ShowOutcome(outcome, QString::fromUtf8(sentence));
    return false;
  };
  const std::string other = OtherSourceOfDestination(dest, source);
  if (!other.empty() &&
      !AskQuestion(this,
                   QStringLiteral("Les fichiers de %1 ont été faits à partir d'une autre vidéo "
                                  "(%2). Les remplacer ?")
                       .arg(QString::fromStdString(dest), QString::fromStdString(other)),
                   QStringLiteral("otherClip"))) {
    return cancelled("Annulé : les fichiers de l'autre vidéo sont gardés.");
  }
  const std::string badName = BankNameProblem(dest);
  if (!badName.empty() &&
      !AskQuestion(this,
                   QString::fromStdString(badName) + QStringLiteral(" Convertir quand même ?"),
                   QStringLiteral("discName"))) {
    return cancelled("Annulé : choisissez un nom de destination que le CPC accepte.");
  }
  return true;
}

void CConverterDlg::OnAutoInks() {
  if (activeRuns_ > 0 || !HasWorkImage()) return;
  // Without a source there is nothing to choose from: said where the eye is.
  const RunCheck check = CheckSourcePath(host_.ControlText(IdSourceEdit));
  if (!check.failure.empty()) {
    const QString text = QStringLiteral("Encres auto : ") + QString::fromStdString(check.failure);
    SetStatus(text);
    ShowRefusal(check.failure);
    return;
  }
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  auto middle = std::make_unique<WorkImage>();
  ++activeRuns_;  // "Démarrer" and "Rejouer (aperçu)" wait for it
  const bool chosen =
      ChooseWindowInks(state_, host_, *video, static_cast<QPushButton*>(Control(IdAutoInksButton)),
                       progress_, *middle);
  --activeRuns_;
  logList_->Flush();
  if (chosen) {
    pictureShown_ = true;
    strip_->Paint(state_.pens);
    // The picker's picture in the new inks, or the sample's middle one without it.
    if (sourcePictureShown_) {
      ConvertPreview();
    } else {
      RedrawLastPicture();
    }
    update();
  }
  FreeWorkImageAfterClose();
}

void CConverterDlg::ShowRefusal(const std::string& text) {
  // Not waited for: the handler returns and the window stays live behind the box.
  QMessageBox* box = MakeNoteBox(this, QMessageBox::Warning, QString::fromStdString(text),
                                 QStringLiteral("refusal"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void CConverterDlg::ShowProgress(const RunProgress& progress) {
  // As the preview: at most every PreviewInterval, so that the window is not painted
  // for every picture of a fast run.
  if (counterClock_.isValid() && counterClock_.elapsed() < PreviewInterval) return;
  counterClock_.start();
  progress_->Show(progress);
  if (!pendingCounter_.isEmpty()) {
    static_cast<QLabel*>(Control(IdImageLabel))->setText(pendingCounter_);
    pendingCounter_.clear();
  }
}

bool CConverterDlg::HoldCounterText(const QString& text) {
  if (!conversionRunning_) return false;
  pendingCounter_ = text;
  return true;
}

void CConverterDlg::ShowOutcome(const RunOutcome& outcome, const QString& sentence) {
  lastOutcome_ = outcome;
  logList_->Flush();
  QString text = sentence;
  if (text.isEmpty()) {
    // A "Non" to replacing read-only files is the user's choice, not a failure.
    text = outcome.declined ? QStringLiteral("Annulé : les fichiers en lecture seule sont gardés.")
                            : QString::fromStdString(RunStatusSentence(outcome));
    for (const std::string& note :
         RunNotes(outcome, state_.settings.recordRate, host_.IsTicked(IdAutoStopCheck))) {
      text += QStringLiteral(". ") + QString::fromStdString(note);
    }
  }
  SetStatus(text);
  // The bar and the counter tell of this run alone.
  progress_->Reset();
  if (outcome.sourceOpened) {
    host_.SetControlText(IdImageLabel, "Nb Images : " + std::to_string(outcome.framesConverted));
  } else {
    host_.SetControlText(IdImageLabel, "");
  }
  const QString dest = QString::fromStdString(state_.settings.destPath);
  // The log of a run is saved beside its files unless the user says otherwise.
  if (!dest.isEmpty()) logList_->SetSuggestedName(dest + QStringLiteral(".log"));
  const bool wrote = outcome.sourceOpened && !outcome.refused && !dest.isEmpty();
  Enable(IdOpenFolderButton, wrote && QFileInfo(dest).absoluteDir().exists());
  Enable(IdOpenDiscButton, wrote && QFileInfo::exists(dest + QStringLiteral(".DSK")));
}

void CConverterDlg::SetStatus(const QString& text) {
  auto* line = static_cast<QLabel*>(Control(IdStatusLine));
  line->setToolTip(text);
  line->setText(text);
  FitStatusText();
}

void CConverterDlg::FitStatusText() {
  // The whole sentence in view: a text longer than the line's three rows is set smaller,
  // down to 6 points, rather than cut off.
  auto* line = static_cast<QLabel*>(Control(IdStatusLine));
  QFont shown = font();
  line->setFont(shown);
  while (line->heightForWidth(line->width()) > line->height() && shown.pointSizeF() > 6) {
    shown.setPointSizeF(shown.pointSizeF() - 0.5);
    line->setFont(shown);
  }
}

void CConverterDlg::OnOpenFolder() {
  const QString folder = QFileInfo(QString::fromStdString(state_.settings.destPath)).absolutePath();
  if (!openUrl_(QUrl::fromLocalFile(folder))) {
    ShowNote(this, QMessageBox::Information,
             QStringLiteral("Le dossier %1 n'a pas pu être ouvert.").arg(folder));
  }
}

void CConverterDlg::OnOpenDisc() {
  const std::string& dest = state_.settings.destPath;
  const QString disc = QFileInfo(QString::fromStdString(dest + ".DSK")).absoluteFilePath();
  if (!QFileInfo::exists(disc)) {
    ShowNote(this, QMessageBox::Information,
             QStringLiteral("L'image disque %1 n'existe pas.").arg(disc));
    return;
  }
  if (openUrl_(QUrl::fromLocalFile(disc))) return;
  // No application for the file: say what to do with it.
  char name[8];
  CpcBankName(dest, name);
  const QString program = QString::fromLatin1(name, 8).trimmed();
  ShowNote(this, QMessageBox::Information,
           QStringLiteral("Aucune application n'ouvre les images disque sur ce bureau.\n"
                          "Ouvrez %1 dans un émulateur de CPC 6128, puis tapez RUN\"%2")
               .arg(disc, program));
}

void CConverterDlg::OnStop() {
  state_.stopRequested = true;
}

void CConverterDlg::OnReplay() {
  if (activeRuns_ > 0) return;
  const std::string dest = host_.ControlText(IdDestEdit);
  // The files are drawn as the CPC will show them: in the mode and with the pens their
  // run wrote into <dest>.BIN, whatever is ticked now.
  auto info = std::make_unique<ProgramImageInfo>();
  const bool fromFile = ReadRunScreen(dest, *info).empty();
  const int tickedMode = state_.settings.screenMode;
  const Pens tickedPens = state_.pens;
  bool differs = false;
  if (fromFile) {
    differs = info->screenMode != tickedMode;
    state_.settings.screenMode = info->screenMode;
    SelectGlyphTable(info->screenMode);
    const int shownPens = PensOfMode(info->screenMode);
    for (int k = 0; k < PenCount; ++k) {
      differs = differs || (k < shownPens && info->penInks[k] != tickedPens.penInks[k]);
      state_.pens.SetPenInk(k, info->penInks[k]);
    }
    strip_->Paint(state_.pens);
  }
  host_.SetControlText(IdStatusLine, "");
  ShowPreviewFrameNumber(false);  // the preview shows the replay's pictures
  progress_->Start();
  ++activeRuns_;
  ReplayReport report;
  replaySound_.Prepare(dest);  // played from the first image on
  const int images = ReplayBanks(state_, host_, &report);
  if (state_.stopRequested) replaySound_.Stop();  // "Arrêter" stops the sound too
  // The log is left alone, unless a bank could not be played whole: then it says which
  // and where, as the command line does.
  for (const std::string& line : report.damaged) host_.AddLogLine("Erreur lecture : " + line);
  // A run cut short while it put its files in place leaves a mix of two: said, as the
  // command line refuses to play it.
  if (HalfPlacedSet(dest))
    host_.AddLogLine("Attention : les fichiers de " + dest +
                     " m\u00ealent deux conversions (la mise en place de la derni\u00e8re a "
                     "\u00e9t\u00e9 interrompue) : convertissez \u00e0 nouveau.");
  if (report.banksBeyondLast)
    host_.AddLogLine("Attention : " + state_.settings.destPath + ".BK" +
                     std::to_string(HighestBankNumber + 1) +
                     " et au-del\u00e0 ne sont pas rejou\u00e9es (une conversion \u00e9crit "
                     "les banques 0 \u00e0 " +
                     std::to_string(HighestBankNumber) + ")");
  --activeRuns_;
  logList_->Flush();
  // The ticked settings come back for the next run; the picture stays as replayed.
  state_.settings.screenMode = tickedMode;
  SelectGlyphTable(tickedMode);
  state_.pens = tickedPens;
  strip_->Paint(state_.pens);
  progress_->Reset();
  pictureShown_ = true;
  QString status;
  if (images == 0 && report.banksPlayed == 0 && report.damaged.empty()) {
    status = QStringLiteral("Rien à rejouer : aucune banque %1.BK0 à %1.BK%2.")
                 .arg(QString::fromStdString(dest))
                 .arg(HighestBankNumber);
    ShowRefusal(status.toStdString());
  } else {
    status = QStringLiteral("Rejoué : %1 image%2").arg(images).arg(images > 1 ? "s" : "");
    if (fromFile) {
      status += QStringLiteral(" en mode %1 avec les encres de %2.BIN")
                    .arg(info->screenMode == TextMode ? QStringLiteral("texte")
                                                      : QString::number(info->screenMode))
                    .arg(QFileInfo(QString::fromStdString(dest)).fileName());
      if (differs) status += QStringLiteral(", qui ne sont pas celles cochées");
    } else {
      status += QStringLiteral(" avec le mode et les encres cochés (pas de fichier .BIN lisible)");
    }
    status += QLatin1Char('.');
  }
  SetStatus(status);
  FreeWorkImageAfterClose();
}

void CConverterDlg::ShowReplayProgress(long long bytesDone, long long bytesTotal, int images) {
  progress_->ShowShare(bytesDone, bytesTotal, QStringLiteral("Relecture : image %1").arg(images));
}

QString CConverterDlg::DroppedVideo(const QMimeData* mime) {
  // One local file, of a kind the video input reads.
  if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  const QFileInfo file(path);
  if (!file.isFile()) return {};
  const std::string suffix = file.suffix().toLower().toStdString();
  for (const std::string& extension : VideoFileExtensions()) {
    if (suffix == extension) return path;
  }
  return {};
}

void CConverterDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedVideo(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void CConverterDlg::dropEvent(QDropEvent* event) {
  const QString path = DroppedVideo(event->mimeData());
  if (path.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  ApplySourceChoice(path);
}

bool CConverterDlg::eventFilter(QObject* watched, QEvent* event) {
  // The path fields would take a dropped file as the text of its URL.
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
      event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (!DroppedVideo(drop->mimeData()).isEmpty()) {
      if (event->type() == QEvent::Drop) {
        dropEvent(drop);
      } else {
        drop->acceptProposedAction();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CConverterDlg::ReleaseDrawingResources() {
  // The stop comes first, so a run or a replay in progress ends at its next test.
  state_.stopRequested = true;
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
  // A conversion under way is only left when the user says so; "Non" keeps it going.
  if (conversionRunning_ && !AskToQuitDuringRun()) {
    event->ignore();
    return;
  }
  SaveSettings();
  ReleaseDrawingResources();
  // The dialog's own close goes through reject(), which Escape must not reach.
  closing_ = true;
  QDialog::closeEvent(event);
  closing_ = false;
}

bool CConverterDlg::AskToQuitDuringRun() {
  return AskQuestion(this, QStringLiteral("Une conversion est en cours. Arrêter et quitter ?"),
                     QStringLiteral("quitDuringRun"));
}

void CConverterDlg::accept() {}

// Escape closes nothing: the window is left by its close box only, where a run under
// way is asked about first.
void CConverterDlg::reject() {
  if (closing_) QDialog::reject();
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
