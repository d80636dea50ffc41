/*
 * Runs the main window: it opens a picture, shows it in a scroll box, and offers the resize,
 * frame, save and batch controls around it. The constructor builds actions, then controls, then
 * restores the stored settings, which closing writes back. The open dialog, a dropped file, a
 * start parameter and the next and previous actions end in LoadImageFile, which shows the picture,
 * finds its neighbours in the folder and asks a reader thread for the next one. That thread
 * delivers into PrefetchItem, shared under ReaderDeliveryLock. Follow-up work is queued with
 * PostMessage, so it runs from the event loop.
 */
#include "ui/uTrovisk.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWindow>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "foundation/omPublic.h"
#include "model/PublishSteps.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "foundation/ui/AdvToolPanel.h"
#include "foundation/ui/NumberPadShortcuts.h"
#include "foundation/ui/DropFileTarget.h"
#include "foundation/ui/StdControls.h"
#include "foundation/ui/TranslateForm.h"
#include "model/uEffectProcessor.h"
#include "model/uReader.h"
#include "model/uWallSchedUnit.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "platform/ScreenCursor.h"
#include "ui/EnImgScr.h"
#include "ui/EnXqvHandScroller.h"
#include "ui/ufImageMetaInfo2.h"
#include "ui/ztAdvToolPanelActionHandler.h"
#include "ui/ztOpenPictureDialog.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {

namespace fs = std::filesystem;

// A hand-edited value that is no number counts as absent.
int AsIntegerOr(const Variant& Value, int Fallback) {
  try {
    return Value.IsEmptyOrNull() ? Fallback : Value.AsInteger();
  } catch (...) {
    return Fallback;
  }
}

namespace {

// The escaped bytes are UTF-8, so the text must go through QString::fromUtf8, as BuildControls
// does.
constexpr const char* kDefaultSign = "\xC2\xA9 %yyyy Trovisk";

// The status panel's three links and the donation page; kept in their own
// section so that a stored address can be changed without a new build.
constexpr const char* kLinksSection = "Links";
// TextName and UrlName are the keys in the links section; Text and Url are the defaults handed to
// the store for them.
struct TLinkDefault {
  const char* TextName;
  const char* UrlName;
  const char* Text;
  const char* Url;
};
// The order here is the order of the links on the status panel.
constexpr TLinkDefault kLinks[] = {
    {"Link1Text", "Link1URL", "Trovisk home page", "https://www.trovisk.org/"},
    {"Link2Text", "Link2URL", "Help and questions", "https://www.trovisk.org/help/"},
    {"Link3Text", "Link3URL", "Photographers' forum", "https://forum.trovisk.org/"},
};
constexpr const char* kDonateDefault = "https://www.trovisk.org/donate/";


std::string ReadText(const char* Section, const char* Name, const std::string& Default) {
  return VarToStr(ReadStoreValue(Section, Name, Variant(Default)));
}

// Default serves twice: for a key that is not stored, and for a stored value that does not read as
// a number.
int ReadInt(const char* Name, int Default) {
  return AsIntegerOr(ReadStoreValue(kTroviskSection, Name, Variant(int32_t{Default})), Default);
}

// Booleans are stored as 1 and 0 and ticked only when equal to 1.
bool ReadFlag(const char* Name, bool Default) { return ReadInt(Name, Default ? 1 : 0) == 1; }

void WriteInt(const char* Name, int Value) { WriteStoreValue(kTroviskSection, Name, Variant(int32_t{Value})); }
// Writes exactly the 1 or 0 that ReadFlag compares with; another number would read back as not
// ticked.
void WriteFlag(const char* Name, bool Value) { WriteInt(Name, Value ? 1 : 0); }
void WriteText(const char* Name, const std::string& Value) {
  WriteStoreValue(kTroviskSection, Name, Variant(Value));
}

// The box comes without a layout of its own; the caller has to give it one before adding controls.
QGroupBox* Section(QWidget* Parent, QVBoxLayout* Layout, const char* Name, const QString& Title) {
  auto* box = new QGroupBox(Title, Parent);
  box->setObjectName(Name);
  Layout->addWidget(box);
  return box;
}

// A designed section of the tasks panel: the area its controls go on and their column.
struct TTaskSection {
  QWidget* Area;
  QVBoxLayout* Layout;
};
TTaskSection TaskSection(TAdvToolPanel* Panel, const char* Name, const QString& Caption) {
  TAdvToolPanelSection* section = Panel->AddSection(Caption);
  section->setObjectName(Name);
  return {section->ControlArea(), section->Controls()};
}

// Returns the widget with its own type, so that creating, naming and storing it fit into one
// expression.
template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(Name);
  return Widget;
}

// The designed folder: the documents folder + "/Trovisk".
std::string DefaultOutputFolder() {
  // The result has a single slash before the last part: "/data/docs//" is cut to "/data/docs" and
  // becomes "/data/docs/Trovisk". Without a documents folder, "Documents" in the home folder is
  // used.
  std::string documents = GetPersonalFolder();
  if (documents.empty()) documents = HomeFolder() + "/Documents";
  while (documents.size() > 1 && documents.back() == '/') documents.pop_back();
  return documents + "/Trovisk";
}

// Each run builds the tag mapping from the definitions as they are then.
void DeleteStaleMapping() {
  if (XMPMappingFileName.empty()) return;
  // The error code form of remove does not throw. A missing file or one that cannot be deleted is
  // passed over, since neither should stop the window from starting or closing.
  std::error_code ec;
  fs::remove(XMPMappingFileName, ec);
}

}  // namespace

bool OpenWebLink(const std::string& Url) {
  const QUrl url(QString::fromStdString(Url), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare("https", Qt::CaseInsensitive) != 0 || url.host().isEmpty())
    return false;
  return QDesktopServices::openUrl(url);
}

// Read again at each click, so a changed stored address counts without a restart.
std::string TfrmTrovisk::DonationAddress() { return ReadText(kLinksSection, "Donate", kDonateDefault); }

// The order matters: the toolbar and a menu in BuildControls take actions made by BuildActions,
// and FormCreate puts stored user texts into the finished controls after TranslateForm has run
// over the designed ones.
TfrmTrovisk::TfrmTrovisk(QWidget* Owner) : TTolvaneForm(Owner) {
  setObjectName("frmTrovisk");
  setWindowFlags(Qt::Window);
  QFont f("Arial");
  f.setPointSize(8);
  setFont(f);
  BuildActions();
  BuildControls();
  TranslateForm(this);
  FormCreate();
}

TfrmTrovisk::~TfrmTrovisk() { FormDestroy(); }

// ---- building ----

void TfrmTrovisk::BuildActions() {
  // Makes an action as a child of the window and also adds it to the window, so its shortcut works
  // without a visible menu entry or button. The list decides where it belongs: alTrovisk feeds the
  // tasks panel's handler, alOperations holds the viewing actions.
  auto make = [this](const char* Name, const QString& Text, std::vector<QAction*>& List) {
    auto* a = new QAction(Text, this);
    a->setObjectName(Name);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    List.push_back(a);
    return a;
  };
  actLoad = make("actLoad", "Load Image", alTrovisk);
  actLoad->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  actResize = make("actResize", "Resize Image", alTrovisk);
  actFrame = make("actFrame", "Frame Image", alTrovisk);
  actSave = make("actSave", "Save Image", alTrovisk);
  // These start hidden; the tasks panel gets push buttons with the same texts in its resizing,
  // framing and saving sections.
  for (QAction* a : {actResize, actFrame, actSave}) a->setVisible(false);
  actUploadToFTP = make("actUploadToFTP", "&Upload to FTP", alTrovisk);
  actUndo = make("actUndo", "&Undo", alTrovisk);
  actUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));

  actZoomin = make("actZoomin", "Zoom in", alOperations);
  actZoomin->setToolTip("zoom in...");
  // The second shortcut is the plain equals key, which shares its key with plus on many keyboards
  // and so needs no Shift.
  actZoomin->setShortcuts({QKeySequence(Qt::KeypadModifier | Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
  actZoomout = make("actZoomout", "Zoom out", alOperations);
  actZoomout->setToolTip("zoom out...");
  actZoomout->setShortcuts({QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), QKeySequence(Qt::Key_Minus)});
  actZoom100 = make("actZoom100", "100%", alOperations);
  actZoom100->setToolTip("zoom 100%...");
  actZoom100->setShortcut(QKeySequence(Qt::Key_Z));
  actZoomBest = make("actZoomBest", "Best fit", alOperations);
  actZoomBest->setToolTip("zoom best fit...");
  actZoomBest->setShortcut(QKeySequence(Qt::Key_A));
  actFullPage = make("actFullPage", "Full page", alOperations);
  actFullPage->setToolTip("view full page...");
  actNext = make("actNext", "&Next", alOperations);
  actNext->setToolTip("next image...");
  actNext->setShortcuts({QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_PageDown)});
  actPrev = make("actPrev", "&Previous", alOperations);
  actPrev->setToolTip("previous image...");
  actPrev->setShortcuts({QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_PageUp)});
  // The number pad's "+" and "-" reach the zoom on every platform.
  WatchNumberPadShortcuts(this);
}

