// Versions placed and found, placeholders and collection links, on a real
// catalog read back by the sqlite3 shell: a catalogued file folded into
// another item, which version serves which purpose, the album view's match,
// and an item's collections, hot items and positions.
#include <gtest/gtest.h>

#include "CatalogOpsSupport.h"
#include "model/uResources.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedUsers.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& Text) {
  std::string out = "'";
  for (const char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

const std::string kMainItem = "A1000000000000000000000000000001";
const std::string kFormer = "F1000000000000000000000000000001";
const std::string kFormerEdit = "F2000000000000000000000000000001";
const std::string kAlbum = "B1000000000000000000000000000001";
const std::string kWeb = "B1000000000000000000000000000002";
const std::string kPlain = "B1000000000000000000000000000003";
const std::string kPlaces = "C1000000000000000000000000000001";
const std::string kBeach = "C2000000000000000000000000000001";
const std::string kHarbour = "C2000000000000000000000000000002";
const std::string kTrip = "D1000000000000000000000000000001";
const std::string kFamily = "D1000000000000000000000000000002";
const std::string kOne = "E1000000000000000000000000000001";
const std::string kTwo = "E1000000000000000000000000000002";

class VersionStore : public test::CatalogOps {
protected:
  void Item(const std::string& GUID, const std::string& File, int Rating = 0, const std::string& Label = {}) {
    Sql("INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial, UserGUID, Rating, ztLabel, "
        "ztInSync) VALUES (" + Quoted(GUID) + ", " + Quoted(File) + ", '0', '', 0, " + Quoted(AdministratorGUID) +
        ", " + std::to_string(Rating) + ", " + Quoted(Label) + ", 1);");
  }
  void Version(const std::string& GUID, const std::string& Main, const std::string& File, int Created,
               const std::string& Kinds) {
    Sql("INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial, "
        "DateCreated, ztPlaceHolder) VALUES (" + Quoted(GUID) + ", " + Quoted(Main) + ", " + Quoted(File) +
        ", '0', '', 0, " + std::to_string(Created) + ", " + Quoted(Kinds) + ");");
  }
  void Collections() {
    Sql("INSERT INTO ztImageCollection (GUID, CollectionName) VALUES (" + Quoted(kTrip) + ", 'Trip'), (" +
        Quoted(kFamily) + ", 'Family');");
  }
  // The main item with three versions: album display, web display with a
  // custom kind, and none, in that order of creation.
  void Stack() {
    Item(kMainItem, "/p/m.jpg");
    Version(kAlbum, kMainItem, "/p/m-a.tif", 1, "phtAlbumDisplay");
    Version(kWeb, kMainItem, "/p/m-b.tif", 2, "phtWebDisplay,phtUdf1");
    Version(kPlain, kMainItem, "/p/m-c.tif", 3, "phtNone");
  }
  TOwned<TCatalogItem> Read(const std::string& GUID) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    EXPECT_TRUE(module->LoadCatalogItemByGUID(GUID, item.get()) || module->LoadVersionByGUID(GUID, item.get()));
    return item;
  }
  std::string Links() {
    return Rows("SELECT GUID, ItemGUID, CollectionOrder, HotItem FROM ztImageCollectionItem ORDER BY GUID, CollectionOrder");
  }
};

