#pragma once
// The effect processor: applies single effects to the picture of one image
// item, in place, and keeps an undo history of step files. Every routine
// records an undo step captioned with its effect's display name, transforms
// the picture and fires OnEffectApplied.
//
// Step files live in a private folder (mode 0700) made inside the temporary
// folder on first use and removed with the last step; each is written to a
// new exclusive file and renamed over its name only when complete, so a
// failed write leaves the history as it was. A step is held in memory and
// written by a background thread, so no effect waits for its file; Undo
// waits for it, and a step whose file could not be written is undone from
// memory, so what Undo gives never depends on the writing.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TColor.h"
#include "imaging/EnDiGrph.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/uAlphaBlender.h"
#include "model/UndoStepWriter.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedZCSSettings.h"
#include "objectmodel/XOM.h"
#include "platform/Canvas.h"
#include "platform/Dialogs.h"

namespace trovisk {

using TImageItemEvent = std::function<void(TImageItem* Item)>;

class TJPEGImage;
class TImageCaptions;
class TFrameDesign;
class TImageWatermarks;
class TImageModel;

class TEffectProcessor : public TObject {
public:
  // Model: the owning image model (its options give TempLoc), or none.
  explicit TEffectProcessor(TObject* Model = nullptr, bool UndoEnabled = false);
  ~TEffectProcessor() override;
  TEffectProcessor(const TEffectProcessor&) = delete;
  TEffectProcessor& operator=(const TEffectProcessor&) = delete;

  // The model's options when there is a model, else the processor's own.
  TOptions* GetOptions() const;

  // ---- undo ----
  // Drops the steps above UndoIndex and records Graphic as the next step;
  // nothing when undo is off or Graphic is empty. The step keeps Graphic's
  // pixels and Graphic gets a copy of its own (also with undo off, when its
  // pixels are shared), so a routine may write into it.
  void SaveUndoStep(TDibGraphic* Graphic, const std::string& Caption);
  // The same for a routine that replaces Graphic's picture by a new one
  // rather than writing into it: the step shares Graphic's pixels, and
  // nothing is copied.
  void SaveUndoStepBeforeReplacing(TDibGraphic* Graphic, const std::string& Caption);
  // Records Graphic as step UndoIndex + 1 (the step files above stay),
  // sharing its pixels.
  TImageItem* StoreUndoStep(TDibGraphic* Graphic, const std::string& Caption);
  // Waits until every step recorded so far is in its file (or its writing failed).
  void WaitForUndoWrites();
  // Deletes steps From to the last; UndoIndex becomes From - 1.
  void DropUndoSteps(int From);
  // Restores the newest step (Step -1 or UndoIndex; other steps are not
  // undone). The step's file then holds the picture as it was before the
  // undo. On any failure picture, files and UndoIndex stay; the event fires.
  void Undo(TImageItem* Item, int Step = -1);
  void ClearUndo();
  bool CanUndo() const { return UndoIndex >= 0; }
  // The file name of step Index.
  std::string StepFileName(int Index) const;
  int UndoStepCount() const { return static_cast<int>(UndoSteps.size()); }
  TImageItem* UndoStep(int Index) const { return UndoSteps.at(static_cast<size_t>(Index)).get(); }

  // RGB of the medians of the red, green and blue histograms.
  TColor GetMedianColor(TGraphic* Bitmap);

