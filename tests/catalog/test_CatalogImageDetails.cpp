// The image details step with a catalog open, on a real catalog and copies
// of exiftool's XMP.jpg: the detail's rating and label reach the picture's
// entry and, as the meta cascade style says, the rest of its version stack,
// in the catalog (read by the sqlite3 shell) and in every file (read by
// exiftool); a changed keyword is read back into the catalog only when the
// step cascades keywords.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "XMPSyncSupport.h"
#include "common/GuiTestApp.h"
#include "macro/uMacroParser.h"
#include "model/ImageDetailSupport.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

class CatalogImageDetails : public test::XMPSyncCatalog {
protected:
  CatalogImageDetails() {
    test::GuiApp();
    InitMacroRegistries();
  }
  ~CatalogImageDetails() override { DoneMacroRegistries(); }

  // A detail whose packet holds Rating, Label and Keyword (each when given).
  static TOwned<TImageDetail> Detail(const std::string& Rating, const std::string& Label,
                                     const std::string& Keyword) {
    TOwned<TImageDetail> detail = Make<TImageDetail>();
    detail->XMPStream.Data = test::PacketStream([&](TXMP& p) {
      if (!Rating.empty()) test::SetXMPValue(p, XMPNamespaceXap, "xap:Rating", Rating);
      if (!Label.empty()) test::SetXMPValue(p, XMPNamespaceXap, "xap:Label", Label);
      if (!Keyword.empty())
        if (TMacroParam* subject = p.AddDefinedProperty("dc:subject")) subject->AddArrayElement(Variant(Keyword));
    });
    return detail;
  }
  static TOwned<TImageItem> Image(const std::string& File) {
    TOwned<TImageItem> image = Make<TImageItem>();
    image->SetFileName(File);
    image->RefreshFileInfo(false);
    return image;
  }
  void Rate(TCatalogItem* Item, int Rating, const std::string& Label) {
    Item->Rating = Rating;
    Item->ztLabel = Label;
    ASSERT_TRUE(SaveCatalogItem(Ctx(), Item, false));
  }
  // Rating and label of the file's row (item or version), as "4|Red".
  std::string Stored(const std::string& File) {
    return Rows("SELECT CAST(Rating AS INTEGER) || '|' || ztLabel FROM (SELECT FileName, Rating, ztLabel FROM "
                "ztCatalogItem UNION ALL SELECT FileName, Rating, ztLabel FROM ztImageVersion) WHERE FileName = " +
                Quoted(File));
  }
  // The same read by exiftool from each file's XMP, joined by " ".
  static std::string Written(const std::vector<std::string>& XMPFiles) {
    std::vector<std::string> argv{"exiftool", "-n", "-f", "-p", "$XMP-xmp:Rating|$XMP-xmp:Label"};
    argv.insert(argv.end(), XMPFiles.begin(), XMPFiles.end());
    std::string out = test::RunCommand(argv).output;
    for (char& c : out)
      if (c == '\n') c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

TEST_F(CatalogImageDetails, EachCascadeStyleCarriesWhatItNamesThroughTheStack) {
  const struct {
    TCatalogMetaCascadeStyle style;
    const char *main, *other;  // the main item's and the second version's rating and label afterwards
  } cases[] = {
      {cmcsNone, "1|Blue", "3|Yellow"},     {cmcsRatingsLabels, "5|Red", "5|Red"}, {cmcsRatings, "5|Blue", "5|Yellow"},
      {cmcsLabels, "1|Red", "3|Red"},       {cmcsAllMeta, "5|Red", "5|Red"},
  };
  for (const auto& c : cases) {
    const std::string folder = std::string("s") + std::to_string(static_cast<int>(c.style));
    SCOPED_TRACE(folder);
    TOwned<TCatalogItem> main = Catalogued(Picture(folder + "/jpg/main.jpg"));
    TOwned<TCatalogItem> v1 = Catalogued(Picture(folder + "/raw/one.jpg"));
    TOwned<TCatalogItem> v2 = Catalogued(Picture(folder + "/raw/two.jpg"));
    Rate(main.get(), 1, "Blue");
    Rate(v1.get(), 2, "Green");
    Rate(v2.get(), 3, "Yellow");
    ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), v1.get()));
    ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), v2.get()));

    // The step of a recipe on the first version.
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(efIPTC);
    effect->Properties->Assign(*Detail("5", "Red", ""));
    TEffectProcessor processor(nullptr, true);
    processor.CatalogContext = Ctx();
    processor.GetOptions()->CatalogMetaCascadeStyle = c.style;
    TOwned<TImageItem> image = Image(v1->FileName);
    TStrings answers;
    effect->Apply(image.get(), &processor, &answers);

    EXPECT_EQ(Stored(v1->FileName), "5|Red");
    EXPECT_EQ(Stored(main->FileName), c.main);
    EXPECT_EQ(Stored(v2->FileName), c.other);
    if (c.style == cmcsNone) {
      EXPECT_EQ(Written({v1->GetWritableXMPFileName()}), "5|Red");
    } else {
      EXPECT_EQ(Written({v1->GetWritableXMPFileName(), main->GetWritableXMPFileName(), v2->GetWritableXMPFileName()}),
                std::string("5|Red ") + c.main + " " + c.other);
    }
    EXPECT_EQ(image->GetRating(), 5);
    EXPECT_EQ(image->GetLabel(), "Red");
  }
}

