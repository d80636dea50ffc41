#include "model/uResources.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>

#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrph.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/GifPicture.h"
#include "model/uWallSched.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

TROVISK_PUBLISHED(THTMLResource,
  Published("ResourceName", &THTMLResource::GetResourceName, &THTMLResource::SetResourceName),
  Published("Picture", &THTMLResource::Picture),
  Published("DisplayHeight", &THTMLResource::DisplayHeight),
  Published("Extension", &THTMLResource::Extension),
  Published("StreamSize", &THTMLResource::GetStreamSize))

TROVISK_PUBLISHED(THTMLResources)

namespace {

std::string UpperExtension(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  const size_t slash = FileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = FileName.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

bool IsGifGraphic(const TGraphic& Graphic) { return FoldCase(Graphic.ClassName()).find("gif") != std::string::npos; }

int FrameCountOf(const TGraphic& Graphic) {
  if (const auto* gif = dynamic_cast<const TGIFImage*>(&Graphic)) return gif->FrameCount();
  const auto* dib = dynamic_cast<const TDibGraphic*>(&Graphic);
  return dib ? dib->GetFrameCount() : 1;
}

// A new graphic of the class registered for the extension: a bitmap
// container's, else one the picture container alone knows (GIF pictures).
std::unique_ptr<TGraphic> NewGraphicForExtension(const std::string& Extension) {
  if (TDibGraphicClass graphicClass = GetGraphicClassForFile("*" + Extension))
    return std::unique_ptr<TGraphic>(graphicClass->Create());
  const std::string ext = FoldCase(Extension.size() > 1 ? Extension.substr(1) : std::string());
  for (const TPictureFileFormat& format : PictureFileFormats())
    if (!ext.empty() && format.Extension == ext) return format.Create();
  return nullptr;
}

// With data: the substitute picture of the extension's file type; without: a
// blank 32 by 32 bitmap.
void RenderPlaceholder(TPicture& Picture, const std::string& Extension, bool HasData) {
  if (HasData)
    if (TDibGraphicClass substitute = NonImageGraphicClass()) {
      try {
        std::unique_ptr<TDibGraphic> graphic(substitute->Create());
        graphic->LoadFromFile("test" + Extension);
        Picture.SetGraphic(std::unique_ptr<TGraphic>(std::move(graphic)));
        return;
      } catch (const std::exception&) {
      }
    }
  auto blank = std::make_unique<TBitmap>();
  blank->Image = QImage(32, 32, QImage::Format_RGB32);
  blank->Image.fill(Qt::white);
  Picture.SetGraphic(std::unique_ptr<TGraphic>(std::move(blank)));
}

// Whether FileName, taken as written, names a file below Folder.
bool InsideFolder(std::string Folder, const std::string& FileName) {
  namespace fs = std::filesystem;
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  const fs::path base = fs::path(Folder.empty() ? "." : Folder).lexically_normal();
  const fs::path relative = fs::path(Folder.empty() ? "./" + FileName : FileName).lexically_normal().lexically_relative(base);
  return !relative.empty() && relative != "." && *relative.begin() != ".." && !relative.is_absolute();
}

}  // namespace

THTMLResource::~THTMLResource() {
  // The picture's memory goes first.
  try {
    if (Picture) Picture->Clear();
  } catch (...) {
  }
}

void THTMLResource::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  if (auto* other = dynamic_cast<const THTMLResource*>(Source); other && other != this) Data = other->Data;
}

void THTMLResource::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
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
  return static_cast<int32_t>(std::min<size_t>(Data.size(), std::numeric_limits<int32_t>::max()));
}

bool THTMLResource::DecodeToPicture(TPicture* Target) const {
  if (!Target) return false;
  try {
    Target->Clear();
    const std::string ext = UpperExtension("*" + Extension);
    const bool supported = !ext.empty() && std::find(GraphicExtensions.begin(), GraphicExtensions.end(), ext) !=
                                               GraphicExtensions.end();
    if (supported && !Data.empty()) {
      if (std::unique_ptr<TGraphic> graphic = NewGraphicForExtension(Extension)) {
        std::istringstream in(Data);
        graphic->LoadFromStream(in);
        const bool animated = IsGifGraphic(*graphic) && FrameCountOf(*graphic) != 1;
        if (!animated && graphic->Width() > 0 && graphic->Height() > 0) {
          Target->SetGraphic(std::unique_ptr<TGraphic>(std::move(graphic)));
          return true;
        }
      }
    }
  } catch (const std::exception&) {
    // not a picture
  }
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
  std::string folder = Folder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (!folder.empty() && folder.back() != '/') folder += '/';
  FileName = folder + Prefix + GetResourceName() + Extension;
  try {
    // Names come with model files from elsewhere: the file stays inside Folder.
    if (!InsideFolder(folder, FileName))
      throw EFilerError("Cannot create file \"" + FileName + "\". The name leaves the folder.");
    const fs::path parent = fs::path(FileName).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    ReplaceFileContents(FileName, Data);
  } catch (...) {
    FileName.clear();
    throw;
  }
}

THTMLResource* THTMLResources::GetItem(int Index) const {
  auto* item = dynamic_cast<THTMLResource*>(TXOMClass::GetItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

void THTMLResources::SaveAllToFolder(const std::string& Folder) {
  std::string ignored;
  for (int i = 0; i < Count(); ++i) GetItem(i)->SaveToFolder(Folder, "", ignored);
}

THTMLResource* THTMLResources::FindByName(std::string_view Name) {
  const std::string key = FoldCase(Name);
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (FoldCase(GetItem(i)->GetResourceName()) == key) return GetItem(i);
  return nullptr;
}

}  // namespace trovisk
