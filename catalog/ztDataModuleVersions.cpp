// The data module's operations on versions, the further files of a catalog
// item: finding them by file and GUID, writing a version row and deleting
// versions with their index rows and stored data.
#include "catalog/ztDataModuleOps.h"
#include "objectmodel/OMPropEngine.h"

namespace trovisk {

using namespace dm;

// True when the file's name and medium match a version row. The null item asks for the answer
// alone, so nothing is read back into the caller's item.
bool TZTDM::IsVersionFile(const TCatalogItem* Item) {
  if (!Item) return false;
  return FindVersionByFile(Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial, nullptr);
}

// Looks the file up in the stored form of its name together with its medium, and reads the
// version's own row into Item. A file that is a version gives its main item only through
// FindMainVersionByFileName.
bool TZTDM::FindVersionByFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                              int32_t MediumSerial, TCatalogItem* Item) {
  const std::string name = StoredFileName(FileName);
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenByFile(*this, dsFileVersion, name, MediumType, MediumName, MediumSerial,
                                                ltReadOnly);
  return ReadFirst(*row, Item);
}

// Takes the version's file but fills Item with the main item it hangs on. OwnerOf and
// DeleteVersionByFile count a file as a version only when this succeeds.
bool TZTDM::FindMainVersionByFileName(const std::string& FileName, TMediumType MediumType,
                                      const std::string& MediumName, int32_t MediumSerial, TCatalogItem* Item) {
  const std::string name = StoredFileName(FileName);
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenByFile(*this, dsFileMainVersion, name, MediumType, MediumName,
                                                MediumSerial, ltReadOnly);
  return ReadFirst(*row, Item);
}

bool TZTDM::LoadVersionByGUID(const std::string& GUID, TCatalogItem* Item) {
  if (!Item) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsFileVersionGUID, {{"AGuid", GUID}});
  return ReadFirst(*row, Item);
}

// False also means simply that the item has no versions. Eof is asked before the list is given the
// set, while the cursor still stands where the query opened it.
bool TZTDM::LoadVersions(const TCatalogItem* Item, TCatalogItems* Items) {
  if (!Item || !Items) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(*this, dsFileVersions, {{"AMainImageGUID", Item->GUID}});
  const bool any = !rows->Eof();
  Items->AttachDataSet(rows.get());
  return any;
}

// Rewrites an existing version row found by the item's GUID and never inserts one. MainImageGUID
// is left alone, so the version stays with its main item; moving it to another is StoreVersion's
// work.
bool TZTDM::UpdateVersionRow(const TCatalogItem* Item) {
  if (!Item) return false;
  const std::string name = StoredFileName(Item->FileName);
  TZTOperation op(*this);
  std::unique_ptr<TZTIDataSet> row = OpenQuery(*this, dsFileVersionGUID, {{"AGuid", Item->GUID}}, ltOptimistic);
  if (row->Eof()) {
    // The data set is released before the commit, here as on the path that writes.
    row.reset();
    op.Commit();
    return false;
  }
  // The kinds in the property's text form, as the row is read back.
  std::string kinds;
  if (TOMProp* prop = PropEngine()->FindPropOf(Item, "PlaceHolders")) kinds = prop->GetDisplayValue(Item).AsString();
  row->Edit();
  row->SetFieldValue("FileName", name);
  row->SetFieldValue("ztFileNameLen", FileNameLength(name));
  row->SetFieldValue("DateCreated", Item->DateTimeStamp);
  row->SetFieldValue("MediumType", MediumTypeValue(Item->MediumType));
  row->SetFieldValue("MediumName", Item->MediumName);
  row->SetFieldValue("MediumSerial", int64_t{Item->MediumSerial});
  row->SetFieldValue("VersionName", Item->ImageName);
  row->SetFieldValue("FileSize", int64_t{Item->FileSize});
  row->SetFieldValue("FileStamp", Item->FileStamp);
  // An item rating of -1 is stored as 0; other ratings go in unchanged, so 3 stays 3.
  row->SetFieldValue("Rating", int64_t{Item->Rating == -1 ? 0 : Item->Rating});
  row->SetFieldValue("ztLabel", Item->ztLabel);
  // Unlike StoreVersion, which resets both flags to false, an update keeps the item's own sync and
  // bookmark state.
  row->SetFieldValue("ztInSync", Flag(Item->InSync));
  row->SetFieldValue("ztBookmark", Flag(Item->Bookmark));
  row->SetFieldValue("ztPlaceHolder", kinds);
  row->UpdateBatch();
  row.reset();
  op.Commit();
  return true;
}

// Deletes by file, not by Item's GUID, so an item built from nothing but a file name and medium
// will do. Without a main item nothing is deleted and the result is false.
bool TZTDM::DeleteVersionByFile(TCatalogItem* Item) {
  if (!Item) return false;
  const std::string name = StoredFileName(Item->FileName);
  TZTOperation op(*this);
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  if (!FindMainVersionByFileName(Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial,
                                 main.get())) {
    op.Commit();
    return false;
  }
  // The GUIDs are gathered first and the reading set closed at the end of the block, so no cursor
  // is open on the version rows while they are deleted.
  std::vector<std::string> versions;
  {
    std::unique_ptr<TZTIDataSet> rows = OpenByFile(*this, dsFileVersion, name, Item->MediumType, Item->MediumName,
                                                   Item->MediumSerial, ltReadOnly);
    for (; !rows->Eof(); rows->Next()) versions.push_back(FieldText(*rows, "GUID"));
  }
  for (const std::string& guid : versions) {
    // Index rows hang on the main item through ImageGUID, so deleting the version row would not
    // take them along; they are picked by VersionGUID. In ztImageData the version's own GUID
    // stands in ImageGUID.
    Execute(*this, "DELETE FROM ztImageXMP WHERE VersionGUID = :AGUID", {{"AGUID", guid}});
    Execute(*this, "DELETE FROM ztImageData WHERE ImageGUID = :AGUID", {{"AGUID", guid}});
    Execute(*this, "DELETE FROM ztImageVersion WHERE GUID = :AGUID", {{"AGUID", guid}});
  }
  // The main item was read before the deletions, because the look-up by the version's file needs
  // the version row. It loses its in-sync mark along with Item.
  SetItemInSync(main.get(), false, false);
  SetItemInSync(Item, false, false);
  op.Commit();
  return true;
}

bool TZTDM::DeleteVersionOfImage(TImageItem* ImageItem) {
  if (!ImageItem) return false;
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  item->AssignFromImageItem(ImageItem, false);
  return DeleteVersionByFile(item.get());
}

// Works only when the image's file is itself a catalog item; for a file known just as a version
// the look-up fails and nothing is deleted. The outer operation spans the separate deletions.
bool TZTDM::DeleteVersionsOfImage(TImageItem* ImageItem) {
  if (!ImageItem) return false;
  TZTOperation op(*this);
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  if (FindCatalogItemByFile(ImageItem->GetFileName(), ImageItem->GetMediumType(), ImageItem->GetMediumName(),
                            ImageItem->GetMediumSerial(), item.get())) {
    TOwned<TCatalogItems> versions = NewItemList();
    LoadVersions(item.get(), versions.get());
    for (int i = 0; i < versions->GetViewCount(); ++i) {
      TOwned<TImageItem> image = Make<TImageItem>();
      // Each version goes through an image item because DeleteVersionOfImage takes one and turns
      // it back into a catalog item to delete by file.
      versions->GetItem(i)->AssignToImageItem(image.get(), false);
      DeleteVersionOfImage(image.get());
    }
  }
  op.Commit();
  return false;
}

}  // namespace trovisk
