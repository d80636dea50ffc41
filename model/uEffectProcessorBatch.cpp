// The batch effect processor: a recipe run over the images of a collection
// and its sub-folders into an output folder, and the batch file that keeps
// the recipe. Each image is worked on through a work item put in its place
// in the list; the picture of the next image is decoded meanwhile.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/ConfinedPath.h"
#include "foundation/Round.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "model/CatalogServices.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedImageModel.h"
#include "objectmodel/uCustomScripting.h"
#include "objectmodel/DBXOM.h"
#include "platform/ScreenCursor.h"

namespace trovisk {

namespace fs = std::filesystem;

TROVISK_PUBLISHED(TBatchEffectProcessor,
  Published("Effects", &TBatchEffectProcessor::Effects),
  Published("Collection", &TBatchEffectProcessor::Collection),
  Published("OutputFolder", &TBatchEffectProcessor::OutputFolder),
  Published("StoreResultsAsVersion", &TBatchEffectProcessor::StoreResultsAsVersion),
  Published("SaveImages", &TBatchEffectProcessor::SaveImages),
  Published("Model", &TBatchEffectProcessor::GetModel, &TBatchEffectProcessor::SetModel))

namespace {

std::string Say(const char* Text, const std::string& Name) { return ReplaceAllText(TranslateText(Text), "%s", Name); }

bool Exists(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::lstat(Name.c_str(), &st) == 0;
}

// The same file on the disk (device and inode), links followed.
bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  return !A.empty() && !B.empty() && ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Another file than Source is there under Name.
bool OtherFileAt(const std::string& Name, const std::string& Source) {
  return Exists(Name) && Name != Source && !SameFile(Name, Source);
}

std::string NameOnly(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// A folder's name lexically normalised, without a trailing "/" (but "/").
std::string NormalFolder(const std::string& Folder) {
  std::string folder = fs::path(Folder).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The folder of a file, without its trailing "/"; "." for a bare name.
std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : FileName.substr(0, slash);
}

void MakeFolderOf(const std::string& FileName) {
  const std::string folder = FolderOf(FileName);
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec))
    throw EImageSaveError(Say("The folder %s cannot be made", folder) + (ec ? ": " + ec.message() : std::string()) +
                          ".");
}

// The catalog a run serves: the processor's context and the catalog's
// services, both or neither.
struct TBatchCatalog {
  TCatalogContext* Context = nullptr;
  ICatalogServices* Services = nullptr;
  explicit TBatchCatalog(const TEffectProcessor& Processor)
      : Context(dynamic_cast<TCatalogContext*>(Processor.CatalogContext)), Services(CatalogServices()) {
    if (!Context || !Services) Context = nullptr, Services = nullptr;
  }
  explicit operator bool() const { return Context != nullptr; }
};

// What stands in for a picture that could not be decoded is never processed.
void RefuseStandIn(const TImageItem& Item) {
  if (Item.PictureIsStandIn())
    throw EImageSaveError(TranslateText("The picture could not be read, so nothing was written for it."));
}

}  // namespace

// ---- the read-ahead ----

// The next picture of a level, decoded on a thread of its own into an item
// of its own and handed over under a lock, as the background reader hands
// its pictures over. It is taken only for the same file, unchanged since it
// was decoded: the same device, inode, size, modification and change times.
class TBatchEffectProcessor::TReadAhead {
public:
  TReadAhead() = default;
  ~TReadAhead() { Drop(); }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // Starts decoding Item's file on a copy of Item; the one before is dropped.
  void Start(const TImageItem& Item) {
    Drop();
    TOwned<TImageItem> work = Make<TImageItem>();
    work->AssignObject(&Item);
    std::lock_guard guard(lock_);
    work_ = std::move(work);
    fileName_ = Item.GetFileName();
    done_ = false;
    thread_ = std::thread([this] { Decode(); });
  }

  // Moves the decoded picture into Item when it is of Item's file as that
  // file is now; false (nothing moved) for no picture, another file, a file
  // changed since, or a decoding that failed.
  bool TakeInto(TImageItem& Item) {
    if (thread_.joinable()) thread_.join();
    std::lock_guard guard(lock_);
    if (!work_ || !done_ || fileName_ != Item.GetFileName()) return false;
    TFileState now;
    if (!StateOf(fileName_, now) || !(now == before_) || !(now == after_)) return false;
    Item.TakePictureOf(*work_);
    Item.ImageSize = work_->ImageSize;
    Item.RefreshMediumInfo();
    work_.reset();
    return true;
  }