// Three splitters form the window: Splitter1 parts the tasks from the rest, Splitter3 the centre
// from the Exif and XMP side, and Splitter2 the picture from the batch list. Values set here are
// starting points; FormCreate uses several of them as defaults when it reads the settings, so
// changing one can change what a new user gets.
void TfrmTrovisk::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  Splitter1 = Named(new QSplitter(Qt::Horizontal, this), "Splitter1");
  outer->addWidget(Splitter1, 1);

  // ---- left: the tasks ----
  pnlLeft = Named(new QWidget(Splitter1), "pnlLeft");
  auto* leftLayout = new QVBoxLayout(pnlLeft);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  pnlTasks = Named(new QWidget(pnlLeft), "pnlTasks");
  leftLayout->addWidget(pnlTasks);
  tpTasks = Named(new TAdvToolPanel(pnlTasks), "tpTasks");
  // pnlTasks has no layout for tpTasks. The filter sees its resize events, and pnlTasksResize then
  // fits the tool panel to it.
  pnlTasks->installEventFilter(this);

  // The first designed section is not drawn.
  tpTasks->AddSection("Untitled")->SetDraw(false);
  auto [loading, loadingLayout] = TaskSection(tpTasks, "secLoading", "Loading");
  pbLoad = Named(new QPushButton("Load Image", loading), "pbLoad");
  loadingLayout->addWidget(pbLoad);

  auto [resizing, resizingLayout] = TaskSection(tpTasks, "secResizing", "Resizing");
  cbDoResize = Named(new QCheckBox("Resize longest side to", resizing), "cbDoResize");
  resizingLayout->addWidget(cbDoResize);
  pnlResize = Named(new QWidget(resizing), "pnlResize");
  resizingLayout->addWidget(pnlResize);
  auto* resizeLayout = new QVBoxLayout(pnlResize);
  resizeLayout->setContentsMargins(0, 0, 0, 0);
  auto* sizeRow = new QHBoxLayout;
  seSize = Named(new TAdvSpinEdit(pnlResize), "seSize");
  seSize->setRange(10, 10000);
  seSize->setValue(800);
  sizeRow->addWidget(seSize);
  sizeRow->addWidget(new QLabel("pixels", pnlResize));
  resizeLayout->addLayout(sizeRow);
  rgResizeMethod = Named(new QGroupBox(" Resize method ", pnlResize), "rgResizeMethod");
  rgResizeMethodItems = new QButtonGroup(rgResizeMethod);
  auto* methods = new QVBoxLayout(rgResizeMethod);
  // The ids 0, 1 and 2 follow the list order and are what FormClose stores as ResizeMethod. A new
  // method belongs at the end, or stored numbers would come to mean another method.
  int id = 0;
  for (const char* method : {"Smart", "Lanczos3", "B-Spline"}) {
    auto* r = new QRadioButton(method, rgResizeMethod);
    methods->addWidget(r);
    rgResizeMethodItems->addButton(r, id++);
  }
  // Index 1 is Lanczos3; FormCreate passes it on as the default for the stored setting.
  SetResizeMethodIndex(1);
  resizeLayout->addWidget(rgResizeMethod);
  auto* sharpenRow = new QHBoxLayout;
  cbSharpen = Named(new QCheckBox("Sharpen", pnlResize), "cbSharpen");
  seSharpenLevel = Named(new TAdvSpinEdit(pnlResize), "seSharpenLevel");
  seSharpenLevel->setRange(10, 80);
  seSharpenLevel->setValue(30);
  sharpenRow->addWidget(cbSharpen);
  sharpenRow->addWidget(seSharpenLevel);
  sharpenRow->addWidget(new QLabel("%", pnlResize));
  resizeLayout->addLayout(sharpenRow);
  Button4 = Named(new QPushButton("Resize Image", resizing), "Button4");
  resizingLayout->addWidget(Button4);
  // toggled also fires when code changes the box, so restoring a stored tick in FormCreate runs
  // the handler as a click would.
  connect(cbDoResize, &QCheckBox::toggled, this, [this] { cbDoResizeClick(); });
  connect(cbSharpen, &QCheckBox::toggled, this, [this] { cbSharpenClick(); });

  auto [framing, framingLayout] = TaskSection(tpTasks, "secFraming", "Framing");
  framingLayout->addWidget(new QLabel("Copyright Text", framing));
  auto* signRow = new QHBoxLayout;
  // This text is also the default FormCreate uses when no sign has been stored.
  dfSign = Named(new QLineEdit(QString::fromUtf8(kDefaultSign), framing), "dfSign");
  dfSign->setFrame(false);
  pbCaption = Named(new TSpeedButton(framing), "pbCaption");
  pbCaption->setText("...");
  pbCaption->setToolTip("select fonts, colors and more caption settings...");
  signRow->addWidget(dfSign);
  signRow->addWidget(pbCaption);
  framingLayout->addLayout(signRow);
  framingLayout->addWidget(new QLabel("Copyright Text 2", framing));
  auto* sign2Row = new QHBoxLayout;
  dfSign2 = Named(new QLineEdit(framing), "dfSign2");
  dfSign2->setFrame(false);
  pbCaption2 = Named(new TSpeedButton(framing), "pbCaption2");
  pbCaption2->setText("...");
  pbCaption2->setToolTip("select fonts, colors and more caption settings...");
  sign2Row->addWidget(dfSign2);
  sign2Row->addWidget(pbCaption2);
  framingLayout->addLayout(sign2Row);
  framingLayout->addWidget(new QLabel("Frame Model", framing));
  auto* frameRow = new QHBoxLayout;
  cmbFrameModel = Named(new QComboBox(framing), "cmbFrameModel");
  pbShadowBackColor = Named(new TSpeedButton(framing), "pbShadowBackColor");
  pbShadowBackColor->setText("...");
  pbShadowBackColor->setToolTip("change the shadow's background color...");
  pbExportThisFrame = Named(new TSpeedButton(framing), "pbExportThisFrame");
  pbExportThisFrame->setText("...");
  pbExportThisFrame->setToolTip("export this frame to file...");
  frameRow->addWidget(cmbFrameModel, 1);
  frameRow->addWidget(pbShadowBackColor);
  frameRow->addWidget(pbExportThisFrame);
  framingLayout->addLayout(frameRow);
  pbFrame = Named(new QPushButton("Frame Image", framing), "pbFrame");
  framingLayout->addWidget(pbFrame);

  auto [saving, savingLayout] = TaskSection(tpTasks, "secSaving", "Saving");
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(new QLabel("Save Size", saving));
  seSaveSize = Named(new TAdvSpinEdit(saving), "seSaveSize");
  seSaveSize->setRange(5, 10000);
  seSaveSize->setValue(200);
  saveRow->addWidget(seSaveSize);
  saveRow->addWidget(new QLabel("KB", saving));
  savingLayout->addLayout(saveRow);
  cbKeepMeta = Named(new QCheckBox("Keep Exif", saving), "cbKeepMeta");
  cbKeepMeta->setChecked(true);
  savingLayout->addWidget(cbKeepMeta);
  auto* prefixRow = new QHBoxLayout;
  prefixRow->addWidget(new QLabel("Default prefix", saving));
  dfPrefix = Named(new QLineEdit("sized_", saving), "dfPrefix");
  prefixRow->addWidget(dfPrefix);
  savingLayout->addLayout(prefixRow);
  Button3 = Named(new QPushButton("Save Image", saving), "Button3");
  savingLayout->addWidget(Button3);
  cbFTPAfter = Named(new QCheckBox("FTP Afterwards", saving), "cbFTPAfter");
  cbFTPAfter->setChecked(true);
  savingLayout->addWidget(cbFTPAfter);
  // The href is a mere marker that makes the label emit linkActivated; the address itself comes
  // from DonationAddress.
  imgDonate = Named(new QLabel("<a href=\"donate\">Support Trovisk</a>", saving), "imgDonate");
  imgDonate->setCursor(Qt::PointingHandCursor);
  imgDonate->setToolTip("click here to support Trovisk's future development... Thanks in advance!");
  connect(imgDonate, &QLabel::linkActivated, this, [this] { imgDonateClick(); });
  savingLayout->addWidget(imgDonate);

  // ---- centre: the viewer and the batch ----
  Splitter3 = Named(new QSplitter(Qt::Horizontal, Splitter1), "Splitter3");
  pnlCenter = Named(new QWidget(Splitter3), "pnlCenter");
  auto* centerLayout = new QVBoxLayout(pnlCenter);
  centerLayout->setContentsMargins(0, 0, 0, 0);
  Splitter2 = Named(new QSplitter(Qt::Vertical, pnlCenter), "Splitter2");
  centerLayout->addWidget(Splitter2);
  pnlImage = Named(new QWidget(Splitter2), "pnlImage");
  // Kept in a member because actFullPageExecute takes the scroll box out of this layout and has to
  // put it back in.
  auto* imageLayout = imageLayout_ = new QVBoxLayout(pnlImage);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  imageLayout->setSpacing(0);
  ImageScrollBox1 = Named(new TImageScrollBox(pnlImage), "ImageScrollBox1");
  {
    QPalette p = ImageScrollBox1->palette();
    p.setColor(QPalette::Window, Qt::black);
    ImageScrollBox1->setPalette(p);
    ImageScrollBox1->setFrameShape(QFrame::NoFrame);
  }
  ImageScrollBox1->SetUseLiveZoom(true);
  ImageScrollBox1->SetCentered(true);
  ImageScrollBox1->SetZoomMode(zmFitToPage);
  imageLayout->addWidget(ImageScrollBox1, 1);
  auto* toolRow = new QHBoxLayout;
  ToolBar1 = Named(new QToolBar(pnlImage), "ToolBar1");
  // The toolbar shares the action objects with the shortcuts, so disabling actNext in
  // alOperationsUpdate greys its button and stops its keys together.
  for (QAction* a : {actPrev, actNext, actZoomin, actZoomout, actZoomBest, actZoom100, actFullPage})
    ToolBar1->addAction(a);
  toolRow->addWidget(ToolBar1, 1);
  pnlZoom = Named(new QWidget(pnlImage), "pnlZoom");
  pnlZoom->setToolTip("this is the current zoom level and image dimensions...");
  auto* zoomLayout = new QHBoxLayout(pnlZoom);
  zoomLayout->setContentsMargins(4, 0, 4, 0);
  lblZoom = Named(new QLabel(pnlZoom), "lblZoom");
  lblDim = Named(new QLabel(pnlZoom), "lblDim");
  zoomLayout->addWidget(lblZoom);
  zoomLayout->addWidget(lblDim);
  // The state of the picture shown, when it is worth a word (a damaged file).
  lblPictureState = Named(new QLabel(pnlImage), "lblPictureState");
  {
    QPalette p = lblPictureState->palette();
    p.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    lblPictureState->setPalette(p);
  }
  toolRow->addWidget(lblPictureState);
  toolRow->addWidget(pnlZoom);
  imageLayout->addLayout(toolRow);
  DropFileTarget1 = new TDropFileTarget(pnlImage);
  DropFileTarget1->OnDrop = [this](const std::vector<std::string>& Files) { DropFileTarget1Drop(Files); };

  pnlBatch = Named(new QWidget(Splitter2), "pnlBatch");
  auto* batchLayout = new QVBoxLayout(pnlBatch);
  lblBatchCaption = Named(new QLabel(
      "Apply in batch <i>(right click and select Add to add photos to the list or drag them from Windows Explorer "
      "to the list below)</i>", pnlBatch), "lblBatchCaption");
  lblBatchCaption->setWordWrap(true);
  batchLayout->addWidget(lblBatchCaption);
  lvBatchFiles = Named(new QTreeWidget(pnlBatch), "lvBatchFiles");
  lvBatchFiles->setRootIsDecorated(false);
  lvBatchFiles->setHeaderLabels({"File Name"});
  // This policy makes a right click emit customContextMenuRequested, which opens pmBatch below.
  lvBatchFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  batchLayout->addWidget(lvBatchFiles, 1);
  pmBatch = Named(new QMenu(this), "pmBatch");
  Add1 = Named(pmBatch->addAction("&Add"), "Add1");
  Delete1 = Named(pmBatch->addAction("&Delete"), "Delete1");
  Clear1 = Named(pmBatch->addAction("&Clear"), "Clear1");
  pmBatch->addSeparator();
  Refresh1 = Named(pmBatch->addAction("&Refresh"), "Refresh1");
  // The position of a scrolling widget's request is relative to its viewport, so the viewport does
  // the mapping; the list itself would be off by its header and frame.
  connect(lvBatchFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { pmBatch->popup(lvBatchFiles->viewport()->mapToGlobal(At)); });
  auto* outputRow = new QHBoxLayout;
  outputRow->addWidget(new QLabel("Output Folder", pnlBatch));
  dfOutputFolder = Named(new QLineEdit(pnlBatch), "dfOutputFolder");
  outputRow->addWidget(dfOutputFolder, 1);
  pbSelectFolder = Named(new TSpeedButton(pnlBatch), "pbSelectFolder");
  pbSelectFolder->setText("...");
  pbSelectFolder->setToolTip("select output folder...");
  outputRow->addWidget(pbSelectFolder);
  pbApplyBatch = Named(new QPushButton("Apply in batch", pnlBatch), "pbApplyBatch");
  outputRow->addWidget(pbApplyBatch);
  batchLayout->addLayout(outputRow);
  pmImage = Named(new QMenu(this), "pmImage");
  pmImage->addAction(actLoad);

  // ---- right: Exif and XMP ----
  pnlRight = Named(new QWidget(Splitter3), "pnlRight");
  // Like tpTasks, this panel is not in a layout; pnlRightResize gives it its place.
  tpAdditional = Named(new QWidget(pnlRight), "tpAdditional");
  auto* additional = new QVBoxLayout(tpAdditional);
  additional->setContentsMargins(0, 0, 0, 0);
  secExif = Section(tpAdditional, additional, "secExif", "Exif Info");
  auto* exifLayout = new QVBoxLayout(secExif);
  mmExif = Named(new QPlainTextEdit(secExif), "mmExif");
  mmExif->setReadOnly(true);
  mmExif->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmExif->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmExif->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  {
    // TColor 0xFFE7D6 (blue, green, red).
    QPalette p = mmExif->palette();
    p.setColor(QPalette::Base, QColor(0xD6, 0xE7, 0xFF));
    mmExif->setPalette(p);
  }
  exifLayout->addWidget(mmExif);
  secXMP = Section(tpAdditional, additional, "secXMP", "Image Details (XMP)");
  auto* xmpLayout = new QVBoxLayout(secXMP);
  fraImageMetaInfo21 = Named(new TfraImageMetaInfo2(secXMP), "fraImageMetaInfo21");
  xmpLayout->addWidget(fraImageMetaInfo21);
  pnlRight->installEventFilter(this);

  // Extra width goes to the centre and extra height to the picture, while the side panels and the
  // batch list keep their sizes when the window grows.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter3->setStretchFactor(0, 1);
  Splitter3->setStretchFactor(1, 0);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 0);

  // ---- bottom: the links ----
  pnlStatusBar = Named(new QLabel(this), "pnlStatusBar");
  pnlStatusBar->setFixedHeight(46);
  pnlStatusBar->setAlignment(Qt::AlignCenter);
  pnlStatusBar->setTextFormat(Qt::RichText);
  // Clicks must come out as linkActivated, so that they pass through OpenWebLink and its https
  // check instead of being opened by the label.
  pnlStatusBar->setOpenExternalLinks(false);
  std::string html;
  for (const TLinkDefault& link : kLinks) {
    // The separator is added before each link but the first, so none stands at either end.
    if (!html.empty()) html += " &nbsp;|&nbsp; ";
    // Text and address may be edited in the store. Escaping keeps a quote or an ampersand in them
    // from breaking the attribute or the markup.
    html += "<a href=\"" + HtmlEscaped(ReadText(kLinksSection, link.UrlName, link.Url)) + "\">" +
            HtmlEscaped(ReadText(kLinksSection, link.TextName, link.Text)) + "</a>";
  }
  pnlStatusBar->setText(QString::fromStdString(html));
  connect(pnlStatusBar, &QLabel::linkActivated, this, [](const QString& Url) { OpenWebLink(Url.toStdString()); });
  outer->addWidget(pnlStatusBar);

  timRefreshMeta = Named(new QTimer(this), "timRefreshMeta");
  // LoadImageFile restarts this timer, so metadata is read 200 ms after the last load. Someone
  // paging quickly does not wait for the Exif of the pictures passed over.
  timRefreshMeta->setInterval(200);
  timRefreshMeta->setSingleShot(false);
  connect(timRefreshMeta, &QTimer::timeout, this, [this] { timRefreshMetaTimer(); });

  connect(actLoad, &QAction::triggered, this, [this] { actLoadExecute(); });
  connect(pbLoad, &QPushButton::clicked, this, [this] { pbLoadClick(); });
  connect(actNext, &QAction::triggered, this, [this] { actNextExecute(); });
  connect(actPrev, &QAction::triggered, this, [this] { actPrevExecute(); });
  connect(actZoomin, &QAction::triggered, this, [this] { actZoominExecute(); });
  connect(actZoomout, &QAction::triggered, this, [this] { actZoomoutExecute(); });
  connect(actZoom100, &QAction::triggered, this, [this] { actZoom100Execute(); });
  connect(actZoomBest, &QAction::triggered, this, [this] { actZoomBestExecute(); });
  connect(actFullPage, &QAction::triggered, this, [this] { actFullPageExecute(); });
  // A failing handler shows its error in the application's box, and the window goes on.
  auto guarded = [this](void (TfrmTrovisk::*Handler)()) {
    return [this, Handler] {
      try {
        (this->*Handler)();
      } catch (...) {
        ShowException();
      }
    };
  };
  connect(actResize, &QAction::triggered, this, guarded(&TfrmTrovisk::actResizeExecute));
  connect(actFrame, &QAction::triggered, this, guarded(&TfrmTrovisk::actFrameExecute));
  connect(actSave, &QAction::triggered, this, guarded(&TfrmTrovisk::actSaveExecute));
  connect(actUndo, &QAction::triggered, this, guarded(&TfrmTrovisk::actUndoExecute));
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(pbFrame, &QPushButton::clicked, this, [this] { pbFrameClick(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(pbShadowBackColor, &QToolButton::clicked, this, guarded(&TfrmTrovisk::pbShadowBackColorClick));
  connect(pbExportThisFrame, &QToolButton::clicked, this, guarded(&TfrmTrovisk::pbExportThisFrameClick));
  connect(pbCaption, &QToolButton::clicked, this, [this] { pbCaptionClick(); });
  DropFileTarget2 = new TDropFileTarget(lvBatchFiles);
  DropFileTarget2->OnDrop = [this](const std::vector<std::string>& Files) { DropFileTarget2Drop(Files); };
  connect(Add1, &QAction::triggered, this, guarded(&TfrmTrovisk::Add1Click));
  connect(Delete1, &QAction::triggered, this, guarded(&TfrmTrovisk::Delete1Click));
  connect(Clear1, &QAction::triggered, this, guarded(&TfrmTrovisk::Clear1Click));
  connect(Refresh1, &QAction::triggered, this, guarded(&TfrmTrovisk::Refresh1Click));
  connect(lvBatchFiles, &QTreeWidget::itemDoubleClicked, this, guarded(&TfrmTrovisk::lvBatchFilesDblClick));
  connect(pbSelectFolder, &QToolButton::clicked, this, guarded(&TfrmTrovisk::pbSelectFolderClick));
  connect(pbApplyBatch, &QPushButton::clicked, this, guarded(&TfrmTrovisk::pbApplyBatchClick));
  connect(pbCaption2, &QToolButton::clicked, this, [this] { pbCaption2Click(); });
  ImageScrollBox1->OnImageDblClick = [this](TImageScrollBox*) { ImageScrollBox1ImageDblClick(); };
  ImageScrollBox1->OnImageMouseUp = [this](TImageScrollBox*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    ImageScrollBox1ImageMouseUp();
  };
  // The wheel reaches the window before the control under the pointer.
  qApp->installEventFilter(this);
}

// Gives -1 when no method is chosen. FormClose stores that as it is, and SetResizeMethodIndex
// turns it back into an empty choice.
int TfrmTrovisk::ResizeMethodIndex() const { return rgResizeMethodItems->checkedId(); }

void TfrmTrovisk::SetResizeMethodIndex(int Index) {
  if (QAbstractButton* b = rgResizeMethodItems->button(Index)) {
    b->setChecked(true);
    return;
  }
  // An index out of range selects nothing.
  rgResizeMethodItems->setExclusive(false);
  // An exclusive group keeps its checked button checked, so the loop works just while exclusivity
  // is off. It must be switched on again afterwards, or several methods could be ticked together.
  for (QAbstractButton* b : rgResizeMethodItems->buttons()) b->setChecked(false);
  rgResizeMethodItems->setExclusive(true);
}

// ---- life ----

void TfrmTrovisk::FormCreate() {
  MetaPanelBuilt = FullPageShown = false;
  // Done before the metadata classes are put to use below, so that a mapping left by an earlier
  // run is not picked up.
  DeleteStaleMapping();
  setWindowTitle(QString::fromStdString("Trovisk " + VersionText));
  BatchFiles.clear();
  ToolPanelHandler = std::make_unique<TAdvToolPanelActionHandler>();
  ToolPanelHandler->SetToolPanel(tpTasks);
  // The handler keeps a pointer to this member list, so it must not outlive the window;
  // FormDestroy releases it.
  ToolPanelHandler->ActionList = &alTrovisk;
  ToolPanelHandler->ShowEmptyCategory = false;
  for (QAction* action : alTrovisk)
    connect(action, &QAction::changed, this, [this] {
      // A change of text, visibility or enabled state of a task action reaches the panel this way.
      // The test covers signals that arrive when there is no handler.
      if (ToolPanelHandler) ToolPanelHandler->UpdateItems();
    });
  // CurrentItem holds the picture shown. NextItem and PreviousItem serve navigation: an empty file
  // name in them means that there is no neighbour.
  CurrentItem = Make<TImageItem>();
  NextItem = Make<TImageItem>();
  PreviousItem = Make<TImageItem>();
  FolderList.clear();
  FolderListPath.clear();
  BackupItem = Make<TImageItem>();
  // The window's own processor: no model, so steps go to the temporary folder.
  EffectProcessor = std::make_shared<TEffectProcessor>(nullptr, true);
  ExifReader = Make<TTif>();
  // One idle reader decodes whole pictures ahead; it delivers on its own
  // thread under the delivery lock.
  ReaderList = std::make_unique<TReaderList>(
      tpIdle, 1, false, [this](TImageItem* Item, TObject* CatalogItem, bool) { ReaderItemLoaded(Item, CatalogItem); },
      0, 0, 999999999, -1, false, false, false);
  // Whole pictures are wanted, since LoadImageFile shows a prefetched one in place of decoding the
  // file.
  ReaderList->SetLoadFullImage(true);
  PrefetchItem = Make<TImageItem>();
  CreateFrameDesigns();
  // The list must be filled before the stored frame model is looked up further down, as the valid
  // range comes from its count.
  FillFrameModels();
  Caption1 = Make<TImageCaption>();
  // The defaults have to stand before ReadCaptions runs: it uses them as its own default and
  // leaves them in place when the stored text does not read.
  SetDefaultCaption(*Caption1, olLowerLeft);
  Caption2 = Make<TImageCaption>();
  SetDefaultCaption(*Caption2, olLowerRight);
  Resized = Framed = BatchRunning = false;

  cbDoResize->setChecked(ReadFlag("DoResize", true));
  // The control's designed value is the default, so the number is written down once, in
  // BuildControls.
  seSize->setValue(ReadInt("Width", seSize->value()));
  seSaveSize->setValue(ReadInt("SaveSize", seSaveSize->value()));
  cbKeepMeta->setChecked(ReadFlag("KeepMeta", true));
  SetResizeMethodIndex(ReadInt("ResizeMethod", ResizeMethodIndex()));
  dfSign->setText(QString::fromStdString(ReadText(kTroviskSection, "Sign", dfSign->text().toStdString())));
  dfSign2->setText(QString::fromStdString(ReadText(kTroviskSection, "Sign2", dfSign2->text().toStdString())));
  StoredFrameModel = ReadStoreValue(kTroviskSection, "FrameModel", Variant(int32_t{1}));
  {
    // The stored index counts if such an entry exists. Stored 7 with 5 models selects entry 1;
    // stored 7 with a single model selects nothing (-1). The raw stored value stays in
    // StoredFrameModel.
    const int index = AsIntegerOr(StoredFrameModel, 1);
    cmbFrameModel->setCurrentIndex(index >= 0 && index < cmbFrameModel->count() ? index
                                   : cmbFrameModel->count() > 1                 ? 1
                                                                                : -1);
  }
  dfOutputFolder->setText(
      QString::fromStdString(ReadText(kTroviskSection, "OutputFolder", DefaultOutputFolder())));
  cbSharpen->setChecked(ReadFlag("Sharpen", true));
  seSharpenLevel->setValue(ReadInt("SharpenLevel", 30));
  dfPrefix->setText(QString::fromStdString(ReadText(kTroviskSection, "Prefix", dfPrefix->text().toStdString())));
  cbFTPAfter->setChecked(ReadFlag("FTPAfter", true));
  // The three panel sizes wait in fields until the first showEvent, because the splitters have no
  // real size before that.
  panelWidth_ = ReadInt("PanelWidth", panelWidth_);
  rightWidth_ = ReadInt("RightWidth", rightWidth_);
  batchHeight_ = ReadInt("BatchHeight", batchHeight_);
  ReadCaptions();
  StoredShadowBackColor = ReadStoreValue(kTroviskSection, "ShadowBackColor", Variant(int32_t{0xE8E8E8}));
  // The XMP details panel shows what the display profile names.
  DisplayProfile = Make<TMetaSchemaModel>();
  // The XMP panel is handed a plain pointer to this profile, so the profile has to live until
  // FormDestroy has cleared that pointer.
  DisplayProfile->SetFileName(XMPProfileFileName);
  DisplayProfile->Load();
  fraImageMetaInfo21->Profile = DisplayProfile.get();

  // Set directly as well, because toggled stays silent when the stored value equals the box's
  // state. With a stored 0 the box was unticked already, and its handler has not run.
  pnlResize->setVisible(cbDoResize->isChecked());
  seSharpenLevel->setEnabled(cbSharpen->isChecked());
  // The rest waits for the event loop: message 0x803 leads to 0x800, which opens the file given as
  // a parameter.
  PostMessage(0x803);
}

// Gives both captions the same start; they differ in Position, lower left for the first and lower
// right for the second.
void TfrmTrovisk::SetDefaultCaption(TImageCaption& Caption, TOffSetLocation Position) {
  Caption.CaptionText->Clear();
  Caption.CaptionsFont->Name = "Arial";
  Caption.CaptionsFont->SetSize(7);
  Caption.CaptionsFont->Style = {fsBold};
  Caption.CaptionsFont->Color = 0xFEFDFA;  // taken from the picture
  Caption.RelativityWidth = 640;
  Caption.RelativityHeight = 480;
  Caption.CaptionsBorder = bsNone;
  Caption.CaptionSpacing = 0;
  Caption.CaptionsColor = clNone;
  Caption.CaptionOffsetX = 10;
  Caption.CaptionOffsetY = 20;
  Caption.RelativeSizes = true;
  Caption.CaptionsPosition = Position;
}

// Writes both captions as one text through a temporary model. Their order is part of the format:
// ReadCaptions takes item 0 as Caption1 and item 1 as Caption2.
std::string TfrmTrovisk::CaptionsText() const {
  TOwned<TImageCaptionModel> model = Make<TImageCaptionModel>();
  for (const TImageCaption* caption : {Caption1.get(), Caption2.get()}) model->Captions->Add()->Assign(*caption);
  return model->SaveToText();
}

void TfrmTrovisk::ReadCaptions() {
  // With nothing stored, the default is the text of the captions as they are, and reading it back
  // leaves them as they were.
  const std::string text = ReadText(kTroviskSection, "Caption", CaptionsText());
  // A stored text that does not read as a whole (damaged, or naming a
  // property captions do not have) leaves both captions at their defaults.
  TOwned<TImageCaptionModel> model = Make<TImageCaptionModel>();
  try {
    // Reads into a model of its own, so a text that fails halfway has not touched the window's
    // captions.
    model->LoadFromText(text);
  } catch (const std::exception&) {
    return;
  }
  if (model->Captions->Count() >= 1) Caption1->Assign(*model->Captions->GetItem(0));
  // A text with a single caption changes Caption1 and leaves Caption2 at its default; entries
  // after the second are ignored.
  if (model->Captions->Count() >= 2) Caption2->Assign(*model->Captions->GetItem(1));
}


void TfrmTrovisk::ShowMainWindow() {
  // A stored width means the window has been placed before and is shown plainly; without one it
  // opens maximised.
  if (!ReadStoreValue(PlacementSection(), "Width", Variant::Null()).IsEmptyOrNull()) {
    show();
    return;
  }
  // Without a window manager nothing maximises a window: it takes the screen's free area itself.
  if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  showMaximized();
}

void TfrmTrovisk::showEvent(QShowEvent* Event) {
  TTolvaneForm::showEvent(Event);
  if (shownOnce_) return;
  // Set before FormShow, which processes events and could otherwise lead back in here. From now on
  // PanelWidth and its two companions report the real widget sizes.
  shownOnce_ = true;
  ApplyPanelSizes();
  FormShow();
}

void TfrmTrovisk::FormShow() {
  alTroviskUpdate();
  alOperationsUpdate();
  ToolPanelHandler->BuildSections();
  ToolPanelHandler->UpdateItems();
  // Lets pending layout and paint events run first, so the work queued as 0x801 meets controls
  // with their real sizes.
  QApplication::processEvents();
  PostMessage(0x801);
}

void TfrmTrovisk::ApplyPanelSizes() {
  // If the splitter is narrower than its panels need, a larger total is assumed. With panels of
  // 200 and 250 and a width of 600 the total is 650, giving 200 and 450; QSplitter then fits these
  // to the space it has. The other two splitters work alike.
  const int total1 = std::max(Splitter1->width(), panelWidth_ + rightWidth_ + 200);
  Splitter1->setSizes({panelWidth_, total1 - panelWidth_});
  const int total3 = std::max(Splitter3->width(), rightWidth_ + 200);
  Splitter3->setSizes({total3 - rightWidth_, rightWidth_});
  const int total2 = std::max(Splitter2->height(), batchHeight_ + 100);
  Splitter2->setSizes({total2 - batchHeight_, batchHeight_});
}

// Before the first showing the widgets have no laid-out size, so the stored number is returned.
// Closing a window that was not shown then writes the old sizes back.
int TfrmTrovisk::PanelWidth() const { return shownOnce_ ? pnlLeft->width() : panelWidth_; }
int TfrmTrovisk::RightWidth() const { return shownOnce_ ? pnlRight->width() : rightWidth_; }
int TfrmTrovisk::BatchHeight() const { return shownOnce_ ? pnlBatch->height() : batchHeight_; }

void TfrmTrovisk::resizeEvent(QResizeEvent* Event) {
  TTolvaneForm::resizeEvent(Event);
  FormResize();
}

// Serves as filter for the application and for a few widgets. Wheel events are acted on but still
// passed to the control under the pointer; an Escape handled by the full page is swallowed.
bool TfrmTrovisk::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Wheel) {
    WheelOverWindow(Watched, Event);
    return false;
  }
  if (Event->type() == QEvent::KeyPress && FullPageKeyPress(Watched, Event)) return true;
  if (Event->type() == QEvent::KeyRelease && Watched == lvBatchFiles) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    // Holding a key down sends repeated releases; they are skipped, so the handler runs once, when
    // the key is really let go.
    if (!key->isAutoRepeat()) lvBatchFilesKeyUp(key->key());
  }
  if (Event->type() == QEvent::Resize) {
    if (Watched == pnlTasks) pnlTasksResize();
    else if (Watched == pnlRight) pnlRightResize();
  }
  return TTolvaneForm::eventFilter(Watched, Event);
}

