// Exporting finished copies of an item's picture into a folder, and drawing
// overlays on a picture. Exports work on copies: the item's own picture,
// thumbnail and file stay as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "foundation/Round.h"
#include "foundation/TempFile.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "imaging/EnJpgGr.h"
#include "model/uCaptions.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"
#include "model/uResources.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedImageModel.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

// Whether Target (itself, not what a link there points to) is Source's file.
bool IsSameFile(const std::string& Source, const std::string& Target) {
  struct stat source {}, target {};
  if (Source.empty() || ::stat(Source.c_str(), &source) != 0) return false;
  if (::lstat(Target.c_str(), &target) != 0) return false;
  return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

void RefuseOwnFile(const TImageItem& Item, const std::string& Target) {
  if (IsSameFile(Item.GetFileName(), Target))
    throw EImageSaveError(Target + ": the export would replace the picture itself; choose another folder.");
}

// Saves through a new file beside Target that then takes Target's place, so
// that an existing file there is replaced only by a complete export and a
// link planted there is replaced, not followed.
class TExportTarget {
public:
  explicit TExportTarget(const std::string& Target) : target_(Target) {
    const fs::path path(Target);
    std::string pattern = (path.parent_path() / (".~export-XXXXXX" + path.extension().string())).string();
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(path.extension().string().size()));
    if (fd < 0) throw EImageSaveError("Error saving image to file " + Target + "\n\n" + std::strerror(errno));
    ::fchmod(fd, NewFileMode());
    ::close(fd);
    temp_ = pattern;
  }
  ~TExportTarget() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  TExportTarget(const TExportTarget&) = delete;
  TExportTarget& operator=(const TExportTarget&) = delete;

  const std::string& Temporary() const { return temp_; }
  void Commit() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
      throw EImageSaveError("Error saving image to file " + target_ + "\n\n" + std::strerror(errno));
    temp_.clear();
  }

private:
  std::string target_;
  std::string temp_;
};

std::string DimensionsOf(const TGraphic& Graphic) {
  return std::to_string(Graphic.Width()) + "x" + std::to_string(Graphic.Height());
}

// The picture of a resource, none when its data decode to no picture.
std::unique_ptr<TDibGraphic> ResourcePicture(const THTMLResource& Resource) {
  TOwned<TPicture> picture = Make<TPicture>();
  if (!Resource.DecodeToPicture(picture.get()) || picture->Empty()) return nullptr;
  auto dib = std::make_unique<TDibGraphic>();
  dib->Assign(picture->GetGraphic());
  if (dib->IsEmpty()) return nullptr;
  return dib;
}

// Unloads the item's picture at the end when it was not loaded at the start.
class TLoadedHere {
public:
  explicit TLoadedHere(TImageItem& Item) : item_(Item), was_(!Item.GetPicture()->IsEmpty()) {}
  ~TLoadedHere() {
    try {
      if (!was_ && !item_.GetPicture()->IsEmpty()) item_.UnloadImage();
    } catch (...) {
    }
  }
  TLoadedHere(const TLoadedHere&) = delete;
  TLoadedHere& operator=(const TLoadedHere&) = delete;

private:
  TImageItem& item_;
  bool was_;
};

// Runs Effects on Work's picture as a batch run of one image whose output
// folder is Folder, without saving at the end: ResultList receives the files
// the recipe's own saves write. The first error of the run is raised again
// as it was raised. Work keeps its picture, also after an error.
void RunRecipe(TImageItem& Work, const TEffectObjects& Effects, TImageModel* Model, const std::string& Folder,
               TStringList* ResultList) {
  TOwned<TBatchEffectProcessor> batch = Make<TBatchEffectProcessor>();
  batch->SetModel(Model);
  // The recipe runs on a copy: a run writes its source into the steps.
  for (int i = 0; i < Effects.Count(); ++i) Effects.GetItem(i)->CopyToClass(batch->Effects.get(), true);
  batch->OutputFolder = Folder;
  TImageItem* image = batch->Collection->Items->Add();
  image->AssignObject(&Work);
  image->TakePictureOf(Work);
  struct TPictureBack {
    TImageItem& work;
    TImageItem& image;
    ~TPictureBack() { work.TakePictureOf(image); }
  } back{Work, *image};
  batch->Process(ResultList, false);
  if (batch->FirstError) std::rethrow_exception(batch->FirstError);
}

}  // namespace