  // Waits for a decoding under way and forgets what it gave.
  void Drop() {
    if (thread_.joinable()) thread_.join();
    std::lock_guard guard(lock_);
    work_.reset();
    done_ = false;
  }

private:
  struct TFileState {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{}, Changed{};
    bool operator==(const TFileState& o) const {
      return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
             Modified.tv_nsec == o.Modified.tv_nsec && Changed.tv_sec == o.Changed.tv_sec &&
             Changed.tv_nsec == o.Changed.tv_nsec;
    }
  };

  static bool StateOf(const std::string& FileName, TFileState& State) {
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0) return false;
    State.Device = st.st_dev;
    State.Inode = st.st_ino;
    State.Size = st.st_size;
    State.Modified = st.st_mtim;
    State.Changed = st.st_ctim;
    return true;
  }

  // On the thread: the work item is the thread's alone until it is joined.
  void Decode() {
    TImageItem* work = nullptr;
    std::string file;
    {
      std::lock_guard guard(lock_);
      work = work_.get();
      file = fileName_;
    }
    TFileState before, after;
    bool done = false;
    try {
      done = StateOf(file, before);
      work->LoadImage(false, true, true, -1);
      done = done && StateOf(file, after);
    } catch (...) {
      done = false;
    }
    std::lock_guard guard(lock_);
    before_ = before;
    after_ = after;
    done_ = done;
  }

  std::mutex lock_;
  std::thread thread_;
  TOwned<TImageItem> work_;
  std::string fileName_;
  TFileState before_, after_;
  bool done_ = false;
};

// What one level of a run works with.
struct TBatchEffectProcessor::TLevel {
  TSaveSettings* S = nullptr;
  std::string SubFolder;
  TOwned<TRedateSettings> Redate = Make<TRedateSettings>();
  TDateTime Shift = 0;
  TReadAhead Next;
  // The name a rename of the image in work reserved (an empty file of ours).
  std::string Reserved;
  // The details of the image in work, applied to its result once written;
  // what their macros see and the answers their prompts were given.
  TOwned<TImageDetails> Details = Make<TImageDetails>(std::string("Details"));
  TOwned<TCustomScriptObjects> ScriptObjects = Make<TCustomScriptObjects>();
  TStrings Answers;

