/*
 * An open-file dialog with a preview pane beside the standard controls, and the filter text it
 * offers. Each newly highlighted path goes through DoSelectionChange, which decodes the file and
 * hands the image to the pane; when that gives no picture, ShowNoPicture puts a substitute there
 * with a "(None)" caption. The enlarged preview is made from the image the pane holds, not from
 * the file. Showing the dialog resets the pane and the remembered path, so one dialog object can
 * be run repeatedly.
 */
#include "ui/ztOpenPictureDialog.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnNonGr.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/FileTypes.h"

namespace trovisk {

namespace {

QString Tr(const char* Text) { return QString::fromStdString(TranslateText(Text)); }

// The speed button's glyph: the bitmap resource, its lower left pixel's
// colour drawn transparent. None when the resource is missing.
QIcon PreviewGlyph() {
  std::stringstream stream;
  LoadResourceToStream("ZTPREVIEWGLYPH", "BITMAP", &stream);
  const std::string bytes = stream.str();
  const QImage glyph = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  if (glyph.isNull()) return {};
  QPixmap pixmap = QPixmap::fromImage(glyph);
  // Image rows count from the top, so height() - 1 is the bottom one.
  pixmap.setMask(pixmap.createMaskFromColor(QColor(glyph.pixel(0, glyph.height() - 1))));
  return QIcon(pixmap);
}

}  // namespace

// ---- the filter ----

std::string GetFileTypeDescription(const std::string& Mask) {
  if (IsSupportedNonImageFile(Mask)) {
    // The lookup key keeps its dot: "*.abc" is looked up as ".abc".
    const size_t dot = Mask.rfind('.');
    return dot == std::string::npos ? std::string() : GetClassesRootName(Mask.substr(dot));
  }
  // Formats are compared without "*." and with case folded, so "*.JPG" finds the format "jpg". The
  // first match wins; no match gives an empty description.
  const std::string ext = FoldCase(Mask.rfind("*.", 0) == 0 ? Mask.substr(2) : Mask);
  for (const TPictureFileFormat& format : PictureFileFormats())
    if (FoldCase(format.Extension) == ext) return format.Description;
  return {};
}

// Captions and masks alternate, separated by "|". For *.bmp and *.jpg the result is "All Supported
// Files|*.bmp;*.jpg", then "description (*.bmp)|*.bmp" and the same for *.jpg, then "All Files
// (*.*)|*.*".
std::string BuildPictureFilter() {
  std::vector<std::string> masks;
  for (const std::string& ext : GraphicExtensions) masks.push_back("*" + Trim(ext));
  // Masks that differ only in case keep the order of the extension list.
  std::stable_sort(masks.begin(), masks.end(),
                   [](const std::string& a, const std::string& b) { return FoldCase(a) < FoldCase(b); });
  std::string filter = TranslateText("All Supported Files") + "|";
  for (size_t i = 0; i < masks.size(); ++i) filter += (i ? ";" : "") + masks[i];
  for (const std::string& mask : masks) filter += "|" + GetFileTypeDescription(mask) + " (" + mask + ")|" + mask;
  return filter + "|" + TranslateText("All Files") + " (*.*)|*.*";
}

// ---- the picture on the pane ----

TPreviewImage::TPreviewImage(QWidget* Parent) : QWidget(Parent) {}

void TPreviewImage::SetPicture(const QImage& Picture) {
  picture_ = Picture;
  update();
}

void TPreviewImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0) return;
  // Fits the picture into the widget and centres it, enlarging small ones too: 400 x 200 in a 200
  // x 200 widget is drawn as 200 x 100, 50 pixels from the top.
  const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture_);
}

void TPreviewImage::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) OnDblClick();
}

TSilentPaintPanel::TSilentPaintPanel(QWidget* Parent) : QFrame(Parent) {
  // The lowered outer and raised inner bevel.
  setFrameStyle(QFrame::Box | QFrame::Sunken);
  setLineWidth(1);
  setMidLineWidth(0);
  PaintBox = new TPreviewImage(this);
  PaintBox->setObjectName("PaintBox");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PaintBox);
  PaintBox->installEventFilter(this);
}

void TSilentPaintPanel::SetCaption(const QString& Caption) {
  caption_ = Caption;
  update();
}

