// Names built from masks, what the macros read of an image item, and the
// free items the "%exiftag:" pass reads a file through.
#include <QString>

#include "foundation/omPublicText.h"
#include "model/uWallSchedFileSettings.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

// Expands the mask in fixed order: user macros, Exif tags, then the item's own macros with the
// running number. Letter case is changed last, so it covers the inserted values as well as the
// mask's own text.
void TImageItem::BuildNewName(const std::string& Mask, TCatalogContext* Context, TObject* Options,
                              const TRenameSettings* Settings, TStringList* Answers, std::string& Result,
                              bool FileNameMode) {
  Result = Mask;
  // A mask without macros comes back exactly as given; even the case setting is not applied to it.
  if (!ContainsMacros(Mask)) return;
  // Works on a copy, so the caller's settings stay untouched and a null Settings means the
  // defaults of a new object.
  TOwned<TRenameSettings> settings = Make<TRenameSettings>();
  if (Settings) settings->Assign(*Settings);

  // The mask's lines, each ended by a line break; what the passes put in
  // (answers, the picture's values) no later pass expands.
  TStrings mask;
  mask.SetText(Mask);
  std::string lines;
  for (const std::string& line : mask.Lines) lines += line + "\r\n";
  TMacroText text(std::move(lines));
  TMacroParser::ExpandUserMacros(text, Answers, "", FileNameMode);
  // This pass is given the file's name to read tags from, so it runs only while the item is
  // online.
  if (IsOnline()) TMacroParser::ExpandExifTagMacros(text, GetFileName(), "", FileNameMode);

  // The running number: the position in the list's view plus the offset,
  // as wide as the count of the collection's visible images (or the
  // position) asks.
  const int view = GetViewIndex(this);
  // A length of 0 asks for an automatic width; any other value is used as it stands.
  int digits = settings->NumberLength;
  int64_t number = 0;
  if (GetCollection()) {
    auto* list = dynamic_cast<TDBXOMClass*>(Collection());
    const int count = list ? list->GetViewCount() : 0;
    // With 250 visible images the width is 3, so view index 6 with offset 1 is padded to "007".
    if (digits == 0) digits = static_cast<int>(std::to_string(count).size());
    number = int64_t{view} + settings->GetNumberOffset();
  } else {
    if (digits == 0) digits = static_cast<int>(std::to_string(view).size());
    // Without a collection, a view index of -1 counts as 0, so the number is then the offset
    // alone.
    number = int64_t{view == -1 ? 0 : view} + settings->GetNumberOffset();
  }
  std::string numberText;
  PadText(std::to_string(number), '0', digits, numberText, false);

  TMacroParser().ExpandImageItemMacros(this, Options, text, numberText, Context, FileNameMode);
  Result = text.Joined();
  while (!Result.empty() && (Result.back() == '\r' || Result.back() == '\n')) Result.pop_back();
  switch (settings->CaseSetting) {
    case csAsIs: break;
    // The change goes through QString because the text is UTF-8: changing single bytes would miss
    // letters beyond ASCII. The length may change, as "ß" becomes "SS".
    case csUpperCase: Result = QString::fromStdString(Result).toUpper().toStdString(); break;
    case csLowerCase: Result = QString::fromStdString(Result).toLower().toStdString(); break;
    case csInitCap: Result = TitleCase(Result); break;
  }
}

std::string TImageItem::MacroImageName() { return GetImageName(); }
TStringList TImageItem::MacroImageDescription() { return ImageDescription ? ImageDescription->Lines : TStringList(); }
std::string TImageItem::MacroFileName() { return FileName_; }
uint32_t TImageItem::MacroFileSize() { return FileSize; }
double TImageItem::MacroFileStamp() { return FileStamp; }

// Fields count from 1; an index outside 1 to 5 gives an empty text.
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

// On false, Width and Height keep what the caller had in them.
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
  // The lambda captures nothing, so it stays valid after this function returns; each call hands
  // ownership of a new item to its caller.
  SetMacroImageItemFactory([](const std::string& FileName) {
    TOwned<TPersistent> item(Create<TImageItem>());
    static_cast<TImageItem*>(item.get())->SetFileName(FileName);
    return item;
  });
}

}  // namespace trovisk
