// Category nodes and their sub-lists, the rating and label objects, the
// version placeholders and the catalog unit's start-up and shut-down.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uCache.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"
#include "objectmodel/OMPropEngine.h"

namespace trovisk {

// A document with one category tree, as a host keeps its trees.
class TCategoryDocument : public TXOMModel {
  TROVISK_CLASS(TCategoryDocument, TXOMModel)
public:
  using TXOMModel::TXOMModel;
  // The tree is made only after the inherited construction has run, because it is given this
  // document as its model. The citPlaces passed here is the type that nodes added to the tree
  // report.
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    Tree = Make<TCatalogItemProps>(std::string("Tree"), this, citPlaces);
  }
  // The tree is released here explicitly, after the inherited step, instead of being left to the
  // member's own destruction. Tree is null from then on.
  void BeforeDestruction() override {
    TXOMModel::BeforeDestruction();
    Tree.reset();
  }
  TOwned<TCatalogItemProps> Tree;
};
TROVISK_PUBLISHED(TCategoryDocument, Published("Tree", &TCategoryDocument::Tree))

namespace {

using test::StartedCatalogUnit;

TEST(CatalogProps, ANodesSubListIsReachedOnlyThroughTheNode) {
  // A node made outside any document still owns a sub-list, but that list has no model and the
  // node's type falls back to citOther.
  auto free = Make<TCatalogItemProp>();
  ASSERT_NE(free->SubProps, nullptr);
  EXPECT_EQ(free->SubProps->GetModel(), nullptr);
  EXPECT_EQ(free->GetCatalogType(), citOther);
  EXPECT_FALSE(free->GetQuick());
  EXPECT_GT(free->LastUsed, 0);

  auto doc = Make<TCategoryDocument>();
  // Counted once the tree exists, so that a difference after Add could come only from the new
  // node.
  const int registered = doc->ModelClasses()->Count();
  TCatalogItemProp* node = doc->Tree->Add();
  EXPECT_EQ(doc->ModelClasses()->Count(), registered);
  // The sub-list knows its document as its model without being entered among the document's
  // classes. An equal count alone would not show which list was entered, hence the direct lookup.
  EXPECT_EQ(doc->ModelClasses()->FindEntry(node->SubProps.get()), nullptr);
  EXPECT_EQ(node->SubProps->GetModel(), doc.get());
  // The tree's type goes to its nodes and on to their sub-lists.
  EXPECT_EQ(node->GetCatalogType(), citPlaces);
  TCatalogItemProp* child = node->SubProps->Add();
  EXPECT_EQ(child->GetCatalogType(), citPlaces);
  // A sub-list hands its type to a node at the moment of adding. After this change the existing
  // child keeps citPlaces, while the next one added gets citKeyWord.
  node->SetCatalogType(citKeyWord);
  EXPECT_EQ(child->GetCatalogType(), citPlaces);  // only later nodes
  EXPECT_EQ(node->SubProps->Add()->GetCatalogType(), citKeyWord);
  // The node's metadata: its name in the summary, the sub-list's caption.
  TOMProp* name = PropEngine()->FindPropOf(node, "PropName");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->InSummary);
  TOMProp* sub = PropEngine()->FindPropOf(node, "SubProps");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->DisplayKind, dkCollection);
  EXPECT_EQ(sub->Caption, "Sub Items");
}

TEST(CatalogProps, RatingAndLabelObjects) {
  // The rating and label objects exist only while the unit is started; after shut-down even index
  // 0 gives null.
  StartedCatalogUnit unit;
  const char* ratings[] = {"No Rating", "One Star", "Two Stars", "Three Stars", "Four Stars", "Five Stars"};
  const char* labels[] = {"", "Red", "Yellow", "Green", "Blue", "Purple"};
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(RatingObject(i), nullptr);
    EXPECT_EQ(RatingObject(i)->Value, i);
    EXPECT_EQ(RatingObject(i)->Caption, ratings[i]);
    // The GUID is built from the index, so three stars has "{3}".
    EXPECT_EQ(RatingObject(i)->GUID, "{" + std::to_string(i) + "}");
    EXPECT_EQ(RatingObject(i)->PhotoCount, -1);
    ASSERT_NE(LabelObject(i), nullptr);
    EXPECT_EQ(LabelObject(i)->Value, labels[i]);
    // A label's GUID wraps its value, not its caption: Red gives "{__Red__}".
    EXPECT_EQ(LabelObject(i)->GUID, std::string("{__") + labels[i] + "__}");
  }
  EXPECT_EQ(LabelObject(0)->Caption, "No Label");
  // Valid indexes run from 0 to 5. Outside them the lookup returns null, tested here just past the
  // end and below just before the start.
  EXPECT_EQ(LabelObject(6), nullptr);
  EXPECT_EQ(RatingObject(-1), nullptr);
}

// Turns each placeholder into one line, such as "phtPrint printing/printing visible", so that a
// single comparison covers order, type, both names and visibility.
std::vector<std::string> Described(const TVersionPlaceHolders& List) {
  std::vector<std::string> out;
  for (int i = 0; i < List.Count(); ++i) {
    const TVersionPlaceHolder* p = List.GetItem(i);
    out.push_back(GetPropValue(*p, "PlaceHolderType").AsString() + " " + p->Name + "/" + p->TrivialName +
                  (p->Visible ? " visible" : ""));
  }
  return out;
}