  // ---- geometry ----
  // Lossless (a JPEG file turned by 90, 180 or 270): the file itself is
  // rewritten, its thumbnails rebuilt and the picture unloaded; no undo
  // step. A read-only file beeps and raises with its bytes kept.
  void Rotate(TImageItem* Item, bool Lossless, double Angle, TColor Background);
  // Turns the item's file (see the option QuickRotate), then the catalog's
  // cache files of the item, only when the file turned. Errors are shown.
  void QuickRotate(TImageItem* Item, bool Lossless, double Angle);
  // Turns the file: losslessly when asked and possible, else through its
  // pixels and a save. Errors are shown in a message box.
  void RotateFileNow(TImageItem* Item, bool Lossless, double Angle);
  // Without a catalog context, RotateFileNow, losslessly where possible.
  void QuickRotateByOrientation(TImageItem* Item, double Angle);
  void Flip(TImageItem* Item, bool Horizontal, bool Vertical);
  void Crop(TImageItem* Item, const TRect& Rect);
  static void GetRatioRect(TGraphic* Graphic, bool Orientated, double X, double Y, TRect& Rect);
  void CropToRatio(TImageItem* Item, bool Orientated, double X, double Y);
  // Special sizes are written back into Settings.
  void Resize(TImageItem* Item, TResizeSettings* Settings);
  void CanvasSize(TImageItem* Item, int Width, int Height, TColor Color, TWindDirection Anchor, bool SkipCanvas,
                  bool ForceResize);

  // ---- tone and colour ----
  void AdjustBrightness(TImageItem* Item, int Amount);
  void CorrectColors(TImageItem* Item, const TAutoLevelColorValues* LevelColors);
  void ApplyAutoLevels(TImageItem* Item, int Level, const TAutoLevelColorValues* LevelColors);
  // Color -1: the picture's median colour.
  void AutoCorrectColors(TImageItem* Item, int Opacity, TColor Color, int Mode);
  void ConvertColorProfile(TImageItem* Item, TZCSSettings* Settings, std::string& Source, std::string& Target,
                           std::string& Proof, bool Reverse);
  // Amount 0 still records a step; negative amounts lower the contrast.
  void AdjustContrast(TImageItem* Item, int Amount);
  void AdjustGamma(TImageItem* Item, double Gamma);
  // Amount 0 does nothing at all (as for the brightness).
  void Lighten(TImageItem* Item, int Amount);
  void Saturate(TImageItem* Item, int Amount);
  // The picture screened (fill flash) or multiplied (darken background) with
  // itself at Opacity (0..256).
  void FillFlash(TImageItem* Item, int Opacity);
  void DarkenBackground(TImageItem* Item, int Opacity);
  void EnhanceContrast(TImageItem* Item);
  // Grey, darkened by the soft light of itself at 20 x Amount + 128.
  void ConvertToGray(TImageItem* Item, int Amount);
  // An empty level list gives plain grey.
  void Sepia(TImageItem* Item, const TAutoLevelColorValues* LevelColors);
  void EnrichShadow(TImageItem* Item, int Amount);
  void HighKey(TImageItem* Item, int Amount);
  void Glamour(TImageItem* Item, int Amount);
  // Lighten, auto levels and auto colour correction as one undo step.
  void AutoFix(TImageItem* Item);
  void Negative(TImageItem* Item);
  // A vertical gradient between the colours "PolarizerFrom" and
  // "PolarizerTo" of the settings section "Effects", multiplied in.
  void PolarizeGradient(TImageItem* Item, int Amount);
  void Polarize(TImageItem* Item, int Amount);

  // ---- filters ----
  void Sharpen(TImageItem* Item, uint8_t Factor);
  // Radius is for a 640-pixel picture and scales with the larger side.
  void ApplyGaussianBlur(TImageItem* Item, bool SwitchA, double Radius, bool SwitchB);
  // Sharpens where the picture has structure. A picture without resolution
  // leaves with 96 dpi; on failure the item keeps its picture.
  void DynamicSharpen(TImageItem* Item, int Amount);
  // The 1-2-1 blur, Bias added to every channel.
  void Smooth(TImageItem* Item, int Bias);
  void Emboss(TImageItem* Item);
  void AntiAlias(TImageItem* Item);
  // Amount in percent of the blurred copy blended over the picture.
  void SoftFocus(TImageItem* Item, uint8_t Amount);
  void AddNoise(TImageItem* Item, uint8_t Amount);
  // Amount in percent of a grain layer overlaid.
  void FilmGrain(TImageItem* Item, uint8_t Amount);
  void Denoise(TImageItem* Item, int Level);
  // Grey, then every pixel brighter than Value white. No event.
  void MaskEdges(TImageItem* Item, uint8_t Value);
  // Layer blended over the picture in Mode (0 takes the layer); no undo step
  // and no event. Replacement -1: none.
  void BlendLayer(TImageItem* Item, TGraphic* Layer, uint8_t Mode, TColor Replacement, int Opacity);