// Folding a catalogued file into another item: its categories and links go
// to the main item (a collection both were in keeps one link), its versions
// follow with [phtNone] and with their index rows, its row goes with its
// definitions, the links left and its own index rows, and the version row
// takes its GUID, rating, label and thumbnail and keeps its stored data.
TEST_F(VersionStore, ACataloguedFileIsFoldedIntoTheMainItem) {
  Item(kMainItem, "/p/main.jpg");
  Item(kFormer, "/p/former.jpg", 4, "Red");
  Version(kFormerEdit, kFormer, "/p/former-edit.tif", 45000, "phtWebDisplay");
  Collections();
  Sql("INSERT INTO ztPropCategory (GUID, CategoryName) VALUES (" + Quoted(kPlaces) + ", 'Places');"
      "INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue) VALUES (" + Quoted(kBeach) + ", " +
      Quoted(kPlaces) + ", 'Beach', ''), (" + Quoted(kHarbour) + ", " + Quoted(kPlaces) + ", 'Harbour', '');"
      "INSERT INTO ztCatalogItemDefinition (GUID, CatalogItemGUID) VALUES (" + Quoted(kBeach) + ", " +
      Quoted(kFormer) + "), (" + Quoted(kHarbour) + ", " + Quoted(kFormer) + "), (" + Quoted(kHarbour) + ", " +
      Quoted(kMainItem) + ");"
      "INSERT INTO ztImageCollectionItem (GUID, ItemGUID, CollectionOrder, HotItem) VALUES (" + Quoted(kTrip) +
      ", " + Quoted(kFormer) + ", 3, 1), (" + Quoted(kFamily) + ", " + Quoted(kFormer) + ", 1, 0), (" +
      Quoted(kFamily) + ", " + Quoted(kMainItem) + ", 0, 0);"
      "INSERT INTO ztImageXMP (GUID, ImageGUID, VersionGUID, XMP_Property, XMP_Value) VALUES ('X1', " +
      Quoted(kFormer) + ", '', 'dc:title', 'former'), ('X2', " + Quoted(kFormer) + ", " + Quoted(kFormerEdit) +
      ", 'dc:title', 'edit');"
      "INSERT INTO ztImageData (GUID, ImageGUID, DataName, ztData) VALUES ('D1', " + Quoted(kFormer) +
      ", 'XMP', x'00FF3C78');");
  const std::string thumbnail = "thumbnail of former";
  ASSERT_TRUE(ItemOf("/p/former.jpg", kFormer)->SaveThumbnail(&thumbnail));

  TOwned<TCatalogItem> main = Read(kMainItem);
  TOwned<TCatalogItem> version = ItemOf("/p/former.jpg");
  version->ImageName = "Former";
  version->PlaceHolders = {phtAlbumDisplay};
  ASSERT_TRUE(module->StoreVersion(main.get(), version.get(), version.get()));

  EXPECT_EQ(version->GUID, kFormer);
  EXPECT_EQ(version->Rating, 4);
  EXPECT_EQ(version->ztLabel, "Red");
  EXPECT_TRUE(version->IsVersion);
  EXPECT_EQ(version->ThumbStream(), thumbnail);
  EXPECT_EQ(Rows("SELECT GUID, ztInSync FROM ztCatalogItem"), kMainItem + "|0.0\n");
  EXPECT_EQ(Rows("SELECT GUID, MainImageGUID, FileName, Rating, ztLabel, ztPlaceHolder, VersionName FROM "
                 "ztImageVersion ORDER BY FileName"),
            kFormerEdit + "|" + kMainItem + "|/p/former-edit.tif|0.0||phtNone|\n" + kFormer + "|" + kMainItem +
                "|/p/former.jpg|4.0|Red|phtAlbumDisplay|Former\n");
  EXPECT_EQ(Rows("SELECT GUID, CatalogItemGUID FROM ztCatalogItemDefinition ORDER BY GUID"),
            kBeach + "|" + kMainItem + "\n" + kHarbour + "|" + kMainItem + "\n");
  EXPECT_EQ(Links(), kTrip + "|" + kMainItem + "|3.0|1.0\n" + kFamily + "|" + kMainItem + "|0.0|0.0\n");
  EXPECT_EQ(Rows("SELECT GUID, ImageGUID, VersionGUID FROM ztImageXMP"), "X2|" + kMainItem + "|" + kFormerEdit + "\n");
  EXPECT_EQ(Rows("SELECT GUID, ImageGUID, hex(ztData) FROM ztImageData"), "D1|" + kFormer + "|00FF3C78\n");
  TOwned<THTMLResource> packet = Make<THTMLResource>();
  ASSERT_TRUE(module->LoadItemData(version.get(), "XMP", packet.get()));
  EXPECT_EQ(packet->Data, std::string("\x00\xFF<x", 4));

  // The main item's own file is no version of it.
  TOwned<TCatalogItem> self = ItemOf("/p/main.jpg");
  EXPECT_FALSE(module->StoreVersion(main.get(), self.get(), self.get()));
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem"), "1\n");
  EXPECT_FALSE(module->StoreVersion(nullptr, self.get(), self.get()));
}

