// The mapping rows: their published fields, appending and finding by field;
// the default rows derived from the definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "xmp/XMPTestSupport.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

// Checks the rows that tie an image field to a metadata property, first with hand-made rows, then
// with rows derived from the definitions. The DefaultMapping fixture builds the definitions and
// puts a mapping model of its own in the global MetaMappingModel, so BuildDefaultMapping and new
// packets fill that model and the tests read it back. Tags must be set in the definitions before
// the build that is to see them. BuildDefaultMapping appends to whatever is there, while a packet
// builds rows only into an empty model.
TEST(MetaMapping, RowsAppendAndFindIgnoringCase) {
  auto model = Make<TImageMetaMappingModel>();
  ASSERT_NE(model->Mappings, nullptr);
  TImageMetaMappings& rows = *model->Mappings;
  auto* row = rows.AddMapping("ImageName", "http://ns.adobe.com/photoshop/1.0/", "photoshop:headline");
  rows.AddMapping("UDF2", "", "ByLine");
  rows.AddMapping("udf2", "", "ImageCredit");
  ASSERT_EQ(rows.Count(), 3);
  EXPECT_EQ(row->ImageField, "ImageName");
  EXPECT_EQ(GetPropValue(*row, "NameSpace").AsString(), "http://ns.adobe.com/photoshop/1.0/");
  EXPECT_EQ(GetPropValue(*row, "MetaField").AsString(), "photoshop:headline");
  EXPECT_EQ(rows.FindByImageField("imagename"), row);
  EXPECT_EQ(rows.FindByImageField("UDF2")->MetaField, "ByLine");  // the first one
  EXPECT_EQ(rows.FindByImageField("UDF3"), nullptr);
  auto fresh = Make<TImageMetaMapping>();
  EXPECT_EQ(fresh->ImageField + fresh->NameSpace + fresh->MetaField, "");
}

// Fields are compared as text, not as numbers: "0270" is added first, so a numeric comparison
// would return dc:wrong for "270". "27" finds nothing, so the start of a field is no match either.
TEST(MetaMapping, FindingByFieldComparesTheWholeText) {
  auto model = Make<TImageMetaMappingModel>();
  model->Mappings->AddMapping("0270", "", "dc:wrong");
  model->Mappings->AddMapping("270", "", "dc:description");
  EXPECT_EQ(model->Mappings->FindByImageField("270")->MetaField, "dc:description");
  EXPECT_EQ(model->Mappings->FindByImageField("27"), nullptr);
}

// The built-in definitions and a mapping model of the test's own.
class DefaultMapping : public ::testing::Test {
protected:
  // old_ takes the global in the initializer list, before the body replaces it. definitions_ is
  // constructed first, so the build has its scoped model to fill.
  DefaultMapping() : mapping_(Make<TImageMetaMappingModel>()), old_(MetaMappingModel) {
    BuildXmpDefinitionModel(false);
    MetaMappingModel = mapping_.get();
  }
  // The destructor body runs before the members are destroyed, so the global stops pointing at
  // mapping_ before that model goes.
  ~DefaultMapping() override { MetaMappingModel = old_; }

  // Rows as "tag=property" in order, for the rows of one prefix.
  std::vector<std::string> RowsOf(const std::string& Prefix) const {
    std::vector<std::string> rows;
    for (int i = 0; i < mapping_->Mappings->Count(); ++i) {
      const TImageMetaMapping* row = mapping_->Mappings->GetItem(i);
      // rfind from position 0 tests the front of the text; the added colon keeps a longer prefix
      // with the same first letters from matching.
      if (row->MetaField.rfind(Prefix + ":", 0) == 0) rows.push_back(row->ImageField + "=" + row->MetaField);
    }
    return rows;
  }

  test::ScopedDefinitionModel definitions_;
  TOwned<TImageMetaMappingModel> mapping_;
  TImageMetaMappingModel* old_;
};