  // ---- composition ----
  // One step "Caption Titles", then every enabled caption in list order, its
  // text expanded for the item (with Options, else the processor's, and one
  // answers list for the call; no file-name mode) and its option macros with
  // Options itself, drawn over the ones before. When a caption cannot be
  // drawn the picture stays as it was and the step is dropped.
  void ApplyCaptions(TImageItem* Item, TImageCaptions* Captions, TOptions* Options);
  // One step "Frame": the design drawn around the picture (its captions'
  // macros expanded for the item with Options, else the processor's), with
  // Captions in place of the design's own when given.
  void ApplyFrame(TImageItem* Item, TFrameDesign* Design, TOptions* Options, TImageCaptions* Captions = nullptr);
  // One step "Watermarks": a copy of every watermark in list order drawn
  // onto the picture (disabled ones skip themselves).
  void ApplyWatermarks(TImageItem* Item, TImageWatermarks* Watermarks);

  // ---- files and metadata (uEffectProcessorFiles.cpp) ----
  // None of these records an undo step or fires OnEffectApplied. Masks are
  // expanded for the item (BuildNewName with the processor's options, the
  // answers given and the rename settings); masks that name files in
  // file-name mode, so no value adds or climbs a folder.
  //
  // Renames the item's file (with its companions) to Settings' mask in its
  // own folder. An existing other file of that name is replaced only when
  // the user says Yes; it and its companions are set aside until the rename
  // has succeeded, and come back when it fails. FileName becomes the new
  // name only after a successful rename; a failed one raises with its reason.
  void RenameByMask(TImageItem* Item, TRenameSettings* Settings, TStrings* Answers,
                    TCustomScriptObjects* ScriptObjects);
  // Changes the Exif dates (single date or shifted) and the file's date.
  // With a cumulative shift the n-th picture of a run moves by n shifts;
  // CumulativeShift carries the shifts applied so far.
  void RedateFile(TImageItem* Item, TRedateSettings* Settings, TDateTime& CumulativeShift);
  // Merges the XMP template FileName (its macros expanded for the item, each
  // value on its own and escaped for XML) into the item's XMP and writes it.
  void ImportXMPFile(TImageItem* Item, const std::string& FileName, TStrings* Answers,
                     TCustomScriptObjects* ScriptObjects);
  // Writes the item's XMP as a sidecar named by Settings' mask, in the
  // picture's folder or below. Raises, writing nothing, for a name outside
  // it and for an existing file that is not an XMP sidecar.
  void ExportXMPFile(TImageItem* Item, TRenameSettings* Settings, TStrings* Answers,
                     TCustomScriptObjects* ScriptObjects);
  // Gives the item's FileName Settings' output extension (in the letter case
  // of the current one), converting the picture's colours first when asked.
  // Nothing is written.
  void ConvertFile(TImageItem* Item, TSaveSettings* Settings);
  // Saves the item's picture to its FileName with Settings (metadata from
  // TargetFileName, else from the item's own file), rebuilds the thumbnail
  // when asked, clears the undo history and fires OnFileChanged. False when
  // the save was refused (the user was told); errors raise.
  bool SaveWithSettings(TImageItem* Item, TSaveSettings* Settings, bool RefreshThumbnail);
  // Saves the picture under Rename's mask, relative to the picture's folder
  // (in it or below), with Settings' output extension; an existing file is
  // replaced only once the new one is complete, the item's own file only
  // with AllowOverwrite. Remark names the file written; FileName is put
  // back to Settings' TargetFileName. True when a file was written; raises
  // for a name outside the folder and a folder that cannot be made.
  bool SaveFile(TImageItem* Item, TSaveSettings* Settings, TRenameSettings* Rename);
  // Decodes FileName into the item's picture; the item keeps its own name.
  void ReloadFromFile(TImageItem* Item, const std::string& FileName, bool PreviewOnly, bool AutoRotate);
  // Removes the Exif of the item's file and the location with it; its IPTC
  // and XMP stay. Raises when the file cannot be rewritten.
  void RemoveExif(TImageItem* Item);
  // (uEffectProcessorDetails.cpp) The image meta properties: the name,
  // description and user fields of Detail's item copied into Item (with
  // OnlyFilled only those holding more than blanks), then Detail's packet,
  // its macros expanded for Item (with
  // Answers, remembered there), merged into Item's XMP without its technical
  // groups and empty values; Item takes its mapped fields from the result,
  // which is written back where Item keeps its XMP. With TargetList the
  // merged packet's lines go there instead and nothing is written. No undo
  // step; Item keeps its GUID. A detail whose packet cannot be read raises
  // before anything is written.
  void ApplyImageDetails(TImageItem* Item, const TImageDetail* Detail, bool OnlyFilled, TStrings* TargetList,
                         bool CascadeKeywords, TStrings* Answers, TCustomScriptObjects* ScriptObjects);

