// The catalog engine on version stacks, on a real catalog read back by the
// sqlite3 shell: versions added (never of their own file), a version
// promoted with what follows each file (its packet, index rows and cache
// files), a main item removed and its first version taking its place, a
// version removed, and files renamed to names free and taken.
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogEngineSupport.h"
#include "catalog/ztDataModuleOps.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

class EngineVersions : public test::CatalogEngine {
protected:
  // A catalogued picture file of the temporary folder.
  TOwned<TCatalogItem> Catalogued(const std::string& Name) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    EXPECT_TRUE(CatalogFile(Ctx(), Picture(Name), item.get(), true)) << Name;
    return item;
  }
  static TOwned<TImageItem> ImageOf(const std::string& File) {
    TOwned<TImageItem> image = Make<TImageItem>();
    image->SetFileName(File);
    image->RefreshFileInfo(false);
    return image;
  }
  // Name made a version of Main, created on Day (the order of the stack).
  TOwned<TCatalogItem> VersionOf(TCatalogItem* Main, const std::string& Name, int Day) {
    TOwned<TImageItem> image = ImageOf(Picture(Name));
    TOwned<TCatalogItem> version = Make<TCatalogItem>();
    EXPECT_TRUE(AddVersionToItem(Ctx(), Main, image.get(), version.get(), {phtNone})) << Name;
    Sql("UPDATE ztImageVersion SET DateCreated = " + std::to_string(45000 + Day) +
        " WHERE GUID = " + Quoted(version->GUID) + ";");
    return version;
  }
  // What is stored of a file under GUID: its packet and its index rows.
  void Stored(const std::string& ItemGUID, const std::string& VersionGUID, const std::string& Packet,
              const std::string& Label) {
    Sql("INSERT INTO ztImageData (GUID, ImageGUID, DataName, ztData) VALUES (" + Quoted(CreateGUIDText()) + ", " +
        Quoted(VersionGUID.empty() ? ItemGUID : VersionGUID) + ", 'XMP', " + Quoted(Packet) +
        "); INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value, VersionGUID) VALUES (" +
        Quoted(CreateGUIDText()) + ", " + Quoted(ItemGUID) + ", 'xmp:Label', " + Quoted(Label) + ", " +
        Quoted(VersionGUID) + ");");
  }
  static void Cache(const std::string& Kind, const std::string& GUID, const std::string& Data) {
    const fs::path path = CatalogCacheFile(Kind, GUID);
    fs::create_directories(path.parent_path());
    test::WriteFileBytes(path, Data);
  }
  static std::string CacheOf(const std::string& Kind, const std::string& GUID) {
    const fs::path path = CatalogCacheFile(Kind, GUID);
    return fs::exists(path) ? test::ReadFileBytes(path) : "-";
  }
  // The file of the item row and of each version row, in stack order.
  std::string Stack() {
    return Rows("SELECT 'item', replace(FileName, " + Quoted(dir.path().string() + "/") +
                ", ''), ImageName FROM ztCatalogItem ORDER BY FileName; SELECT 'version', replace(FileName, " +
                Quoted(dir.path().string() + "/") + ", ''), MainImageGUID = (SELECT GUID FROM ztCatalogItem LIMIT 1) "
                "FROM ztImageVersion ORDER BY DateCreated, FileName");
  }
  // The packet and index value stored under each GUID.
  std::string PacketOf(const std::string& GUID) {
    return Rows("SELECT ztData FROM ztImageData WHERE ImageGUID = " + Quoted(GUID) +
                " UNION ALL SELECT '-' WHERE NOT EXISTS (SELECT 1 FROM ztImageData WHERE ImageGUID = " +
                Quoted(GUID) + ")");
  }
  std::string LabelOfItem(const std::string& GUID) {
    return Rows("SELECT group_concat(XMP_Value) FROM ztImageXMP WHERE ImageGUID = " + Quoted(GUID) +
                " AND coalesce(VersionGUID, '') = ''");
  }
  std::string LabelOfVersion(const std::string& GUID) {
    return Rows("SELECT group_concat(XMP_Value) FROM ztImageXMP WHERE VersionGUID = " + Quoted(GUID));
  }
  std::string CategoriesOf(const std::string& GUID) {
    return Rows("SELECT group_concat(PropName, ',') FROM (SELECT PropName FROM ztProp p JOIN ztCatalogItemDefinition "
                "d ON d.GUID = p.GUID WHERE d.CatalogItemGUID = " + Quoted(GUID) + " ORDER BY PropName)");
  }
  // A collection holding the item.
  void InCollection(const std::string& ItemGUID) {
    Sql("INSERT INTO ztImageCollection (GUID, CollectionName) VALUES ('C0000000000000000000000000000001', 'Best'); "
        "INSERT INTO ztImageCollectionItem (GUID, ItemGUID) VALUES ('C0000000000000000000000000000001', " +
        Quoted(ItemGUID) + ");");
  }
  // A category below the places tree, linked to the item.
  void Placed(TCatalogItem* Item, const std::string& Path) {
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    ASSERT_TRUE(FindPropByPath(Ctx(), Path, prop.get(), true, "/"));
    ASSERT_TRUE(AssignCategory(Ctx(), Item, prop.get(), false, false));
  }
  std::string Path(const std::string& Name) const { return (dir.path() / Name).string(); }
};