void TfrmTrovisk::pnlTasksResize() { tpTasks->setGeometry(0, 0, pnlTasks->width(), pnlTasks->height()); }

void TfrmTrovisk::pnlRightResize() {
  tpAdditional->setGeometry(0, 0, pnlRight->width(), pnlRight->height());
  // The text box is 15 pixels narrower than its panel, 285 in a panel of 300. The maximum keeps a
  // nearly closed panel from asking for a negative width.
  mmExif->setFixedWidth(std::max(0, pnlRight->width() - 15));
  fraImageMetaInfo21->setFixedWidth(mmExif->width());
}

void TfrmTrovisk::FormResize() {
  // A resize may come before BuildControls has made the panels; there is nothing to fit yet.
  if (!tpTasks) return;
  tpTasks->resize(tpTasks->width(), pnlTasks->height());
  tpAdditional->resize(tpAdditional->width(), pnlRight->height());
  // The XMP section takes the height beyond 235, which stays for the Exif box above it. At 900 the
  // section gets 665 and the panel inside it 630.
  secXMP->setFixedHeight(std::max(0, tpAdditional->height() - 235));
  fraImageMetaInfo21->setFixedHeight(std::max(0, secXMP->height() - 35));
}

void TfrmTrovisk::alTroviskUpdate() {
  if (ToolPanelHandler) ToolPanelHandler->UpdateItems();
  actResize->setVisible(false);
  actSave->setVisible(false);
}