  // GUID text, 32 hexadecimal digits: the prefix of every step file.
  std::string ProcessorId;
  // Where the private step folder is made (GetTempDir, or TempLoc of a model).
  std::string TempFolder;
  int UndoIndex = -1;
  TProgressEvent OnProgress;
  TObject* Model = nullptr;
  TImageItemEvent OnFileChanged;
  bool UndoEnabled = false;
  TOwned<TOptions> Options;
  TImageItemEvent OnEffectApplied;
  std::vector<TOwned<TImageItem>> UndoSteps;
  TObject* CatalogContext = nullptr;
  // Each stored step also gets a 160 x 160 thumbnail (its ThumbData).
  bool UndoThumbnails = false;

  // The private folder of the step files; empty until the first step.
  const std::string& PrivateFolder() const { return privateFolder_; }

  // How the model gives its options (installed by the image model).
  static std::function<TOptions*(TObject* Model)>& ModelOptionsReader();

protected:
  // Writes Picture to a new exclusive file beside FileName and renames it
  // over FileName when complete; raises with nothing left behind on failure.
  // Runs on the writer's thread (a class that overrides it waits for the
  // writes, WaitForUndoWrites, before it goes).
  virtual void WriteStepFile(TDibGraphic& Picture, const std::string& FileName);
  // The stored picture of a step file, exactly as written.
  virtual std::unique_ptr<TDibGraphic> ReadStepFile(const std::string& FileName);

private:
  // uEffectProcessorGeometry.cpp: the lossless rewrite of the file and
  // what follows it; the pixel path of turning a file (true when the file
  // was saved); the turns that report whether the file turned (Angle as
  // they normalised it).
  void RotateFileLosslessly(TImageItem* Item, double Angle);
  bool RotateFileByPixels(TImageItem* Item, double Angle);
  bool TurnFileNow(TImageItem* Item, bool Lossless, double& Angle);
  bool TurnByOrientation(TImageItem* Item, double& Angle);

  const std::string& EnsurePrivateFolder();
  void RemovePrivateFolderIfUnused();
  std::string NewStepGraphicFile(TDibGraphic& Picture);
  void EffectApplied(TImageItem* Item);
  // A routine that is one transform: its step recorded, Transform applied to
  // a picture that has pixels, its event fired.
  void TransformPicture(TImageItem* Item, TEffect Effect, TImageTransform& Transform);
  // The item's picture, loaded from its file when empty (Loaded tells).
  TDibGraphic* PictureOf(TImageItem* Item, bool LoadIfEmpty, bool* Loaded = nullptr);

  // The steps' pictures on their way to their files, by step index.
  std::vector<TUndoStepWriter::TStepRef> stepWrites_;
  std::unique_ptr<TUndoStepWriter> writer_;
  // Withdraws step Index's write (waiting for one under way): its picture
  // when it is not in its file.
  std::unique_ptr<TDibGraphic> WithdrawStep(int Index);
  void QueueStep(int Index, std::unique_ptr<TDibGraphic> Picture);