// The paint box fills the panel's inside and lies over this text, which shows wherever the paint
// box draws nothing.
void TSilentPaintPanel::paintEvent(QPaintEvent* Event) {
  QFrame::paintEvent(Event);
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

// Runs the paint box's painting itself so that an exception ends here, as Qt does not let
// exceptions pass through its event handling.
bool TSilentPaintPanel::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != PaintBox || Event->type() != QEvent::Paint) return QFrame::eventFilter(Watched, Event);
  try {
    // event() is protected in QWidget but public in QObject, hence the cast. A direct call goes
    // round the event filters, so it does not come back here.
    static_cast<QObject*>(PaintBox)->event(Event);
  } catch (const std::exception&) {
    // Without its picture the paint box returns at once from the next paint instead of failing
    // again.
    PaintBox->SetPicture(QImage());
    SetCaption(Tr("Invalid image"));
  }
  // The event has been handled above; false would make Qt paint a second time.
  return true;
}

// ---- the dialog ----

TztOpenPictureDialog::TztOpenPictureDialog(QWidget* Owner) : QFileDialog(Owner) {
  setObjectName("ztOpenPictureDialog1");
  // Qt's own dialog: the desktop's has no room for the pane.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);

  PicturePanel = new QFrame(this);
  PicturePanel->setObjectName("PicturePanel");
  PicturePanel->setFrameShape(QFrame::NoFrame);
  PicturePanel->setMinimumSize(200, 169);
  PictureLabel = new QLabel(Tr("Picture:"), PicturePanel);
  PictureLabel->setObjectName("PictureLabel");
  PictureLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PreviewButton = new TSpeedButton(PicturePanel);
  PreviewButton->setObjectName("PreviewButton");
  PreviewButton->setFixedSize(22, 23);
  PreviewButton->setIcon(PreviewGlyph());
  PreviewButton->setToolTip(Tr("Preview"));
  PreviewButton->setEnabled(false);
  PaintPanel = new TSilentPaintPanel(PicturePanel);
  PaintPanel->setObjectName("PaintPanel");
  PaintBox = PaintPanel->PaintBox;

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 2, 0);
  top->addWidget(PictureLabel, 1);
  top->addWidget(PreviewButton);
  auto* pane = new QVBoxLayout(PicturePanel);
  // The panel's border width.
  pane->setContentsMargins(6, 6, 6, 6);
  pane->setSpacing(0);
  pane->addLayout(top);
  pane->addWidget(PaintPanel, 1);

  // To the right of the standard controls, from 4 pixels below their top, down to the bottom.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    // This grid belongs to Qt's own dialog, so the option that selects that dialog has to be set
    // before this point.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 4, 0, 0);
    column->addWidget(PicturePanel);
    // columnCount() is the first free column: with columns 0 to 2 in use the pane goes into column
    // 3, spanning all rows.
    grid->addLayout(column, 0, grid->columnCount(), grid->rowCount(), 1);
  }

  QObject::connect(this, &QFileDialog::currentChanged, this, [this](const QString& Name) { DoSelectionChange(Name); });
  QObject::connect(PreviewButton, &QToolButton::clicked, this, [this] { PreviewClick(); });
  // A double click gets through even while the button is disabled, so PreviewClick must cope with
  // an empty picture.
  PaintBox->OnDblClick = [this] { PreviewClick(); };
}

bool TztOpenPictureDialog::Execute() {
  // The filter chosen stays chosen.
  const int index = static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
  const QStringList filters = QtFileFilter(BuildPictureFilter()).split(";;");
  setNameFilters(filters);
  // The choice is carried over by position, because setNameFilters goes back to the first entry.
  // Index 0 thus needs no call, and -1 means no earlier choice was found.
  if (index > 0 && index < filters.size()) selectNameFilter(filters[index]);
  // "*.JPG" lists "a.jpg" too.
  setFilter(filter() & ~QDir::CaseSensitive);
  return RunCommonDialog(this) == QDialog::Accepted && !selectedFiles().isEmpty();
}

