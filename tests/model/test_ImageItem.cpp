// The image item's published properties, its stored form (read by Free
// Pascal's own converter), its copies, HotItem over items read from a SQLite
// file and built in memory, and the list of image items.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "common/TestSupport.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"
#include "platform/SqlDataSet.h"

namespace trovisk {
namespace {

using Names = std::vector<std::string>;

// The smallest model that owns a list of image items. The list is published as "Items", so
// WriteComponentStream and ReadComponentStream reach the items through the model, as the
// stored-form test needs.
class TItemTestModel : public TXOMModel {
  TROVISK_CLASS(TItemTestModel, TXOMModel)
public:
  TOwned<TImageItems> Items;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // Made once, after the base is set up. The guard keeps a list that is already there, which a
    // second one would otherwise replace.
    if (!Items) Items = Make<TImageItems>("Items", 0, this);
  }
  // Releases the list in the destructor's body, while the model it was made with is still whole,
  // and so before the TXOMModel base goes.
  ~TItemTestModel() override { Items.reset(); }
};
TROVISK_PUBLISHED(TItemTestModel, Published("Items", &TItemTestModel::Items))

// Counts the photo-date look-ups it is asked for.
class TCountingItem : public TImageItem {
  TROVISK_CLASS(TCountingItem, TImageItem)
public:
  // Mutable because the look-up it counts is a const method.
  mutable int Lookups = 0;

protected:
  // Stands in for reading a date from the file. The fixed result differs from both -1 (not looked
  // up yet) and 0 (nothing found), so a test can tell from the value alone which of the three
  // happened.
  double LookupPhotoDate() const override {
    ++Lookups;
    return 40000.5;
  }
};
TROVISK_PUBLISHED(TCountingItem)

const Names kOwnProperties{
    "ImageName",  "ImageDescription", "FileName", "FileNameOnly", "FileNamePath", "FileNameExtension",
    "FileStamp",  "FileSize",         "ImageSize", "Schedule", "Remark",      "HotItem",      "Expired",
    "PhotoDate",  "CleanExifPhotoDate", "UDF1",    "UDF2",        "UDF3",         "UDF4",
    "UDF5",       "UserGUID",         "MediumType", "MediumName", "MediumSerial", "EmbedsWav",
    "__Rating",   "__Label",          "__Cataloged", "__InSync",  "__RandomSeed"};

TEST(ImageItem, PublishedPropertiesInOrderWithTheirDefaults) {
  auto item = Make<TImageItem>();
  Names names;
  for (const TPropInfo* p : item->ClassType()->Properties()) names.push_back(p->Name);
  const Names base{"GUID", "Name", "SourceGUID", "TargetGUID", "Target2GUID", "State",
                   "CreatedAt", "ModifiedAt", "Marked", "OriginalIndex"};
  Names expected = base;
  expected.insert(expected.end(), kOwnProperties.begin(), kOwnProperties.end());
  // Compares the whole sequence, base properties first. A property added, dropped or moved in
  // either class fails here, and the order matters because the stored form writes properties in
  // it.
  EXPECT_EQ(names, expected);
  for (const char* readOnly : {"FileNameOnly", "FileNamePath", "FileNameExtension", "CleanExifPhotoDate",
                               "__Rating", "__Label", "__Cataloged", "__InSync", "__RandomSeed"})
    EXPECT_FALSE(GetPropInfo(*item, readOnly).HasSetter()) << readOnly;

  struct Default {
    const char* name;
    Variant value;
  } defaults[] = {
      {"ImageName", Variant(std::string())},  {"FileName", Variant(std::string())},
      {"FileSize", Variant(int64_t{0})},      {"HotItem", Variant(false)},
      {"Expired", Variant(false)},            {"MediumType", Variant(std::string("mtFixed"))},
      {"MediumSerial", Variant(int32_t{0})},  {"EmbedsWav", Variant(false)},
      {"__Rating", Variant(int32_t{-1})},     {"__Label", Variant(std::string())},
      {"__Cataloged", Variant(false)},        {"__InSync", Variant(false)},
  };
  // Reads by property name, as the streaming code's view of the item would. An enumeration comes
  // back as the name of its value, hence the string "mtFixed" for MediumType.
  for (const Default& d : defaults) EXPECT_EQ(GetPropValue(*item, d.name), d.value) << d.name;
  // The clean date is the stored field, still -1 on a new item. It is read before GetPhotoDate,
  // because that call looks the date up and may put the result in the field.
  EXPECT_EQ(GetPropValue(*item, "CleanExifPhotoDate").AsDouble(), -1.0);
  EXPECT_EQ(item->GetPhotoDate(), 0.0);  // looked up: no file, no date
  EXPECT_TRUE(item->GetPicture()->IsEmpty());
  EXPECT_TRUE(item->ThumbData.empty());
  EXPECT_EQ(item->ImageDescription->Count(), 0);
}

TEST(ImageItem, NamesOfTheFile) {
  auto item = Make<TImageItem>();
  struct Case {
    const char* file;
    const char* only;
    const char* path;
    const char* ext;
  } cases[] = {
      {"/photos/2024/IMG_0001.JPG", "IMG_0001.JPG", "/photos/2024/", ".JPG"},
      {"/photos/v1.2/noext", "noext", "/photos/v1.2/", ""},
      {"plain.tar.gz", "plain.tar.gz", "", ".gz"},
      {"", "", "", ""},
  };
  // The rows pin the edges: a dot in a folder name ("/photos/v1.2/noext") gives no extension, the
  // last dot alone counts ("plain.tar.gz" gives ".gz"), the path keeps its closing slash, and an
  // empty name gives three empty parts. ImageName is never set in this loop, so it follows the
  // file name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Filled again on each round, so that the empty summary below can come from this round's
    // SetFileName and not from an earlier one.
    item->ExifSummary = "cached";
    SetPropValue(*item, "FileName", Variant(std::string(c.file)));
    EXPECT_EQ(item->ExifSummary, "");  // a new file forgets the summary
    EXPECT_EQ(GetPropValue(*item, "FileNameOnly").AsString(), c.only);
    EXPECT_EQ(GetPropValue(*item, "FileNamePath").AsString(), c.path);
    EXPECT_EQ(GetPropValue(*item, "FileNameExtension").AsString(), c.ext);
    EXPECT_EQ(item->GetImageName(), c.only);  // an empty name reads as the file name
  }
  item->SetFileName("/a/b.jpg");
  item->SetImageName("Sunset");
  EXPECT_EQ(item->GetImageName(), "Sunset");

