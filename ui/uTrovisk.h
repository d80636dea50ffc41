#pragma once
// The program's one window: tasks on the left (load, resize, frame, save), the
// viewer and the batch list in the middle, Exif and XMP details on the right,
// and the settings section "Trovisk" read when it is made and written when it
// closes. Work after the first show is sequenced by queued calls standing in
// for the window's private messages.

#include <QApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/uTolvaneForm.h"
#include "model/PublishingEngine.h"
#include "model/uCaptions.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "metadata/uztTif.h"
#include "xmp/uMetaSchema.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeWidget;
class QMenu;
class QVBoxLayout;

namespace trovisk {

class TImageScrollBox;
class TAdvSpinEdit;
class TAdvToolPanel;
class TAdvToolPanelActionHandler;
class TSpeedButton;
class TEffectProcessor;
class TDropFileTarget;
class TReaderList;
class TfraImageMetaInfo2;

// The section of the window's settings.
inline constexpr const char* kTroviskSection = "Trovisk";

// The five built-in frame designs, ShadowBackColor under the layers that
// take the setting.
void AddBuiltInFrameDesigns(TFrameDesigns& Designs, TColor ShadowBackColor);
// A stored value as an integer; Fallback for none or a value that is no number.
int AsIntegerOr(const Variant& Value, int Fallback);

// Opens Url in the user's browser only when it is an https address; true when handed on.
bool OpenWebLink(const std::string& Url);

class TfrmTrovisk : public TTolvaneForm {
public:
  explicit TfrmTrovisk(QWidget* Owner = nullptr);
  ~TfrmTrovisk() override;

  // The command-line parameters (without the program); a single one naming
  // an existing file is opened once the window is shown.
  void SetParams(const std::vector<std::string>& Params) { params_ = Params; }
  const std::vector<std::string>& Params() const { return params_; }
  // Shows the window maximised unless a placement of its own was stored.
  void ShowMainWindow();

  // ---- handlers ----
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void FormResize();
  void pnlTasksResize();
  void pnlRightResize();
  void alTroviskUpdate();
  void alOperationsUpdate();
  void imgDonateClick();
  // The frame list: every design's name, the design as the item's data.
  void FillFrameModels();
  // The built-in designs, then those of the frame-design files of the
  // program folder and of the data folder, each folder in name order; a
  // file that cannot be read is left out.
  void CreateFrameDesigns();
  // The shadow background of "Frame Model 1"'s last layer (what the window
  // stores as "ShadowBackColor").
  TColor FrameShadowBackColor() const;
  void UpdateZoomInfo();
  // The caption dialog for Caption1 (text from dfSign) and Caption2 (dfSign2).
  void pbCaptionClick();
  void pbCaption2Click();

  // ---- loading and navigation ----
  // Every way of bringing a picture into the window ends here.
  void LoadImageFile(const std::string& FileName);
  // Hands CurrentItem's picture to the viewer, from the top-left corner.
  void ShowImage();
  // The neighbours of FileName in FolderList; false when the list does not
  // hold it (a file of another folder also resets the list).
  bool FindNeighboursInCachedList(const std::string& FileName, std::string& Prev, std::string& Next);
  // The neighbours of FileName among the files of its folder matching one of
  // the comma-separated Extensions, in the folder's listing order; false when
  // the file is not met.
  bool FindNeighboursInFolder(const std::string& FileName, const std::string& Extensions, std::string& Prev,
                              std::string& Next);
  static bool MatchesAnyMask(const std::string& FileName, const std::vector<std::string>& Masks);
  // The background reader's delivery: PrefetchItem takes Item's identity and
  // picture, Item gets an empty one. Runs on the reader's thread, under the
  // reader's delivery lock, as the take-over of a prefetched picture does.
  void ReaderItemLoaded(TImageItem* Item, TObject* CatalogItem);

  void actLoadExecute();
  void pbLoadClick();
  void DropFileTarget1Drop(const std::vector<std::string>& Files);
  void actNextExecute();
  void actPrevExecute();
  void timRefreshMetaTimer();
  void actZoominExecute();
  void actZoomoutExecute();
  void actZoom100Execute();
  void actZoomBestExecute();
  void actFullPageExecute();
  void ImageScrollBox1ImageDblClick();
  void ImageScrollBox1ImageMouseUp();
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  // The full-page form while it is shown (else null).
  QDialog* FullPageForm() const { return fullPageForm_; }

