// Image collections: their published properties with their defaults, the
// stored form as Free Pascal's converter reads it, the flags that set each
// other, the lock over the levels, catalog rows (a real SQLite file), the
// find and count tables, and refreshing, adding, marking and removing items
// on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ModelText.h"
#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "imaging/EnJpgGr.h"
#include "model/CardReaderVolumes.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedImageModel.h"
#include "objectmodel/ModelFile.h"
#include "platform/SqlDataSet.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// A document holding one list of collections, as batch files hold theirs.
class TCollectionsTestModel : public TXOMModel {
  TROVISK_CLASS(TCollectionsTestModel, TXOMModel)
public:
  TOwned<TImageCollections> Colls;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // Made after the base class has finished its own construction, with this model as the owner.
    // The name "Colls" matches the published name that stands in front of the list's properties in
    // the stored text.
    Colls = Make<TImageCollections>(std::string("Colls"), 0, this);
  }
  // Frees the collections while the object is still a complete TCollectionsTestModel, rather than
  // in the member destruction that follows the destructor body.
  ~TCollectionsTestModel() override { Colls.reset(); }
};
// Publishing the list is what makes it part of the model's stored form; the tests below save and
// load the collections through this property.
TROVISK_PUBLISHED(TCollectionsTestModel, Published("Colls", &TCollectionsTestModel::Colls))

// The text of one property as the property layer gives it.
std::string PropertyText(const TPersistent& Object, const char* Name) {
  // Object-valued properties give the marker "(object)"; everything else is compared as the text
  // that the property layer produces.
  const Variant v = GetPropValue(Object, Name);
  return v.IsObject() ? "(object)" : v.AsString();
}