void TztOpenPictureDialog::SetMultiSelect(bool Value) {
  setFileMode(Value ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

bool TztOpenPictureDialog::MultiSelect() const { return fileMode() == QFileDialog::ExistingFiles; }

void TztOpenPictureDialog::showEvent(QShowEvent* Event) {
  DoShow();
  QFileDialog::showEvent(Event);
}

// Accepting and cancelling both end in done(), so the clean-up runs either way.
void TztOpenPictureDialog::done(int Result) {
  QFileDialog::done(Result);
  DoClose();
}

void TztOpenPictureDialog::DoShow() {
  // Forgetting the path lets the same file be previewed again when the dialog is reopened.
  LastFileName.clear();
  ShowNoPicture(false, {});
}

void TztOpenPictureDialog::DoClose() { QToolTip::hideText(); }

void TztOpenPictureDialog::DoSelectionChange(const QString& FileName) {
  const std::string name = FileName.toStdString();
  if (name == LastFileName) return;
  // Remembered before loading, so a file that fails is not tried again until another path has been
  // highlighted.
  LastFileName = name;
  std::error_code ec;
  // With an error code the check answers false instead of throwing. Folders count as not existing
  // here and so get no substitute image.
  const bool exists = !name.empty() && std::filesystem::is_regular_file(name, ec);
  if (exists && IsSupportedImageFile(name)) {
    try {
      TOwned<TImageItem> item = Make<TImageItem>();
      item->SetFileName(name);
      // Large photographs decode at a half, a quarter or an eighth, RAW files from their preview.
      item->LoadImage(true, true, true, 250);
      const TDibGraphic* picture = item->GetPicture();
      // A box drawn in place of a picture that could not be read is no preview.
      if (picture && !picture->IsEmpty() && !item->PictureIsStandIn()) {
        PaintBox->SetPicture(picture->ToImage());
        PictureLabel->setText(QString::fromStdString(item->GetDimensionsText()));
        PreviewButton->setEnabled(true);
        PaintPanel->SetCaption({});
        return;
      }
    } catch (const std::exception&) {
      // Not previewable.
    }
  }
  ShowNoPicture(exists, name);
}

void TztOpenPictureDialog::ShowNoPicture(bool FileExists, const std::string& FileName) {
  PictureLabel->setText(Tr("Picture:"));
  PreviewButton->setEnabled(false);
  QImage placeholder;
  // For a missing file, or when the substitute cannot be made, the image stays null and the paint
  // box draws nothing.
  if (FileExists) {
    try {
      TEnNonGraphic icon;
      icon.LoadFromFile(FileName);
      placeholder = icon.ToImage();
    } catch (const std::exception&) {
    }
  }
  PaintBox->SetPicture(placeholder);
  PaintPanel->SetCaption(Tr("(None)"));
}

void TztOpenPictureDialog::PreviewClick() {
  // The form lives on the stack and owns the panel and the image, so they all go when this method
  // returns.
  QDialog form(this, Qt::Tool);
  form.setObjectName("PreviewForm");
  form.setWindowTitle(Tr("Preview"));
  auto* panel = new QFrame(&form);
  panel->setObjectName("Panel");
  // A single line.
  panel->setFrameStyle(QFrame::Panel | QFrame::Plain);
  panel->setLineWidth(1);
  panel->setAutoFillBackground(true);
  QPalette colours = panel->palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Base));
  panel->setPalette(colours);
  auto* image = new TPreviewImage(panel);
  image->setObjectName("Image");
  image->SetPicture(PaintBox->Picture().copy());
  auto* inside = new QVBoxLayout(panel);
  // The panel's border width.
  inside->setContentsMargins(5, 5, 5, 5);
  inside->addWidget(image);
  auto* client = new QVBoxLayout(&form);
  client->setContentsMargins(0, 0, 0, 0);
  client->addWidget(panel);
  // Lays the panel out now, because its size is measured below while the form has not been shown
  // yet.
  client->activate();

  const QImage& picture = image->Picture();
  if (picture.width() > 0) {
    // Centred first so that the monitor found is the one the form will appear on, and again at the
    // end because the resize moves its middle.
    CentreOnScreen(&form);
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int monitor = MonitorNumberOf(&form);
    const QRect area = monitor < screens.size() ? screens[monitor]->geometry() : QRect();
    // The panel's client area: inside its border.
    const int panelWidth = panel->width() - 2 * panel->frameWidth();
    const int panelHeight = panel->height() - 2 * panel->frameWidth();
    // Adds what the picture needs beyond the panel's inside, plus 10 for the two margins of 5.
    // With form and panel 400 wide and a frame of 1, the inside is 398, so a picture 800 wide
    // gives 400 + 800 - 398 + 10 = 812. On a screen 1920 wide the limit is 1440; a larger picture
    // is scaled down by its widget.
    form.resize(std::min(area.width() * 3 / 4, form.width() + picture.width() - panelWidth + 10),
                std::min(area.height() * 3 / 4, form.height() + picture.height() - panelHeight + 10));
  }
  CentreOnScreen(&form);
  RunCommonDialog(&form);
}

// ---- the program's dialogs ----

bool TTroviskDialogs::OpenPictureDialog(TFileDialogRequest& Request) {
  TztOpenPictureDialog dialog(QApplication::activeWindow());
  // Execute replaces the name filters afterwards and keeps only the position of the selected one.
  SetUpFileDialog(&dialog, Request, false);
  // The request takes its answer only after the dialog was accepted with a file selected.
  return dialog.Execute() && TakeFileDialogAnswer(&dialog, Request);
}

}  // namespace trovisk
