// The data module's operations on catalog items: storing, finding, deleting,
// the auto-catalog folders, the in-sync flags and the change of a GUID.
#include <filesystem>

#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "model/uWallSched.h"

namespace trovisk {

using namespace dm;

namespace {

// A temporary image item that knows the file and its medium.
TOwned<TImageItem> ImageOfFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                               int32_t MediumSerial) {
  TOwned<TImageItem> image = Make<TImageItem>();
  image->SetFileName(FileName);
  image->SetMediumType(MediumType);
  image->SetMediumName(MediumName);
  image->SetMediumSerial(MediumSerial);
  return image;
}

// The item's file as it is now, when its medium is there.
void RefreshFromFile(TCatalogItem& Item) {
  TOwned<TImageItem> image = ImageOfFile(Item.FileName, Item.MediumType, Item.MediumName, Item.MediumSerial);
  if (!image->IsOnline()) return;
  image->RefreshFileInfo(true);
  Item.FileName = image->GetFileName();
  Item.MediumType = image->GetMediumType();
  Item.MediumName = image->GetMediumName();
  Item.MediumSerial = image->GetMediumSerial();
  Item.FileSize = image->FileSize;
  Item.FileStamp = image->FileStamp;
}

// Serves insert and update alike, so the columns an update must leave alone (GUID, UserGUID,
// AutoCataloged) are set by StoreCatalogItem on insert instead. The name comes as StoredName, not
// from Item, and its length is taken from that same text.
void WriteItemFields(TZTIDataSet& Row, const TCatalogItem& Item, const std::string& StoredName) {
  Row.SetFieldValue("FileName", StoredName);
  Row.SetFieldValue("ztFileNameLen", FileNameLength(StoredName));
  Row.SetFieldValue("DateTimeStamp", Item.DateTimeStamp);
  Row.SetFieldValue("FileSize", int64_t{Item.FileSize});
  Row.SetFieldValue("FileStamp", Item.FileStamp);
  // A negative rating is stored as 0: -1 becomes 0, 3 stays 3.
  Row.SetFieldValue("Rating", int64_t{Item.Rating < 0 ? 0 : Item.Rating});
  Row.SetFieldValue("ztLabel", Item.ztLabel);
  Row.SetFieldValue("MediumType", MediumTypeValue(Item.MediumType));
  Row.SetFieldValue("MediumName", Item.MediumName);
  Row.SetFieldValue("MediumSerial", int64_t{Item.MediumSerial});
  Row.SetFieldValue("ImageName", Item.ImageName);
  Row.SetFieldValue("ImageDescription", Item.ImageDescription ? Item.ImageDescription->GetText() : std::string());
  Row.SetFieldValue("UDF1", Item.UDF1);
  Row.SetFieldValue("UDF2", Item.UDF2);
  Row.SetFieldValue("UDF3", Item.UDF3);
  Row.SetFieldValue("UDF4", Item.UDF4);
  Row.SetFieldValue("UDF5", Item.UDF5);
  Row.SetFieldValue("ztInSync", Flag(Item.InSync));
  Row.SetFieldValue("ztBookmark", Flag(Item.Bookmark));
  Row.SetFieldValue("LastUpdate", NowLocalDateTime());
}

// A folder or file name as the auto-catalog folders compare them: "\" read
// as "/", "." and doubled separators gone, no trailing separator.
std::string ComparableName(const std::string& Name) {
  std::string text = Name;
  // Turned by hand first, because std::filesystem takes "\" for a separator on Windows alone.
  for (char& c : text)
    if (c == '\\') c = '/';
  // Works on the text alone: the disk is not read, links are not followed, letter case is kept.
  // "C:\pics\.\a\" is "C:/pics/./a/" by now, becomes "C:/pics/a/" here, and the loop below takes
  // the last "/" off; a lone "/" stays.
  std::string normal = std::filesystem::path(text).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

// Rows are stored under this form of the name, so a lookup by file must pass through it too;
// otherwise a UNC path could miss the row stored under its drive path.
std::string TZTDM::StoredFileName(const std::string& FileName) const {
  std::string mapped;
  MapUNCToDrivePath(FileName, mapped);
  std::string stored;
  ShortenLongFileName(mapped, stored);
  return stored;
}

void TZTDM::ShortenLongFileName(const std::string& FileName, std::string& Result) const {
  // There are no short (8.3) forms of names here: a long name stays itself.
  Result = FileName;
}

bool TZTDM::IsInAutoCatalogFolders(const std::string& FileName) const {
  if (Trim(FileName).empty()) return false;
  std::string file;
  MapUNCToDrivePath(FileName, file);
  // An empty result of the mapping falls back to the name as given. The folders below get the same
  // treatment, so both sides are compared alike.
  if (file.empty()) file = FileName;
  file = ComparableName(file);
  for (const std::string& entry : AutoCatalogFolders) {
    if (Trim(entry).empty()) continue;
    std::string folder;
    MapUNCToDrivePath(entry, folder);
    if (folder.empty()) folder = entry;
    folder = ComparableName(folder);
    // A whole folder name: "/pics" holds "/pics/a.jpg", not "/pictures/a.jpg".
    if (folder == "/") {
      // The root already ends in "/", so the general test below would fail on it: in "/a.jpg" the
      // character after the folder is "a". The size check keeps "/" itself out.
      if (file.size() > 1 && file[0] == '/') return true;
      continue;
    }
    // The character after the prefix must be "/": for "/pics" that is index 5, which is "/" in
    // "/pics/a.jpg" but "2" in "/pics2/a.jpg". The folder itself does not count as inside.
    if (file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 && file[folder.size()] == '/')
      return true;
  }
  return false;
}

// Looks for the row by GUID, then among the versions, then by file, then by file again with the
// medium as refreshed, and inserts when all fail. AutoCataloged reaches the column on insert only.
// On failure the item gets back the GUID and UserGUID it came with.
bool TZTDM::StoreCatalogItem(TCatalogItem* Item, int32_t AutoCataloged) {
  if (!Item) return false;
  const std::string name = StoredFileName(Item->FileName);
  const std::string formerGUID = Item->GUID;
  const std::string formerUser = Item->UserGUID;
  // Read before op opens, so it tells whether the caller already had a transaction running.
  const bool nested = Conn.TransactionDepth() > 0;
  try {
    TZTOperation op(*this);
    std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsFilesGUID, {{"AGUID", Item->GUID}}, ltOptimistic);
    if (row->Eof()) {
      row->Close();
      // The GUID of a version: its row takes the values, and no event fires.
      if (UpdateVersionRow(Item)) {
        op.Commit();
        return true;
      }
      row = OpenByFile(*this, dsFilesName, name, Item->MediumType, Item->MediumName, Item->MediumSerial,
                       ltOptimistic);
      if (row->Eof()) {
        row->Close();
        RefreshFromFile(*Item);
        row = OpenByFile(*this, dsFilesName, name, Item->MediumType, Item->MediumName, Item->MediumSerial,
                         ltOptimistic);
      }
    }
    const bool inserted = row->Eof();
    if (inserted) {
      if (Item->UserGUID.empty()) Item->UserGUID = CurrentUserGUID();
      row->Insert();
      // An item without a row gets a new GUID, even if it came with one.
      Item->GUID = CreateGUIDText();
      row->SetFieldValue("GUID", Item->GUID);
      row->SetFieldValue("UserGUID", UserValue(Item->UserGUID));
      row->SetFieldValue("AutoCataloged", int64_t{AutoCataloged});
    } else {
      row->Edit();
      // A row found by file may have another GUID than the item. The item takes the row's, so that
      // links made later point at the stored row.
      Item->GUID = FieldText(*row, "GUID");
    }
    WriteItemFields(*row, *Item, name);
    row->UpdateBatch();
    row->Close();
    op.Queue(inserted ? OnItemCreated : OnItemUpdated, Item);
    // Comes after the write because the link needs the row and its final GUID. HasRealProps keeps
    // "Uncataloged" off a file that already has a category, as a row found again may.
    if (AutoCataloged == 1 && IsInAutoCatalogFolders(name) && !HasRealProps(Item)) {
      TOwned<TCatalogItemProp> uncataloged = Make<TCatalogItemProp>();
      if (LoadUncatalogedProp(uncataloged.get())) AssignPropToItem(Item, uncataloged.get());
    }
    op.Commit();
    return true;
  } catch (const ESqlError& e) {
    Item->GUID = formerGUID;
    Item->UserGUID = formerUser;
    // The failure ended the caller's transaction too, so false would let the caller go on as if
    // its earlier writes still stood; the exception stops it. Without an outer transaction false
    // is enough.
    if (e.TransactionEnded && nested) throw;
    return false;
  } catch (const std::exception&) {
    Item->GUID = formerGUID;
    Item->UserGUID = formerUser;
    return false;
  }
}

bool TZTDM::FindCatalogItemByFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                                  int32_t MediumSerial, TCatalogItem* Item) {
  const std::string name = StoredFileName(FileName);
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenByFile(*this, dsFilesName, name, MediumType, MediumName, MediumSerial,
                                                ltReadOnly);
  return ReadFirst(*row, Item);
}