TEST(ImageCollection, PublishedPropertiesInOrderWithTheirDefaults) {
  TOwned<TImageCollection> c = Make<TImageCollection>();
  const std::vector<std::pair<const char*, const char*>> expected{
      {"CollectionName", ""},       {"CollectionDescription", "(object)"}, {"CollectionSource", ""},
      {"Images", "0"},              {"TotalImages", "0"},                  {"SubCollections", "0"},
      {"Items", "(object)"},        {"FromExplorer", "False"},             {"FromCatalog", "False"},
      {"FromGallery", "True"},      {"ViewStyle", "vsIcon"},               {"LastUsedTemplate", ""},
      {"LastUsedTargetDir", ""},    {"LastUsedFTPDir", ""},                {"IsStatic", "False"},
      {"LastSort", "csFileName"},   {"LastSortOrder", "stAscending"},      {"LastFilter", "cfNone"},
      {"LastFilterScript", ""},     {"UDF1", ""},                          {"UDF2", ""},
      {"UDF3", ""},                 {"UDF4", ""},                          {"UDF5", ""},
      {"SubFolders", "(object)"},   {"UpToParentEntry", "False"},          {"_UpToParentEntry", "B"},
      {"Remark", ""},               {"Locked", "False"}};
  // The collection's own properties follow those of its bases.
  const auto& props = c->ClassType()->Properties();
  size_t first = 0;
  while (first < props.size() && props[first]->Name != "CollectionName") ++first;
  // The one extra entry is _Sort, a method without a text value, which is checked separately
  // below. The check is fatal because the loop indexes props by position.
  ASSERT_EQ(props.size(), first + expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(props[first + i]->Name, expected[i].first);
    EXPECT_EQ(PropertyText(*c, expected[i].first), expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(props.back()->Name, "_Sort");
  EXPECT_EQ(props.back()->Kind, tkMethod);
  EXPECT_FALSE(props.back()->HasSetter());
  for (const char* readOnly : {"Images", "TotalImages", "SubCollections", "_UpToParentEntry"})
    EXPECT_FALSE(GetPropInfo(*c, readOnly).HasSetter()) << readOnly;

  EXPECT_EQ(c->Items->Name, "Items");
  // Both lists point back to the collection that holds them. Other tests check that this link is
  // right again after copying and after loading.
  EXPECT_EQ(c->Items->OwnerCollection, c.get());
  EXPECT_EQ(c->SubFolders->Name, "SubFolders");
  EXPECT_EQ(c->SubFolders->OwnerCollection, c.get());
  // The expected value is one zero byte, a string of length 1. It has to be built with the count
  // constructor, because the literal "\0" would turn into an empty string.
  EXPECT_EQ(c->SubFolders->GalleryName, std::string(1, '\0'));
}

TEST(ImageCollection, SourceFlagsSetEachOther) {
  // -1: the flag keeps the value it had.
  struct Case {
    const char* name;
    bool value;
    // The state expected after the assignment: 1 for set, 0 for cleared and -1 for unchanged.
    int explorer, catalog;
  };
  const Case cases[] = {
      {"FromExplorer", true, 1, 0}, {"FromExplorer", false, 0, -1}, {"FromCatalog", true, 0, 1},
      {"FromCatalog", false, -1, 0}, {"FromGallery", false, 1, 0},  {"FromGallery", true, 0, -1},
  };
  // Six assignments from three starting states make 18 rows. Both flags set is not among the
  // starting states, because setting either of them clears the other.
  for (const Case& k : cases)
    for (const auto& [explorer, catalog] : {std::pair{true, false}, std::pair{false, true}, std::pair{false, false}}) {
      TOwned<TImageCollection> c = Make<TImageCollection>();
      // The starting state is built through the setters themselves. That works in this order for
      // all three states, since setting a flag to False leaves the other one alone.
      c->SetFromExplorer(explorer);
      c->SetFromCatalog(catalog);
      SetPropValue(*c, k.name, Variant(k.value));
      const std::string row = std::string(k.name) + " := " + (k.value ? "True" : "False") + " from " +
                              std::to_string(explorer) + std::to_string(catalog);
      // For example, FromExplorer := False from the state 01 expects explorer 0 and keeps the
      // catalog flag at 1, while FromCatalog := True from 10 turns the state into 01.
      EXPECT_EQ(c->GetFromExplorer(), k.explorer < 0 ? explorer : k.explorer == 1) << row;
      EXPECT_EQ(c->GetFromCatalog(), k.catalog < 0 ? catalog : k.catalog == 1) << row;
      // FromGallery is the opposite of FromExplorer and takes no notice of the catalog flag, so a
      // catalog collection also reads FromGallery True.
      EXPECT_EQ(c->GetFromGallery(), !c->GetFromExplorer()) << row;
    }
}

TEST(ImageCollection, StoredFormReadsBackAndMatchesPascal) {
  TOwned<TCollectionsTestModel> model = Make<TCollectionsTestModel>();
  model->Colls->GalleryName = "Holidays";
  TImageCollection* c = model->Colls->Add();
  c->CollectionName = "Lakes";
  c->CollectionDescription->SetText("Two lines\nof text");
  c->CollectionSource = "/photos/lakes";
  c->SetFromExplorer(true);
  c->ViewStyle = vsReport;
  c->LastUsedTemplate = "t";
  c->LastUsedTargetDir = "/out";
  c->LastUsedFTPDir = "/www";
  c->IsStatic = true;
  c->LastSort = csPhotoDate;
  c->LastSortOrder = stDescending;
  c->LastFilter = TCollectionFilters{cfJPGFile, cf5Rating};
  c->LastFilterScript = "x";
  c->UDF1 = "u1";
  c->UDF5 = "u5";
  c->Remark = "r";
  c->Items->Add()->SetFileName("/photos/lakes/a.jpg");
  TImageCollection* sub = c->SubFolders->Add();
  sub->CollectionName = "North";
  sub->Items->Add()->SetFileName("/photos/lakes/North/b.jpg");
  sub->Items->Add()->SetFileName("/photos/lakes/North/c.jpg");
  TImageCollection* up = c->SubFolders->Add();
  // An entry that leads upwards sits among the sub-folders like a real one. The counts and the
  // reading back below have to treat it correctly.
  up->UpToParentEntry = true;
  EXPECT_EQ(c->GetImages(), 1);
  // One item of its own plus two in North make 3, whereas GetImages counts the collection's own
  // items only.
  EXPECT_EQ(c->GetTotalImages(), 3);
  // There are two entries in SubFolders, but the up-to-parent entry does not count as a
  // sub-collection.
  EXPECT_EQ(c->GetSubCollections(), 1);
  // An up-to-parent entry reads "A", where an ordinary collection gives the default "B" seen in
  // the property table.
  EXPECT_EQ(PropertyText(*up, "_UpToParentEntry"), "A");

  const std::string text = model->SaveToText();
  // Read-only values and the method are not stored; the flags are.
  for (const char* absent : {"Images", "TotalImages", "SubCollections", "_UpToParentEntry", "_Sort"})
    EXPECT_EQ(text.find(std::string(" ") + absent + " ="), std::string::npos) << absent;
  // FromGallery is False here although nothing set it directly: it follows from FromExplorer being
  // True.
  for (const char* present :
       {"Colls.GalleryName = 'Holidays'", "FromExplorer = True", "FromCatalog = False", "FromGallery = False",
        "ViewStyle = vsReport", "LastSort = csPhotoDate", "LastSortOrder = stDescending",
        "LastFilter = [cfJPGFile, cf5Rating]", "UpToParentEntry = True", "Locked = False"})
    EXPECT_NE(text.find(present), std::string::npos) << present;
  // Declaration order: the sub-folders come before the lock.
  EXPECT_LT(text.find("SubFolders = <"), text.find("Locked = False"));

  const std::string binary = WriteComponentStream(*model);
  // An independent converter reads the binary form and must come to the same text as our own
  // writer.
  EXPECT_EQ(test::ModelTextDifference(test::PascalObjectBinaryToText(binary), text), "");

  TOwned<TCollectionsTestModel> back = Make<TCollectionsTestModel>();
  TModelStream stream;
  // The binary is packed by hand and loaded with the compressed flag true, so the packed way is
  // covered here; the lock test below uses the plain one.
  stream.Data = CompressModelStream(binary);
  back->LoadFromStream(stream, true);
  EXPECT_EQ(back->SaveToText(), text);
  ASSERT_EQ(back->Colls->Count(), 1);
  TImageCollection* read = back->Colls->GetItem(0);
  // The links to the owner must lead to the newly read objects and not to those of the saved
  // model.
  EXPECT_EQ(read->Items->OwnerCollection, read);
  // Two, because the up-to-parent entry is stored and read like any other sub-folder, even though
  // it is left out of the count of sub-collections.
  ASSERT_EQ(read->SubFolders->Count(), 2);
  EXPECT_EQ(read->SubFolders->OwnerCollection, read);
  EXPECT_EQ(read->SubFolders->GetItem(0)->Items->GetItem(1)->GetFileName(), "/photos/lakes/North/c.jpg");
  EXPECT_EQ(read->GetTotalImages(), 3);
  EXPECT_EQ(read->LastFilter, (TCollectionFilters{cfJPGFile, cf5Rating}));
}

TEST(ImageCollection, LockedPassesDownTwoLevels) {
  TOwned<TImageCollection> top = Make<TImageCollection>();
  TImageCollection* child = top->SubFolders->Add();
  TImageCollection* other = top->SubFolders->Add();
  TImageCollection* grandchild = child->SubFolders->Add();
  // Set only once the tree is complete: the call has to reach both children and the grandchild
  // below the first one.
  top->SetLocked(true);
  for (TImageCollection* c : {child, other, grandchild}) EXPECT_TRUE(c->GetLocked());
  SetPropValue(*top, "Locked", Variant(false));
  for (TImageCollection* c : {child, other, grandchild}) EXPECT_FALSE(c->GetLocked());
  // A sub-collection locked on its own stays locked when its unlocked
  // collection is stored and read back.
  grandchild->SetLocked(true);
  TOwned<TCollectionsTestModel> model = Make<TCollectionsTestModel>();
  // The tree made so far belongs to no model and cannot be stored by itself, so it is copied into
  // a list of the test model. The copy must keep the grandchild's lock as well.
  model->Colls->Add()->AssignObject(top.get());
  TImageCollection* copy = model->Colls->GetItem(0);
  ASSERT_EQ(copy->SubFolders->Count(), 2);
  TModelStream stream;
  model->SaveToStream(stream, false);
  TOwned<TCollectionsTestModel> back = Make<TCollectionsTestModel>();
  back->LoadFromStream(stream, false);
  TImageCollection* read = back->Colls->GetItem(0);
  EXPECT_FALSE(read->GetLocked());
  EXPECT_FALSE(read->SubFolders->GetItem(0)->GetLocked());
  // Locked is stored after SubFolders, so the reader meets the parent's False when the
  // grandchild's True has already been read. Passing the value down during loading, as SetLocked
  // does at other times, would wipe out that lock.
  EXPECT_TRUE(read->SubFolders->GetItem(0)->SubFolders->GetItem(0)->GetLocked());
}


// ---- rows of the catalog ----

class CollectionRows : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // database.
    ASSERT_TRUE(test::HaveTool("sqlite3"));
    file = (dir / "catalog.db").string();
    // Row 1 fills all columns, row 2 has nothing but its id, and row 3 carries a name with Locked
    // 0. This separates a stored 0 from a null. The galleries have one full and one empty row in
    // the same way.
    auto made = test::RunCommand(
        {"sqlite3", "-batch", file,
         "CREATE TABLE collections(id INTEGER PRIMARY KEY, GUID TEXT, CollectionName TEXT, CollectionDescription TEXT,"
         " CollectionSource TEXT, Remark TEXT, UDF1 TEXT, UDF2 TEXT, UDF3 TEXT, UDF4 TEXT, UDF5 TEXT,"
         " LastUsedTemplate TEXT, LastUsedFTPDir TEXT, LastUsedTargetDir TEXT, Locked NUMBER, ztCreated DATETIME);"
         "INSERT INTO collections VALUES (1, 'ABC', 'Lakes', 'one' || char(13, 10) || 'two', '/photos/lakes', 'r',"
         " 'u1', 'u2', 'u3', 'u4', 'u5', 't', '/www', '/out', 1, 44000.5);"
         "INSERT INTO collections (id, Locked) VALUES (2, NULL);"
         "INSERT INTO collections (id, CollectionName, Locked) VALUES (3, 'Open', 0);"
         "CREATE TABLE galleries(id INTEGER PRIMARY KEY, GUID TEXT, GalleryName TEXT, LastUsedTemplate TEXT,"
         " LastUsedFTPDir TEXT, LastUsedTargetDir TEXT, LastOpenState NUMBER, ztCreated DATETIME);"
         "INSERT INTO galleries VALUES (1, 'G1', 'Family', 't', '/www', '/out', 1, 44001.25);"
         "INSERT INTO galleries (id, LastOpenState) VALUES (2, NULL);"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The file is complete at this point, as the tool has already ended. The tests only read it,
    // so it is opened read-only.
    db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
    // Sorted by id, which runs 1, 2, 3 without gaps, so that MoveTo(n) in the tests lands on the
    // row with id n.
    rows = std::make_unique<TSqlDataSet>(db, "SELECT * FROM collections ORDER BY id");
    rows->Open();
    galleries = std::make_unique<TSqlDataSet>(db, "SELECT * FROM galleries ORDER BY id");
    galleries->Open();
  }
  // The member order matters: members are destroyed from the last to the first, so the data sets
  // go before the database they read from, and the database before the folder that holds its file.
  test::TempDir dir;
  std::string file;
  TSqlDatabase db;
  std::unique_ptr<TSqlDataSet> rows, galleries;
};

TEST_F(CollectionRows, FieldsNullsAndALockedParent) {
  TOwned<TImageCollection> c = Make<TImageCollection>();
  ASSERT_TRUE(rows->MoveTo(1));
  c->ReadFromDataSet(rows.get());
  EXPECT_EQ(c->GUID, "ABC");
  EXPECT_EQ(c->CollectionName, "Lakes");
  // The row stores the description with a carriage return and line feed between the words, which
  // must split it into two lines with no stray character left over.
  EXPECT_EQ(c->CollectionDescription->Lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(c->CollectionSource, "/photos/lakes");
  // Joining the fields checks six of them at once and also catches values that were swapped, since
  // each text is different.
  EXPECT_EQ(c->Remark + c->UDF1 + c->UDF2 + c->UDF3 + c->UDF4 + c->UDF5, "ru1u2u3u4u5");
  EXPECT_EQ(c->LastUsedTemplate + c->LastUsedFTPDir + c->LastUsedTargetDir, "t/www/out");
  EXPECT_TRUE(c->GetLocked());
  EXPECT_DOUBLE_EQ(c->CreatedAt, 44000.5);

  // Nulls: empty texts, unlocked, created now; the identity stays.
  const std::string guid = c->GUID;
  c->SubFolders->Add();
  ASSERT_TRUE(rows->MoveTo(2));
  // Taken before the row is read, so a creation time filled in during the read cannot be earlier
  // than this.
  const double before = NowLocalDateTime();
  c->ReadFromDataSet(rows.get());
  EXPECT_EQ(c->GUID, guid);
  EXPECT_EQ(c->CollectionName + c->CollectionSource + c->Remark + c->UDF1 + c->LastUsedTargetDir, "");
  EXPECT_TRUE(c->CollectionDescription->Lines.empty());
  EXPECT_FALSE(c->GetLocked());
  EXPECT_FALSE(c->SubFolders->GetItem(0)->GetLocked()) << "the unlock passes down";
  EXPECT_GE(c->CreatedAt, before);

  // Under a locked parent a row that says 0 (or nothing) reads locked.
  TOwned<TImageCollection> parent = Make<TImageCollection>();
  parent->SetLocked(true);
  TImageCollection* child = parent->SubFolders->Add();
  TImageCollection* grandchild = child->SubFolders->Add();
  // Unlocks the child explicitly, which also unlocks the grandchild. A lock seen after reading the
  // row must then come from the parent and not from the time when the child was added.
  child->SetLocked(false);
  // Row 3 stores 0 and row 2 stores null; neither may free a collection whose parent is locked.
  for (int row : {3, 2}) {
    ASSERT_TRUE(rows->MoveTo(row));
    child->ReadFromDataSet(rows.get());
    EXPECT_TRUE(child->GetLocked()) << row;
    // The lock found through the parent is passed on as well, just as if SetLocked had been called
    // on the child.
    EXPECT_TRUE(grandchild->GetLocked()) << row;
  }
  // A folder collection's parent is its up-to-parent entry.
  TOwned<TImageCollection> folder = Make<TImageCollection>();
  folder->SetFromExplorer(true);
  // An ordinary sub-folder comes first, so the parent has to be found by its UpToParentEntry flag
  // and not by taking the first entry.
  folder->SubFolders->Add();
  TImageCollection* up = folder->SubFolders->Add();
  up->UpToParentEntry = true;
  EXPECT_EQ(folder->GetParentCollection(), up);
  up->SetLocked(true);
  ASSERT_TRUE(rows->MoveTo(3));
  // Row 3 says unlocked, yet the folder ends up locked because its up-to-parent entry is. The
  // entry must be locked before the row is read.
  folder->ReadFromDataSet(rows.get());
  EXPECT_TRUE(folder->GetLocked());
  // A collection that is not from the explorer has the collection owning its list as its parent,
  // and one that is in no list has none.
  EXPECT_EQ(child->GetParentCollection(), parent.get());
  EXPECT_EQ(parent->GetParentCollection(), nullptr);
}

TEST_F(CollectionRows, GalleryRows) {
  TOwned<TImageGalleries> list = Make<TImageGalleries>(std::string("Galls"));
  // Nothing was added before this call: a new list of galleries already holds one entry.
  TImageGallery* g = list->GetItem(0);
  ASSERT_TRUE(galleries->MoveTo(1));
  g->ReadFromDataSet(galleries.get());
  EXPECT_EQ(g->GUID, "G1");
  EXPECT_EQ(g->GalleryName, "Family");
  EXPECT_EQ(g->LastUsedTemplate + g->LastUsedFTPDir + g->LastUsedTargetDir, "t/www/out");
  EXPECT_TRUE(g->LastOpenState);
  EXPECT_DOUBLE_EQ(g->CreatedAt, 44001.25);
  ASSERT_TRUE(galleries->MoveTo(2));
  g->ReadFromDataSet(galleries.get());
  EXPECT_EQ(g->GalleryName, "");
  EXPECT_FALSE(g->LastOpenState);
  // A null GUID leaves the identity from the earlier row in place, while the name and the open
  // state are reset by their nulls.
  EXPECT_EQ(g->GUID, "G1");
}

// ---- finding and counting ----

TEST(ImageCollection, FindAndCountItems) {
  TOwned<TImageCollection> c = Make<TImageCollection>();
  // Fills in everything the look-up compares: the file name, the type of medium, its name and its
  // serial number.
  auto add = [](TImageCollection* To, const std::string& File, TMediumType Type, const std::string& Medium,
                int32_t Serial) {
    TImageItem* item = To->Items->Add();
    item->SetFileName(File);
    item->SetMediumType(Type);
    item->SetMediumName(Medium);
    item->SetMediumSerial(Serial);
    return item;
  };
  TImageItem* a = add(c.get(), "/photos/a.jpg", mtFixed, "", 0);
  TImageItem* upper = add(c.get(), "/photos/A.JPG", mtFixed, "", 0);
  TImageItem* other = add(c.get(), "/elsewhere/a.jpg", mtFixed, "", 0);
  // The label is "Card" here and "CARD" in the path and in one of the cases, which shows that the
  // case of a label does not matter although that of a file name does.
  TImageItem* card = add(c.get(), "/media/anna/CARD/DCIM/a.jpg", mtSwapable, "Card", 0x1A2B);
  TImageCollection* sub = c->SubFolders->Add();
  TImageItem* deep = add(sub, "/photos/sub/b.jpg", mtFixed, "", 0);
  // The same path as the first item, one level down. It is what makes the recursive counts larger
  // than the others.
  add(sub, "/photos/a.jpg", mtFixed, "", 0);
  struct Case {
    const char* file;
    TMediumType type;
    const char* medium;
    int32_t serial;
    bool fullPath, recursive;
    TImageItem* found;
    int count;
  };
  // Without the folder, a.jpg on a fixed medium matches the items under /photos and /elsewhere,
  // which makes 2, and with the sub-folder 3. A.JPG is left out for its case and the card's item
  // for its medium, which is compared even when the path is not.
  const Case cases[] = {
      {"/photos/a.jpg", mtFixed, "", 0, true, false, a, 1},
      {"/photos/A.JPG", mtFixed, "", 0, true, false, upper, 1},  // names compare exactly
      {"/photos/a.JPG", mtFixed, "", 0, true, true, nullptr, 0},
      {"/photos/a.jpg", mtFixed, "", 0, true, true, a, 2},       // the sub-folder's too
      {"/x/a.jpg", mtFixed, "", 0, false, false, a, 2},           // names without folder
      {"/x/a.jpg", mtFixed, "", 0, false, true, a, 3},
      {"/photos/sub/b.jpg", mtFixed, "", 0, true, false, nullptr, 0},
      {"/photos/sub/b.jpg", mtFixed, "", 0, true, true, deep, 1},
      {"/media/anna/CARD/DCIM/a.jpg", mtSwapable, "CARD", 0x1A2B, true, false, card, 1},  // labels ignore case
      {"/media/anna/CARD/DCIM/a.jpg", mtSwapable, "CARD", 0x9999, true, false, nullptr, 0},
      {"/media/anna/CARD/DCIM/a.jpg", mtFixed, "Card", 0x1A2B, true, false, nullptr, 0},
      {"a.jpg", mtSwapable, "card", 0x1A2B, false, false, card, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + (k.fullPath ? " full" : " name") + (k.recursive ? " recursive" : ""));
    // Several items can match; the first in list order is returned, and the collection's own items
    // come before those of the sub-folders.
    EXPECT_EQ(c->FindItem(k.file, k.type, k.medium, k.serial, k.fullPath, k.recursive), k.found);
    // Must agree with FindItem: the count is 0 exactly in those cases where nothing is found.
    EXPECT_EQ(c->CountItems(k.file, k.type, k.medium, k.serial, k.fullPath, k.recursive), k.count);
  }
  (void)other;
  EXPECT_EQ(c->FindByFileName("/photos/A.JPG"), upper);
  EXPECT_EQ(c->FindByFileName("/photos/a.JPG"), nullptr);
}

TEST(ImageCollection, ListsFindByFolderAndNameAndCount) {
  TOwned<TImageCollections> list = Make<TImageCollections>(std::string("Colls"));
  TImageCollection* plain = list->Add();
  plain->CollectionSource = "/photos/Lakes";
  plain->CollectionName = "Lakes";
  TImageCollection* slashed = list->Add();
  // Stored with a slash at the end while the first source has none. The cases ask for both folders
  // with and without it, so the slash must not matter on either side.
  slashed->CollectionSource = "/photos/trip/";
  slashed->CollectionName = "Trip";
  slashed->Items->Add();
  TImageCollection* up = list->Add();
  up->UpToParentEntry = true;
  up->Items->Add();
  struct Case {
    const char* folder;
    TImageCollection* found;
  };
  // Beyond the slash the whole path has to match: another case, a shortened name and the parent
  // folder all find nothing.
  const Case cases[] = {{"/photos/Lakes", plain},  {"/photos/Lakes/", plain}, {"/photos/trip", slashed},
                        {"/photos/trip/", slashed}, {"/photos/lakes", nullptr}, {"/photos/Lake", nullptr},
                        {"/photos", nullptr}};
  for (const Case& k : cases) EXPECT_EQ(list->FindByFolder(k.folder), k.found) << k.folder;
  // Collection names ignore case, unlike the folders above, but a name that is merely similar does
  // not match.
  EXPECT_EQ(list->FindByName("TRIP"), slashed);
  EXPECT_EQ(list->FindByName("Trips"), nullptr);
  // Counts Trip and the up-to-parent entry, which hold one item each; Lakes is empty.
  EXPECT_EQ(list->CountNonEmpty(), 2);
  // Also 2, but of other entries: Lakes and Trip, without the up-to-parent entry. The two counts
  // follow different rules and cannot replace each other.
  EXPECT_EQ(list->CountTopLevel(), 2);
  EXPECT_EQ(list->GetItem(1), slashed);
  // This list was made on its own and belongs to no gallery, so the caller must be ready for a
  // null here.
  EXPECT_EQ(plain->GetGallery(), nullptr);
}

TEST(ImageCollection, CopyTakesDescriptionItemsAndSubFolders) {
  TOwned<TImageCollection> source = Make<TImageCollection>();
  source->CollectionName = "Lakes";
  source->CollectionDescription->SetText("a\nb");
  source->Items->Add()->SetFileName("/p/a.jpg");
  source->SubFolders->Add()->CollectionName = "North";
  TOwned<TImageCollection> copy = Make<TImageCollection>();
  copy->AssignProperties(source.get(), true);
  EXPECT_EQ(copy->CollectionName, "Lakes");
  EXPECT_EQ(copy->CollectionDescription->Lines, source->CollectionDescription->Lines);
  // The lines are equal but the object is not the same one, so later edits of the copy's
  // description leave the source alone.
  EXPECT_NE(copy->CollectionDescription.get(), source->CollectionDescription.get());
  ASSERT_EQ(copy->Items->Count(), 1);
  EXPECT_EQ(copy->Items->GetItem(0)->GetFileName(), "/p/a.jpg");
  // The copied lists must name the copy as their owner. A link still leading to the source would
  // give wrong parents and could outlive it.
  EXPECT_EQ(copy->Items->OwnerCollection, copy.get());
  ASSERT_EQ(copy->SubFolders->Count(), 1);
  EXPECT_EQ(copy->SubFolders->GetItem(0)->CollectionName, "North");
  EXPECT_EQ(copy->SubFolders->OwnerCollection, copy.get());
}

TEST(ImageCollection, SortMethodAndDefinitions) {
  TOwned<TImageCollection> c = Make<TImageCollection>();
  for (const char* name : {"c", "a", "b"}) c->Items->Add()->SetImageName(name);
  // Gets the published method bound to this one collection; calling its Code sorts the items of c
  // without naming a sort order.
  TPublishedMethod sort = GetPropInfo(*c, "_Sort").GetMethod(*c);
  ASSERT_TRUE(sort);
  sort.Code();
  // The three names joined give "abc" only if every item is in its place.
  EXPECT_EQ(c->Items->GetItem(0)->GetImageName() + c->Items->GetItem(1)->GetImageName() +
                c->Items->GetItem(2)->GetImageName(),
            "abc");
  struct Case {
    const char* name;
    // Null means that the caption is not checked for this property, only its visibility.
    const char* caption;
    bool visible;
  };
  const Case cases[] = {{"CollectionName", "Collection Name", true},
                        {"CollectionSource", "Collection Source", true},
                        {"CollectionDescription", "Collection Description", true},
                        {"Items", "Images", false},
                        {"ViewStyle", "View Style", false},
                        {"_Sort", "&Sort by Name", true},
                        {"FromExplorer", nullptr, false},
                        {"FromCatalog", nullptr, false}};
  for (const Case& k : cases) {
    TOMProp* prop = c->FindEngineProp(k.name);
    // Fatal because the property is dereferenced next; the name in the message tells which
    // definition was not found.
    ASSERT_NE(prop, nullptr) << k.name;
    if (k.caption) {
      EXPECT_EQ(prop->Caption, k.caption) << k.name;
    }
    EXPECT_EQ(prop->Visible, k.visible) << k.name;
  }
  EXPECT_TRUE(c->FindEngineProp("CollectionName")->InSummary);
  EXPECT_TRUE(c->FindEngineProp("CollectionSource")->ReadOnly);
}

// ---- files: refreshing thumbnails, adding, marking and removing ----

class CollectionFiles : public test::CardReaderVolumes {
protected:
  void SetUp() override {
    // The base fixture goes first, then the application object, the model unit and at last the
    // model, which is created with all of them in place.
    test::CardReaderVolumes::SetUp();
    test::GuiApp();
    unit = std::make_unique<test::StartedModelUnit>();
    model = Make<TImageModel>();
    // A known size for the thumbnails, so the tests can tell from the side of 100 that the model's
    // own option was used.
    model->Options->ThumbSize = 100;
    folder = model->Galleries->GetItem(0)->Collections->Add();
  }
  void TearDown() override {
    // Taken down in the opposite order of SetUp: the model must go before the unit it was created
    // under. The raw pointer folder is invalid from here on, since its collection belongs to the
    // model.
    model.reset();
    unit.reset();
    test::CardReaderVolumes::TearDown();
  }
  TImageItem* AddPicture(TImageCollection* To, const std::string& Name) {
    const fs::path file = dir / Name;
    // The name may contain a folder, as in "sub/f.jpg", and copy_file needs that folder to exist.
    fs::create_directories(file.parent_path());
    fs::copy_file(test::TestData("exif-samples/orientation/landscape_1.jpg"), file, fs::copy_options::overwrite_existing);
    TImageItem* item = To->Items->Add();
    // Only the name is set and nothing is loaded, so the item starts without a thumbnail until a
    // refresh makes one.
    item->SetFileName(file.string());
    return item;
  }
  std::vector<std::string> Names(TImageCollection* C) {
    std::vector<std::string> names;
    for (int i = 0; i < C->Items->Count(); ++i) names.push_back(C->Items->GetItem(i)->GetFileNameOnly());
    return names;
  }
  static int ThumbSide(const TImageItem& Item) {
    // 0 stands for an item without a thumbnail. Any other data must be a JPEG, so this must not be
    // called for an item that holds made-up bytes.
    if (Item.ThumbData.empty()) return 0;
    TJpegGraphic thumb;
    std::istringstream in(Item.ThumbData);
    thumb.LoadImage(in, 0);
    // The longer side is the one limited by the thumbnail size, whichever way the picture lies.
    return std::max(thumb.Width(), thumb.Height());
  }

  std::unique_ptr<test::StartedModelUnit> unit;
  test::TempDir dir;
  TOwned<TImageModel> model;
  // Points into the model and is not owned here; SetUp assigns it.
  TImageCollection* folder = nullptr;
};

TEST_F(CollectionFiles, RefreshKeepsOrderAndOfflineItems) {
  AddPicture(folder, "a.jpg");
  TImageItem* gone = AddPicture(folder, "b.jpg");
  AddPicture(folder, "c.jpg");
  // On a card that is not in the reader: its file cannot be seen, which
  // says nothing about it.
  TImageItem* away = folder->Items->Add();
  away->SetFileName("/media/anna/OTHER/DCIM/d.jpg");
  away->SetMediumType(mtSwapable);
  away->SetMediumName("OTHER");
  // Not a real picture, just bytes that would change if the refresh touched this item.
  away->ThumbData = "kept";
  TImageItem* lost = AddPicture(folder, "e.jpg");
  TImageCollection* sub = folder->SubFolders->Add();
  TImageItem* below = AddPicture(sub, "sub/f.jpg");
  // Only the files go; the items stay in the list until a refresh notices the loss. After that the
  // pointers gone and lost must not be used any more.
  fs::remove(gone->GetFileName());
  fs::remove(lost->GetFileName());
  ASSERT_FALSE(away->IsOnline());

  std::vector<std::string> told;
  folder->RefreshThumbnails(false, [&](TImageItem* Item) { told.push_back(Item->GetFileNameOnly()); });
  // The callback comes from the last item to the first and only for thumbnails that were
  // refreshed. Going backwards lets the removal of b.jpg and e.jpg leave the positions of the
  // items still to be visited unchanged.
  EXPECT_EQ(told, (std::vector<std::string>{"c.jpg", "a.jpg"}));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"}));
  for (int i : {0, 1}) EXPECT_EQ(ThumbSide(*folder->Items->GetItem(i)), 100) << "the model's thumbnail size";
  EXPECT_EQ(away->ThumbData, "kept");
  EXPECT_TRUE(below->ThumbData.empty()) << "not recursive";

  // Offline mode: nothing is reachable, nothing is removed.
  fs::remove(folder->Items->GetItem(0)->GetFileName());
  OfflineMode = true;
  folder->RefreshThumbnails(true, nullptr);
  // The switch is global, so it is set back before the checks and cannot affect the steps and
  // tests that follow.
  OfflineMode = false;
  // All three items are still there, a.jpg too, although its file is gone: while offline a missing
  // file proves nothing.
  EXPECT_EQ(folder->Items->Count(), 3);
  EXPECT_TRUE(below->ThumbData.empty());

  told.clear();
  folder->RefreshThumbnails(true, [&](TImageItem* Item) { told.push_back(Item->GetFileNameOnly()); });
  // Now online and recursive: the collection's own items come first, then those of the sub-folder.
  // a.jpg is not reported, as it is removed and not refreshed.
  EXPECT_EQ(told, (std::vector<std::string>{"c.jpg", "f.jpg"}));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"c.jpg", "d.jpg"}));
  EXPECT_EQ(ThumbSide(*below), 100);
}

