// Image collections: their published properties with their defaults, the
// stored form as Free Pascal's converter reads it, and the flags that set
// each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ModelText.h"
#include "common/TestSupport.h"
#include "model/uWallSchedCollection.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

// A document holding one list of collections, as batch files hold theirs.
class TCollectionsTestModel : public TXOMModel {
  TROVISK_CLASS(TCollectionsTestModel, TXOMModel)
public:
  TOwned<TImageCollections> Colls;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    Colls = Make<TImageCollections>(std::string("Colls"), 0, this);
  }
  ~TCollectionsTestModel() override { Colls.reset(); }
};
TROVISK_PUBLISHED(TCollectionsTestModel, Published("Colls", &TCollectionsTestModel::Colls))

// The text of one property as the property layer gives it.
std::string PropertyText(const TPersistent& Object, const char* Name) {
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
  EXPECT_EQ(c->Items->OwnerCollection, c.get());
  EXPECT_EQ(c->SubFolders->Name, "SubFolders");
  EXPECT_EQ(c->SubFolders->OwnerCollection, c.get());
  EXPECT_EQ(c->SubFolders->GalleryName, std::string(1, '\0'));
}

TEST(ImageCollection, SourceFlagsSetEachOther) {
  // -1: the flag keeps the value it had.
  struct Case {
    const char* name;
    bool value;
    int explorer, catalog;
  };
  const Case cases[] = {
      {"FromExplorer", true, 1, 0}, {"FromExplorer", false, 0, -1}, {"FromCatalog", true, 0, 1},
      {"FromCatalog", false, -1, 0}, {"FromGallery", false, 1, 0},  {"FromGallery", true, 0, -1},
  };
  for (const Case& k : cases)
    for (const auto& [explorer, catalog] : {std::pair{true, false}, std::pair{false, true}, std::pair{false, false}}) {
      TOwned<TImageCollection> c = Make<TImageCollection>();
      c->SetFromExplorer(explorer);
      c->SetFromCatalog(catalog);
      SetPropValue(*c, k.name, Variant(k.value));
      const std::string row = std::string(k.name) + " := " + (k.value ? "True" : "False") + " from " +
                              std::to_string(explorer) + std::to_string(catalog);
      EXPECT_EQ(c->GetFromExplorer(), k.explorer < 0 ? explorer : k.explorer == 1) << row;
      EXPECT_EQ(c->GetFromCatalog(), k.catalog < 0 ? catalog : k.catalog == 1) << row;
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
  up->UpToParentEntry = true;
  EXPECT_EQ(c->GetImages(), 1);
  EXPECT_EQ(c->GetTotalImages(), 3);
  EXPECT_EQ(c->GetSubCollections(), 1);
  EXPECT_EQ(PropertyText(*up, "_UpToParentEntry"), "A");

  const std::string text = model->SaveToText();
  // Read-only values and the method are not stored; the flags are.
  for (const char* absent : {"Images", "TotalImages", "SubCollections", "_UpToParentEntry", "_Sort"})
    EXPECT_EQ(text.find(std::string(" ") + absent + " ="), std::string::npos) << absent;
  for (const char* present :
       {"Colls.GalleryName = 'Holidays'", "FromExplorer = True", "FromCatalog = False", "FromGallery = False",
        "ViewStyle = vsReport", "LastSort = csPhotoDate", "LastSortOrder = stDescending",
        "LastFilter = [cfJPGFile, cf5Rating]", "UpToParentEntry = True", "Locked = False"})
    EXPECT_NE(text.find(present), std::string::npos) << present;
  // Declaration order: the sub-folders come before the lock.
  EXPECT_LT(text.find("SubFolders = <"), text.find("Locked = False"));

  const std::string binary = WriteComponentStream(*model);
  EXPECT_EQ(test::ModelTextDifference(test::PascalObjectBinaryToText(binary), text), "");

  TOwned<TCollectionsTestModel> back = Make<TCollectionsTestModel>();
  TModelStream stream;
  stream.Data = CompressModelStream(binary);
  back->LoadFromStream(stream, true);
  EXPECT_EQ(back->SaveToText(), text);
  ASSERT_EQ(back->Colls->Count(), 1);
  TImageCollection* read = back->Colls->GetItem(0);
  EXPECT_EQ(read->Items->OwnerCollection, read);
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
  top->SetLocked(true);
  for (TImageCollection* c : {child, other, grandchild}) EXPECT_TRUE(c->GetLocked());
  SetPropValue(*top, "Locked", Variant(false));
  for (TImageCollection* c : {child, other, grandchild}) EXPECT_FALSE(c->GetLocked());
  // A sub-collection locked on its own stays locked when its unlocked
  // collection is stored and read back.
  grandchild->SetLocked(true);
  TOwned<TCollectionsTestModel> model = Make<TCollectionsTestModel>();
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
  EXPECT_TRUE(read->SubFolders->GetItem(0)->SubFolders->GetItem(0)->GetLocked());
}

}  // namespace
}  // namespace trovisk
