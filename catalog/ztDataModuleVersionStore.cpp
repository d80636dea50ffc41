// The data module's operations that place versions: finding a file as an
// item, as the main item of a version or as the version itself; making a
// file a version of an item, folding an item of its own into it; and the
// placeholders that say which version serves which purpose.
#include <algorithm>
#include <string_view>

#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicText.h"
#include "objectmodel/OMPropEngine.h"
#include "objectmodel/Persistent.h"

namespace trovisk {

using namespace dm;

TCatalogVersionPlaceHolderType PlaceHolderTypeFromName(std::string_view Name) {
  const std::string wanted = FoldCase(Name);
  for (int i = 0; i < kPlaceHolderTypeCount; ++i) {
    const auto type = static_cast<TCatalogVersionPlaceHolderType>(i);
    if (FoldCase(PlaceHolderTypeName(type)) == wanted) return type;
  }
  return phtNone;
}

namespace {

using TKinds = TCatalogVersionPlaceHolderTypes;

// The kinds as ztPlaceHolder holds them: the property's text form, the
// kinds' identifiers ("phtNone,phtWebDisplay"; "[]" for none), which the
// album view looks for.
std::string KindsText(const TCatalogItem& Item) {
  TOMProp* prop = PropEngine()->FindPropOf(&Item, "PlaceHolders");
  return prop ? prop->GetDisplayValue(&Item).AsString() : std::string();
}

// The kinds of a stored text, read back through the property as a row read
// into an item reads them (Scratch holds them on the way); a text naming no
// kind reads as none.
TKinds KindsOfText(TCatalogItem& Scratch, const std::string& Text) {
  Scratch.PlaceHolders = {};
  try {
    if (!Text.empty()) SetPropValue(Scratch, "PlaceHolders", Variant(Text));
  } catch (const std::exception&) {
    Scratch.PlaceHolders = {};
  }
  return Scratch.PlaceHolders;
}

bool IsOnlyNone(TKinds Kinds) { return Kinds.Empty() || Kinds == TKinds{phtNone}; }

// The kinds that fall back on the album-display version.
bool FallsBackOnAlbum(TCatalogVersionPlaceHolderType Type) {
  return Type == phtWebDisplay || Type == phtSlideDisplay || Type == phtEmail || Type == phtPrint;
}

// A version mark left from an earlier look-up goes when the item is none.
void ClearVersionMark(TCatalogItem& Item) {
  if (Item.GetText() == "V") Item.SetText("");
}

}  // namespace

bool TZTDM::LocateCatalogItem(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                              int32_t MediumSerial, TCatalogItem* Item, bool AsMainVersion,
                              TCatalogVersionPlaceHolderType PlaceHolder) {
  TZTReadOperation op(*this);
  const bool found = FindCatalogItemByFile(FileName, MediumType, MediumName, MediumSerial, Item) ||
                     (AsMainVersion && FindMainVersionByFileName(FileName, MediumType, MediumName, MediumSerial, Item));
  if (found) {
    if (Item) {
      ClearVersionMark(*Item);
      if (PlaceHolder != phtNone) GetPlaceHolderVersion(Item, PlaceHolder, Item);
    }
    return true;
  }
  if (AsMainVersion || !FindVersionByFile(FileName, MediumType, MediumName, MediumSerial, Item)) return false;
  if (Item) Item->SetText("V");
  return true;
}

bool TZTDM::StoreVersion(TCatalogItem* Main, TCatalogItem* Version, TCatalogItem* ResultItem) {
  if (!Main || !Version) return false;
  TZTOperation op(*this);
  std::string formerGUID;
  TOwned<TCatalogItem> former = Make<TCatalogItem>();
  if (FindCatalogItemByFile(Version->FileName, Version->MediumType, Version->MediumName, Version->MediumSerial,
                            former.get())) {
    // Main's own file would fold Main into itself.
    if (SameFolded(former->GUID, Main->GUID)) {
      op.Commit();
      return false;
    }
    if (former->ThumbStream().empty()) former->LoadThumbnail();
    if (Version->ThumbStream().empty()) Version->ThumbStream() = former->ThumbStream();
    Version->Rating = former->Rating;
    Version->ztLabel = former->ztLabel;
    TOwned<TCatalogItems> versions = NewItemList();
    if (LoadVersions(former.get(), versions.get())) {
      for (int i = 0; i < versions->GetViewCount(); ++i) {
        TCatalogItem* v = versions->GetItem(i);
        v->PlaceHolders = {phtNone};
        StoreVersion(Main, v, v);
      }
    }
    if (HasRealProps(former.get())) {
      TOwned<TCatalogItemProps> props = NewPropList();
      LoadItemProps(former.get(), props.get(), true, false);
      for (int i = 0; i < props->GetViewCount(); ++i) AssignPropToItem(Main, props->GetItem(i));
    }
    MoveCollectionLinks(former.get(), Main);
    formerGUID = former->GUID;
    // Former's row goes, and with it by cascade its definitions, the links
    // left (those Main had already) and its index rows. Its stored data
    // stay: the version row takes its GUID, and with it the data (for an
    // offline file its only packet), so DeleteCatalogItemByFile, which
    // deletes them, is not the way here.
    Execute(*this, "DELETE FROM ztCatalogItem WHERE GUID = :AGUID", {{"AGUID", formerGUID}});
  }

  if (!IsOnlyNone(Version->PlaceHolders)) TakePlaceHolders(Main, Version, phtNone);

  const std::string name = StoredFileName(Version->FileName);
  std::unique_ptr<TZTIDataSet> row = OpenByFile(*this, dsFileVersion, name, Version->MediumType, Version->MediumName,
                                                Version->MediumSerial, ltOptimistic);
  std::string guid, formerMain;
  if (row->RecordCount() == 1) {
    row->Edit();
    guid = FieldText(*row, "GUID");
    formerMain = FieldText(*row, "MainImageGUID");
  } else {
    row->Insert();
    guid = formerGUID.empty() ? CreateGUIDText() : formerGUID;
    row->SetFieldValue("GUID", guid);
  }
  row->SetFieldValue("MainImageGUID", Main->GUID);
  row->SetFieldValue("DateCreated", Version->DateTimeStamp);
  row->SetFieldValue("VersionName", Version->ImageName);
  row->SetFieldValue("FileName", name);
  row->SetFieldValue("ztFileNameLen", FileNameLength(name));
  row->SetFieldValue("MediumType", MediumTypeValue(Version->MediumType));
  row->SetFieldValue("MediumName", Version->MediumName);
  row->SetFieldValue("MediumSerial", int64_t{Version->MediumSerial});
  row->SetFieldValue("FileSize", int64_t{Version->FileSize});
  row->SetFieldValue("FileStamp", Version->FileStamp);
  row->SetFieldValue("Rating", int64_t{Version->Rating});
  row->SetFieldValue("ztLabel", Version->ztLabel);
  row->SetFieldValue("ztPlaceHolder", KindsText(*Version));
  row->SetFieldValue("ztInSync", Flag(false));
  row->SetFieldValue("ztBookmark", Flag(false));
  row->UpdateBatch();
  row.reset();
  // A version that moves to another main item takes its index rows along:
  // they hang on the main item, whose deletion would take them.
  if (!formerMain.empty() && !SameFolded(formerMain, Main->GUID))
    Execute(*this, "UPDATE ztImageXMP SET ImageGUID = :AMain WHERE VersionGUID = :AGUID",
            {{"AMain", Main->GUID}, {"AGUID", guid}});

  if (ResultItem) {
    LoadVersionByGUID(guid, ResultItem);
    if (ResultItem != Version && !Version->ThumbStream().empty()) ResultItem->ThumbStream() = Version->ThumbStream();
  }
  SetItemInSync(Main, false, false);
  op.Commit();
  return true;
}

bool TZTDM::TakePlaceHolders(const TCatalogItem* Main, const TCatalogItem* Version,
                             TCatalogVersionPlaceHolderType Replacement) {
  if (!Main) return false;
  const TKinds taken = Version ? Version->PlaceHolders : TKinds{};
  const std::string own = Version ? Version->GUID : std::string();
  TZTOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(*this, dsFileVersions, {{"AMainImageGUID", Main->GUID}}, ltOptimistic);
  TOwned<TCatalogItem> text = Make<TCatalogItem>();  // reads and writes a set in its text form
  int written = 0;
  for (; !rows->Eof(); rows->Next()) {
    if (SameFolded(FieldText(*rows, "GUID"), own)) continue;
    const TKinds before = KindsOfText(*text, FieldText(*rows, "ztPlaceHolder"));
    TKinds after = before;
    // The custom kinds are never taken from another version.
    for (int t = phtNone; t <= phtPrint; ++t) {
      const auto type = static_cast<TCatalogVersionPlaceHolderType>(t);
      if (taken.Has(type) && after.Has(type)) {
        after.Exclude(type);
        after.Include(Replacement);
      }
    }
    if (after == before) continue;
    text->PlaceHolders = after;
    rows->Edit();
    rows->SetFieldValue("ztPlaceHolder", KindsText(*text));
    rows->Post();
    ++written;
  }
  rows->UpdateBatch();
  rows.reset();
  op.Commit();
  return written > 0;
}

bool TZTDM::GetPlaceHolderVersion(const TCatalogItem* Main, TCatalogVersionPlaceHolderType Type, TCatalogItem* Item) {
  if (!Main || !Item) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(*this, dsFileVersions, {{"AMainImageGUID", Main->GUID}});
  TOwned<TCatalogItem> scratch = Make<TCatalogItem>();
  int match = 0, album = 0;
  for (int rec = 1; !rows->Eof(); rows->Next(), ++rec) {
    const TKinds kinds = KindsOfText(*scratch, FieldText(*rows, "ztPlaceHolder"));
    if (kinds.Has(Type)) {
      match = rec;
      break;
    }
    if (album == 0 && kinds.Has(phtAlbumDisplay)) album = rec;
  }
  const int chosen = match != 0 ? match : FallsBackOnAlbum(Type) ? album : 0;
  if (chosen == 0 || !rows->MoveTo(chosen)) return false;
  Item->ReadFromDataSet(rows.get());
  return true;
}

}  // namespace trovisk