TEST_F(CollectionFiles, AddMarkAndRemove) {
  const std::string a = AddPicture(folder, "a.jpg")->GetFileName();
  const std::string b = (dir / "b.jpg").string();
  fs::copy_file(a, b);
  // A companion shares the name of its picture up to the extension; it must disappear together
  // with b.jpg at the end of the test.
  test::WriteFileBytes(dir / "b.THM", "thumbnail");

  TImageItem* added = folder->AddFile(b, true);
  ASSERT_EQ(folder->Items->Count(), 2);
  EXPECT_EQ(added->GetFileName(), b);
  // A size above 0 shows that the file was really read and that the item did not just get its
  // name.
  EXPECT_GT(added->FileSize, 0u);
  TImageItem* missing = folder->AddFile((dir / "none.jpg").string(), true);
  EXPECT_EQ(folder->Items->Count(), 3) << "kept also when it cannot load";
  // Freeing an item also takes it out of its collection, which the count of 2 below relies on. The
  // pointer must not be used afterwards.
  missing->Free();

  TStrings names;
  names.Lines = {a, b};
  // Both files already have items, so these are marked in place and no new ones appear.
  folder->MarkFiles(names, false, false, true);
  EXPECT_EQ(folder->Items->Count(), 2);
  EXPECT_TRUE(folder->Items->GetItem(0)->GetMarked());
  EXPECT_TRUE(folder->Items->GetItem(1)->GetMarked());
  names.Lines = {a};
  // The same file again, this time with AlwaysAdd: a second item for a.jpg is appended at index 2
  // and takes the unmarked state, while the first keeps its mark.
  folder->MarkFiles(names, true, false, false);
  ASSERT_EQ(folder->Items->Count(), 3);
  EXPECT_FALSE(folder->Items->GetItem(2)->GetMarked());
  EXPECT_TRUE(folder->Items->GetItem(0)->GetMarked()) << "with AlwaysAdd the existing item stays as it is";
  // Takes the duplicate out again, so that the removals below start from just a.jpg and b.jpg.
  folder->Items->GetItem(2)->Free();

  // An item of another collection is left alone.
  TImageCollection* other = model->Galleries->GetItem(0)->Collections->Add();
  TImageItem* stranger = AddPicture(other, "s.jpg");
  // Asks for deletion of the file too, so both the item and its file would be lost if the owner
  // were not checked first.
  folder->RemoveItem(stranger, true);
  EXPECT_EQ(other->Items->Count(), 1);
  EXPECT_TRUE(fs::exists(stranger->GetFileName()));
  // Without deleting, the file stays; with, the file and its companion go
  // for good (not into the trash).
  folder->RemoveItem(folder->Items->GetItem(0), false);
  EXPECT_TRUE(fs::exists(a));
  ASSERT_EQ(folder->Items->Count(), 1);
  // After the first removal b.jpg has moved up to index 0, so this call deletes b.jpg and its
  // companion.
  folder->RemoveItem(folder->Items->GetItem(0), true);
  EXPECT_EQ(folder->Items->Count(), 0);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(dir / "b.THM"));
  // Looks in the trash folder of the desktop standard. XDG_DATA_HOME must be set when this runs,
  // because a path cannot be built from a null pointer.
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / "b.jpg"));
}

}  // namespace
}  // namespace trovisk