  // The reserved name is given up just before a file takes it.
  void DropReserved() {
    struct stat st {};
    if (!Reserved.empty() && ::lstat(Reserved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      ::unlink(Reserved.c_str());
    Reserved.clear();
  }
};

// ---- the model ----

TBatchEffectProcessor::TBatchEffectProcessor(TComponent* Owner) : TXOMModel(Owner) {}

TBatchEffectProcessor::~TBatchEffectProcessor() {
  // The lists go while the model still knows them.
  Effects.reset();
}

void TBatchEffectProcessor::AfterConstruction() {
  TXOMModel::AfterConstruction();
  Processor = std::make_unique<TEffectProcessor>(nullptr, false);
  Effects = Make<TEffectObjects>(std::string("Effects"), 0, this);
  Collection = Make<TImageCollection>();
  Collection->SetFromGallery(true);
  Collection->BatchProcessor = this;
  parkedImages_ = Make<TImageCollection>();
}

void TBatchEffectProcessor::BeforeDestruction() {
  TXOMModel::BeforeDestruction();
  parkedImages_.reset();
  Collection.reset();
  Effects.reset();
  Processor.reset();
}

TImageModel* TBatchEffectProcessor::GetModel() const {
  return Processor ? dynamic_cast<TImageModel*>(Processor->Model) : nullptr;
}

void TBatchEffectProcessor::SetModel(TImageModel* Value) {
  if (Processor) Processor->Model = Value;
}

void TBatchEffectProcessor::ParkImages() {
  OMService().MoveAllObjects(Collection->Items.get(), parkedImages_->Items.get());
  OMService().MoveAllObjects(Collection->SubFolders.get(), parkedImages_->SubFolders.get());
}

void TBatchEffectProcessor::UnparkImages() {
  OMService().MoveAllObjects(parkedImages_->Items.get(), Collection->Items.get());
  OMService().MoveAllObjects(parkedImages_->SubFolders.get(), Collection->SubFolders.get());
}

void TBatchEffectProcessor::NewModel() {
  parkedImages_->Items->Clear();
  parkedImages_->SubFolders->Clear();
  ParkImages();
  ClearClasses();
  Modified = false;
}

void TBatchEffectProcessor::SaveToFile(const std::string& FileName, bool Compressed) {
  // The images' photo dates are written as they are known.
  TPhotoDateSuspension suspended;
  const bool park = !SaveImages;
  if (park) ParkImages();
  try {
    TXOMModel::SaveToFile(FileName, Compressed);
  } catch (...) {
    if (park) UnparkImages();
    throw;
  }
  if (park) UnparkImages();
}

namespace {

// The image model is out of reach of a file while it is read: the file's
// paths below "Model" would otherwise write into its options.
class TModelDetached {
public:
  explicit TModelDetached(TEffectProcessor& Processor) : processor_(Processor), model_(Processor.Model) {
    processor_.Model = nullptr;
  }
  ~TModelDetached() { processor_.Model = model_; }
  TModelDetached(const TModelDetached&) = delete;
  TModelDetached& operator=(const TModelDetached&) = delete;

private:
  TEffectProcessor& processor_;
  TObject* model_;
};

}  // namespace

void TBatchEffectProcessor::LoadFromStream(TModelStream& Stream, bool Compressed) {
  TModelDetached detached(*Processor);
  TXOMModel::LoadFromStream(Stream, Compressed);
}

void TBatchEffectProcessor::LoadFromStream(TModelStream& Stream) {
  TModelDetached detached(*Processor);
  TXOMModel::LoadFromStream(Stream);
}

void TBatchEffectProcessor::LoadFromFile(const std::string& FileName, bool Compressed) {
  try {
    TXOMModel::LoadFromFile(FileName, Compressed);
  } catch (...) {
    // Nothing of the file was taken: the images come back as they were.
    UnparkImages();
    throw;
  }
  if (SaveImages) {
    parkedImages_->Items->Clear();
    parkedImages_->SubFolders->Clear();
  } else {
    UnparkImages();
  }
}

// ---- names ----

std::string TBatchEffectProcessor::GetTargetName(TImageItem* Item, const std::string& SubFolder) {
  const std::string name = Item ? Item->GetFileName() : std::string();
  if (OutputFolder.empty()) return name;
  const std::string folder = NormalFolder(OutputFolder);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return name;
  std::string relative = SubFolder;
  if (!relative.empty() && relative.back() != '/') relative += '/';
  const TConfinedPath target = ConfinePath(folder, relative + NameOnly(name), TConfinement::FolderOrBelow);
  if (!target.Ok())
    throw EImageSaveError(Say("The result of %s cannot be written into the output folder: ", name) + target.Error);
  MakeFolderOf(target.Path);
  return target.Path;
}

bool TBatchEffectProcessor::IsInOutputFolder(TImageItem* Item) const {
  if (OutputFolder.empty()) return true;
  if (!Item) return false;
  const std::string folder = NormalFolder(OutputFolder);
  const std::string own = NormalFolder(FolderOf(fs::path(Item->GetFileName()).lexically_normal().string()));
  if (own == folder) return true;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return own.compare(0, prefix.size(), prefix) == 0;
}

std::string TBatchEffectProcessor::SubFolderName(const TImageCollection& C, int Position) {
  std::string name = Trim(C.CollectionName);
  if (name.empty()) name = "SubFolder" + std::to_string(Position);
  if (!IsValidFileName(name)) name = SanitizeFileName(name);
  // What the cleaning keeps that no folder name may hold (control
  // characters, those of an extension) becomes "_" as well.
  for (char& c : name)
    if (!ValidFileNameChars.Contains(static_cast<unsigned char>(c))) c = '_';
  return IsValidFileName(name) ? name : "SubFolder" + std::to_string(Position);
}

// ---- the run ----

void TBatchEffectProcessor::Process(TStringList* ResultList, bool SaveAtEnd) {
  Cancelled = false;
  Errors.clear();
  FirstError = nullptr;
  ReadAheadsUsed = 0;
  if (!OutputFolder.empty()) {
    std::error_code ec;
    fs::create_directories(OutputFolder, ec);
    if (!fs::is_directory(OutputFolder, ec)) {
      ShowMessageBox(Variant(Say("Can not create output folder %s", OutputFolder)), {mbOK}, mtInformation);
      return;
    }
  }
  if (OnBeforeBatch) OnBeforeBatch(Processor.get());
  TOwned<TSaveSettings> S = Make<TSaveSettings>();
  const bool modified = Modified;
  {
    TCursorScope hourglass(crHourGlass);
    struct TRestore {
      TBatchEffectProcessor& batch;
      bool modified;
      ~TRestore() {
        batch.Modified = modified;
        batch.resultList_ = nullptr;
      }
    } restore{*this, modified};
    resultList_ = ResultList;
    saveAtEnd_ = SaveAtEnd;
    ProcessCollection(Collection.get(), S.get(), std::string());
  }
  if (OnAfterBatch) OnAfterBatch(Processor.get());
}

void TBatchEffectProcessor::ProcessCollection(TImageCollection* C, TSaveSettings* S, const std::string& SubFolder) {
  if (!C || !S) return;
  TLevel level;
  level.S = S;
  level.SubFolder = SubFolder;
  level.ScriptObjects->AddObject("Batcher", this);
  level.ScriptObjects->AddObject("Options", Processor->GetOptions());
  if (const TBatchCatalog catalog(*Processor); catalog) level.ScriptObjects->AddObject("Catalog", catalog.Context);
  if (ProgressDialog) {
    ProgressDialog->SetMax(C->Items->GetViewCount());
    ProgressDialog->SetPos(0);
  }
  for (int index = 0; !Cancelled && index < C->Items->GetViewCount(); ++index) ProcessImage(level, C, index);
  level.Next.Drop();
  for (int i = 0; !Cancelled && i < C->SubFolders->Count(); ++i) {
    TImageCollection* sub = C->SubFolders->TXOMClassOf::GetItem(i);
    ProcessCollection(sub, S, SubFolder + SubFolderName(*sub, i + 1) + "/");
  }
}

void TBatchEffectProcessor::LoadForRun(TLevel& Level, TImageItem& Item) {
  if (ReadAhead && Level.Next.TakeInto(Item)) ++ReadAheadsUsed;
  else Item.LoadImage(false, true, true, -1);
  RefuseStandIn(Item);
}

void TBatchEffectProcessor::ProcessImage(TLevel& Level, TImageCollection* C, int Index) {
  TImageItem* I = C->Items->GetItem(Index);
  const int count = Effects->Count();
  const bool needsImage = Effects->NeedsImage();
  const bool firstIsLoad = count > 0 && Effects->GetItem(0)->GetEffect() == efLoad;
  const bool lastIsLoad = count > 0 && Effects->GetItem(count - 1)->GetEffect() == efLoad;
  const bool loadedBefore = !I->GetPicture()->IsEmpty();
  bool saveAtEnd = saveAtEnd_;
  TOwned<TImageItem> X;
  // Always, also after an error: the picture back to the image, the work
  // item gone (the image back at its place), a picture loaded here unloaded.
  struct TFinish {
    TBatchEffectProcessor& batch;
    TLevel& level;
    TImageItem* image;
    TOwned<TImageItem>& work;
    bool unload;
    bool shared = false;  // the work item holds the image's picture
    ~TFinish() {
      try {
        if (shared) image->TakePictureOf(*work);
        work.reset();
        batch.Modified = true;
        if (unload && !image->GetPicture()->IsEmpty()) image->UnloadImage();
      } catch (...) {
      }
      level.DropReserved();
    }
  } finish{*this, Level, I, X, !loadedBefore && needsImage};
  const TBatchCatalog catalog(*Processor);
  const std::string N = I->GetFileName();
  const std::string imageName = I->GetImageName();
  // An image that took its result's new name keeps it only when that file
  // was written: after a failure it names its own file again.
  const auto nameBack = [&] {
    if (I->GetFileName() != N && !Exists(I->GetFileName())) {
      I->SetFileName(N);
      I->SetImageName(imageName);
    }
  };
  try {
    // The image's entry, found or made (inside the frame, so that a catalog
    // that fails for one image is an error line of that image).
    if (catalog) catalog.Services->CatalogImage(catalog.Context, *I);
    if (ProgressDialog) {
      ProgressDialog->SetPos(Index + 1);
      ProgressDialog->SetProgressText(N);
      Cancelled = ProgressDialog->Cancel();
    }
    // A run cancelled here writes nothing more, not even this image unworked.
    if (Cancelled) return;
    if (OnBeforeImage) OnBeforeImage(I);
    if (N.empty()) throw EImageSaveError(TranslateText("The image has no file."));
    bool updateThumb = false, removeExif = false, redate = false, details = false, declined = false;
    Level.Details->Clear();
    int autoRotate = 1;
    if (!loadedBefore && needsImage && !firstIsLoad) LoadForRun(Level, *I);
    if (ReadAhead && needsImage && !firstIsLoad && Index + 1 < C->Items->GetViewCount())
      if (TImageItem* next = C->Items->GetItem(Index + 1); next->GetPicture()->IsEmpty())
        Level.Next.Start(*next);

    // The work item stands at the image's place in the list, with its picture.
    X.reset(static_cast<TImageItem*>(C->Items->AddItem()));
    MoveToViewIndex(X.get(), GetViewIndex(I));
    X->AssignObject(I);
    X->TakePictureOf(*I);
    finish.shared = true;
    X->SetFileName(GetTargetName(I, Level.SubFolder));
    X->SetMediumType(mtFixed);
    X->RefreshMediumInfo();

    for (int e = 0; e < count && !Cancelled; ++e) {
      TEffectObject* E = Effects->GetItem(e);
      const TEffect kind = E->GetEffect();
      // The source of this image is its file as the run found it.
      E->SaveSettings->TargetFileName = N;
      if (OnBeforeEffect) OnBeforeEffect(E);
      switch (kind) {
        case efRename: {
          const std::string before = X->GetFileName();
          X->SetFileName(N);
          X->RefreshMediumInfo();
          TRenameSettings* R = E->RenameSettings.get();
          std::string expanded;
          X->BuildNewName(R->Mask, catalog.Context, Processor->GetOptions(), R, &R->UserMacroAnswers, expanded,
                          true);
          // The new name stays in the folder of the target.
          const TConfinedPath to = ConfinePath(FolderOf(before), expanded, TConfinement::SameFolder);
          if (!to.Ok()) throw ERenameError(Say("The file cannot be renamed to %s: ", expanded) + to.Error);
          std::string name = to.Path;
          X->SetFileName(name);
          if (R->Unique && OtherFileAt(name, N)) {
            Level.DropReserved();
            const std::string unique = GetUniqueFileName(name, -1, "(", ")");
            if (unique.empty()) throw ERenameError(Say("No free name could be found for %s.", name));
            Level.Reserved = name = unique;
            X->SetFileName(name);
          }
          X->RefreshMediumInfo();
          if (name != Level.Reserved && OtherFileAt(name, N)) {
            const std::string question = Say("The specified file name %s already exists. Overwrite?", name);
            if (AskMessageBox(Variant(question), TMsgDlgButtons{mbYes, mbNo}, mtConfirmation) != mrYes) {
              // The file stays: nothing that would replace or change it is done.
              declined = true;
              continue;
            }
            // Into the trash, so that nothing is lost when a later step fails.
            X->DeleteFile(true);
            if (Exists(name)) throw ERenameError(Say("%s could not be moved to the trash: ", name) + X->LastFileError);
            if (catalog) catalog.Services->RemoveImage(catalog.Context, *X);
          }
          MakeFolderOf(name);
          if (IsInOutputFolder(I)) {
            if (I->GetImageName() == NameOnly(I->GetFileName())) I->SetImageName(X->GetFileNameOnly());
            I->SetFileName(X->GetFileName());
          }
          break;
        }
        case efRedate:
          Level.Redate->AssignObject(E->RedateSettings.get());
          redate = true;
          break;
        case efIPTC:
          // Applied to the result after the final save: applied here, on
          // the work item named as the source, it would write the source.
          Level.Details->Add()->AssignObject(E->Properties.get());
          details = true;
          break;
        case efRemoveExif:
          Level.S->JPGKeepExif = false;
          Level.S->JPGKeepIPTC = false;
          removeExif = true;
          break;
        default: {
          const std::string before = X->GetFileName();
          if (kind != efConvertFile && kind != efSave && kind != efLoad) X->SetFileName(N);
          if (kind == efSave) X->Remark.clear();
          struct TNameBack {
            TImageItem& item;
            const std::string& source;
            const std::string& before;
            ~TNameBack() {
              if (item.GetFileName() == source) item.SetFileName(before);
            }
          } nameBack{*X, N, before};
          E->Apply(X.get(), Processor.get(), nullptr, nullptr);
          I->GUID = X->GUID;
          I->SetCatalogValues(I->GetRating(), I->GetLabel(), I->GetCataloged(), X->GetInSync());
          break;
        }
      }
      switch (kind) {
        case efZCSColors:
          Level.S->ICMSettings->AssignObject(E->ZCSSettings.get());
          Level.S->UseICM = true;
          break;
        case efUpdateExifThumb: updateThumb = true; break;
        case efConvertFile: Level.S->AssignObject(E->SaveSettings.get()); break;
        case efSave:
          if (resultList_ && !X->Remark.empty()) resultList_->push_back(X->Remark);
          if (StoreResultsAsVersion && catalog && !X->Remark.empty() && X->Remark != I->GetFileName())
            catalog.Services->AddFileAsVersion(catalog.Context, I->GetFileName(), X->Remark);
          if (e == count - 1) saveAtEnd = false;
          break;
        case efLoad:
          RefuseStandIn(*X);
          autoRotate = static_cast<int>(std::clamp<int64_t>(Trunc(E->EffectValue2), INT32_MIN, INT32_MAX));
          break;
        default: break;
      }
    }

    // The final save, the steps after it, all on the target.
    if (!declined && saveAtEnd && (!needsImage || !lastIsLoad)) {
      if (!needsImage) {
        // A recipe of file steps only: the file is renamed in place or copied.
        if (X->GetFileName().empty()) X->SetFileName(N);
        const std::string target = X->GetFileName();
        Level.DropReserved();
        TImageItem source;
        source.SetFileName(N);
        source.RefreshFileInfo(true);
        if (IsInOutputFolder(I)) {
          if (target != N && !source.RenameFileTo(target)) {
            I->SetFileName(N);
            I->SetImageName(imageName);
            throw ERenameError(source.LastFileError.empty() ? Say("%s could not be renamed.", N)
                                                            : source.LastFileError);
          }
          if (target != N && catalog) catalog.Services->RenameFile(catalog.Context, source, target);
        } else if (!source.CopyFileTo(target, true, true)) {
          throw EImageSaveError(source.LastFileError.empty() ? Say("%s could not be copied.", N)
                                                             : source.LastFileError);
        } else if (StoreResultsAsVersion && catalog) {
          TImageItem copy;
          copy.SetFileName(target);
          copy.RefreshFileInfo(false);
          catalog.Services->AddImageAsVersion(catalog.Context, source, copy);
        }
        if (resultList_) resultList_->push_back(target);
      } else {
        Level.DropReserved();
        TSaveSettings& S = *Level.S;
        const std::string profile = S.UseICM ? S.ICMSettings->TargetZCSFile : std::string();
        if (!X->SaveImageAs(N, profile, S.JPGSaveQuality, S.JPGFileSized ? S.JPGMaxFileSize : 0, S.JPGKeepExif,
                            S.JPGKeepIPTC, true, S.TifCompression))
          throw EImageSaveError(Say("The picture was not saved to %s.", X->GetFileName()));
        X->SetMediumType(mtFixed);
        X->RefreshMediumInfo();
        // Only a picture turned upright stands upright in the file; any other
        // keeps the orientation it came with, which shows it as before.
        if (autoRotate != 0 && X->PictureIsUpright()) X->AutoRotateByOrientation(X.get(), false, false, 0, nullptr);
        if (StoreResultsAsVersion && catalog && X->GetFileName() != N)
          catalog.Services->AddFileAsVersion(catalog.Context, N, X->GetFileName());
        if (resultList_) resultList_->push_back(X->GetFileName());
      }
      if (details)
        for (int d = 0; d < Level.Details->Count(); ++d)
          Processor->ApplyImageDetails(X.get(), Level.Details->GetItem(d), true, nullptr, true, &Level.Answers,
                                       Level.ScriptObjects.get());
      if (updateThumb) X->UpdateExifThumbnail(true);
      if (removeExif) Processor->RemoveExif(X.get());
      if (redate) {
        Processor->RedateFile(X.get(), Level.Redate.get(), Level.Shift);
        // The entry of the file redated (the source's own when the result
        // took its place) takes its dates, saved at once.
        if (catalog) catalog.Services->RedateEntry(catalog.Context, *X);
      }
    }
  } catch (const std::exception& e) {
    if (!FirstError) FirstError = std::current_exception();
    nameBack();
    Errors.push_back(I->GetFileName() + ": " + e.what() + " (0)");
  } catch (...) {
    if (!FirstError) FirstError = std::current_exception();
    nameBack();
    Errors.push_back(I->GetFileName() + ": " + TranslateText("An unknown error occurred.") + " (0)");
  }
}

}  // namespace trovisk
