// The data module's operations on the membership of items in collections:
// the collections of an item, linking an item (catalogued first when it is
// not), the hot item of a collection, and links moved or copied from one
// item to another.
#include "catalog/ztDataModuleOps.h"
#include "model/uWallSchedCollection.h"

namespace trovisk {

using namespace dm;

namespace {

// The foreign-key failure's code (SQLITE_CONSTRAINT_FOREIGNKEY), which a link
// to a collection without row would meet.
constexpr int kForeignKeyFailed = 787;

}  // namespace

bool TZTDM::LoadItemCollections(const TCatalogItem* Item, TImageCollections* Collections) {
  if (!Item || !Collections) return false;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(*this, dsItemCollections, {{"AItemGUID", Item->GUID}});
  const bool any = !rows->Eof();
  Collections->AttachDataSet(rows.get());
  return any;
}

namespace {

// AddItemToCollection at the visible position Order.
void LinkToCollection(TZTDM& Module, TCatalogItem& Item, const TImageCollection& Collection, bool HotItem,
                      int Order) {
  const std::string coll = Collection.GUID;
  std::string thumbnail;
  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  {
    TZTOperation op(Module);
    if (OpenSql(Module, "SELECT 1 FROM ztImageCollection WHERE GUID = :AGUID", {{"AGUID", coll}})->Eof())
      throw ESqlError("The catalog has no collection \"" + coll + "\"", kForeignKeyFailed);
    if (Module.LocateCatalogItem(Item.FileName, Item.MediumType, Item.MediumName, Item.MediumSerial, found.get(),
                                 true, phtNone)) {
      Item.GUID = found->GUID;
    } else {
      found->AssignObject(&Item);
      const int32_t automatic = Module.IsInAutoCatalogFolders(Module.StoredFileName(Item.FileName)) ? 1 : 0;
      if (!Module.StoreCatalogItem(found.get(), automatic))
        throw ESqlError("The file \"" + Item.FileName + "\" could not be catalogued");
      thumbnail = Item.ThumbStream();
    }
    if (HotItem) Module.ClearCollectionHotItems(coll);
    std::unique_ptr<TZTIDataSet> link = OpenQuery(
        Module, TZTDM::dsImageCollectionItem, {{"ACollGUID", coll}, {"AItemGUID", found->GUID}}, ltOptimistic);
    if (link->Eof()) {
      link->Insert();
      link->SetFieldValue("GUID", coll);
      link->SetFieldValue("ItemGUID", found->GUID);
    } else {
      link->Edit();
    }
    link->SetFieldValue("CollectionOrder", int64_t{Order});
    link->SetFieldValue("HotItem", Flag(HotItem));
    link->UpdateBatch();
    link.reset();
    op.Commit();
  }
  // The cache file once the entry stands: a failed link leaves no file behind.
  if (!thumbnail.empty()) found->SaveThumbnail(&thumbnail);
}

}  // namespace

void TZTDM::AddItemToCollection(TCatalogItem* Item, const TImageCollection* Collection, bool HotItem) {
  if (!Item || !Collection) return;
  LinkToCollection(*this, *Item, *Collection, HotItem, GetViewIndex(Item));
}

void TZTDM::AddImageToCollection(TImageItem* ImageItem, const TImageCollection* Collection) {
  if (!ImageItem || !Collection) return;
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  item->AssignFromImageItem(ImageItem, false);
  item->GUID = ImageItem->GUID;
  // The image's place in its list: the catalog item made here is in none.
  LinkToCollection(*this, *item, *Collection, ImageItem->GetHotItem(), GetViewIndex(ImageItem));
}

void TZTDM::ClearCollectionHotItems(const std::string& CollGUID) {
  Execute(*this, "UPDATE ztImageCollectionItem SET HotItem = 0 WHERE GUID = :ACollGUID AND HotItem = 1",
          {{"ACollGUID", CollGUID}});
}

void TZTDM::MoveCollectionLinks(const TCatalogItem* From, const TCatalogItem* To) {
  if (!From || !To) return;
  // A collection To is in already keeps To's one link; From's stays behind.
  Swallowed([&] {
    Execute(*this, "UPDATE OR IGNORE ztImageCollectionItem SET ItemGUID = :ATo WHERE ItemGUID = :AFrom",
            {{"ATo", To->GUID}, {"AFrom", From->GUID}});
  });
}

bool TZTDM::CopyCollectionsToItem(const TCatalogItem* From, TCatalogItem* To) {
  if (!From || !To) return false;
  TZTOperation op(*this);
  TOwned<TImageCollections> collections = Make<TImageCollections>(std::string("Collections"));
  if (!LoadItemCollections(From, collections.get())) {
    op.Commit();
    return false;
  }
  TOwned<TImageItem> image = Make<TImageItem>();
  To->AssignToImageItem(image.get(), false);
  for (int i = 0; i < collections->GetViewCount(); ++i) AddImageToCollection(image.get(), collections->GetItem(i));
  op.Commit();
  return true;
}

}  // namespace trovisk