  std::string privateFolder_;
  int tempCounter_ = 0;
  // Set by the lossless turn once the file is rewritten.
  bool fileTurned_ = false;
  // Cache files the turn rebuilt from the turned file.
  std::vector<std::string> rebuiltCacheFiles_;
};

// The lossless transforms of a JPEG file, numbered as TJPEGImage::Transform
// takes them.
enum TJpegFileTransform : int {
  jftFlipHorizontal,
  jftFlipVertical,
  jftTranspose,
  jftTransverse,
  jftRotate90,
  jftRotate180,
  jftRotate270
};

// Rewrites the JPEG file FileName transformed (edge blocks that cannot move
// trimmed, every marker segment kept) through a temporary file renamed over
// it. Raises, the file untouched, when it is read-only, no JPEG or damaged;
// Result, when given, holds the new picture afterwards.
void TransformJpegFile(const std::string& FileName, int Transform, TJPEGImage* Result = nullptr);
// No write permission at all, or the file or its folder not writable.
bool FileIsReadOnly(const std::string& FileName);
// The size a proportional resize gives a W x H picture by Settings (its
// width and height set, Proportional on): what Resize resizes to.
void ProportionalResizeSize(const TResizeSettings& Settings, int W, int H, int64_t& Width, int64_t& Height);

// The text of an XMP template with the macros of each value expanded by
// Expand on its own (character data, CDATA sections and attribute values,
// decoded first and escaped again), so that no expanded value changes the
// packet's structure; markup and values without macros stay as written.
std::string ExpandXMPTemplate(const std::string& Text, const std::function<std::string(const std::string&)>& Expand);

// The shared objects of the processor unit: the resize settings of
// thumbnails and the lock every colour-profile conversion takes.
// The shared settings are read only: every run that would reset them to their
// defaults and set its sizes (the noise removal's small copy, a thumbnail
// refresh) takes a copy of its own from ThumbnailResizeSettingsForRun, since
// thumbnails and noise removal run on reader threads at once and no run
// reads what another left in them.
const TResizeSettings* ThumbnailResizeSettings();
TOwned<TResizeSettings> ThumbnailResizeSettingsForRun();
std::mutex& ColorProfileLock();

// ---- the batch effect processor (uEffectProcessorBatch.cpp) ----

class TBatchEffectProcessor;
using TBatchProcessorEvent = std::function<void(TEffectProcessor* Processor)>;
using TBatchEffectEvent = std::function<void(TEffectObject* Effect)>;

// Runs a recipe (Effects, in list order) over every image of Collection and
// of its sub-folders, writing the results into OutputFolder (the results of
// a sub-folder into the same sub-folder below it), or next to each source
// when OutputFolder is empty. It is a model itself: a batch file keeps the
// recipe with its options, and with SaveImages the images too.
//
// Batch files come from outside. Reading one makes nothing but the recipe's
// own classes, opens no file it names and changes nothing of the image model
// the processor works for; every name a run makes from one (the target of an
// image, a sub-folder, a rename mask) stays inside the folder it is meant for.
//
// A run is in order on the caller's thread, with every question, event and
// error line of one image after another. Meanwhile the next picture of the
// level is decoded on a thread of its own and taken over under a lock when
// its turn comes, but only while its file is still the one decoded.
class TBatchEffectProcessor : public TXOMModel {
  TROVISK_CLASS(TBatchEffectProcessor, TXOMModel)
public:
  explicit TBatchEffectProcessor(TComponent* Owner = nullptr);
  ~TBatchEffectProcessor() override;
  // The inner processor (no model, undo off), the recipe, the collection
  // (FromGallery on) and the parked images.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The parked images cleared, then every image and sub-folder of
  // Collection parked; the recipe emptied; not modified.
  void NewModel() override;
  using TXOMModel::LoadFromFile;
  using TXOMModel::SaveToFile;
  // Without SaveImages the images and sub-folders are parked meanwhile and
  // come back afterwards (also after a failure). Photo dates are not looked
  // up for the file.
  void SaveToFile(const std::string& FileName, bool Compressed) override;
  // The inherited load; then the parked images come back unless the file
  // stores images (SaveImages). A file that cannot be read leaves the
  // processor as it was, its parked images back in Collection.
  void LoadFromFile(const std::string& FileName, bool Compressed) override;
  // Every read (file, stream, text) keeps the image model out of the file's
  // reach: its paths below "Model" would write into the model's options.
  using TXOMModel::LoadFromStream;
  void LoadFromStream(TModelStream& Stream, bool Compressed) override;
  void LoadFromStream(TModelStream& Stream) override;