TEST(CatalogProps, EnsureDefaults) {
  auto list = Make<TVersionPlaceHolders>(std::string("PlaceHolders"));
  list->EnsureDefaults();
  EXPECT_EQ(Described(*list),
            (std::vector<std::string>{"phtNone none/none", "phtAlbumDisplay album display/album display visible",
                                      "phtWebDisplay web display/web display visible",
                                      "phtSlideDisplay slide shows/slide shows visible",
                                      "phtEmail e-mailing/e-mailing visible", "phtPrint printing/printing visible",
                                      "phtUdf1 custom 1/custom 1", "phtUdf2 custom 2/custom 2",
                                      "phtUdf3 custom 3/custom 3", "phtUdf4 custom 4/custom 4",
                                      "phtUdf5 custom 5/custom 5"}));
  // In a freshly filled list the position follows the default order: none is 0, album display 1,
  // and printing 5.
  EXPECT_EQ(list->FindByType(phtPrint), list->GetItem(5));

  // A stored model: album display stored invisible becomes visible again,
  // an invisible print stays invisible, a renamed custom kind keeps its name.
  auto model = Make<TVersionPlaceHolderModel>();
  EXPECT_EQ(model->PlaceHolders->Count(), 11);
  model->PlaceHolders->FindByType(phtAlbumDisplay)->Visible = false;
  model->PlaceHolders->FindByType(phtPrint)->Visible = false;
  model->PlaceHolders->FindByType(phtUdf2)->TrivialName = "Proofs";
  // Removes the entry from the list, so only ten are written and reading has to supply the
  // eleventh.
  model->PlaceHolders->FindByType(phtEmail)->Free();
  const std::string stream = WriteComponentStream(*model);
  auto read = Make<TVersionPlaceHolderModel>();
  // The constructor has already filled in the defaults. Without clearing them, the checks below
  // could be met by entries that never came from the stream.
  read->PlaceHolders->Clear();
  ReadComponentStream(stream, *read);
  EXPECT_EQ(read->PlaceHolders->Count(), 11);
  EXPECT_TRUE(read->PlaceHolders->FindByType(phtAlbumDisplay)->Visible);
  EXPECT_FALSE(read->PlaceHolders->FindByType(phtPrint)->Visible);
  EXPECT_EQ(read->PlaceHolders->FindByType(phtUdf2)->TrivialName, "Proofs");
  EXPECT_TRUE(read->PlaceHolders->FindByType(phtEmail)->Visible);  // added again
  // The ten stored entries keep positions 0 to 9 and the missing one is appended at 10, not at its
  // default position 4. After reading, a type must therefore be looked up with FindByType, not by
  // index.
  EXPECT_EQ(read->PlaceHolders->GetItem(10)->PlaceHolderType, phtEmail);

  auto fresh = Make<TVersionPlaceHolder>();
  EXPECT_EQ(fresh->Name, "none");
  EXPECT_EQ(fresh->TrivialName, "none");
  EXPECT_FALSE(fresh->Visible);
}

// Start-up and shut-down run once each (counted); only then do the unit's
// objects exist, and the record reader is installed meanwhile.
TEST(CatalogProps, UnitStartUpAndShutDown) {
  // Requires that no earlier test in the same process has left the unit started.
  EXPECT_EQ(CatalogThumbCache(), nullptr);
  EXPECT_EQ(VersionPlaceHolderModel(), nullptr);
  {
    StartedCatalogUnit unit;
    EXPECT_TRUE(IndexXMP);
    EXPECT_EQ(CatalogContext, nullptr);
    ASSERT_NE(CatalogThumbCache(), nullptr);
    // The cache's share is of the whole physical memory, not of 4 GiB.
    EXPECT_GE(CatalogThumbCache()->MemoryLimit, uint64_t{GetTotalPhysicalMemory()});
    ASSERT_NE(VersionPlaceHolderModel(), nullptr);
    EXPECT_EQ(VersionPlaceHolderModel()->PlaceHolders->Count(), 11);
    EXPECT_EQ(PlaceHolderNames()[1], "album display");
    // Kept to compare identity: the nested start must not replace the cache. It raises the count
    // from 1 to 2, the matching shut-down brings it back to 1, and the objects survive until the
    // scope ends.
    TCache* cache = CatalogThumbCache();
    InitCatalogUnit();
    EXPECT_EQ(CatalogThumbCache(), cache);
    DoneCatalogUnit();
    EXPECT_EQ(CatalogThumbCache(), cache);
  }
  // Leaving the scope dropped the last start, so the cache, the rating objects and the placeholder
  // names are gone together.
  EXPECT_EQ(CatalogThumbCache(), nullptr);
  EXPECT_EQ(RatingObject(0), nullptr);
  EXPECT_EQ(PlaceHolderNames()[1], "");
  EXPECT_EQ(CatalogContext, nullptr);
}

}  // namespace
}  // namespace trovisk