  // The medium setters forget the info text.
  for (const char* prop : {"MediumType", "MediumName", "MediumSerial"}) {
    item->InfoText = "cached";
    // Each property needs a variant of its own type: the enumeration by its value's name, the
    // medium name as text and the serial as a 32-bit integer.
    SetPropValue(*item, prop, std::string(prop) == "MediumType" ? Variant(std::string("mtSwapable"))
                                                               : std::string(prop) == "MediumName"
                                                                     ? Variant(std::string("CARD"))
                                                                     : Variant(int32_t{1234}));
    EXPECT_EQ(item->InfoText, "") << prop;
  }
  EXPECT_EQ(item->GetMediumType(), mtSwapable);
}

TEST(ImageItem, RandomSeedNewOnEveryRead) {
  auto item = Make<TImageItem>();
  std::set<int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = GetPropValue(*item, "__RandomSeed").AsInteger();
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 9999998);
    seen.insert(v);
  }
  // Repeats are allowed for. 2000 even draws from about 10 million values give roughly 2000 * 1999
  // / 2 / 9999998 = 0.2 equal pairs, so up to nine repeats pass, while a seed that was kept
  // between reads would leave a single value.
  EXPECT_GT(seen.size(), 1990u);
}

// Writes two upper-case digits per byte, high half first: 0xD8 gives 13 and 8, so "D8". The loop
// variable is unsigned because a negative char would index before the digit table.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(ImageItemFile, StoredFormAsFreePascalReadsIt) {
  auto model = Make<TItemTestModel>();
  TImageItem* item = model->Items->Add();
  item->SetFileName("/photos/IMG_0001.JPG");
  item->SetImageName("Harbour");
  item->ImageDescription->Add("first line");
  item->FileSize = 123456;
  item->ImageSize = "640x480";
  item->Remark = "note";
  item->SetHotItem(true);
  item->SetPhotoDate(45123.25);
  item->UDF3 = "three";
  item->SetMediumType(mtSwapable);
  item->SetMediumName("CARD");
  // A negative serial shows that the sign survives the text form, the binary form and the way
  // back.
  item->SetMediumSerial(-559038737);
  item->EmbedsWav = true;
  item->SetCatalogValues(4, "Red", true, true);
  std::string thumb("\xFF\xD8\xFF\xE0", 4);
  // The product wraps at 256, and as 7 is odd the first 256 steps give every byte value once, zero
  // included. The block is 4 + 300 + 2 = 306 bytes, more than a single length byte could count.
  for (int i = 0; i < 300; ++i) thumb += static_cast<char>(i * 7);
  thumb += "\xFF\xD9";
  item->ThumbData = thumb;

  const std::string binary = WriteComponentStream(*model);
  const std::string text = test::PascalObjectBinaryToText(binary);
  // Properties in their order, read-only ones left out.
  size_t last = 0;
  for (const char* name : {"GUID = ", "State = ", "ImageName = 'Harbour'", "ImageDescription.Strings = (",
                           "FileName = '/photos/IMG_0001.JPG'", "FileSize = 123456", "ImageSize = '640x480'", "Schedule.StartMoment = ",
                           "Remark = 'note'", "HotItem = True", "Expired = False", "PhotoDate = ", "UDF3 = 'three'",
                           "MediumType = mtSwapable", "MediumName = 'CARD'", "MediumSerial = -559038737",
                           "EmbedsWav = True", "ThumbData = {", "MiniThumbData = {"}) {
    // Searching on from the previous match is what checks the order. It also tells the two
    // thumbnails apart: were ThumbData missing, its pattern would match inside "MiniThumbData =
    // {", and the next search, starting past "Mini", would fail.
    const size_t at = text.find(name, last);
    ASSERT_NE(at, std::string::npos) << name << " after offset " << last << " in\n" << text;
    last = at;
  }
  for (const char* absent : {"FileNameOnly", "FileNamePath", "FileNameExtension", "CleanExifPhotoDate", "__Rating",
                             "__Label", "__Cataloged", "__InSync", "__RandomSeed", "OriginalIndex", "Marked"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  // The thumbnail's bytes, and an empty block for the small thumbnail.
  std::string compact;
  // The converter may break the hex digits over indented lines, so white space is dropped before
  // comparing. With both braces in the pattern, the block must hold exactly these bytes, with none
  // before or after.
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  EXPECT_NE(compact.find("ThumbData={" + Hex(thumb) + "}"), std::string::npos) << text;
  EXPECT_NE(compact.find("MiniThumbData={}"), std::string::npos) << text;

  // Free Pascal's binary form of that text is ours, and it reads back.
  EXPECT_EQ(test::PascalObjectTextToBinary(text), binary);
  auto back = Make<TItemTestModel>();
  ReadComponentStream(binary, *back);
  ASSERT_EQ(back->Items->Count(), 1);
  TImageItem* read = back->Items->TXOMClassOf::GetItem(0);
  EXPECT_EQ(read->ThumbData, thumb);
  EXPECT_EQ(read->GUID, item->GUID);
  EXPECT_EQ(read->GetImageName(), "Harbour");
  EXPECT_EQ(read->ImageDescription->Lines, Names{"first line"});
  // Reads the stored field without a look-up, so the value can only have come from the stream.
  EXPECT_EQ(read->GetCleanExifPhotoDate(), 45123.25);
  EXPECT_EQ(read->GetMediumSerial(), -559038737);
  EXPECT_TRUE(read->GetHotItem());
  EXPECT_EQ(read->GetRating(), -1);  // read-only: never stored
}

TEST(ImageItemCopy, ThumbnailAndPropertiesButNotRatingOrLabel) {
  auto list = Make<TImageItems>("items");
  auto* source = static_cast<TCountingItem*>(Create<TCountingItem>());
  // Takes over the raw pointer from Create, so the source is released at the end of the test.
  TOwned<TCountingItem> own(source);
  source->SetFileName("/photos/a.jpg");
  source->ImageDescription->Add("described");
  // The explicit length is needed: built from the bare literal, the string would end at the zero
  // byte and hold two bytes instead of six.
  source->ThumbData = std::string("\xFF\xD8\x00\x01\xFF\xD9", 6);
  // Sets all four catalog values away from their defaults. Of these the copy takes over the
  // in-sync flag alone; rating, label and cataloged read as on a new item.
  source->SetCatalogValues(5, "Green", true, true);
  source->VersionCount = 3;
  source->IsVersion = true;
  source->CategoryCount = 7;
  source->Bookmark = true;
  source->ExifSummary = "1/200 s";
  source->UDF1 = "one";

  auto copy = Make<TCountingItem>();
  copy->AssignObject(source);
  EXPECT_EQ(source->Lookups, 0) << "copying never reads metadata";
  EXPECT_EQ(copy->ThumbData, source->ThumbData);
  EXPECT_NE(copy->ThumbData.data(), source->ThumbData.data());
  EXPECT_EQ(copy->GUID, source->GUID);
  EXPECT_EQ(copy->GetFileName(), "/photos/a.jpg");
  EXPECT_EQ(copy->ImageDescription->Lines, Names{"described"});
  EXPECT_NE(copy->ImageDescription.get(), source->ImageDescription.get());
  EXPECT_EQ(copy->UDF1, "one");
  EXPECT_EQ(copy->GetCleanExifPhotoDate(), -1.0);  // the stored field as it was
  EXPECT_EQ(copy->ExifSummary, "1/200 s");
  EXPECT_EQ(copy->VersionCount, 3);
  EXPECT_TRUE(copy->IsVersion);
  EXPECT_EQ(copy->CategoryCount, 7);
  EXPECT_TRUE(copy->Bookmark);
  EXPECT_TRUE(copy->GetInSync());
  EXPECT_EQ(copy->GetRating(), -1);
  EXPECT_EQ(copy->GetLabel(), "");
  EXPECT_FALSE(copy->GetCataloged());
  EXPECT_EQ(copy->Lookups, 0);

  // Out of a copy the look-up runs once and the found date is kept.
  EXPECT_EQ(copy->GetPhotoDate(), 40000.5);
  EXPECT_EQ(copy->GetPhotoDate(), 40000.5);
  EXPECT_EQ(copy->Lookups, 1);
  {
    // While this object lives, GetPhotoDate returns the stored field and starts no look-up. The
    // source is used because its date is still -1; the copy already keeps 40000.5 from the calls
    // above.
    TPhotoDateSuspension suspended;
    EXPECT_EQ(source->GetPhotoDate(), -1.0);
  }
  EXPECT_EQ(source->Lookups, 0);

  // Copying the properties alone gives the Exif summary too, not the thumbnail.
  auto other = Make<TImageItem>();
  other->AssignProperties(source, true);
  EXPECT_EQ(other->ExifSummary, "1/200 s");
  EXPECT_EQ(other->GetFileName(), "/photos/a.jpg");
  EXPECT_TRUE(other->ThumbData.empty());
  // An item kept in a list copies in through SetItem too.
  TImageItem* kept = list->Add();
  // SetItem copies into the item already at that position and does not swap the object, so the
  // pointer taken from Add stays good and shows the new thumbnail.
  list->SetItem(0, static_cast<TImageItem*>(copy.get()));
  EXPECT_EQ(kept->ThumbData, source->ThumbData);
}

// ---- HotItem ----

class ImageRows : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test::HaveTool("sqlite3"));
    file = (dir / "items.db").string();
    auto made = test::RunCommand(
        {"sqlite3", "-batch", file,
         "CREATE TABLE items(id INTEGER PRIMARY KEY, FileName TEXT, HotItem BOOLEAN);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
         "INSERT INTO items SELECT i, '/photos/p' || i || '.jpg', i % 2 FROM n;"});
    ASSERT_EQ(made.exitCode, 0);
    db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
    rows = std::make_unique<TSqlDataSet>(db, "SELECT * FROM items ORDER BY id");
    // What the catalog would copy from its row.
    SetCatalogRecordReader([this](TImageItem& Item, TDBXOMDataSet* Record, bool LoadThumbnail) {
      Item.SetFileName(Record->FieldByName("FileName").AsString());
      Item.SetHotItem(Record->FieldByName("HotItem").AsBoolean());
      if (LoadThumbnail) Item.ThumbData = "thumb of " + Item.GetFileName();
      ++reads;
    });
  }
  void TearDown() override { SetCatalogRecordReader(nullptr); }

  std::vector<bool> Hot(TImageItems& list) {
    std::vector<bool> out;
    // The qualified call goes to the base class's accessor and past TImageItems::GetItem, which
    // fills items from their rows. The flags seen are the ones the items hold now.
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.TXOMClassOf::GetItem(i)->GetHotItem());
    return out;
  }

  // Members are destroyed in reverse order, so the order here counts: the data set goes before the
  // database it was made from, and the database before the folder its file lies in.
  test::TempDir dir;
  std::string file;
  TSqlDatabase db;
  std::unique_ptr<TSqlDataSet> rows;
  int reads = 0;
};

