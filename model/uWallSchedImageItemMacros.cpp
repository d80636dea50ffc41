// What the macros read of an image item, and the free items the "%exiftag:"
// pass reads a file through.
#include "model/uWallSchedImageItem.h"

namespace trovisk {

std::string TImageItem::MacroImageName() { return GetImageName(); }
TStringList TImageItem::MacroImageDescription() { return ImageDescription ? ImageDescription->Lines : TStringList(); }
std::string TImageItem::MacroFileName() { return FileName_; }
uint32_t TImageItem::MacroFileSize() { return FileSize; }
double TImageItem::MacroFileStamp() { return FileStamp; }

std::string TImageItem::MacroUDF(int Index) {
  switch (Index) {
    case 1: return UDF1;
    case 2: return UDF2;
    case 3: return UDF3;
    case 4: return UDF4;
    case 5: return UDF5;
  }
  return {};
}

std::string TImageItem::MacroInfoText() { return GetInfoText(); }
std::string TImageItem::MacroDimensionsText() { return GetDimensionsText(); }
std::string TImageItem::MacroFileSizeText() { return GetFileSizeText(); }

bool TImageItem::MacroPictureSize(int& Width, int& Height) {
  const TDibGraphic* picture = GetPicture();
  if (!picture || picture->IsEmpty()) return false;
  Width = picture->GetWidth();
  Height = picture->GetHeight();
  return true;
}

bool TImageItem::MacroIsOnline() { return IsOnline(); }
bool TImageItem::MacroIsDNG() { return IsDNG(); }
bool TImageItem::MacroHasWavFile() { return HasWavFile(); }
std::string TImageItem::MacroMetadataFileName() { return GetMetadataFileName(); }
std::string TImageItem::MacroXMPFileName() { return GetXMPFileName(); }
bool TImageItem::MacroCanWriteMetadata() { return CanWriteMetadata(); }

void InstallImageItemMacroFactory() {
  SetMacroImageItemFactory([](const std::string& FileName) {
    TOwned<TPersistent> item(Create<TImageItem>());
    static_cast<TImageItem*>(item.get())->SetFileName(FileName);
    return item;
  });
}

}  // namespace trovisk