void DrawOverlay(TImageItem* Item, TGraphic* Graphic, int32_t Position, int32_t X, int32_t Y, bool Screen) {
  if (!Item || !Graphic || Graphic->Empty()) return;
  TDibGraphic* picture = Item->GetPicture();
  if (!picture || picture->IsEmpty()) return;
  const int W = picture->Width(), H = picture->Height(), w = Graphic->Width(), h = Graphic->Height();
  int x = X, y = Y;
  switch (Position) {
    case 1: y = H - Y - h; break;
    case 2: x = W - X - w; break;
    case 3:
      x = W - X - w;
      y = H - Y - h;
      break;
    case 4:
      x = static_cast<int>(Round(W / 2.0 - w / 2.0));
      y = static_cast<int>(Round(H / 2.0 - h / 2.0));
      break;
    case 5: x = static_cast<int>(Round(W / 2.0 - w / 2.0)); break;
    case 6:
      x = static_cast<int>(Round(W / 2.0 - w / 2.0));
      y = H - Y - h;
      break;
    default: break;
  }
  if (Screen) {
    ScreenOverlay(*picture, *Graphic, x, y);
    return;
  }
  Graphic->Draw(*picture->Canvas(), TRect{x, y, x + w, y + h});
  picture->Canvas()->Flush();
}

void DrawResourceOverlay(TImageItem* Item, THTMLResource* Resource, int32_t Position, int32_t X, int32_t Y) {
  if (!Item || !Resource) return;
  std::unique_ptr<TDibGraphic> overlay = ResourcePicture(*Resource);
  if (overlay) DrawOverlay(Item, overlay.get(), Position, X, Y, false);
}

void TImageItem::ExportThumbnail(const std::string& Folder, int32_t Quality, TFrameDesign* Design,
                                 std::string& Dimensions, TResizeSettings* Settings, THTMLResource* Resource,
                                 bool Square, bool Unique, bool AutoRotate, TColor Background, TDibGraphic* Overlay,
                                 std::string& Output) {
  Output.clear();
  Dimensions = "0x0";
  if (Folder.empty()) return;
  std::string target;
  BuildOutputName(Folder, Unique, target);
  RefuseOwnFile(*this, target);
  TLoadedHere loaded(*this);
  LoadImage(false, false, true, -1);

  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  if (Settings) settings->AssignProperties(Settings, true);
  if (settings->Width < 1) settings->Width = GetThumbSize(*this);
  std::string stream;
  EncodeThumbnail(*Picture_, *settings, stream, Quality, Square, AutoRotate && !IsRawFile());
  TJpegGraphic thumb;
  if (!stream.empty()) {
    std::istringstream in(stream);
    thumb.LoadImage(in, 0);
  }

  std::unique_ptr<TDibGraphic> back = Resource ? ResourcePicture(*Resource) : nullptr;
  const int width = std::max(thumb.Width(), back ? back->Width() : 0);
  const int height = std::max(thumb.Height(), back ? back->Height() : 0);
  TDibGraphic canvas;
  canvas.NewImage(width, height, ifTrueColor, nullptr, 0, 0);
  canvas.Fill(effectprocessor::PackColor(Background));
  if (back) back->Draw(*canvas.Canvas(), TRect{0, 0, width, height});
  if (!thumb.IsEmpty()) {
    const int x = static_cast<int>(Round((width - thumb.Width()) / 2.0));
    const int y = static_cast<int>(Round((height - thumb.Height()) / 2.0));
    thumb.Draw(*canvas.Canvas(), TRect{x, y, x + thumb.Width(), y + thumb.Height()});
  }
  if (Overlay && !Overlay->IsEmpty()) {
    TDibGraphic mark;
    mark.Assign(Overlay);
    mark.Transparent = true;
    const int x = width - mark.Width() - 5, y = height - mark.Height() - 5;
    mark.Draw(*canvas.Canvas(), TRect{x, y, x + mark.Width(), y + mark.Height()});
  }
  canvas.Canvas()->Flush();

  TJpegGraphic result;
  if (Design && Design->Framers->Count() > 0) {
    TBitmap framed;
    Design->ApplyToImage(&canvas, framed, this, nullptr);
    LoadDibFromBitmapHandle(&result, framed.Handle().convertToFormat(QImage::Format_BGR888));
  } else {
    result.Assign(&canvas);
  }
  Dimensions = DimensionsOf(result);
  result.Progressive = false;
  TExportTarget saved(target);
  SaveGraphicToFile(result, FileName_, saved.Temporary(), false, false, IsJpegFile() ? 100 : Quality, 0, 0, false,
                    tcLZW);
  saved.Commit();
  Output = target;
}