bool TZTDM::LoadCatalogItemByGUID(const std::string& GUID, TCatalogItem* Item) {
  if (!Item) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsFilesGUID, {{"AGUID", GUID}});
  return ReadFirst(*row, Item);
}

bool TZTDM::DeleteCatalogItemByFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                                    int32_t MediumSerial, bool DeleteVersionData) {
  const std::string name = StoredFileName(FileName);
  TZTOperation op(*this);
  // Version data goes first, whether or not an item row exists: when none is found below, the
  // result is false but the commit still keeps these deletions.
  if (DeleteVersionData) {
    TOwned<TImageItem> image = ImageOfFile(FileName, MediumType, MediumName, MediumSerial);
    Swallowed([&] { DeleteVersionOfImage(image.get()); });
    Swallowed([&] { DeleteVersionsOfImage(image.get()); });
  }
  std::unique_ptr<TZTIDataSet> row = OpenByFile(*this, dsFilesName, name, MediumType, MediumName, MediumSerial,
                                                ltOptimistic);
  if (row->Eof()) {
    row.reset();
    op.Commit();
    return false;
  }
  const std::string guid = FieldText(*row, "GUID");
  row.reset();
  Execute(*this, "DELETE FROM ztCatalogItem WHERE GUID = :AGUID", {{"AGUID", guid}});
  Execute(*this, "DELETE FROM ztImageData WHERE ImageGUID = :AImageGUID", {{"AImageGUID", guid}});
  op.Commit();
  return true;
}