TEST_F(ImageRows, HotItemIsExclusiveAmongItemsReadFromTheirRecords) {
  struct Case {
    bool fromDatabase;
    int set;
    bool value;
    std::vector<bool> before, after;
  } cases[] = {
      // Read from the file: the rows say 1, 0, 1, 0, 1.
      {true, 2, true, {true, false, true, false, true}, {false, false, true, false, false}},
      {true, 1, true, {true, false, true, false, true}, {false, true, false, false, false}},
      {true, 0, false, {true, false, true, false, true}, {false, false, true, false, true}},
      // Built in memory: only the item itself changes.
      {false, 2, true, {true, false, false, false, true}, {true, false, true, false, true}},
      {false, 4, false, {true, false, false, false, true}, {true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.fromDatabase ? "database" : "memory") << " item " << c.set);
    auto list = Make<TImageItems>("items");
    if (c.fromDatabase) {
      // The cases share one data set. The database is open read-only and SetHotItem changes the
      // items in memory, so the next list starts from 1, 0, 1, 0, 1 again.
      list->AttachDataSet(rows.get());
      ASSERT_EQ(list->Count(), 5);
      // Besides checking the name, GetItem fills the item from its row, which must happen before
      // Hot looks at the flags. Row ids start at 1, so item 0 is p1.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(list->GetItem(i)->GetFileName(), "/photos/p" + std::to_string(i + 1) + ".jpg");
    } else {
      for (int i = 0; i < 5; ++i) list->Add()->SetHotItem(c.before[i]);
    }
    EXPECT_EQ(Hot(*list), c.before);
    // For items from rows, setting item 2 turns 1, 0, 1, 0, 1 into 0, 0, 1, 0, 0, while clearing
    // item 0 touches no other. Items built in memory keep their neighbours' flags either way.
    list->GetItem(c.set)->SetHotItem(c.value);
    EXPECT_EQ(Hot(*list), c.after);
  }
}