// Which version serves a purpose, found as it is asked for and as a file is
// located; the kinds by their names.
TEST_F(VersionStore, WhichVersionServesAPurpose) {
  Stack();
  const struct {
    TCatalogVersionPlaceHolderType Type;
    std::string Expected;  // empty: none serves it
  } purposes[] = {
      {phtWebDisplay, kWeb},     {phtSlideDisplay, kAlbum}, {phtEmail, kAlbum}, {phtPrint, kAlbum},
      {phtAlbumDisplay, kAlbum}, {phtUdf1, kWeb},           {phtUdf2, ""},      {phtNone, kPlain},
  };
  for (const auto& c : purposes) {
    TOwned<TCatalogItem> item = Read(kMainItem);
    EXPECT_EQ(module->GetPlaceHolderVersion(item.get(), c.Type, item.get()), !c.Expected.empty()) << c.Type;
    EXPECT_EQ(item->GUID, c.Expected.empty() ? kMainItem : c.Expected) << c.Type;
  }
  EXPECT_FALSE(module->GetPlaceHolderVersion(nullptr, phtNone, Read(kMainItem).get()));

  const struct {
    std::string File;
    bool AsMainVersion;
    TCatalogVersionPlaceHolderType PlaceHolder;
    std::string Expected, Text;  // Expected empty: not found
  } files[] = {
      {"/p/m-b.tif", false, phtNone, kWeb, "V"},        {"/p/m.jpg", false, phtWebDisplay, kWeb, ""},
      {"/p/m.jpg", false, phtUdf2, kMainItem, ""},      {"/p/m-b.tif", true, phtNone, kMainItem, ""},
      {"/p/m-b.tif", true, phtSlideDisplay, kAlbum, ""}, {"/p/none.jpg", true, phtNone, "", ""},
      {"/p/none.jpg", false, phtNone, "", ""},
  };
  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  for (const auto& c : files) {
    found->GUID.clear();
    EXPECT_EQ(module->LocateCatalogItem(c.File, mtFixed, "", 0, found.get(), c.AsMainVersion, c.PlaceHolder),
              !c.Expected.empty())
        << c.File;
    EXPECT_EQ(found->GUID, c.Expected) << c.File << " " << c.PlaceHolder;
    if (!c.Expected.empty()) {
      EXPECT_EQ(found->GetText(), c.Text) << c.File;
    }
  }

  const struct {
    std::string Name;
    TCatalogVersionPlaceHolderType Type;
  } names[] = {{"web display", phtWebDisplay}, {"SLIDE Shows", phtSlideDisplay}, {"custom 5", phtUdf5},
               {"none", phtNone},              {"phtPrint", phtNone},             {"", phtNone}};
  for (const auto& c : names) EXPECT_EQ(PlaceHolderTypeFromName(c.Name), c.Type) << c.Name;
}

// A new version's kinds are taken from the other versions, the custom ones
// never; the album view follows; a rating of -1 stays -1 through
// StoreVersion and is 0 through UpdateVersionRow.
TEST_F(VersionStore, AVersionTakesItsKindsFromTheOthers) {
  Stack();
  const std::string album = "SELECT GUID, ztPlaceHolder FROM v_CatalogItemAlbumVersion WHERE MainGUID = " +
                            Quoted(kMainItem);
  EXPECT_EQ(Rows(album), kAlbum + "|phtAlbumDisplay\n");
  TOwned<TCatalogItem> main = Read(kMainItem);
  TOwned<TCatalogItem> added = ItemOf("/p/m-d.tif");
  added->PlaceHolders = {phtAlbumDisplay, phtWebDisplay, phtUdf1};
  added->Rating = -1;
  added->DateTimeStamp = 4;
  ASSERT_TRUE(module->StoreVersion(main.get(), added.get(), added.get()));
  const std::string guid = added->GUID;
  ASSERT_EQ(guid.size(), 32u);
  EXPECT_EQ(Rows("SELECT FileName, ztPlaceHolder, Rating FROM ztImageVersion ORDER BY DateCreated"),
            "/p/m-a.tif|phtNone|0.0\n/p/m-b.tif|phtNone,phtUdf1|0.0\n/p/m-c.tif|phtNone|0.0\n"
            "/p/m-d.tif|phtAlbumDisplay,phtWebDisplay,phtUdf1|-1.0\n");
  EXPECT_EQ(Rows(album), guid + "|phtAlbumDisplay,phtWebDisplay,phtUdf1\n");
  // Nothing is left to take.
  EXPECT_FALSE(module->TakePlaceHolders(main.get(), added.get(), phtNone));
  EXPECT_FALSE(module->TakePlaceHolders(nullptr, added.get(), phtNone));

  added->Rating = -1;
  ASSERT_TRUE(module->UpdateVersionRow(added.get()));
  EXPECT_EQ(Rows("SELECT Rating FROM ztImageVersion WHERE GUID = " + Quoted(guid)), "0.0\n");
}