namespace {

// Clears AutoCataloged as well, for either value of InSync; a version's row gets the flag alone.
void WriteItemInSync(TZTDM& Module, const std::string& GUID, bool InSync) {
  Execute(Module, "UPDATE ztCatalogItem SET ztInSync = :AInSync, AutoCataloged = 0 WHERE GUID = :AGUID",
          {{"AInSync", Flag(InSync)}, {"AGUID", GUID}});
}

void WriteVersionInSync(TZTDM& Module, const std::string& GUID, bool InSync) {
  Execute(Module, "UPDATE ztImageVersion SET ztInSync = :AInSync WHERE GUID = :AGUID",
          {{"AInSync", Flag(InSync)}, {"AGUID", GUID}});
}

}  // namespace

// With AllVersions the main item and its versions are written, whichever of them is passed, and
// Item->InSync stays as it was; without it only Item's own row and field change. For main M with
// versions V1 and V2, a call on V1 writes M, V1 and V2, or V1 alone.
void TZTDM::SetItemInSync(TCatalogItem* Item, bool InSync, bool AllVersions) {
  if (!Item) return;
  TZTOperation op(*this);
  // A version's main item, found through the version's file; none for an item.
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  const bool isVersion =
      FindMainVersionByFileName(Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial, main.get());
  if (AllVersions) {
    const TCatalogItem& target = isVersion ? *main : *Item;
    WriteItemInSync(*this, target.GUID, InSync);
    // VersionCount spares the query for an item without versions. It is not consulted when a
    // version was passed, since that version proves there is one.
    if (isVersion || target.VersionCount > 0) {
      TOwned<TCatalogItems> versions = NewItemList();
      LoadVersions(&target, versions.get());
      for (int i = 0; i < versions->GetViewCount(); ++i) WriteVersionInSync(*this, versions->GetItem(i)->GUID, InSync);
    }
  } else {
    Item->InSync = InSync;
    if (isVersion) WriteVersionInSync(*this, Item->GUID, InSync);
    else WriteItemInSync(*this, Item->GUID, InSync);
  }
  op.Commit();
}

bool TZTDM::ChangeItemGUID(const std::string& OldGUID, const std::string& NewGUID) {
  // GUIDs that differ in case alone count as the same: the result is true and nothing is written.
  if (SameFolded(OldGUID, NewGUID)) return true;
  TZTOperation op(*this);
  // Table goes into the SQL text as it is, so pass literals only; the GUID is bound.
  const auto holds = [&](const char* Table, const std::string& GUID) {
    return !OpenSql(*this, std::string("SELECT 1 FROM ") + Table + " WHERE GUID = :AGUID LIMIT 1", {{"AGUID", GUID}})
                ->Eof();
  };
  // A GUID another row holds would make two rows one.
  if (holds("ztCatalogItem", NewGUID) || holds("ztImageVersion", NewGUID)) {
    op.Commit();
    return false;
  }
  const std::initializer_list<std::pair<const char*, TSqlValue>> guids{{"ANew", NewGUID}, {"AOld", OldGUID}};
  if (holds("ztCatalogItem", OldGUID)) {
    // Definitions, collection links, versions and index rows follow by cascade.
    Execute(*this, "UPDATE ztCatalogItem SET GUID = :ANew WHERE GUID = :AOld", guids);
    // ImageGUID holds the GUIDs of items and of versions alike, so the named data is moved by its
    // own statement in both branches, just as deleting an item removes it by hand.
    Execute(*this, "UPDATE ztImageData SET ImageGUID = :ANew WHERE ImageGUID = :AOld", guids);
    op.Commit();
    return true;
  }
  if (holds("ztImageVersion", OldGUID)) {
    Execute(*this, "UPDATE ztImageVersion SET GUID = :ANew WHERE GUID = :AOld", guids);
    Execute(*this, "UPDATE ztImageData SET ImageGUID = :ANew WHERE ImageGUID = :AOld", guids);
    // No relation covers a version's index rows.
    Execute(*this, "UPDATE ztImageXMP SET VersionGUID = :ANew WHERE VersionGUID = :AOld", guids);
    op.Commit();
    return true;
  }
  op.Commit();
  // False here means no row had OldGUID; above it means NewGUID was taken. The caller cannot tell
  // the two apart.
  return false;
}

}  // namespace trovisk
