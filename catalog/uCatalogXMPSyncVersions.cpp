// A packet's catalog structures read back into the catalog: the category
// text and structure, and the links of a version stack.
//
// Any picture's packet may come from elsewhere, and the files and GUIDs it
// names become versions, identities and cache paths. So a GUID is taken only
// in a cache file's form (ChangeCatalogItemGUID takes it only when no other
// row holds it), and a file (named, or the file of a row a GUID found) only
// as an existing regular picture file reached without a symbolic link, in or
// below the folder above the item's own folder or in an auto-catalog folder.
#include <sys/stat.h>

#include <filesystem>

#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogXMPSync.h"
#include "catalog/ztDataModule.h"
#include "foundation/ConfinedPath.h"
#include "macro/uMacroParserParams.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::catalog {

namespace {

namespace fs = std::filesystem;

// A member's text; empty when missing or Null.
std::string MemberText(const TMacroParam* Structure, const char* Command) {
  const TMacroParam* member = Structure ? Structure->CustomParams->FindByCommand(Command, false) : nullptr;
  if (!member || member->ParamContent.IsEmptyOrNull()) return {};
  return member->ParamContent.AsString();
}

// A GUID the catalog may take: the form a cache file is named by.
std::string CheckedGUID(const std::string& GUID) { return IsCatalogCacheGUID(GUID) ? GUID : std::string(); }

bool IsPlainFile(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ConfineStackFile(TCatalogContext* Context, const TCatalogItem* Item, const std::string& Named) {
  if (!Item || Named.empty() || Item->FileName.empty()) return {};
  std::vector<std::string> folders;
  const fs::path own = fs::path(Item->FileName).lexically_normal().parent_path();
  const fs::path above = own.parent_path();
  // Below the root the whole disk would be "in or below": not a stack's place.
  if (!above.empty() && above != above.root_path()) folders.push_back(above.string());
  if (Context && Context->DataModule)
    for (const std::string& folder : Context->DataModule->AutoCatalogFolders)
      if (!folder.empty() && fs::path(folder).lexically_normal() != fs::path(folder).root_path())
        folders.push_back(folder);
  for (const std::string& folder : folders) {
    const TConfinedPath confined = ConfinePath(folder, Named, TConfinement::FolderOrBelow);
    if (!confined.Ok()) continue;
    // The folder itself may lie behind a link the user made; the parts the
    // packet names may not.
    if (IsPlainFile(confined.Path) && IsSupportedImageFile(confined.Path)) return confined.Path;
  }
  return {};
}

void ReadZCSFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMP* XMP) {
  if (!Context || !Context->DataModule || !Item || !XMP) return;
  Variant tagString;
  XMP->GetPropertyValue(XMPNamespaceZCS, "zcs:TagString", tagString);
  if (!tagString.IsEmptyOrNull() && IsTagStructureText(tagString.AsString()))
    ApplyTagStructure(Context, Item->FileName, tagString.AsString());
  if (const TMacroParam* tags = XMP->FindProperty(XMPNamespaceZCS, "zcs:TagStructure"))
    ApplyTagStructureParam(Context, Item, tags);

  // A row the packet links to: found by GUID or catalogued from the named
  // file, and only where its file may be taken.
  auto linked = [&](const std::string& Ref, const std::string& Named, bool AsVersion, TCatalogItem* Row) {
    if (!Ref.empty()) {
      const bool found =
          AsVersion ? LoadItemOrVersionByGUID(Context, Ref, Row) : LoadCatalogItemByGUID(Context, Ref, Row);
      if (found && !ConfineStackFile(Context, Item, Row->FileName).empty()) return true;
    }
    const std::string file = ConfineStackFile(Context, Item, Named);
    if (file.empty()) return false;
    TOwned<TCatalogItem> fresh = Make<TCatalogItem>();
    const bool catalogued = CatalogFile(Context, file, fresh.get(), false);
    // CatalogFile gives a version row as false; a version may be linked.
    if (!catalogued && !(AsVersion && !fresh->GUID.empty())) return false;
    if (!Ref.empty() && fresh->GUID != Ref && ChangeCatalogItemGUID(Context, fresh->GUID, Ref)) {
      if (Item->GUID == fresh->GUID) Item->GUID = Ref;
      fresh->GUID = Ref;
    }
    Row->AssignObject(fresh.get());
    return true;
  };

  if (const TMacroParam* mainFile = XMP->FindProperty(XMPNamespaceZCS, "zcs:MainVersionFile")) {
    TOwned<TCatalogItem> main = Make<TCatalogItem>();
    if (linked(CheckedGUID(MemberText(mainFile, "zcs:MainRef")), MemberText(mainFile, "zcs:FileName"), false,
               main.get()) &&
        !main->IsSameFile(Item)) {
      TCatalogVersionPlaceHolderTypes kinds;
      if (const TMacroParam* names = XMP->FindProperty(XMPNamespaceZCS, "zcs:VersionPlaceHolders");
          names && names->IsArray())
        for (int i = 0; i < names->ArrayContent->Count(); ++i) {
          std::string name;
          names->ArrayContent->GetItem(i)->GetValueText(name);
          const TCatalogVersionPlaceHolderType kind = PlaceHolderTypeFromName(name);
          if (kind != phtNone) kinds.Include(kind);
        }
      Item->PlaceHolders = kinds;
      StoreVersionOf(Context, main.get(), Item);
    }
  }

  if (const TMacroParam* versions = XMP->FindProperty(XMPNamespaceZCS, "zcs:SubVersions");
      versions && versions->IsArray()) {
    TOwned<TCatalogItem> main = Make<TCatalogItem>();
    GetMainItem(Context, Item, main.get());
    for (int i = 0; i < versions->ArrayContent->Count(); ++i) {
      const TMacroParam* element = versions->ArrayContent->GetItem(i);
      TOwned<TCatalogItem> version = Make<TCatalogItem>();
      if (!linked(CheckedGUID(MemberText(element, "zcs:VersRef")), MemberText(element, "zcs:FileName"), true,
                  version.get()))
        continue;
      if (version->IsSameFile(main.get())) continue;
      StoreVersionOf(Context, main.get(), version.get());
    }
  }
}

}  // namespace trovisk::catalog