// A stored set of kinds means the same to the look-ups as to a version read
// into an item, whatever its spelling: the look-up finds the version exactly
// for the kinds the read version holds.
TEST_F(VersionStore, StoredKindsReadAsAVersionReadsThem) {
  const struct {
    std::string Stored;
    TCatalogVersionPlaceHolderTypes Kinds;
  } cases[] = {
      {"phtWebDisplay,phtUdf1", {phtWebDisplay, phtUdf1}},
      {" phtprint , PHTEMAIL ", {phtPrint, phtEmail}},
      {"[phtSlideDisplay]", {phtSlideDisplay}},
      {"2", {phtWebDisplay}},
      {"phtAlbumDisplay,phtNoSuchKind", {}},
      {"[]", {}},
      {"", {}},
  };
  Item(kMainItem, "/p/m.jpg");
  for (const auto& c : cases) {
    Sql("DELETE FROM ztImageVersion;");
    Version(kAlbum, kMainItem, "/p/m-a.tif", 1, c.Stored);
    TOwned<TCatalogItem> read = Read(kAlbum);
    EXPECT_EQ(read->PlaceHolders, c.Kinds) << c.Stored;
    for (int t = phtAlbumDisplay; t < kPlaceHolderTypeCount; ++t) {
      const auto type = static_cast<TCatalogVersionPlaceHolderType>(t);
      TOwned<TCatalogItem> found = Read(kMainItem);
      EXPECT_EQ(module->GetPlaceHolderVersion(found.get(), type, found.get()), c.Kinds.Has(type))
          << c.Stored << " " << PlaceHolderTypeName(type);
    }
  }
}