// A picture is no version of its own file; a name that differs in letter
// case is another file and may be one. The main item is in "Version
// Stacks" once, however many versions it has.
TEST_F(EngineVersions, VersionsAreOtherFilesAndTheStackIsMarkedOnce) {
  TOwned<TCatalogItem> main = Catalogued("IMG_1.JPG");
  TOwned<TImageItem> itself = ImageOf(Path("IMG_1.JPG"));
  EXPECT_FALSE(AddVersionToItem(Ctx(), main.get(), itself.get(), nullptr, {phtNone}));
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageVersion"), "0\n");
  EXPECT_EQ(CategoriesOf(main->GUID), "\n");

  Picture("img_1.jpg");
  AddFileAsVersion(Ctx(), Path("IMG_1.JPG"), Path("img_1.jpg"), {phtNone});
  Picture("IMG_1-edit.JPG");
  AddFileAsVersion(Ctx(), Path("IMG_1.JPG"), Path("IMG_1-edit.JPG"), {phtNone});
  // Files that do not exist add nothing.
  AddFileAsVersion(Ctx(), Path("IMG_1.JPG"), Path("IMG_1-gone.JPG"), {phtNone});
  EXPECT_EQ(Rows("SELECT replace(FileName, " + Quoted(dir.path().string() + "/") +
                 ", '') FROM ztImageVersion WHERE MainImageGUID = " + Quoted(main->GUID) + " ORDER BY FileName"),
            "IMG_1-edit.JPG\nimg_1.jpg\n");
  EXPECT_EQ(CategoriesOf(main->GUID), "Version Stacks\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem"), "1\n");

  // A version of a version is one of its main item.
  TOwned<TImageItem> edit = ImageOf(Path("IMG_1-edit.JPG"));
  TOwned<TImageItem> print = ImageOf(Picture("IMG_1-print.JPG"));
  EXPECT_TRUE(AddImageAsVersion(Ctx(), edit.get(), print.get(), {phtNone}));
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageVersion WHERE MainImageGUID = " + Quoted(main->GUID)), "3\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem"), "1\n");

  // A main file not yet catalogued is catalogued first.
  TOwned<TImageItem> fresh = ImageOf(Picture("IMG_2.JPG"));
  TOwned<TImageItem> freshEdit = ImageOf(Picture("IMG_2-edit.JPG"));
  EXPECT_TRUE(AddImageAsVersion(Ctx(), fresh.get(), freshEdit.get(), {phtNone}));
  EXPECT_EQ(Rows("SELECT replace(v.FileName, " + Quoted(dir.path().string() + "/") + ", '') FROM ztImageVersion v "
                 "JOIN ztCatalogItem c ON c.GUID = v.MainImageGUID WHERE c.ImageName = 'IMG_2.JPG'"),
            "IMG_2-edit.JPG\n");
}