TEST_F(ImageRows, ThumbnailsReadWithTheFirstRowsOrWhenWanted) {
  auto list = Make<TImageItems>("items");
  list->AttachDataSet(rows.get());
  TImageItem* first = list->GetItem(0);
  EXPECT_EQ(first->ThumbData, "thumb of /photos/p1.jpg");
  EXPECT_EQ(reads, 1);
  // Deeper in a larger list only a wanted thumbnail is read.
  auto large = std::make_unique<TSqlDataSet>(
      db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105) "
          "SELECT i AS id, '/photos/q' || i || '.jpg' AS FileName, 0 AS HotItem FROM n");
  auto big = Make<TImageItems>("big");
  big->AttachDataSet(large.get());
  ASSERT_EQ(big->Count(), 105);
  // The limit is inclusive: position 100 still gets its thumbnail with its row, position 101 does
  // not.
  EXPECT_FALSE(big->GetItem(100)->ThumbData.empty());  // position 100
  EXPECT_TRUE(big->GetItem(101)->ThumbData.empty());
  // Fetched through the base class so that the flag can be set before TImageItems::GetItem reads
  // the row. That read then loads the thumbnail despite the position and clears the flag. Position
  // 102 is row 103.
  TImageItem* wanted = big->TXOMClassOf::GetItem(102);
  wanted->ThumbnailWanted = true;
  EXPECT_EQ(big->GetItem(102)->ThumbData, "thumb of /photos/q103.jpg");
  EXPECT_FALSE(wanted->ThumbnailWanted);
}