// The collections of an item; a link at the image's visible position; a hot
// item clears the others; an unknown file catalogued on the way, with its
// thumbnail; links moved and copied; a collection without row refused with
// nothing written.
TEST_F(VersionStore, CollectionLinks) {
  Collections();
  Item(kOne, "/p/1.jpg");
  Item(kTwo, "/p/2.jpg");
  TOwned<TImageCollection> trip = Make<TImageCollection>(), family = Make<TImageCollection>();
  trip->GUID = kTrip;
  family->GUID = kFamily;
  TOwned<TImageItems> images = Make<TImageItems>("Images");
  TImageItem* hidden = images->Add();
  TImageItem* two = images->Add();
  TImageItem* fresh = images->Add();
  hidden->SetFileName("/p/1.jpg");
  two->SetFileName("/p/2.jpg");
  fresh->SetFileName(Picture("new.jpg", 100));
  images->OnFilterItem = [&](TXOMObject* Item) { return Item != hidden; };
  images->SetFilterActive(true);

  two->SetHotItem(true);
  module->AddImageToCollection(two, trip.get());
  EXPECT_EQ(Links(), kTrip + "|" + kTwo + "|0.0|1.0\n");
  two->SetHotItem(false);
  fresh->SetHotItem(true);
  module->AddImageToCollection(fresh, trip.get());
  const std::string freshGUID = Rows("SELECT GUID FROM ztCatalogItem WHERE FileName = " + Quoted(fresh->GetFileName()));
  ASSERT_EQ(freshGUID.size(), 33u);
  const std::string fresh32 = freshGUID.substr(0, 32);
  // The view's positions: the hidden image does not count.
  EXPECT_EQ(Links(), kTrip + "|" + kTwo + "|0.0|0.0\n" + kTrip + "|" + fresh32 + "|1.0|1.0\n");

  // A catalog item of a file not yet catalogued brings its thumbnail along.
  TOwned<TCatalogItem> other = ItemOf(Picture("other.jpg", 100));
  other->ThumbStream() = "thumb";
  module->AddItemToCollection(other.get(), family.get(), false);
  TOwned<TCatalogItem> stored = Make<TCatalogItem>();
  ASSERT_TRUE(module->FindCatalogItemByFile(other->FileName, mtFixed, "", 0, stored.get()));
  EXPECT_EQ(test::ReadFileBytes(stored->GetThumbFileName()), "thumb");

  TOwned<TImageCollections> found = Make<TImageCollections>(std::string("Collections"));
  ASSERT_TRUE(module->LoadItemCollections(Read(kTwo).get(), found.get()));
  ASSERT_EQ(found->GetViewCount(), 1);
  EXPECT_EQ(found->GetItem(0)->GUID, kTrip);
  EXPECT_EQ(found->GetItem(0)->CollectionName, "Trip");
  EXPECT_FALSE(module->LoadItemCollections(Read(kOne).get(), found.get()));

  // Moved: a collection the target is in already keeps its one link.
  Sql("DELETE FROM ztImageCollectionItem; INSERT INTO ztImageCollectionItem (GUID, ItemGUID, CollectionOrder) "
      "VALUES (" + Quoted(kTrip) + ", " + Quoted(kTwo) + ", 5), (" + Quoted(kFamily) + ", " + Quoted(kTwo) + ", 6), (" +
      Quoted(kFamily) + ", " + Quoted(kOne) + ", 7);");
  module->MoveCollectionLinks(Read(kTwo).get(), Read(kOne).get());
  EXPECT_EQ(Links(), kTrip + "|" + kOne + "|5.0|0.0\n" + kFamily + "|" + kTwo + "|6.0|0.0\n" + kFamily + "|" + kOne +
                         "|7.0|0.0\n");
  // Copied: the target joins each collection of the source.
  Sql("DELETE FROM ztImageCollectionItem WHERE ItemGUID = " + Quoted(kTwo) + ";");
  TOwned<TCatalogItem> target = Read(kTwo);
  EXPECT_TRUE(module->CopyCollectionsToItem(Read(kOne).get(), target.get()));
  EXPECT_EQ(Rows("SELECT GUID FROM ztImageCollectionItem WHERE ItemGUID = " + Quoted(kTwo) + " ORDER BY GUID"),
            kTrip + "\n" + kFamily + "\n");
  EXPECT_FALSE(module->CopyCollectionsToItem(ItemOf("/p/none.jpg", "E9000000000000000000000000000009").get(),
                                             target.get()));

  // A collection the catalog has no row for.
  const std::string everything = "SELECT * FROM ztCatalogItem; SELECT * FROM ztImageCollectionItem;";
  const std::string before = Sql(everything);
  const auto cacheFiles = [] {
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(CatalogPath) / "Thumbs"))
      n += entry.is_regular_file() ? 1 : 0;
    return n;
  };
  const int filesBefore = cacheFiles();
  TOwned<TImageCollection> missing = Make<TImageCollection>();
  missing->GUID = "D9000000000000000000000000000009";
  TOwned<TCatalogItem> unknown = ItemOf(Picture("unknown.jpg", 100));
  unknown->ThumbStream() = "thumb";
  try {
    module->AddItemToCollection(unknown.get(), missing.get(), true);
    ADD_FAILURE() << "no error";
  } catch (const ESqlError& e) {
    EXPECT_NE(std::string(e.what()).find(missing->GUID), std::string::npos) << e.what();
  }
  EXPECT_EQ(Sql(everything), before);
  EXPECT_EQ(cacheFiles(), filesBefore);
}

}  // namespace
}  // namespace trovisk