// Promoting swaps the files of the main item and its version: the item
// keeps its GUID, categories and collection and takes the version's file,
// its packet, its index rows and its cache files; the former main file
// becomes a version with its own.
TEST_F(EngineVersions, APromotedVersionTakesWhatBelongsToItsFile) {
  TOwned<TCatalogItem> main = Catalogued("a.jpg");
  TOwned<TCatalogItem> b = VersionOf(main.get(), "b.jpg", 1);
  TOwned<TCatalogItem> c = VersionOf(main.get(), "c.jpg", 2);
  Placed(main.get(), "Places/Paris");
  InCollection(main->GUID);
  Stored(main->GUID, "", "packet of a", "label of a");
  Stored(main->GUID, b->GUID, "packet of b", "label of b");
  Stored(main->GUID, c->GUID, "packet of c", "label of c");
  Cache("Thumbs", main->GUID, "thumb of a");
  Cache("Medium", main->GUID, "medium of a");
  Cache("Thumbs", b->GUID, "thumb of b");
  Cache("Thumbs", c->GUID, "thumb of c");
  const std::string guid = main->GUID, bGUID = b->GUID;
  ASSERT_TRUE(LoadCatalogItemByGUID(Ctx(), guid, main.get()));

  EXPECT_FALSE(PromoteVersion(Ctx(), main.get(), main.get()));
  ASSERT_TRUE(PromoteVersion(Ctx(), main.get(), b.get()));
  EXPECT_EQ(main->GUID, guid);
  EXPECT_EQ(main->FileName, Path("b.jpg"));
  EXPECT_EQ(b->FileName, Path("a.jpg"));
  EXPECT_NE(b->GUID, bGUID);
  EXPECT_EQ(Stack(), "item|b.jpg|b.jpg\nversion|c.jpg|1\nversion|a.jpg|1\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageVersion WHERE GUID = " + Quoted(bGUID)), "0\n");
  EXPECT_EQ(CategoriesOf(guid), "Paris,Version Stacks\n");
  EXPECT_EQ(Rows("SELECT ItemGUID FROM ztImageCollectionItem"), guid + "\n");
  // Each file's packet, index rows and cache files went with it.
  EXPECT_EQ(PacketOf(guid), "packet of b\n");
  EXPECT_EQ(LabelOfItem(guid), "label of b\n");
  EXPECT_EQ(PacketOf(b->GUID), "packet of a\n");
  EXPECT_EQ(LabelOfVersion(b->GUID), "label of a\n");
  EXPECT_EQ(PacketOf(c->GUID), "packet of c\n");
  EXPECT_EQ(LabelOfVersion(c->GUID), "label of c\n");
  EXPECT_EQ(PacketOf(bGUID), "-\n");
  EXPECT_EQ(CacheOf("Thumbs", guid), "thumb of b");
  EXPECT_EQ(CacheOf("Medium", guid), "-");
  EXPECT_EQ(CacheOf("Thumbs", b->GUID), "thumb of a");
  EXPECT_EQ(CacheOf("Medium", b->GUID), "medium of a");
  EXPECT_EQ(CacheOf("Thumbs", bGUID), "-");
  EXPECT_EQ(CacheOf("Thumbs", c->GUID), "thumb of c");
  // The files are found where they now stand.
  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  ASSERT_TRUE(FindItemByFile(Ctx(), Path("b.jpg"), mtFixed, "", 0, false, found.get()));
  EXPECT_EQ(found->GUID, guid);
  ASSERT_TRUE(FindMainOfVersionFile(Ctx(), Path("a.jpg"), mtFixed, "", 0, found.get()));
  EXPECT_EQ(found->GUID, guid);
  EXPECT_FALSE(FindItemByFile(Ctx(), Path("a.jpg"), mtFixed, "", 0, false, found.get()));
}