// Relies on the neighbour names, so it has to run after they change; LoadImageFile calls it once
// they are set.
void TfrmTrovisk::alOperationsUpdate() {
  actNext->setEnabled(!NextItem->GetFileName().empty());
  actPrev->setEnabled(!PreviousItem->GetFileName().empty());
}

void TfrmTrovisk::imgDonateClick() { OpenWebLink(DonationAddress()); }

void TfrmTrovisk::UpdateZoomInfo() {
  const QString zoom = QString::asprintf("%8.2f%%", ImageScrollBox1->ZoomPercent());
  ImageScrollBox1->setToolTip(zoom);
  lblZoom->setText(zoom);
  // Without a picture, or with an empty one, the size reads 0x0. The zoom is padded to eight
  // characters, so 50 becomes "   50.00%".
  const TDibGraphic* shown = CurrentItem ? CurrentItem->GetPicture() : nullptr;
  const int w = shown && !shown->IsEmpty() ? shown->GetWidth() : 0;
  const int h = shown && !shown->IsEmpty() ? shown->GetHeight() : 0;
  lblDim->setText(QString::asprintf("%dx%d", w, h));
}

// Queues a numbered step for the event loop and returns at once. The window is the context of the
// call, so a step still waiting when the window is destroyed is dropped. Unknown numbers do
// nothing.
void TfrmTrovisk::PostMessage(int Number) {
  QMetaObject::invokeMethod(
      this,
      [this, Number] {
        switch (Number) {
          case 0x800: WMOpenParamFile(); break;
          case 0x801: WMAfterShow(); break;
          case 0x802: RefreshMetaInfo(); break;
          case 0x803: WMAfterCreate(); break;
          case 0x804: WMWakeReaders(); break;
          default: break;
        }
      },
      Qt::QueuedConnection);
}