void TImageItem::ExportImage(const std::string& Folder, TFrameDesign* Design, std::string& Dimensions,
                             TResizeSettings* ResizeSettings, THTMLResource* Resource, int32_t X, int32_t Y,
                             int32_t Position, bool KeepMetadata, bool AutoRotate, TImageCaptions* Captions,
                             TZCSSettings* ProfileSettings, TEffectObjects* Effects, TStringList* ResultList,
                             TOptions* Options, bool Sharpen, std::string& Output) {
  Output.clear();
  Dimensions = "0x0";
  // Without a folder the target would be a name in the working folder.
  if (Folder.empty()) return;
  std::string folder = Folder;
  if (folder.back() != '/') folder += '/';
  fs::create_directories(folder);
  std::string target;
  BuildOutputName(folder, false, target);
  RefuseOwnFile(*this, target);

  // The work is done on a copy of the item and of its picture.
  TOwned<TImageItem> work = Make<TImageItem>();
  work->AssignObject(this);
  if (!Picture_->IsEmpty()) {
    auto picture = std::make_unique<TDibGraphic>();
    picture->Assign(Picture_.get());
    work->SetPicture(std::move(picture));
    work->PictureIsStandIn_ = PictureIsStandIn_;
    work->PictureUpright_ = PictureUpright_;
  }

  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  if (ResizeSettings) settings->AssignProperties(ResizeSettings, true);
  if (settings->Width == -1) {
    settings->Width = 480;
    settings->Height = 480;
    settings->Proportional = true;
    settings->ProportionalSetting = rsAuto;
  }
  if (work->Picture_->IsEmpty()) work->LoadImage(false, true, true, std::max(settings->Width, settings->Height));
  // What stands in for a picture that could not be read is never exported.
  if (work->PictureIsStandIn_)
    throw EImageSaveError("Error saving image to file " + target + DoubleLineBreak +
                          TranslateText("The picture could not be read, so it was not saved."));
  TEffectProcessor processor(nullptr, false);
  if (settings->Width != -2) {
    const TDibGraphic& picture = *work->Picture_;
    if (picture.Width() != settings->Width || picture.Height() != settings->Height)
      processor.Resize(work.get(), settings.get());
  }
  if (Effects && Effects->Count() > 0) RunRecipe(*work, *Effects, GetImageModel(*this), folder, ResultList);
  if (ProfileSettings) {
    std::string source, destination, proof;
    processor.ConvertColorProfile(work.get(), ProfileSettings, source, destination, proof, false);
  }
  if (Sharpen) processor.Sharpen(work.get(), 30);
  if (AutoRotate && !IsRawFile() && !work->PictureUpright_) work->RotateByOrientation(false, -1, true, true);
  if (Design) processor.ApplyFrame(work.get(), Design, Options);
  if (Resource) DrawResourceOverlay(work.get(), Resource, Position, X, Y);
  if (Captions) processor.ApplyCaptions(work.get(), Captions, Options);

  TDibGraphic& result = *work->Picture_;
  TExportTarget saved(target);
  SaveGraphicToFile(result, FileName_, saved.Temporary(), KeepMetadata, KeepMetadata, Options ? Options->JPGQuality : -1,
                    0, 0, false, tcLZW);
  // Kept metadata say how the source stands: a picture turned upright here
  // stands upright in the export.
  if (KeepMetadata && work->PictureUpright_) {
    TImageItem exported;
    exported.SetFileName(saved.Temporary());
    exported.WriteUprightCode(result.Width(), result.Height());
  }
  saved.Commit();
  Output = target;
  Dimensions = DimensionsOf(result);
}

}  // namespace trovisk