  // ---- resize, frame, save and undo ----
  void actResizeExecute();
  void actFrameExecute();
  void actSaveExecute();
  void actUndoExecute();
  void Button4Click();
  void pbFrameClick();
  void Button3Click();
  void cbDoResizeClick();
  void cbSharpenClick();
  // The shadow background of every design but "No Frame", from the colour dialog.
  void pbShadowBackColorClick();
  // The chosen design saved to a frame-design file of the user's choice.
  void pbExportThisFrameClick();
  // True when resizing is switched off or the picture was resized.
  bool IsResizeDone() const;
  // The recipe the controls give: resize, frame design and captions, save, upload.
  TPublishRecipe ReadRecipe() const;
  // Saves CurrentItem as a JPEG of at most the save size under the name
  // WrittenName gives FileName; SavedName is that name, empty when the file
  // is missing or larger than the limit.
  virtual void SaveToTargetSize(const std::string& FileName, std::string& SavedName);
  // The name a save writes for FileName: ".jpg" and ".jpeg" kept in any
  // case, any other extension replaced by ".JPG".
  static std::string WrittenName(const std::string& FileName);

  // ---- the batch ----
  // Sorts BatchFiles without regard to case and shows it with its count.
  void RefreshBatchList();
  void DropFileTarget2Drop(const std::vector<std::string>& Files);
  // Delete removes the selected row's entry, Insert appends chosen files
  // unsorted, F5 refreshes the list.
  void lvBatchFilesKeyUp(int Key);
  void lvBatchFilesDblClick();
  void Add1Click();
  void Delete1Click();
  void Clear1Click();
  void Refresh1Click();
  void pbSelectFolderClick();
  // Loads, resizes, frames and saves every batch file into the output folder
  // (uploading the saved files afterwards when asked); a file that fails is
  // told of and the run goes on with the next.
  void pbApplyBatchClick();
  // A finished batch picture in the view, as the window's own steps would leave it.
  void ShowBatchPicture(const TPublishResult& Result);
  // The name a batch run writes for FileName into the output folder.
  std::string BatchTargetName(const std::string& FileName) const;
  // Adds FileName to BatchFiles unless an entry names the same file; true when added.
  bool AddBatchFile(const std::string& FileName);
  // Threads the batch runs its pictures on (0: one per core; 1: one after the other).
  int BatchThreads = 0;
  // Called before each batch picture is saved, with its target (a seam for the tests).
  TPublishSaveFault BatchSaveFault;

  // ---- upload ----
  // Shows the FTP upload dialog for Files (changes-only switched off and
  // hidden); true when it ended with OK.
  bool UploadFiles(const std::vector<std::string>& Files);

  // ---- private messages ----
  void WMOpenParamFile();
  void WMAfterShow();
  void RefreshMetaInfo();
  void WMAfterCreate();
  void WMWakeReaders();
  // Posts message Number (0x800 .. 0x804) to the window.
  virtual void PostMessage(int Number);

  // ---- state ----
  TOwned<TImageItem> CurrentItem, BackupItem, PrefetchItem, NextItem, PreviousItem;
  std::vector<std::string> FolderList;
  std::string FolderListPath;
  std::vector<std::string> BatchFiles;
  // Made once the effect processor exists in the model.
  std::shared_ptr<TEffectProcessor> EffectProcessor;
  TOwned<TTif> ExifReader;
  // One idle reader that decodes NextItem ahead into PrefetchItem.
  std::unique_ptr<TReaderList> ReaderList;
  bool Resized = false, Framed = false, BatchRunning = false, MetaPanelBuilt = false, FullPageShown = false;

  // The two copyright captions (texts from dfSign and dfSign2), kept in the
  // setting "Caption" as the text form of a caption model.
  TOwned<TImageCaption> Caption1, Caption2;
  // Sets a caption to the window's defaults (lower left for Caption1, lower
  // right for Caption2).
  static void SetDefaultCaption(TImageCaption& Caption, TOffSetLocation Position);
  // The text form of a caption model holding copies of Caption1 and Caption2.
  std::string CaptionsText() const;

  // The XMP display profile of the details panel.
  TOwned<TMetaSchemaModel> DisplayProfile;
  // Builds tpTasks's sections from alTrovisk's categories.
  std::unique_ptr<TAdvToolPanelActionHandler> ToolPanelHandler;

  // The built-in and file-based frame designs, in the frame list's order.
  TOwned<TFrameDesigns> FrameDesigns;
  // The stored values as read.
  Variant StoredFrameModel, StoredShadowBackColor;