// Posts once more instead of calling, so opening the file takes its turn behind what is already
// queued.
void TfrmTrovisk::WMAfterCreate() { PostMessage(0x800); }

void TfrmTrovisk::WMOpenParamFile() {
  // Opens a file for exactly one parameter; none or several leave the window empty.
  if (params_.size() != 1) return;
  std::error_code ec;
  // The neighbour search splits off the folder and compares names as plain text, so one spelling
  // is needed: "/pics/x/../a.jpg" becomes "/pics/a.jpg".
  const fs::path file = fs::absolute(params_[0], ec).lexically_normal();
  if (ec || !fs::exists(file, ec) || fs::is_directory(file, ec)) return;
  LoadImageFile(file.string());
}

void TfrmTrovisk::WMAfterShow() {
  // The panels got their first sizes during showing; this fits the fixed heights to the sizes they
  // settled at.
  FormResize();
  ImageScrollBox1->SetMouseHandler(new THandScrollMouseHandler(ImageScrollBox1));
  UpdateZoomInfo();
}

void TfrmTrovisk::RefreshMetaInfo() {
  std::vector<std::string> lines;
  bool read = false;
  try {
    ExifReader->FileName = CurrentItem->GetFileName();
    ExifReader->LoadMetadata(true, false);
    // Set once the metadata has loaded. An error in one of the later queries then still shows the
    // lines gathered so far, while a failed load leaves the text box alone.
    read = true;
    std::string make, model, focal, lens, exposure, fnumber, iso, bias;
    lines.push_back(" ---- Trovisk Essential Exif ----");
    lines.push_back("");
    ExifReader->GetMake(make);
    ExifReader->GetModel(model);
    lines.push_back("Camera Model: " + Trim(make) + " (" + Trim(model) + ")");
    ExifReader->GetTagTextByName("FocalLength", tsAll, focal);
    ExifReader->GetLensInfo(lens);
    lens = Trim(lens);
    // The lens stands in brackets behind the focal length, and the brackets are left out when no
    // lens is known.
    lines.push_back("Lens Focal Length: " + Trim(focal) + (lens.empty() ? std::string() : " (" + lens + ")"));
    ExifReader->GetExposureTime(exposure);
    lines.push_back("Shutter Speed: " + exposure);
    ExifReader->GetTagTextByName("FNumber", tsAll, fnumber);
    lines.push_back("F-Number: " + fnumber);
    ExifReader->GetISO(iso);
    lines.push_back("ISO: " + iso);
    ExifReader->GetTagTextByName("ExposureBiasValue", tsAll, bias);
    lines.push_back("Compensation: " + bias);
    lines.push_back("");
    lines.push_back("");
    lines.push_back(" ---- Full Exif ----");
    lines.push_back("");
    std::vector<std::string> tags;
    ExifReader->ListTags(tags, tsAll);
    lines.insert(lines.end(), tags.begin(), tags.end());
  } catch (...) {
    // What was gathered before the error is shown.
  }
  if (read) {
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) text << QString::fromStdString(line);
    // Set as one text, so the box lays out its content once and not per line.
    mmExif->setPlainText(text.join('\n'));
  }
  // The XMP details follow the picture: built the first time, reloaded after.
  try {
    // A try block of its own: trouble with the Exif data above does not keep the XMP panel from
    // following the picture.
    fraImageMetaInfo21->FileName = CurrentItem->GetFileName();
    if (!MetaPanelBuilt) {
      fraImageMetaInfo21->BuildPanels();
      // Set after BuildPanels has returned, so a build that failed is tried again with the next
      // picture.
      MetaPanelBuilt = true;
    } else {
      fraImageMetaInfo21->ReloadValues();
    }
  } catch (...) {
    // The panel shows what it could read.
  }
}

