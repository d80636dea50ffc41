/*
 * Keeps files as raw bytes inside a model, shows them as pictures and writes them out to a folder.
 * The bytes in Data are the source for everything: DecodeToPicture turns them into a graphic
 * chosen by Extension, and RenderToPicture falls back to a placeholder when that fails.
 * SaveToFolder checks that the built path stays within the folder before it creates or replaces
 * anything. The collection saves its resources in order and finds them by name.
 */
#include "model/uResources.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>

#include "foundation/ConfinedPath.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrph.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/GifPicture.h"
#include "model/uWallSched.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

// StreamSize has a getter only, as it follows from Data; the bytes themselves are stored through
// DefineProperties.
TROVISK_PUBLISHED(THTMLResource,
  Published("ResourceName", &THTMLResource::GetResourceName, &THTMLResource::SetResourceName),
  Published("Picture", &THTMLResource::Picture),
  Published("DisplayHeight", &THTMLResource::DisplayHeight),
  Published("Extension", &THTMLResource::Extension),
  Published("StreamSize", &THTMLResource::GetStreamSize))

TROVISK_PUBLISHED(THTMLResources)

namespace {

// The result keeps its dot: "*.jpg" gives ".JPG". A dot before the last separator belongs to a
// folder, so "a.b/c" gives an empty result.
std::string UpperExtension(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  const size_t slash = FileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = FileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// A new graphic of the class registered for the extension: GIF data reads
// through the GIF picture (its frames counted), other data through the
// bitmap container's class, else one the picture container alone knows.
std::unique_ptr<TGraphic> NewGraphicForExtension(const std::string& Extension) {
  const std::string ext = FoldCase(Extension.size() > 1 ? Extension.substr(1) : std::string());
  if (ext == "gif") return std::make_unique<TGIFImage>();
  if (TDibGraphicClass graphicClass = GetGraphicClassForFile("*" + Extension))
    return std::unique_ptr<TGraphic>(graphicClass->Create());
  for (const TPictureFileFormat& format : PictureFileFormats())
    if (!ext.empty() && format.Extension == ext) return format.Create();
  return nullptr;
}

// An animation is no picture of its own.
bool IsAnimation(const TGraphic& Graphic) {
  // A GIF with no frames is turned away here too, not only one with several.
  const auto* gif = dynamic_cast<const TGIFImage*>(&Graphic);
  return gif && gif->FrameCount() != 1;
}

[[noreturn]] void CannotCreate(const std::string& FileName, const std::string& Why) {
  throw EFilerError(ReplaceAllText(TranslateText("Cannot create file \"%s\"."), "%s", FileName) + " " + Why);
}

// With data: the substitute picture of the extension's file type; without: a
// blank 32 by 32 bitmap.
void RenderPlaceholder(TPicture& Picture, const std::string& Extension, bool HasData) {
  if (HasData)
    if (TDibGraphicClass substitute = NonImageGraphicClass()) {
      // A substitute that fails to load falls through to the blank bitmap below.
      try {
        std::unique_ptr<TDibGraphic> graphic(substitute->Create());
        graphic->LoadFromFile("test" + Extension);
        Picture.SetGraphic(std::unique_ptr<TGraphic>(std::move(graphic)));
        return;
      } catch (const std::exception&) {
      }
    }
  auto blank = std::make_unique<TBitmap>();
  // QImage leaves new pixels uninitialised, so the fill is needed.
  blank->Image = QImage(32, 32, QImage::Format_RGB32);
  blank->Image.fill(Qt::white);
  Picture.SetGraphic(std::unique_ptr<TGraphic>(std::move(blank)));
}

}  // namespace

THTMLResource::~THTMLResource() {
  // The picture's memory goes first.
  try {
    // An exception leaving a destructor would end the process, hence the catch.
    if (Picture) Picture->Clear();
  } catch (...) {
  }
}

void THTMLResource::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  // A source of another class leaves Data as it is, and assigning to itself copies nothing.
  if (auto* other = dynamic_cast<const THTMLResource*>(Source); other && other != this) Data = other->Data;
}

void THTMLResource::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
  // Reading appends to Data and does not replace it, so loading expects an object whose Data is
  // still empty.
  Filer.DefineBinaryProperty(
      "ResourceData", [this](const std::string& Bytes) { Data.append(Bytes); },
      [this] {
        // The stored length is 32-bit: more would corrupt the file.
        if (Data.size() > std::numeric_limits<uint32_t>::max()) throw EWriteError("Stream write error");
        return Data;
      },
      true);
}