// Removing the main file of a stack: its first version (by creation) takes
// its place with the item's GUID, categories and collection; the removed
// file's rows, packet and cache files (its previews too, which would stand
// for the promoted file) go; the rating is read again.
TEST_F(EngineVersions, RemovingAMainFileLeavesItsFirstVersionInItsPlace) {
  TOwned<TCatalogItem> main = Catalogued("a.jpg");
  TOwned<TCatalogItem> late = VersionOf(main.get(), "b.jpg", 5);
  TOwned<TCatalogItem> early = VersionOf(main.get(), "c.jpg", 1);
  Placed(main.get(), "Places/Paris");
  InCollection(main->GUID);
  Stored(main->GUID, "", "packet of a", "label of a");
  Stored(main->GUID, early->GUID, "packet of c", "label of c");
  Cache("Thumbs", main->GUID, "thumb of a");
  Cache("Medium", main->GUID, "medium of a");
  Cache("Thumbs", early->GUID, "thumb of c");
  Cache("Large", main->GUID, "large of a");
  Cache("Small", main->GUID, "small of a");
  Cache("Large", early->GUID, "large of c");
  const std::string guid = main->GUID;
  TOwned<TImageItem> image = ImageOf(Path("a.jpg"));
  image->SetRating(4);

  ASSERT_TRUE(RemoveImageFromCatalog(Ctx(), image.get(), false));
  EXPECT_EQ(image->GetRating(), -1);
  EXPECT_EQ(Stack(), "item|c.jpg|c.jpg\nversion|b.jpg|1\n");
  EXPECT_EQ(Rows("SELECT GUID FROM ztCatalogItem"), guid + "\n");
  EXPECT_EQ(CategoriesOf(guid), "Paris,Version Stacks\n");
  EXPECT_EQ(Rows("SELECT ItemGUID FROM ztImageCollectionItem"), guid + "\n");
  EXPECT_EQ(Rows("SELECT group_concat(ztData) FROM ztImageData"), "packet of c\n");
  EXPECT_EQ(LabelOfItem(guid), "label of c\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageXMP"), "1\n");
  EXPECT_EQ(CacheOf("Thumbs", guid), "thumb of c");
  EXPECT_EQ(CacheOf("Medium", guid), "-");
  EXPECT_EQ(CacheOf("Thumbs", early->GUID), "-");
  // None of the removed file's previews is left for the promoted one.
  EXPECT_EQ(CacheOf("Large", guid), "large of c");
  EXPECT_EQ(CacheOf("Small", guid), "-");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageVersion WHERE FileName = " + Quoted(Path("a.jpg"))), "0\n");

  // The last file of the stack: the item goes with its links.
  EXPECT_TRUE(RemoveImageFromCatalog(Ctx(), ImageOf(Path("c.jpg")).get(), false));
  EXPECT_EQ(Stack(), "item|b.jpg|b.jpg\n");
  EXPECT_TRUE(RemoveImageFromCatalog(Ctx(), ImageOf(Path("b.jpg")).get(), false));
  EXPECT_EQ(Stack(), "");
  EXPECT_EQ(CacheOf("Thumbs", guid), "-");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItemDefinition; SELECT count(*) FROM ztImageCollectionItem"),
            "0\n0\n");
  // A file without an entry.
  TOwned<TImageItem> stranger = ImageOf(Picture("d.jpg"));
  stranger->SetRating(3);
  EXPECT_FALSE(RemoveImageFromCatalog(Ctx(), stranger.get(), false));
  EXPECT_EQ(stranger->GetRating(), -1);
}

// A version removed as a version: its rows and cache files go; the result
// says whether the file had an item row of its own. Without AsVersion a
// file that is only a version loses its version rows, and the stack of its
// main item stays as it was.
TEST_F(EngineVersions, RemovingAVersionLeavesTheStack) {
  TOwned<TCatalogItem> main = Catalogued("a.jpg");
  TOwned<TCatalogItem> b = VersionOf(main.get(), "b.jpg", 1);
  TOwned<TCatalogItem> c = VersionOf(main.get(), "c.jpg", 2);
  TOwned<TCatalogItem> d = VersionOf(main.get(), "d.jpg", 3);
  Cache("Thumbs", b->GUID, "thumb of b");
  EXPECT_FALSE(RemoveImageFromCatalog(Ctx(), ImageOf(Path("b.jpg")).get(), true));
  EXPECT_EQ(Stack(), "item|a.jpg|a.jpg\nversion|c.jpg|1\nversion|d.jpg|1\n");
  EXPECT_EQ(CacheOf("Thumbs", b->GUID), "-");
  EXPECT_TRUE(RemoveImageFromCatalog(Ctx(), ImageOf(Path("c.jpg")).get(), false));
  EXPECT_EQ(Stack(), "item|a.jpg|a.jpg\nversion|d.jpg|1\n");
  // A version file with an item row of its own (left by a host that made
  // the version before the file was catalogued): both go, and it is true.
  Sql("INSERT INTO ztCatalogItem (GUID, FileName, ImageName, MediumType, MediumName, MediumSerial) VALUES "
      "('EEEE0000000000000000000000000001', " + Quoted(Path("d.jpg")) + ", 'd.jpg', '0', '', 0);");
  EXPECT_TRUE(RemoveImageFromCatalog(Ctx(), ImageOf(Path("d.jpg")).get(), true));
  EXPECT_EQ(Stack(), "item|a.jpg|a.jpg\n");
  RemoveFileFromCatalog(Ctx(), Path("a.jpg"), mtFixed, false, 0, "");
  EXPECT_EQ(Stack(), "");
}