void TfrmTrovisk::WMWakeReaders() {
  // Cleared before the readers are woken, so that the next load can post a new wake-up.
  wakeWaiting_ = false;
  if (ReaderList) ReaderList->WakeReaders();
}

// ---- loading and navigation ----

namespace {

// Keeps the closing slash: "/pics/a.jpg" gives "/pics/", and a bare "a.jpg" gives an empty text.
// FolderOf and NameOf together therefore give the full name back.
std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

std::string NameOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// The graphic extension list as comma text (".JPG,.JPEG,...").
std::string GraphicExtensionsText() {
  std::string text;
  for (const std::string& ext : GraphicExtensions) {
    if (!text.empty()) text += ',';
    text += ext;
  }
  return text;
}

// Turns comma text into masks: ".JPG, .PNG" gives "*.JPG" and "*.PNG". An entry without a leading
// dot is taken as a finished mask, spaces around entries are cut, and empty entries are skipped.
std::vector<std::string> MasksOf(const std::string& Extensions) {
  std::vector<std::string> masks;
  size_t start = 0;
  while (start <= Extensions.size()) {
    size_t comma = Extensions.find(',', start);
    if (comma == std::string::npos) comma = Extensions.size();
    std::string entry = Extensions.substr(start, comma - start);
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.front()))) entry.erase(0, 1);
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back()))) entry.pop_back();
    if (!entry.empty()) masks.push_back(entry.front() == '.' ? "*" + entry : entry);
    start = comma + 1;
  }
  return masks;
}

// Names in the order a photographer reads them: ignoring case, then byte order.
bool NameBefore(const std::string& A, const std::string& B) {
  // std::sort needs a consistent order, and the last step supplies it for names that differ just
  // in case: "a.JPG" comes before "a.jpg". Digits compare as characters, so "img10" comes before
  // "img2".
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const int a = std::tolower(static_cast<unsigned char>(A[i])), b = std::tolower(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b;
  }
  // One name is the beginning of the other here, or they have the same length; the shorter goes
  // first.
  if (A.size() != B.size()) return A.size() < B.size();
  return A < B;
}

}  // namespace

bool TfrmTrovisk::MatchesAnyMask(const std::string& FileName, const std::vector<std::string>& Masks) {
  return std::any_of(Masks.begin(), Masks.end(), [&](const std::string& Mask) { return MatchesMask(FileName, Mask); });
}

// Looks in the run of files already known, which spares reading the folder. In a, b, c the file b
// gives a and c. A file that is not in the list leaves Prev at the last entry and Next empty;
// LoadImageFile then searches the folder, which clears both.
bool TfrmTrovisk::FindNeighboursInCachedList(const std::string& FileName, std::string& Prev, std::string& Next) {
  Prev.clear();
  Next.clear();
  const std::string folder = FolderOf(FileName);
  // The list belongs to one folder. A picture from another one empties it, and the caller fills it
  // again.
  if (folder != FolderListPath) {
    FolderListPath = folder;
    FolderList.clear();
    return false;
  }
  bool found = false;
  for (const std::string& entry : FolderList) {
    if (found) {
      Next = entry;
      break;
    }
    if (entry == FileName) found = true;
    else Prev = entry;
  }
  return found;
}

bool TfrmTrovisk::FindNeighboursInFolder(const std::string& FileName, const std::string& Extensions,
                                         std::string& Prev, std::string& Next) {
  Prev.clear();
  Next.clear();
  const std::vector<std::string> masks = MasksOf(Extensions);
  const std::string folder = FolderOf(FileName);
  const std::string own = NameOf(FileName);
  std::vector<std::string> names;
  std::error_code ec;
  // The error code forms end the loop on a folder that cannot be read instead of throwing. A name
  // without a folder part is looked up in the current folder.
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec: trouble in finding out the type of one entry must not end the whole
    // listing.
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), NameBefore);
  bool met = false;
  for (const std::string& name : names) {
    if (!met) {
      if (name == own) met = true;
      else if (MatchesAnyMask(name, masks)) Prev = folder + name;
    } else if (MatchesAnyMask(name, masks)) {
      Next = folder + name;
      break;
    }
  }
  return met;
}

// True means that the call was stored for later and the caller must return. Loading processes
// events, so a key press or a drop can arrive in the middle of it.
bool TfrmTrovisk::DeferWhileLoading(std::function<void()> Call) {
  if (!loading_) return false;
  afterLoad_.push_back(std::move(Call));
  return true;
}

void TfrmTrovisk::WaitWhileReading(const std::string& FileName) {
  if (!ReaderList || !ReaderList->IsReading(FileName)) return;
  // The wake-up queued by an earlier load may not have been handled yet, and it would not be while
  // this function waits without events.
  ReaderList->WakeReaders();
  do {
    ReaderList->WaitForRequestDone(std::chrono::milliseconds(100));
    // Waiting goes in slices of at most 100 ms with events in between, so the window still
    // repaints. Loads asked for meanwhile are put off, because loading_ is set.
    QApplication::processEvents();
  } while (ReaderList->IsReading(FileName));
}