  // Runs the recipe over Collection; ResultList (when given) receives the
  // name of every file written. With SaveAtEnd each image is saved after
  // its last effect (unless that saved or reloaded it). An output folder
  // that cannot be made is said in a box and nothing runs; the errors of
  // single images become lines of Errors and the run goes on.
  void Process(TStringList* ResultList, bool SaveAtEnd);
  // One level of the run: C's images, then its sub-folders, each into the
  // same sub-folder below SubFolder ("a/b/", or empty for the top).
  void ProcessCollection(TImageCollection* C, TSaveSettings* S, const std::string& SubFolder);
  // The item's FileName; with an output folder that exists, the file's name
  // in SubFolder below it, whose folder is then made. Raises when the file's
  // name would lead elsewhere (an empty name, "..", a link planted there).
  std::string GetTargetName(TImageItem* Item, const std::string& SubFolder);
  // Whether the item's file lies in the output folder or below it (always
  // with no output folder). Whole folder names compare, as they are.
  bool IsInOutputFolder(TImageItem* Item) const;

  // The name of the folder the results of sub-folder C (at 1-based
  // Position) go to: its trimmed name, else "SubFolder" and the position,
  // made a valid name of one folder.
  static std::string SubFolderName(const TImageCollection& C, int Position);

  // ---- published properties ----
  TImageModel* GetModel() const;
  void SetModel(TImageModel* Value);

  TOwned<TEffectObjects> Effects;
  TOwned<TImageCollection> Collection;
  std::string OutputFolder;
  bool StoreResultsAsVersion = false;
  bool SaveImages = false;

  // ---- run-time fields ----
  std::unique_ptr<TEffectProcessor> Processor;
  // The lines of the last run's errors: the file, ": ", the message, " (",
  // the help context, ")".
  TStringList Errors;
  // The error of the first of those lines as it was raised, for a caller
  // that raises it again (an export running its recipe here).
  std::exception_ptr FirstError;
  bool Cancelled = false;
  // Set by the caller; Cancel is read once per image.
  TProgress* ProgressDialog = nullptr;
  TBatchProcessorEvent OnBeforeBatch;
  TBatchProcessorEvent OnAfterBatch;
  TImageItemEvent OnBeforeImage;
  TBatchEffectEvent OnBeforeEffect;
  // The next picture is decoded while the current one is worked on.
  bool ReadAhead = true;
  // How many pictures of the last run came from the read-ahead.
  int ReadAheadsUsed = 0;

private:
  struct TLevel;
  class TReadAhead;
  // One image of a level: its turn on the progress bar, its picture, the
  // recipe on its work item and the final save.
  void ProcessImage(TLevel& Level, TImageCollection* C, int Index);
  // The image's picture for the run: the read-ahead's when it is the file's
  // as it is now, else decoded here. A picture that only stands in for its
  // file (missing, unreadable) raises.
  void LoadForRun(TLevel& Level, TImageItem& Item);
  void ParkImages();
  void UnparkImages();

  TOwned<TImageCollection> parkedImages_;
  TStringList* resultList_ = nullptr;
  bool saveAtEnd_ = true;
};

// The unit's start-up and shut-down (counted, under the foundation's lock):
// also install and remove the processor the image core's noise removal uses
// and the steps a RAW development runs after the converter.
void InitEffectProcessorUnit();
void DoneEffectProcessorUnit();

}  // namespace trovisk