// Renaming follows the file: a new name free, one that differs only in
// letter case (another name, as the catalog stores names exactly: no
// categories copied), one of another item (that item takes the old one's
// categories and collection; the old row stays), a version row, and an
// unknown name.
TEST_F(EngineVersions, ARenamedFileTakesItsEntryAlong) {
  TOwned<TCatalogItem> a = Catalogued("a.jpg");
  Placed(a.get(), "Places/Paris");
  // Free: the row takes the name, and the image name that was the file's.
  Picture("a2.jpg");
  ASSERT_TRUE(RenameCatalogFile(Ctx(), Path("a.jpg"), mtFixed, Path("a2.jpg"), 0, ""));
  EXPECT_EQ(Stack(), "item|a2.jpg|a2.jpg\n");
  EXPECT_EQ(CategoriesOf(a->GUID), "Paris\n");
  // Letter case only.
  Picture("A2.JPG");
  ASSERT_TRUE(RenameCatalogFile(Ctx(), Path("a2.jpg"), mtFixed, Path("A2.JPG"), 0, ""));
  EXPECT_EQ(Stack(), "item|A2.JPG|A2.JPG\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItemDefinition"), "1\n");
  // An image name of its own stays.
  Sql("UPDATE ztCatalogItem SET ImageName = 'Sunset' WHERE GUID = " + Quoted(a->GUID) + ";");
  Picture("sunset.jpg");
  ASSERT_TRUE(RenameCatalogFile(Ctx(), Path("A2.JPG"), mtFixed, Path("sunset.jpg"), 0, ""));
  EXPECT_EQ(Stack(), "item|sunset.jpg|Sunset\n");

  // The name of another item: it takes the categories and the collection.
  TOwned<TCatalogItem> other = Catalogued("other.jpg");
  InCollection(a->GUID);
  ASSERT_TRUE(RenameCatalogFile(Ctx(), Path("sunset.jpg"), mtFixed, Path("other.jpg"), 0, ""));
  EXPECT_EQ(Stack(), "item|other.jpg|other.jpg\nitem|sunset.jpg|Sunset\n");
  EXPECT_EQ(CategoriesOf(other->GUID), "Paris\n");
  EXPECT_EQ(Rows("SELECT group_concat(ItemGUID) FROM (SELECT ItemGUID FROM ztImageCollectionItem ORDER BY "
                 "ItemGUID = " + Quoted(other->GUID) + ")"),
            a->GUID + "," + other->GUID + "\n");

  // A version row takes the new name; its entry is found there.
  TOwned<TCatalogItem> v = VersionOf(other.get(), "v.jpg", 1);
  Picture("v-renamed.jpg");
  ASSERT_TRUE(RenameCatalogFile(Ctx(), Path("v.jpg"), mtFixed, Path("v-renamed.jpg"), 0, ""));
  EXPECT_EQ(Rows("SELECT GUID, replace(FileName, " + Quoted(dir.path().string() + "/") + ", '') FROM ztImageVersion"),
            v->GUID + "|v-renamed.jpg\n");
  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  ASSERT_TRUE(FindMainOfVersionFile(Ctx(), Path("v-renamed.jpg"), mtFixed, "", 0, found.get()));
  EXPECT_EQ(found->GUID, other->GUID);

  // A version renamed to another item's file: the main item of the version
  // takes the categories (a version row has none).
  TOwned<TCatalogItem> e = Catalogued("e.jpg");
  Placed(e.get(), "Places/Rome");
  ASSERT_TRUE(RenameCatalogFile(Ctx(), Path("e.jpg"), mtFixed, Path("v-renamed.jpg"), 0, ""));
  EXPECT_EQ(CategoriesOf(other->GUID), "Paris,Rome,Version Stacks\n");

  // An unknown name: false, nothing changed.
  const std::string before = Sql(".dump");
  EXPECT_FALSE(RenameCatalogFile(Ctx(), Path("nowhere.jpg"), mtFixed, Path("else.jpg"), 0, ""));
  EXPECT_EQ(Sql(".dump"), before);
}

}  // namespace
}  // namespace trovisk