void TfrmTrovisk::LoadImageFile(const std::string& FileName) {
  // The name is captured by value, since the caller's string may be gone when the call runs.
  if (DeferWhileLoading([this, FileName] { LoadImageFile(FileName); })) return;
  // A guard object, so that the flag is cleared and the waiting calls are handed on even when
  // loading throws. They are queued, not called, and run in their order after this load has
  // returned.
  struct TLoading {
    TfrmTrovisk* window;
    explicit TLoading(TfrmTrovisk* w) : window(w) { window->loading_ = true; }
    ~TLoading() {
      window->loading_ = false;
      for (std::function<void()>& call : window->afterLoad_)
        QMetaObject::invokeMethod(window, std::move(call), Qt::QueuedConnection);
      window->afterLoad_.clear();
    }
  } loading(this);
  // The undo steps belong to the picture that is about to go.
  EffectProcessor->ClearUndo();
  CurrentItem->UnloadImage();
  ImageScrollBox1->Clear();
  // Each picture opens fitted to the window, whatever zoom the last one had.
  ImageScrollBox1->SetZoomMode(zmFitToPage);
  {
    TCursorScope busy(crHourGlass);
    CurrentItem->SetFileName(FileName);
    // The reader is still at this file: it finishes, and its picture is taken.
    WaitWhileReading(FileName);
    bool taken = false;
    {
      // The reader may deliver at this moment; under the lock, name and picture are seen as a
      // matching pair.
      std::lock_guard<std::recursive_mutex> lock(ReaderDeliveryLock());
      const TDibGraphic* prefetched = PrefetchItem->GetPicture();
      // The prefetched picture counts only for this very file and when it holds something.
      // Otherwise, or when taking it fails, the file is decoded below.
      if (PrefetchItem->GetFileName() == FileName && prefetched && !prefetched->IsEmpty()) {
        try {
          CurrentItem->TakePictureOf(*PrefetchItem);
          taken = true;
        } catch (...) {
          taken = false;
        }
      }
    }
    // Decoded after the lock is let go, so a delivery never waits for it;
    // a delivered picture was turned upright by the reader.
    if (!taken) {
      CurrentItem->ReloadImage(false, true);
      TurnPictureUpright(*CurrentItem);
    }
    turnedUpright_ = CurrentItem->PictureIsUpright();
  }
  // During a batch there is no use for metadata, neighbours or reading ahead, and they would cost
  // time for each file.
  if (!BatchRunning) {
    timRefreshMeta->stop();
    // Stopping and starting begins the 200 ms anew.
    timRefreshMeta->start();
    std::string prev, next;
    FindNeighboursInCachedList(FileName, prev, next);
    // The folder is read when either side is missing from the list. At the first or last picture
    // of a folder this happens on each visit, because one side stays empty.
    if (prev.empty() || next.empty()) {
      if (FindNeighboursInFolder(FileName, GraphicExtensionsText(), prev, next)) {
        const auto at = std::find(FolderList.begin(), FolderList.end(), FileName);
        if (at == FolderList.end()) {
          // A new run: the list holds one run of consecutive files, so a file
          // met elsewhere starts it afresh rather than standing after files
          // that are not its neighbours.
          FolderList.clear();
          if (!prev.empty()) FolderList.push_back(prev);
          FolderList.push_back(FileName);
          if (!next.empty()) FolderList.push_back(next);
        } else {
          // The list grows along the way. Opening c among a to e gives b, c, d; going on to d
          // finds no next one, reads the folder and adds e. Going back to c finds both neighbours
          // in the list.
          size_t i = static_cast<size_t>(at - FolderList.begin());
          if (!prev.empty()) {
            if (i == 0) {
              // Inserting in front moves the file from place 0 to 1, and the index must follow
              // before the next neighbour is placed behind it.
              FolderList.insert(FolderList.begin(), prev);
              i = 1;
            } else {
              FolderList[i - 1] = prev;
            }
          }
          if (!next.empty()) {
            if (i + 1 < FolderList.size()) FolderList[i + 1] = next;
            else FolderList.push_back(next);
          }
        }
      }
    }
    // Lets go of bitmaps the neighbour items may hold; navigation needs their names, and pictures
    // read ahead are kept in PrefetchItem.
    for (TImageItem* item : {PreviousItem.get(), NextItem.get()}) ReleaseBitmapMemory(item->GetPicture());
    PreviousItem->SetFileName(prev);
    PreviousItem->RefreshMediumInfo();
    NextItem->SetFileName(next);
    NextItem->RefreshMediumInfo();
    // The next picture is read ahead unless it is the one prefetched; the
    // reader writes PrefetchItem's name, so it is read under the lock.
    std::lock_guard<std::recursive_mutex> lock(ReaderDeliveryLock());
    if (ReaderList && !NextItem->GetFileName().empty() && NextItem->IsOnline() &&
        PrefetchItem->GetFileName() != NextItem->GetFileName()) {
      ReaderList->AddRequest(*NextItem, false, false, false);
      // One waiting wake-up is enough for several requests. Being queued, it is handled after this
      // load has shown its picture.
      if (!wakeWaiting_) {
        wakeWaiting_ = true;
        PostMessage(0x804);
      }
    }
  }
  Resized = Framed = false;
  backupPending_ = false;
  ShowImage();
  const TDibGraphic* picture = CurrentItem->GetPicture();
  // The title reads like "Trovisk", the version, " - /pics/a.jpg (800x600)". The size is that of
  // the decoded picture, after it was turned upright.
  setWindowTitle(QString::fromStdString("Trovisk " + VersionText + " - " + CurrentItem->GetFileName() + " ") +
                 QString::asprintf("(%dx%d)", picture->GetWidth(), picture->GetHeight()));
  alOperationsUpdate();
  // A picture that decoded only in part is shown as far as it goes, and told
  // of below the picture and in a notice.
  const bool partial = CurrentItem->PictureIsPartial();
  // A whole picture clears the label, so a warning does not stay on from the one before.
  lblPictureState->setText(partial ? QString::fromStdString(TranslateText(PartialPictureText)) : QString());
  // The placeholder shows no photograph; the batch tells of its own failures.
  // (FileName may be NextItem's own, which the neighbours above replaced.)
  if (!BatchRunning && CurrentItem->PictureIsStandIn())
    ShowMessageBox(Variant(CurrentItem->GetFileName() + "\r\n\r\n" + TranslateText("The picture could not be read.")),
                   {mbOK}, mtInformation);
  else if (!BatchRunning && partial)
    ShowMessageBox(Variant(CurrentItem->GetFileName() + "\r\n\r\n" + TranslateText(PartialPictureText)), {mbOK},
                   mtInformation);
}

void TfrmTrovisk::ShowImage() {
  // AssignGraphic redraws from the top-left corner itself; a second redraw
  // would scale the whole picture once more for the same display.
  ImageScrollBox1->AssignGraphic(CurrentItem->GetPicture());
  UpdateZoomInfo();
}

// Called on the reader's thread, so it leaves the window's controls alone and writes to
// PrefetchItem under the lock. LoadImageFile picks the picture up from there.
void TfrmTrovisk::ReaderItemLoaded(TImageItem* Item, TObject* /*CatalogItem*/) {
  try {
    // The reader's own item, turned before the lock is taken.
    TurnPictureUpright(*Item);
    std::lock_guard<std::recursive_mutex> lock(ReaderDeliveryLock());
    PrefetchItem->SetGUID(Item->GUID);
    PrefetchItem->SetFileName(Item->GetFileName());
    PrefetchItem->TakePictureOf(*Item);
  } catch (...) {
    // A failed hand-over leaves the picture to be decoded again when it is wanted.
  }
}

void TfrmTrovisk::actLoadExecute() {
  TFileDialogRequest request;
  request.Filter = BuildPictureFilter();
  if (CurrentItem && !CurrentItem->GetFileName().empty()) request.InitialDir = FolderOf(CurrentItem->GetFileName());
  {
    // The cursor shown over every window would stand over the dialog too:
    // choosing a file is no wait.
    TCursorScope choosing(crDefault);
    if (!Dialogs().OpenPictureDialog(request) || request.FileName.empty()) return;
  }
  // Lets the window repaint the area the dialog covered before decoding keeps it busy.
  QApplication::processEvents();
  LoadImageFile(request.FileName);
}

void TfrmTrovisk::pbLoadClick() {
  // This hourglass is the one actLoadExecute lifts while its dialog is open; it comes back for the
  // loading.
  TCursorScope busy(crHourGlass);
  actLoad->trigger();
}

void TfrmTrovisk::DropFileTarget1Drop(const std::vector<std::string>& Files) {
  // The first file of a drop decides: it is loaded if its type is supported, and the others are
  // ignored.
  if (Files.empty() || !IsSupportedImageFile(Files.front())) return;
  LoadImageFile(Files.front());
}

