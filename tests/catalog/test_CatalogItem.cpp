// Catalog items and image items: the values each takes from the other, the
// thumbnail taken or not, the same file, the file questions answered like
// the image item's, and the stored form.
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogTestSupport.h"
#include "foundation/uCache.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

// A document holding catalog items, for their stored form.
class TCatalogItemsDocument : public TXOMModel {
  TROVISK_CLASS(TCatalogItemsDocument, TXOMModel)
public:
  using TXOMModel::TXOMModel;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    Items = Make<TCatalogItems>(std::string("Items"), 0, this);
  }
  void BeforeDestruction() override {
    TXOMModel::BeforeDestruction();
    Items.reset();
  }
  TOwned<TCatalogItems> Items;
};
TROVISK_PUBLISHED(TCatalogItemsDocument, Published("Items", &TCatalogItemsDocument::Items))

namespace {

namespace fs = std::filesystem;
using test::StartedCatalogUnit;

constexpr char kGUID[] = "0123456789ABCDEF0123456789ABCDEF";

TEST(CatalogItem, PropertiesInOrderAndTheirValuesAfterConstruction) {
  auto item = Make<TCatalogItem>();
  std::vector<std::string> own;
  for (const TPropInfo* p : item->ClassType()->Properties())
    if (!TDBXOMObject::ClassInfo().FindProperty(p->Name)) own.push_back(p->Name);
  EXPECT_EQ(own, (std::vector<std::string>{"FileName", "DateTimeStamp", "FileSize", "FileStamp", "Rating", "ztLabel",
                                           "MediumType", "MediumName", "MediumSerial", "ImageName", "ImageDescription",
                                           "UDF1", "UDF2", "UDF3", "UDF4", "UDF5", "ThumbFile", "SmallFile",
                                           "MediumFile", "PlaceHolders", "UserGUID", "VersionCount", "PropCount",
                                           "IsVersion", "InSync", "Bookmark", "Definition", "Data"}));
  EXPECT_EQ(GetPropValue(*item, "PlaceHolders").AsString(), "phtNone");
  EXPECT_EQ(GetPropValue(*item, "MediumType").AsString(), "mtFixed");
  EXPECT_EQ(item->HotState(), -1);
  EXPECT_EQ(item->Definition->Count(), 0);
  EXPECT_EQ(item->Definition->GetModel(), nullptr);
  EXPECT_TRUE(item->ThumbStream().empty());
}

// The stored form writes the whole thumbnail stream and an empty mini
// thumbnail; reading appends the stored block to the stream.
TEST(CatalogItem, StoredFormCarriesTheThumbnailStream) {
  auto doc = Make<TCatalogItemsDocument>();
  TCatalogItem* item = doc->Items->Add();
  item->GUID = kGUID;
  item->FileName = "/pictures/a.jpg";
  item->ThumbStream() = std::string("\xFF\xD8 thumbnail", 12);
  const std::string stream = WriteComponentStream(*doc);
  const std::string text = ObjectBinaryToText(stream);
  EXPECT_NE(text.find("ThumbStream = {"), std::string::npos) << text;
  EXPECT_NE(text.find("MiniThumbStream = {"), std::string::npos) << text;
  auto back = Make<TCatalogItemsDocument>();
  ReadComponentStream(stream, *back);
  ASSERT_EQ(back->Items->Count(), 1);
  TCatalogItem* read = back->Items->TXOMClassOf::GetItem(0);
  EXPECT_EQ(read->ThumbStream(), item->ThumbStream());
  EXPECT_EQ(read->FileName, "/pictures/a.jpg");
}

TOwned<TCatalogItem> FilledItem() {
  auto item = Make<TCatalogItem>();
  item->GUID = kGUID;
  item->FileName = "/pictures/IMG_1.JPG";
  item->DateTimeStamp = 45000.5;
  item->FileSize = 123456;
  item->FileStamp = 45001.25;
  item->Rating = 4;
  item->ztLabel = "Red";
  item->MediumType = mtSwapable;
  item->MediumName = "CARD";
  item->MediumSerial = -12345;
  item->ImageName = "Harbour";
  item->ImageDescription->SetText("line one\nline two");
  item->UDF1 = "u1";
  item->UDF2 = "4000x3000";
  item->UDF3 = "u3";
  item->UDF4 = "u4";
  item->UDF5 = "u5";
  item->UserGUID = "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}";
  item->VersionCount = 2;
  item->PropCount = 3;
  item->IsVersion = true;
  item->InSync = true;
  item->Bookmark = true;
  return item;
}

// There and back: the user fields stay where they were, the image size
// travelling in UDF2.
TEST(CatalogItem, ToAnImageItemAndBackKeepsTheValues) {
  StartedCatalogUnit unit;
  auto item = FilledItem();
  auto image = Make<TImageItem>();
  item->AssignToImageItem(image.get(), false);
  EXPECT_EQ(image->GUID, kGUID);
  EXPECT_EQ(image->GetFileName(), "/pictures/IMG_1.JPG");
  EXPECT_EQ(image->ImageSize, "4000x3000");
  EXPECT_EQ(image->UDF2, "u3");
  EXPECT_EQ(image->UDF4, "u5");
  EXPECT_EQ(image->UDF5, "");
  EXPECT_EQ(image->GetRating(), 4);
  EXPECT_EQ(image->GetLabel(), "Red");
  EXPECT_TRUE(image->GetInSync() && image->IsVersion && image->Bookmark);
  EXPECT_EQ(image->CategoryCount, 3);
  EXPECT_EQ(image->VersionCount, 2);
  EXPECT_EQ(image->GetCleanExifPhotoDate(), 45000.5);
  EXPECT_EQ(image->GetMediumSerial(), -12345);
  EXPECT_FALSE(image->GetHotItem());  // the hot state was unknown

  auto back = Make<TCatalogItem>();
  const std::string ownGUID = back->GUID;
  back->AssignFromImageItem(image.get(), false);
  for (const char* name : {"FileName", "DateTimeStamp", "FileSize", "FileStamp", "MediumType", "MediumName",
                           "MediumSerial", "ImageName", "UDF1", "UDF2", "UDF3", "UDF4", "UDF5", "UserGUID", "Bookmark"})
    EXPECT_EQ(GetPropValue(*back, name).AsString(), GetPropValue(*item, name).AsString()) << name;
  EXPECT_EQ(back->ImageDescription->Lines, item->ImageDescription->Lines);
  // Not taken: the GUID, rating, label, kinds, counts and flags.
  EXPECT_EQ(back->GUID, ownGUID);
  EXPECT_EQ(back->Rating, 0);
  EXPECT_EQ(back->ztLabel, "");
  EXPECT_EQ(back->VersionCount, 0);
  EXPECT_FALSE(back->IsVersion || back->InSync);
  EXPECT_EQ(back->HotState(), 0);

  // An empty UDF2 leaves the image item's size as it was.
  image->ImageSize = "640x480";
  item->UDF2.clear();
  item->AssignToImageItem(image.get(), false);
  EXPECT_EQ(image->ImageSize, "640x480");
  // A known hot state is passed on; none leaves nothing to do.
  item->AssignToImageItem(nullptr, true);
  image->SetHotItem(true);
  back->AssignFromImageItem(image.get(), false);
  EXPECT_EQ(back->HotState(), 1);
  image->SetHotItem(false);
  back->AssignToImageItem(image.get(), false);
  EXPECT_TRUE(image->GetHotItem());
}

// The thumbnail is taken offline whenever there is one; online only when
// the stamp or the thumbnail's size changed.
TEST(CatalogItem, WhenTheThumbnailIsTaken) {
  StartedCatalogUnit unit;
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", "not read");
  const std::string filed = "filed thumbnail";
  struct Case {
    const char* what;
    bool offline, sameStamp;
    std::string thumb;
    bool taken;
  } cases[] = {
      {"same stamp and size", false, true, "other thumbnail", false},
      {"same stamp, other size", false, true, "a longer thumbnail", true},
      {"other stamp, same size", false, false, "other thumbnail", true},
      {"changed but no thumbnail", false, false, "", false},
      {"offline, same stamp and size", true, true, "other thumbnail", true},
      {"offline, no thumbnail", true, false, "", false},
  };
  for (const Case& c : cases) {
    auto item = Make<TCatalogItem>();
    item->GUID = kGUID;
    item->FileName = (dir / "a.jpg").string();
    item->FileStamp = 45000;
    ASSERT_TRUE(item->SaveThumbnail(&filed) || item->HasThumbnailFile());
    CatalogThumbCache()->Clear();
    auto image = Make<TImageItem>();
    image->SetFileName(item->FileName);
    image->FileStamp = c.sameStamp ? 45000 : 45002;
    image->ThumbData = c.thumb;
    OfflineMode = c.offline;
    item->AssignFromImageItem(image.get(), true);
    OfflineMode = false;
    // A taken thumbnail is in the memory cache (the file only when its size differs).
    std::string cached;
    const bool inCache = CatalogThumbCache()->Get(item->ThumbCacheKey(), cached);
    EXPECT_EQ(inCache && cached == c.thumb, c.taken) << c.what;
    const std::string now = test::ReadFileBytes(item->GetThumbFileName());
    EXPECT_EQ(now, c.taken && c.thumb.size() != filed.size() ? c.thumb : filed) << c.what;
    EXPECT_TRUE(item->ThumbStream().empty()) << c.what;
    item->SaveThumbnail(&filed);
  }
  // Without TakeThumbnail nothing is taken.
  auto item = Make<TCatalogItem>();
  item->GUID = "FEDCBA9876543210FEDCBA9876543210";
  auto image = Make<TImageItem>();
  image->ThumbData = "thumb";
  item->AssignFromImageItem(image.get(), false);
  EXPECT_FALSE(item->HasThumbnailFile());
}

// With LoadThumbnail an image item without thumbnail data gets the cached
// one, else the filed one; one that has data keeps it.
TEST(CatalogItem, AssignToImageItemLoadsTheThumbnail) {
  StartedCatalogUnit unit;
  auto item = FilledItem();
  const std::string filed = "filed thumbnail";
  ASSERT_TRUE(item->SaveThumbnail(&filed));
  CatalogThumbCache()->Clear();
  auto image = Make<TImageItem>();
  item->AssignToImageItem(image.get(), true);
  EXPECT_EQ(image->ThumbData, filed);
  EXPECT_EQ(CatalogThumbCache()->Count(), 1);
  auto other = Make<TImageItem>();
  other->ThumbData = "own";
  item->AssignToImageItem(other.get(), true);
  EXPECT_EQ(other->ThumbData, "own");
  auto none = Make<TImageItem>();
  item->AssignToImageItem(none.get(), false);
  EXPECT_EQ(none->ThumbData, "");
}

// File names and medium names compare exactly: names differing in case are
// different files here.
TEST(CatalogItem, TheSameFile) {
  struct Case {
    const char* what;
    std::string fileName, mediumName;
    TMediumType type;
    int32_t serial;
    bool same;
  } cases[] = {
      {"identical", "/pictures/IMG_1.JPG", "CARD", mtSwapable, 7, true},
      {"file name case", "/pictures/img_1.jpg", "CARD", mtSwapable, 7, false},
      {"medium name case", "/pictures/IMG_1.JPG", "card", mtSwapable, 7, false},
      {"medium type", "/pictures/IMG_1.JPG", "CARD", mtFixed, 7, false},
      {"serial", "/pictures/IMG_1.JPG", "CARD", mtSwapable, 8, false},
  };
  auto item = Make<TCatalogItem>();
  item->FileName = "/pictures/IMG_1.JPG";
  item->MediumName = "CARD";
  item->MediumType = mtSwapable;
  item->MediumSerial = 7;
  for (const Case& c : cases) {
    auto other = Make<TCatalogItem>();
    other->FileName = c.fileName;
    other->MediumName = c.mediumName;
    other->MediumType = c.type;
    other->MediumSerial = c.serial;
    EXPECT_EQ(item->IsSameFile(other.get()), c.same) << c.what;
    auto image = Make<TImageItem>();
    image->SetFileName(c.fileName);
    image->SetMediumName(c.mediumName);
    image->SetMediumType(c.type);
    image->SetMediumSerial(c.serial);
    EXPECT_EQ(item->IsSameFileAsImage(image.get()), c.same) << c.what;
  }
  EXPECT_FALSE(item->IsSameFile(nullptr));
  EXPECT_FALSE(item->IsSameFileAsImage(nullptr));
}

// The file questions get the image item's answers.
TEST(CatalogItem, FileQuestionsAnsweredLikeTheImageItem) {
  StartedCatalogUnit unit;
  test::TempDir dir;
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "a.jpg");
  auto item = Make<TCatalogItem>();
  item->GUID = kGUID;
  item->FileName = (dir / "a.jpg").string();
  auto image = Make<TImageItem>();
  image->SetFileName(item->FileName);
  EXPECT_TRUE(item->IsOnline());
  EXPECT_EQ(item->GetMetadataFileName(), image->GetMetadataFileName());
  EXPECT_EQ(item->GetXMPFileName(), image->GetXMPFileName());
  EXPECT_EQ(item->GetWritableXMPFileName(), image->GetWritableXMPFileName());
  EXPECT_EQ(item->GetStampFileName(), image->GetStampFileName());
  EXPECT_EQ(item->CanWriteMetadata(), image->CanWriteMetadata());
  item->RefreshFileInfo();
  EXPECT_EQ(item->FileSize, fs::file_size(dir / "a.jpg"));
  EXPECT_GT(item->FileStamp, 0);
  EXPECT_EQ(item->MediumType, mtFixed);
  // A removable medium that is not there is offline.
  item->MediumType = mtSwapable;
  item->MediumName = "NO SUCH CARD";
  EXPECT_FALSE(item->IsOnline());
  OfflineMode = true;
  item->MediumType = mtFixed;
  EXPECT_FALSE(item->IsOnline());
  OfflineMode = false;
  // Stored names are used as stored.
  EXPECT_EQ(item->ResolveStoredFileName("/pictures/IMG~1.JPG"), "/pictures/IMG~1.JPG");
  EXPECT_EQ(item->ResolveStoredFileName("/pictures/a\\b.jpg"), "/pictures/a\\b.jpg");
}

}  // namespace
}  // namespace trovisk