int32_t THTMLResource::GetStreamSize() const {
  // Capped so that the cast cannot turn negative: 3000000000 bytes are reported as 2147483647.
  return static_cast<int32_t>(std::min<size_t>(Data.size(), std::numeric_limits<int32_t>::max()));
}

bool THTMLResource::DecodeToPicture(TPicture* Target) const {
  if (!Target) return false;
  try {
    Target->Clear();
    // The star makes a file mask of the extension: ".png" becomes "*.png" and then ".PNG". An
    // Extension without a dot gives an empty result and counts as unsupported.
    const std::string ext = UpperExtension("*" + Extension);
    const bool supported = !ext.empty() && std::find(GraphicExtensions.begin(), GraphicExtensions.end(), ext) !=
                                               GraphicExtensions.end();
    if (supported && !Data.empty()) {
      if (std::unique_ptr<TGraphic> graphic = NewGraphicForExtension(Extension)) {
        std::istringstream in(Data);
        graphic->LoadFromStream(in);
        if (!IsAnimation(*graphic) && graphic->Width() > 0 && graphic->Height() > 0) {
          Target->SetGraphic(std::unique_ptr<TGraphic>(std::move(graphic)));
          return true;
        }
      }
    }
  } catch (const std::exception&) {
    // not a picture
  }
  // Each failure ends here, so false always comes with an empty Target.
  Target->Clear();
  return false;
}

void THTMLResource::RenderToPicture(TPicture* Target) const {
  if (!Target || DecodeToPicture(Target)) return;
  // every problem ends in the placeholder
  try {
    RenderPlaceholder(*Target, Extension, !Data.empty());
  } catch (const std::exception&) {
    Target->Clear();
  }
}

void THTMLResource::SaveToFolder(const std::string& Folder, const std::string& Prefix, std::string& FileName) {
  namespace fs = std::filesystem;
  // Emptied first and set only after the write, so a caller that catches an exception finds no
  // file name.
  FileName.clear();
  std::string folder = Folder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // The name follows the folder and a separator: leading separators of its own add none.
  std::string name = Prefix + GetResourceName() + Extension;
  // "//img/logo.png" becomes "img/logo.png"; a name of separators alone becomes empty.
  name.erase(0, name.find_first_not_of("/\\"));
  // Names come with model files from elsewhere: the file stays inside the
  // folder, and no link below it leads elsewhere.
  const TConfinedPath target = ConfinePath(folder.empty() ? "." : folder, name, TConfinement::FolderOrBelow);
  if (!target.Ok()) CannotCreate(name, target.Error);
  std::error_code error;
  // Does not follow a link in last place, so a link of that name counts as something other than a
  // file and is refused. A name not in use yet passes.
  const fs::file_status status = fs::symlink_status(target.Path, error);
  if (fs::exists(status) && !fs::is_regular_file(status))
    CannotCreate(target.Path, TranslateText("Something that is not a file has that name; it was not replaced."));
  const fs::path parent = fs::path(target.Path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  ReplaceFileContents(target.Path, Data);
  FileName = target.Path;
}

THTMLResource* THTMLResources::GetItem(int Index) const {
  auto* item = dynamic_cast<THTMLResource*>(TXOMClass::GetItem(Index));
  // Callers can use the result without a null test, since a null or foreign item throws.
  if (!item) throw EInvalidCast();
  return item;
}

void THTMLResources::SaveAllToFolder(const std::string& Folder) {
  std::string ignored;
  // The first resource that cannot be written throws and ends the loop; files written before it
  // stay.
  for (int i = 0; i < Count(); ++i) GetItem(i)->SaveToFolder(Folder, "", ignored);
}

THTMLResource* THTMLResources::FindByName(std::string_view Name) {
  const std::string key = FoldCase(Name);
  std::lock_guard guard(CollectionLock());
  // With duplicate names the first in order wins; the extension plays no part, so "logo" finds
  // "LOGO" of whatever type.
  for (int i = 0; i < Count(); ++i)
    if (FoldCase(GetItem(i)->GetResourceName()) == key) return GetItem(i);
  return nullptr;
}

}  // namespace trovisk