void TfrmTrovisk::actNextExecute() {
  // The whole step is put off, not the file name, since NextItem still names the old neighbour
  // during a load. Two quick presses therefore move on by two pictures.
  if (DeferWhileLoading([this] { actNextExecute(); })) return;
  if (!NextItem->GetFileName().empty()) LoadImageFile(NextItem->GetFileName());
}

void TfrmTrovisk::actPrevExecute() {
  if (DeferWhileLoading([this] { actPrevExecute(); })) return;
  if (!PreviousItem->GetFileName().empty()) LoadImageFile(PreviousItem->GetFileName());
}

void TfrmTrovisk::timRefreshMetaTimer() {
  // The timer repeats by itself; stopping it here makes it fire once per load.
  timRefreshMeta->stop();
  PostMessage(0x802);
}

void TfrmTrovisk::actZoominExecute() {
  ImageScrollBox1->setFocus();
  ImageScrollBox1->SetZoomPercent(static_cast<float>(ImageScrollBox1->GetZoomInPercent()));
  UpdateZoomInfo();
}

void TfrmTrovisk::actZoomoutExecute() {
  ImageScrollBox1->setFocus();
  ImageScrollBox1->SetZoomPercent(static_cast<float>(ImageScrollBox1->GetZoomOutPercent()));
  UpdateZoomInfo();
}

void TfrmTrovisk::actZoom100Execute() {
  ImageScrollBox1->SetZoomPercent(100.0f);
  UpdateZoomInfo();
}

void TfrmTrovisk::actZoomBestExecute() {
  ImageScrollBox1->SetZoomMode(zmFitToPage);
  UpdateZoomInfo();
}

// Goes through the actions, so the wheel does exactly what the toolbar and the keys do.
void TfrmTrovisk::FormMouseWheelDown() { actZoomout->trigger(); }
void TfrmTrovisk::FormMouseWheelUp() { actZoomin->trigger(); }

bool TfrmTrovisk::WheelOverWindow(QObject* Receiver, QEvent* Event) {
  // Each turn reaches the window's native window once, before any control.
  if (Receiver != windowHandle() || !pnlCenter) return false;
  auto* wheel = static_cast<QWheelEvent*>(Event);
  const int delta = wheel->angleDelta().y();
  if (delta == 0) return false;
  // The event's local position refers to the native window, so the pointer is mapped from screen
  // coordinates into the centre panel.
  const QPoint at = pnlCenter->mapFromGlobal(wheel->globalPosition().toPoint());
  if (!pnlCenter->isVisible() || !pnlCenter->rect().contains(at)) return false;
  // A negative delta means that the wheel was turned towards the user, which zooms out.
  if (delta < 0) FormMouseWheelDown();
  else FormMouseWheelUp();
  return false;
}

// Moves the scroll box itself into a borderless dialog and back, so picture, zoom and mouse
// handling come along. The box must be back in its layout before the dialog is destroyed at the
// end, or the dialog would delete it as its child.
void TfrmTrovisk::actFullPageExecute() {
  std::unique_ptr<QDialog> form(new QDialog(this, Qt::Window | Qt::FramelessWindowHint));
  form->setObjectName("FullPageForm");
  auto* layout = new QVBoxLayout(form.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ImageScrollBox1);
  ImageScrollBox1->show();
  // Both the box and the form are watched, since Escape arrives at whichever has the focus.
  ImageScrollBox1->installEventFilter(this);
  form->installEventFilter(this);
  fullPageForm_ = form.get();
  FullPageShown = true;
  // Without a window manager nothing maximises a window: it takes the screen's free area itself.
  if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) form->setGeometry(screen->geometry());
  form->setWindowState(Qt::WindowMaximized);
  ImageScrollBox1->setFocus();
  // Blocks until Escape or a double click closes the form; events for the main window go on being
  // processed.
  form->exec();
  ImageScrollBox1->removeEventFilter(this);
  pnlImage->setUpdatesEnabled(false);
  // Place 0 with stretch 1 puts the box back above the toolbar, as BuildControls had it. Drawing
  // is off around this step, so the half-filled panel does not flash up.
  imageLayout_->insertWidget(0, ImageScrollBox1, 1);
  ImageScrollBox1->show();
  pnlImage->setUpdatesEnabled(true);
  // The form goes at the end of this function, and FullPageKeyPress must not find a pointer to it
  // afterwards.
  fullPageForm_ = nullptr;
  repaint();
  FullPageShown = false;
}

bool TfrmTrovisk::FullPageKeyPress(QObject* Watched, QEvent* Event) {
  if (!fullPageForm_ || (Watched != ImageScrollBox1 && Watched != fullPageForm_)) return false;
  if (static_cast<QKeyEvent*>(Event)->key() != Qt::Key_Escape) return false;
  fullPageForm_->close();
  // Swallows the key, so the dialog does not act on the same Escape again.
  return true;
}

// A double click switches both ways: into the full page, or out of it when it is shown.
void TfrmTrovisk::ImageScrollBox1ImageDblClick() {
  if (FullPageShown) {
    if (fullPageForm_) fullPageForm_->close();
  } else {
    actFullPage->trigger();
  }
}

void TfrmTrovisk::ImageScrollBox1ImageMouseUp() { ImageScrollBox1->setFocus(); }

// Before the window is closed this goes through close(), so that closeEvent saves the settings.
// With closed_ set it takes the base class's way, which keeps the two from calling each other
// without end.
void TfrmTrovisk::reject() {
  if (!closed_) close();
  else TTolvaneForm::reject();
}

void TfrmTrovisk::closeEvent(QCloseEvent* Event) {
  if (!closed_) {
    // Set before saving, so a second close event does not write the settings again.
    closed_ = true;
    FormClose();
  }
  TTolvaneForm::closeEvent(Event);
}

void TfrmTrovisk::FormClose() {
  // The names must match those FormCreate and ReadCaptions read; a new setting needs a line in
  // both places.
  WriteFlag("DoResize", cbDoResize->isChecked());
  WriteInt("Width", seSize->value());
  WriteInt("SaveSize", seSaveSize->value());
  WriteFlag("KeepMeta", cbKeepMeta->isChecked());
  WriteFlag("Sharpen", cbSharpen->isChecked());
  WriteInt("SharpenLevel", seSharpenLevel->value());
  WriteInt("ResizeMethod", ResizeMethodIndex());
  // Takes the widths as the user last dragged them, or the stored ones if the window was not
  // shown.
  WriteInt("PanelWidth", PanelWidth());
  WriteInt("RightWidth", RightWidth());
  WriteInt("BatchHeight", BatchHeight());
  WriteText("Sign", dfSign->text().toStdString());
  WriteText("Sign2", dfSign2->text().toStdString());
  // Stores the position in the list. Without a selection this is -1, which FormCreate replaces
  // with entry 1 if there is one.
  WriteInt("FrameModel", cmbFrameModel->currentIndex());
  WriteText("OutputFolder", dfOutputFolder->text().toStdString());
  WriteText("Prefix", dfPrefix->text().toStdString());
  WriteFlag("FTPAfter", cbFTPAfter->isChecked());
  WriteInt("ShadowBackColor", static_cast<int>(FrameShadowBackColor()));
  WriteText("Caption", CaptionsText());
}

void TfrmTrovisk::FormDestroy() {
  // No further metadata reading may be posted while the objects it uses are taken down.
  if (timRefreshMeta) timRefreshMeta->stop();
  DeleteStaleMapping();
  // The panel outlives the profile, as Qt deletes it later with the window, so its pointer is
  // cleared first.
  if (fraImageMetaInfo21) fraImageMetaInfo21->Profile = nullptr;
  DisplayProfile.reset();
  // Deleted by hand, before the item whose picture it was given to show. As a child widget it
  // would otherwise live until after this function.
  delete ImageScrollBox1;
  ImageScrollBox1 = nullptr;
  CurrentItem.reset();
  NextItem.reset();
  PreviousItem.reset();
  FolderList.clear();
  BackupItem.reset();
  EffectProcessor.reset();
  ExifReader.reset();
  // The actions are children of the window and are destroyed later than its members. Without the
  // cut, a late change signal would still run the lambda on a window being taken apart.
  for (QAction* action : alTrovisk) disconnect(action, &QAction::changed, this, nullptr);
  ToolPanelHandler.reset();
  BatchFiles.clear();
  Caption1.reset();
  Caption2.reset();
  // Stops and joins the reader before the item it delivers into goes.
  ReaderList.reset();
  PrefetchItem.reset();
}

// ---- the application object ----

TTroviskApplication::TTroviskApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  // The program's title. No display name: the window system would add it to
  // every window title, which names the program itself already.
  setApplicationName("Trovisk");
}

// To be called inside a catch block: the bare throw raises the current exception again to find its
// type. With no exception in flight it would end the program.
void ShowException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  } catch (...) {
    ShowMessage("Unknown error");
  }
}

// Catches what an event handler lets through, including the queued steps of PostMessage and the
// slots not wrapped by guarded. The error is shown, and false reports the event as not handled.
bool TTroviskApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    ShowException();
    return false;
  }
}

}  // namespace trovisk