  // ---- controls (each named as its object name) ----
  QWidget *pnlLeft = nullptr, *pnlTasks = nullptr, *pnlCenter = nullptr, *pnlImage = nullptr, *pnlRight = nullptr,
          *tpAdditional = nullptr, *pnlResize = nullptr, *pnlZoom = nullptr, *pnlBatch = nullptr;
  TAdvToolPanel* tpTasks = nullptr;
  // The XMP details of the picture shown.
  TfraImageMetaInfo2* fraImageMetaInfo21 = nullptr;
  QSplitter *Splitter1 = nullptr, *Splitter2 = nullptr, *Splitter3 = nullptr;
  QGroupBox *secExif = nullptr, *secXMP = nullptr;
  QPushButton *pbLoad = nullptr, *Button4 = nullptr, *pbFrame = nullptr, *Button3 = nullptr, *pbApplyBatch = nullptr;
  QCheckBox *cbDoResize = nullptr, *cbSharpen = nullptr, *cbKeepMeta = nullptr, *cbFTPAfter = nullptr;
  TAdvSpinEdit *seSize = nullptr, *seSharpenLevel = nullptr, *seSaveSize = nullptr;
  QGroupBox* rgResizeMethod = nullptr;
  QButtonGroup* rgResizeMethodItems = nullptr;
  QLineEdit *dfSign = nullptr, *dfSign2 = nullptr, *dfPrefix = nullptr, *dfOutputFolder = nullptr;
  TSpeedButton *pbCaption = nullptr, *pbCaption2 = nullptr, *pbShadowBackColor = nullptr, *pbExportThisFrame = nullptr,
               *pbSelectFolder = nullptr;
  QComboBox* cmbFrameModel = nullptr;
  QLabel *imgDonate = nullptr, *lblZoom = nullptr, *lblDim = nullptr, *lblBatchCaption = nullptr,
         *pnlStatusBar = nullptr;
  TImageScrollBox* ImageScrollBox1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QTreeWidget* lvBatchFiles = nullptr;
  QMenu *pmBatch = nullptr, *pmImage = nullptr;
  QAction *Add1 = nullptr, *Delete1 = nullptr, *Clear1 = nullptr, *Refresh1 = nullptr;
  QPlainTextEdit* mmExif = nullptr;
  QTimer* timRefreshMeta = nullptr;
  TDropFileTarget *DropFileTarget1 = nullptr, *DropFileTarget2 = nullptr;
  QAction *actLoad = nullptr, *actResize = nullptr, *actFrame = nullptr, *actSave = nullptr,
          *actUploadToFTP = nullptr, *actUndo = nullptr;
  QAction *actZoomin = nullptr, *actZoomout = nullptr, *actZoom100 = nullptr, *actZoomBest = nullptr,
          *actFullPage = nullptr, *actNext = nullptr, *actPrev = nullptr;
  std::vector<QAction*> alTrovisk, alOperations;

  int ResizeMethodIndex() const;
  void SetResizeMethodIndex(int Index);
  // The web address the donation picture opens ("Links"/"Donate").
  static std::string DonationAddress();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void reject() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildControls();
  // The wheel over the window, seen once per turn by the application's filter.
  bool WheelOverWindow(QObject* Receiver, QEvent* Event);
  bool FullPageKeyPress(QObject* Watched, QEvent* Event);
  void BuildActions();
  // Without a picture: tells so, opens the load dialog and gives true.
  bool PictureMissing();
  void ApplyPanelSizes();
  // FormCreate's captions: "Caption" read over the defaults.
  void ReadCaptions();
  // Edits Caption with the text of Sign in the caption dialog; OK copies both back.
  void EditCaption(TImageCaption& Caption, QLineEdit* Sign);
  int PanelWidth() const;
  int RightWidth() const;
  int BatchHeight() const;

  // While a load waits for the reader it runs events: a load or a step to
  // the next or previous picture asked for meanwhile is kept until it ends.
  bool DeferWhileLoading(std::function<void()> Call);
  void WaitWhileReading(const std::string& FileName);

  std::vector<std::string> params_;
  bool loading_ = false;
  std::vector<std::function<void()>> afterLoad_;
  // A message 0x804 waits in the queue.
  bool wakeWaiting_ = false;
  QVBoxLayout* imageLayout_ = nullptr;
  QDialog* fullPageForm_ = nullptr;
  bool closed_ = false;
  bool shownOnce_ = false;
  // The loaded picture was turned upright by its file's orientation: what is
  // saved from it stands upright, whatever code its source's metadata carry.
  bool turnedUpright_ = false;
  // A batch left its last picture in the view: the picture as loaded is
  // read again when a step starts from it.
  bool backupPending_ = false;
  void EnsureBackupPicture();
  int panelWidth_ = 313, rightWidth_ = 317, batchHeight_ = 220;
};

// The application object of the program: an exception that leaves an event
// handler is shown in a message box with its text, and the program goes on.
class TTroviskApplication : public QApplication {
public:
  TTroviskApplication(int& Argc, char** Argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Shows the text of the exception being handled in a message box.
void ShowException();

}  // namespace trovisk