TEST_F(CatalogImageDetails, AChangedKeywordIsReadBackOnlyWhenKeywordsCascade) {
  const std::string sea = Category(keywords, "Sea");
  TOwned<TImageDetail> detail = Detail("", "", "Harbour");
  TEffectProcessor processor(nullptr, true);
  processor.CatalogContext = Ctx();
  // With the catalog's copies in use, an entry whose keywords were read
  // back waits to be written to its file.
  processor.GetOptions()->CachedXMP = true;
  for (const bool cascade : {false, true}) {
    SCOPED_TRACE(cascade);
    TOwned<TCatalogItem> item = Catalogued(Picture(cascade ? "k/cascading.jpg" : "k/not.jpg"));
    Assign(item.get(), sea);
    TOwned<TImageItem> image = Image(item->FileName);
    processor.ApplyImageDetails(image.get(), detail.get(), true, nullptr, cascade, nullptr, nullptr);
    EXPECT_EQ(Paths(item->GUID), cascade ? "Keywords/Harbour|Keywords/Sea" : "Keywords/Sea");
    EXPECT_EQ(Rows("SELECT CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)),
              cascade ? "0" : "1");
    EXPECT_EQ(Rows("SELECT count(*) FROM ztImageXMP WHERE XMP_Property = 'dc:subject' AND XMP_Value LIKE '%Harbour%'"
                   " AND ImageGUID = " + Quoted(item->GUID)),
              "1");
  }
}

// The packet stays in the catalog alone; so must the rating and label it
// gave the entry.
TEST_F(CatalogImageDetails, AFileThatCannotBeWrittenLeavesTheValuesInTheCatalog) {
  const fs::path file = Picture("ro/a.jpg");
  const fs::path sidecar = dir / "ro" / "a.xmp";
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-o", sidecar.string(), file.string()}).exitCode, 0);
  TOwned<TCatalogItem> item = Catalogued(file);
  Rate(item.get(), 1, "Blue");
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(file, readOnly);
  fs::permissions(sidecar, readOnly);
  const std::string before = test::ReadFileBytes(file) + test::ReadFileBytes(sidecar);
  TEffectProcessor processor(nullptr, true);
  processor.CatalogContext = Ctx();
  TOwned<TImageItem> image = Image(item->FileName);
  processor.ApplyImageDetails(image.get(), Detail("4", "Red", "").get(), true, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(Stored(item->FileName), "4|Red");
  EXPECT_EQ(Rows("SELECT CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), "0");
  EXPECT_EQ(test::ReadFileBytes(file) + test::ReadFileBytes(sidecar), before);
}

}  // namespace
}  // namespace trovisk