TEST_F(DefaultMapping, TheBuiltInDefinitionsGiveTheHundredRowsInModelOrder) {
  BuildDefaultMapping();
  const TImageMetaMappings& rows = *mapping_->Mappings;
  // The groups checked below add up to it: 5 dc + 14 photoshop + 25 tiff + 51 exif + 4
  // Iptc4xmpCore + 1 mediapro = 100.
  ASSERT_EQ(rows.Count(), 100);
  std::set<std::string> fields;
  std::string previousPrefix;
  std::vector<std::string> prefixes;
  for (int i = 0; i < rows.Count(); ++i) {
    const TImageMetaMapping* row = rows.GetItem(i);
    EXPECT_EQ(row->NameSpace, "") << row->MetaField;
    EXPECT_TRUE(fields.insert(row->ImageField).second) << row->ImageField << " twice";
    // Going through an integer and back rejects leading zeros: "0270" would come back as "270".
    EXPECT_EQ(std::to_string(std::stoi(row->ImageField)), row->ImageField);
    const std::string prefix = row->MetaField.substr(0, row->MetaField.find(':'));
    // A prefix is noted where it changes, so a group whose rows were not contiguous would appear
    // twice in the list compared below.
    if (prefix != previousPrefix) prefixes.push_back(previousPrefix = prefix);
    // IPTC datasets below 256, TIFF and Exif tags from 256.
    const bool iptc = prefix == "dc" || prefix == "photoshop" || prefix == "Iptc4xmpCore" || prefix == "mediapro";
    EXPECT_EQ(std::stoi(row->ImageField) < 256, iptc) << row->MetaField;
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{"dc", "photoshop", "tiff", "exif", "Iptc4xmpCore", "mediapro"}));
  EXPECT_EQ(RowsOf("dc"), (std::vector<std::string>{"80=dc:creator", "120=dc:description", "116=dc:rights",
                                                    "25=dc:subject", "5=dc:title"}));
  const std::vector<std::string> photoshop = RowsOf("photoshop");
  ASSERT_EQ(photoshop.size(), 14u);
  std::string numbers;
  for (const std::string& row : photoshop) numbers += row.substr(0, row.find('=')) + " ";
  EXPECT_EQ(numbers, "85 122 15 90 101 110 55 105 40 115 95 20 103 10 ");
  EXPECT_EQ(photoshop.front(), "85=photoshop:AuthorsPosition");
  EXPECT_EQ(photoshop.back(), "10=photoshop:Urgency");
  const std::vector<std::string> tiff = RowsOf("tiff"), exif = RowsOf("exif");
  ASSERT_EQ(tiff.size(), 25u);
  EXPECT_EQ(tiff.front(), "256=tiff:ImageWidth");
  EXPECT_EQ(tiff.back(), "33432=tiff:Copyright");
  ASSERT_EQ(exif.size(), 51u);
  EXPECT_EQ(exif.front(), "36864=exif:ExifVersion");
  EXPECT_EQ(exif.back(), "42016=exif:ImageUniqueID");
  EXPECT_NE(std::find(exif.begin(), exif.end(), "34850=exif:ExposureProgram"), exif.end());
  for (const char* none : {"exif:MakerNote", "exif:CFAPattern", "exif:GPSLatitude", "exif:GPSVersionID"})
    for (const std::string& row : exif) EXPECT_EQ(row.find(none), std::string::npos) << row;
  EXPECT_EQ(RowsOf("Iptc4xmpCore"),
            (std::vector<std::string>{"100=Iptc4xmpCore:CountryCode", "4=Iptc4xmpCore:IntellectualGenre",
                                      "92=Iptc4xmpCore:Location", "12=Iptc4xmpCore:SubjectCode"}));
  EXPECT_EQ(RowsOf("mediapro"), (std::vector<std::string>{"118=mediapro:People"}));
  EXPECT_EQ(rows.GetItem(0)->ImageField, "80");
  EXPECT_EQ(rows.GetItem(99)->MetaField, "mediapro:People");
}

// Four tags are planted, but the expected count is 100 + 1 = 101 and not 104: BuildDefaultMapping
// walks SubParams and passes by CustomParams, Qualifiers and ValidValues.
TEST_F(DefaultMapping, OnlySubParamsGiveRowsAndASecondBuildDoublesThem) {
  // A Tag on a structure field, a vocabulary entry, a qualifier and an item.
  TMacroParam* creator = XMPDefinitionModel->FindByCommand("Iptc4xmpCore:CreatorContactInfo", true);
  ASSERT_NE(creator, nullptr);
  ASSERT_GT(creator->CustomParams->Count(), 0);
  creator->CustomParams->GetItem(0)->Tag = 9001;
  TMacroParam* title = XMPDefinitionModel->FindByCommand("dc:title", true);
  ASSERT_GT(title->Qualifiers->Count(), 0);
  title->Qualifiers->GetItem(0)->Tag = 9002;
  TMacroParam* rating = XMPDefinitionModel->FindByCommand("exif:ExposureProgram", true);
  ASSERT_GT(rating->ValidValues->Count(), 0);
  rating->ValidValues->GetItem(0)->Tag = 9003;
  // A tag below a property's SubParams is walked.
  TMacroParam* below = title->SubParams->AddParam("Below", "dc:below", etDefault, dtString, "dc", ptVariable,
                                                  Variant(""));
  below->Tag = 9004;
  BuildDefaultMapping();
  EXPECT_EQ(mapping_->Mappings->Count(), 101);
  for (const char* field : {"9001", "9002", "9003"}) EXPECT_EQ(mapping_->Mappings->FindByImageField(field), nullptr);
  ASSERT_NE(mapping_->Mappings->FindByImageField("9004"), nullptr);
  EXPECT_EQ(mapping_->Mappings->FindByImageField("9004")->MetaField, "dc:below");

  // Nothing is cleared between the builds, so 101 + 101 = 202 rows stand in two equal runs, row i
  // matching row i + 101.
  BuildDefaultMapping();
  ASSERT_EQ(mapping_->Mappings->Count(), 202);
  for (int i = 0; i < 101; ++i)
    EXPECT_EQ(mapping_->Mappings->GetItem(i)->MetaField, mapping_->Mappings->GetItem(i + 101)->MetaField);
}

TEST_F(DefaultMapping, APacketBuildsTheRowsOnlyIntoAnEmptyModelAndSavesThem) {
  test::TempDir dir;
  // A packet that builds the rows saves them under this global name, so it has to point into the
  // temporary directory before the first TXMP is made.
  XMPMappingFileName = (dir / "xmpmapping.ztxmpmap").string();
  {
    TXMP first(false);
    // The second packet finds 100 rows and adds none; a build without that check would leave 200.
    TXMP second(true);
  }
  EXPECT_EQ(mapping_->Mappings->Count(), 100);
  auto saved = Make<TImageMetaMappingModel>();
  saved->LoadFromFile(XMPMappingFileName, false);
  EXPECT_EQ(saved->Mappings->Count(), 100);
  // A file that cannot be written keeps the rows for the run.
  mapping_->Mappings->Clear();
  // The directory "missing" is not created, so the save fails. The model was emptied first because
  // a packet leaves a filled one as it is.
  XMPMappingFileName = (dir / "missing" / "xmpmapping.ztxmpmap").string();
  {
    TXMP packet(false);
  }
  EXPECT_EQ(mapping_->Mappings->Count(), 100);
  // The name is global and its directory goes with this test, so packets made by later tests must
  // not find it.
  XMPMappingFileName.clear();
}

}  // namespace
}  // namespace trovisk
