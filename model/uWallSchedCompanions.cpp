/*
 * Works out which companion files go with a picture and under what path. A rule matches a picture
 * by its extension and builds the companion's path from the picture's folder, the rule's own
 * subfolder and either a swapped extension or an expanded mask. The rule list fills itself with
 * built-in rules, whose folders pass through SetPhantomPath; they are therefore stored with
 * backslashes, and GetCompanionFolder turns them back into slashes. The two XMP settings classes
 * only have their properties published here.
 */
#include "model/uWallSchedCompanions.h"

#include <filesystem>

#include "foundation/omPublicText.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "metadata/uztTif.h"

namespace trovisk {

// PhantomPath is published through its getter and setter, so a value written by its published name
// is normalised too; the other properties are bound straight to their fields.
TROVISK_PUBLISHED(TCustomPhantomExtention,
  Published("FileExtension", &TCustomPhantomExtention::FileExtension),
  Published("PhantomExtension", &TCustomPhantomExtention::PhantomExtension),
  Published("PhantomPath", &TCustomPhantomExtention::GetPhantomPath, &TCustomPhantomExtention::SetPhantomPath),
  Published("Fixed", &TCustomPhantomExtention::Fixed),
  Published("OperateCopy", &TCustomPhantomExtention::OperateCopy),
  Published("OperateMove", &TCustomPhantomExtention::OperateMove),
  Published("OperateDelete", &TCustomPhantomExtention::OperateDelete),
  Published("OperateRename", &TCustomPhantomExtention::OperateRename),
  Published("IgnoreExtensions", &TCustomPhantomExtention::IgnoreExtensions))

TROVISK_PUBLISHED(TCustomPhantomExtentions)

TROVISK_PUBLISHED(TXMPSyncReadSettings,
  Published("StoreCategoryGUID", &TXMPSyncReadSettings::StoreCategoryGUID),
  Published("MapDotted", &TXMPSyncReadSettings::MapDotted),
  Published("ReplaceLabels", &TXMPSyncReadSettings::ReplaceLabels),
  Published("ReadZCS", &TXMPSyncReadSettings::ReadZCS))

TROVISK_PUBLISHED(TXMPSyncWriteSettings,
  Published("ReplaceKeywords", &TXMPSyncWriteSettings::ReplaceKeywords),
  Published("MapDotted", &TXMPSyncWriteSettings::MapDotted),
  Published("StoreUpperLevels", &TXMPSyncWriteSettings::StoreUpperLevels),
  Published("StoreCategoryGUID", &TXMPSyncWriteSettings::StoreCategoryGUID),
  Published("OnlyOutOfSync", &TXMPSyncWriteSettings::OnlyOutOfSync),
  Published("WriteZCS", &TXMPSyncWriteSettings::WriteZCS),
  Published("StoreCached", &TXMPSyncWriteSettings::StoreCached))

namespace {

// ResetFixedRules appends one rule per entry, in this order. The ".XMP" entry is the one that
// meets the extra test in AppliesTo.
const char* const kFixedCompanions[] = {".THM", ".WAV", ".MP3", ".XML", ".XMP", ".EXIF", ".ZTRAW"};
const char* const kRawSidecarTypes[] = {".CRW", ".CR2", ".ARW", ".ERF", ".NEF", ".PEF", ".RAW", ".X3F",
                                        ".MRW", ".ORF", ".ORD", ".DNG", ".RAF", ".DCR", ".SRF", ".SR2"};

}  // namespace

// The extension must match first, then the ignore list can veto it, and only a "*" rule for ".XMP"
// goes on to look at the picture itself. A ".XMP" rule for one particular extension skips that
// last test.
bool TCustomPhantomExtention::AppliesTo(const std::string& FileName) const {
  const std::string ext = UpperFileExtension(FileName);
  bool applies = FileExtension == "*" || SameText(FileExtension, ext);
  if (applies && IgnoreExtensions && IgnoreExtensions->Count() > 0) applies = IgnoreExtensions->IndexOf(ext) < 0;
  if (applies && FileExtension == "*" && SameText(PhantomExtension, ".XMP")) {
    TOwned<TImageItem> item(Create<TImageItem>());
    item->SetFileName(FileName);
    // A picture that holds its XMP inside has a sidecar only while it
    // cannot be written itself. One whose metadata a ".THM" beside it holds
    // keeps its XMP in the sidecar all the same.
    if (item->CanWriteMetadata() && !SameText(LowerFileExtension(item->GetMetadataFileName()), ".thm"))
      return FileIsReadOnly(FileName);
  }
  return applies;
}

// With ".\.RWSettings" stored, "/p" becomes "/p/", the path loses its leading "./", and the result
// is "/p/.RWSettings/".
std::string TCustomPhantomExtention::GetCompanionFolder(const std::string& Folder) const {
  std::string folder = Folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (PhantomPath_ == ".") return folder;
  std::string path = ReplaceAllText(PhantomPath_, "\\", "/");
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  // A stored ".\" is not equal to "." but is empty once its prefix is dropped, so it too means the
  // picture's own folder.
  if (path.empty()) return folder;
  if (path.back() != '/') path += '/';
  return folder + path;
}

std::string TCustomPhantomExtention::GetCompanionFileName(const std::string& FileName, TObject* Options,
                                                          TCatalogContext* Context) const {
  namespace fs = std::filesystem;
  const fs::path picture(FileName);
  std::string name;
  // A mask is expanded only when the rule has a folder of its own; with "." the text always
  // replaces the extension, so "/p/a.CR2" and ".THM" give "/p/a.THM".
  if (PhantomPath_ == "." || PhantomExtension.find('%') == std::string::npos) {
    fs::path replaced = picture;
    replaced.replace_extension(PhantomExtension);
    name = PhantomPath_ == "." ? replaced.string()
                               : GetCompanionFolder(picture.parent_path().string()) + replaced.filename().string();
  } else {
    // A temporary item carries the file name, since BuildNewName is a method of an item.
    TOwned<TImageItem> item(Create<TImageItem>());
    item->SetFileName(FileName);
    std::string expanded;
    item->BuildNewName(PhantomExtension, Context, Options, nullptr, nullptr, expanded, true);
    name = GetCompanionFolder(picture.parent_path().string()) + expanded;
  }
  // With the error code a failing lookup does not throw; the name is then normalised as it stands.
  // Normalising works on the text alone and resolves no symbolic links.
  std::error_code ec;
  const fs::path absolute = fs::absolute(name, ec);
  return (ec ? fs::path(name) : absolute).lexically_normal().string();
}

// "a//b" is stored as "a\b". An empty path must become ".", the value the other methods test for.
void TCustomPhantomExtention::SetPhantomPath(const std::string& Value) {
  std::string path = ReplaceAllText(Value, "/", "\\");
  path = ReplaceAllText(path, "\\\\", "\\");
  PhantomPath_ = path.empty() ? "." : path;
}

TCustomPhantomExtention* TCustomPhantomExtentions::AddRule(const std::string& FileExtension,
                                                           const std::string& PhantomExtension,
                                                           const std::string& PhantomPath) {
  TCustomPhantomExtention* rule = Add();
  rule->FileExtension = FileExtension;
  rule->PhantomExtension = PhantomExtension;
  rule->SetPhantomPath(PhantomPath);
  return rule;
}

TCustomPhantomExtention* TCustomPhantomExtentions::AddFixedRule(const std::string& FileExtension,
                                                                const std::string& PhantomExtension,
                                                                const std::string& PhantomPath) {
  TCustomPhantomExtention* rule = AddRule(FileExtension, PhantomExtension, PhantomPath);
  rule->Fixed = true;
  return rule;
}

// Counting down keeps the remaining indexes valid while Delete shifts later rules. The new fixed
// rules end up behind the rules that stayed, and changes made to the old fixed ones are lost.
void TCustomPhantomExtentions::ResetFixedRules() {
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->Fixed) Delete(i);
  for (const char* companion : kFixedCompanions) AddFixedRule("*", companion, ".");
}

void TCustomPhantomExtentions::SetDefaults() {
  ResetFixedRules();
  // These rules are not Fixed, so ResetFixedRules leaves them in place. Their folder is not ".",
  // which is what makes GetCompanionFileName expand the mask.
  for (const char* type : kRawSidecarTypes) AddRule(type, "%FileName.%FileExtension.rws", ".\\.RWSettings");
}

}  // namespace trovisk