// ---- the list ----

TEST(ImageItems, SortFindAndCount) {
  auto list = Make<TImageItems>("items");
  // The names separate the possible orders: by path, Zebra would come before Mango, and by plain
  // byte values apple would come last. The expected result needs the name without its folder,
  // compared without regard to case.
  for (const char* name : {"/b/Zebra.jpg", "/a/apple.jpg", "/c/Mango.JPG"}) list->Add()->SetFileName(name);
  // "_Sort" is a published method with its caption; calling it sorts by ImageName.
  const TPropInfo& sort = GetPropInfo(*list, "_Sort");
  EXPECT_EQ(sort.Kind, tkMethod);
  EXPECT_FALSE(sort.HasSetter());
  TPublishedMethod method = sort.GetMethod(*list);
  EXPECT_EQ(method.Name, "SortByName");
  method.Code();
  Names order;
  for (int i = 0; i < list->Count(); ++i) order.push_back(list->GetItem(i)->GetImageName());
  EXPECT_EQ(order, (Names{"apple.jpg", "Mango.JPG", "Zebra.jpg"}));
  TOMProp* prop = list->FindProp("_Sort");
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->Caption, "&Sort by Name");

  // File names compare exactly: they are case-sensitive here.
  EXPECT_EQ(list->FindByFileName("/c/Mango.JPG"), list->GetItem(1));
  EXPECT_EQ(list->FindByFileName("/c/mango.jpg"), nullptr);
  EXPECT_EQ(list->FindByFileName("Mango.JPG"), nullptr);

  EXPECT_EQ(list->GetLoadedCount(), 0);
  // Giving an item a picture of any size is enough for it to count as loaded; no file is read.
  list->GetItem(2)->GetPicture()->NewImage(4, 4, ifTrueColor, nullptr, 0, 0);
  EXPECT_EQ(list->GetLoadedCount(), 1);

  // Typed access refuses other objects.
  auto plain = Make<TXOMClass>(TXOMObject::ClassInfo(), "plain");
  // Moves an object that is no image item to the end of the list, at position 3. Typed access must
  // throw there instead of handing out a wrongly typed pointer, and the loaded count must pass
  // over it.
  plain->Add()->MoveToClass(list.get(), true);
  EXPECT_THROW(list->GetItem(3), EInvalidCast);
  EXPECT_EQ(list->GetLoadedCount(), 1);
}

// ---- events ----

TEST(ImageItemEvents, FiredWithTheItemThroughTheInstalledScripts) {
  TImageItem item;
  item.FireImageEvent(OnImageLoaded);  // nothing installed: goes nowhere
  std::vector<std::pair<std::string, TImageItem*>> fired;
  // The handler refers to the local vector, so it is removed before the test ends. The event fired
  // after the removal must not arrive, which is why five entries are expected after six calls.
  SetImageEventHandler([&](const std::string& name, TImageItem& image) { fired.emplace_back(name, &image); });
  for (const char* name : {OnImageLoaded, OnImageUnLoaded, OnImageSaved, OnImageRenamed, OnImageRedated})
    item.FireImageEvent(name);
  SetImageEventHandler(nullptr);
  item.FireImageEvent(OnImageSaved);
  ASSERT_EQ(fired.size(), 5u);
  EXPECT_EQ(fired[1].first, "OnImageUnLoaded");
  EXPECT_EQ(fired[4].first, "OnImageRedated");
  for (const auto& f : fired) EXPECT_EQ(f.second, &item);
}

}  // namespace
}  // namespace trovisk
