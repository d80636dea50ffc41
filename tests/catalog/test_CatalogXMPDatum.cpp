// The form of the XMP packet the catalog stores: the packet's model in NRV2E
// blocks as UCL itself makes and reads them, the two older forms, and every
// datum no form reads refused with its reason, the packet then empty and
// never written over a file.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "CatalogXMPSupport.h"
#include "catalog/uCatalogXMPDatum.h"
#include "foundation/CompressedBlocks.h"
#include "metadata/uztTif.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// Every parameter's GUID below List.
void CollectGUIDs(const TMacroParams* List, std::vector<std::string>& GUIDs) {
  for (int i = 0; i < List->Count(); ++i) {
    const TMacroParam* p = List->GetItem(i);
    GUIDs.push_back(p->GUID);
    for (const TMacroParams* child :
         {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(), p->Qualifiers.get()})
      CollectGUIDs(child, GUIDs);
  }
}

// Plain in the catalog's blocks (at the quickest level: the level is not
// written in them).
std::string Blocks(const std::string& Plain) {
  std::istringstream in(Plain);
  std::ostringstream out;
  EXPECT_TRUE(CompressStreamBlocks(in, out, 1, {}, nullptr, kCatalogBlockSize));
  return out.str();
}

class CatalogXMPDatum : public ::testing::Test {
protected:
  test::XMPUnits units;
};

TEST_F(CatalogXMPDatum, APacketStoredReadsBackAsTheSameModelWithShortGUIDsInUclsOwnBlocks) {
  const struct {
    std::string file;
    bool definitions;
  } cases[] = {
      {"exif-samples/xmp/BlueSquare.jpg", true},   // Photoshop's packet: structures, arrays, languages
      {"exif-samples/xmp/BlueSquare.jpg", false},  // the same held exactly as its text says
      {"exiftool/XMP.jpg", true},
      {"exif-samples/camera/Canon_40D.jpg", true},  // no packet: one made from the Exif and IPTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (c.definitions ? " with definitions" : " without"));
    const fs::path file = test::TestData(c.file);
    ASSERT_TRUE(fs::exists(file));
    TXMP xmp(c.definitions);
    xmp.Open(file.string(), file.string(), true);
    ASSERT_TRUE(xmp.HasProperties());
    const std::string text = test::WithoutXmpWriteTime(test::PacketTextOf(xmp));

    const std::string datum = EncodeXMPDatum(xmp);
    const std::string model = test::ModelStreamOf(xmp);
    ASSERT_EQ(model.substr(0, 4), "TPF0");
    // UCL's own decoder gives the model stream, and its own compressor at
    // level 10 in blocks of 4096 bytes makes the very same datum.
    EXPECT_EQ(test::UclDecodeBlocks(datum), model);
    EXPECT_EQ(test::UclEncodeBlocks(model), datum);

    TXMP back(c.definitions);
    back.FileName = "left over";
    EXPECT_EQ(DecodeXMPDatum(datum, back), TXMPDatumForm::Blocks);
    EXPECT_FALSE(back.ReadFailed());
    EXPECT_EQ(back.FileName, "");
    EXPECT_EQ(test::ModelStreamOf(back), model);
    EXPECT_EQ(test::WithoutXmpWriteTime(test::PacketTextOf(back)), text);

    EXPECT_EQ(back.Model->Params->GUID, "3");
    std::vector<std::string> guids;
    CollectGUIDs(back.Model->Params.get(), guids);
    ASSERT_FALSE(guids.empty());
    for (const std::string& guid : guids) EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9]{1,10}"))) << guid;
  }
}

TEST_F(CatalogXMPDatum, TheOlderFormsRead) {
  TXMP xmp(true);
  const fs::path file = test::TestData("exif-samples/xmp/BlueSquare.jpg");
  xmp.Open(file.string(), file.string(), true);
  TStringList lines;
  xmp.SaveToStrings(lines);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The older writer's document element.
  const std::string older = std::regex_replace(text, std::regex("x:xmpmeta"), "x:xmpdata");
  const std::string model = test::ModelStreamOf(xmp);
  // What the packet reader makes of the text.
  TXMP read(true);
  TStringList textLines = XMPTextLines(older);
  read.LoadFromStrings(textLines, "");
  ASSERT_TRUE(read.HasProperties());
  const std::string expectedText = test::WithoutXmpWriteTime(test::PacketTextOf(read));
  const std::string expectedModel = test::WithoutXmpWriteTime(test::PacketTextOf(xmp));

  const struct {
    const char* name;
    std::string datum;
    TXMPDatumForm form;
    const std::string& expected;
  } cases[] = {
      {"XMP text", older, TXMPDatumForm::Text, expectedText},
      {"XMP text in capitals", std::regex_replace(older, std::regex("x:xmpdata"), "X:XMPDATA"), TXMPDatumForm::Text,
       expectedText},
      {"a model stream compressed whole", CompressModelStream(model), TXMPDatumForm::CompressedModel, expectedModel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXMP back(true);
    EXPECT_EQ(DecodeXMPDatum(c.datum, back), c.form);
    EXPECT_FALSE(back.ReadFailed()) << back.ReadError;
    EXPECT_EQ(test::WithoutXmpWriteTime(test::PacketTextOf(back)), c.expected);
  }
}

// A model stream whose Params collection holds Count empty items.
std::string ModelOfEmptyItems(size_t Count) {
  std::string s = "TPF0";
  s += '\x10';
  s += "TMacroParamModel";
  s += '\0';
  s += '\x06';
  s += "Params";
  s += '\x0e';
  for (size_t i = 0; i < Count; ++i) s += std::string("\x01\x00", 2);
  s += std::string("\0\0\0", 3);
  return s;
}

TEST_F(CatalogXMPDatum, ADatumNoFormReadsIsRefusedWithItsReasonAndThePacketIsNeverWritten) {
  // The same small model reads; only the count of its values is refused.
  {
    TXMP xmp(false);
    EXPECT_EQ(DecodeXMPDatum(Blocks(ModelOfEmptyItems(3)), xmp), TXMPDatumForm::Blocks);
    EXPECT_EQ(xmp.Model->Params->Count(), 3);
  }
  // One block of 4096 zero bytes, as often as 64 MB and one block more take.
  const std::string zeros = Blocks(std::string(kCatalogBlockSize, '\0'));
  std::string bomb;
  for (size_t i = 0; i <= XMPDatumMaxModelSize / kCatalogBlockSize; ++i) bomb += zeros;
  const std::string cut = Blocks(ModelOfEmptyItems(3));

  const struct {
    const char* name;
    std::string datum;
    const char* reason;
  } cases[] = {
      {"no bytes", "", "neither XMP text nor a packet model"},
      {"other bytes", "not a packet at all", "neither XMP text nor a packet model"},
      {"blocks of no model", Blocks("hello, catalog"), "neither XMP text nor a packet model"},
      {"a block cut short", cut.substr(0, cut.size() - 2), "its blocks do not decompress"},
      {"blocks of more than 64 MB", bomb, "more than 64 MB"},
      {"a model of too many values", Blocks(ModelOfEmptyItems(XMPDatumMaxValues + 1)), "more than 150000 values"},
      {"text that is no XML", "<X:XMPDATA><rdf:RDF>", ""},
      {"text without RDF", "<x:xmpdata xmlns:x=\"adobe:ns:meta/\"/>", "Invalid XMP."},
  };
  const fs::path picture = test::TestData("exif-samples/xmp/BlueSquare.jpg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXMP xmp(true);
    xmp.Open(picture.string(), picture.string(), true);
    ASSERT_TRUE(xmp.HasProperties());
    try {
      DecodeXMPDatum(c.datum, xmp);
      ADD_FAILURE() << "read";
    } catch (const EXMPDatumError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("The XMP packet stored in the catalog cannot be read: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
    EXPECT_FALSE(xmp.HasProperties());
    EXPECT_TRUE(xmp.ReadFailed());
    // Never written over the packet it stands for.
    test::TempDir dir;
    const fs::path sidecar = dir / "picture.xmp";
    EXPECT_ANY_THROW(xmp.Save(sidecar.string(), (dir / "picture.jpg").string(), false));
    EXPECT_FALSE(fs::exists(sidecar));
  }
}

// A reader bounded more closely reads what fits as the catalog's reader
// does and refuses the rest by the same reasons.
TEST_F(CatalogXMPDatum, CloserBoundsRefuseSooner) {
  const std::string model = Blocks(ModelOfEmptyItems(3));
  const std::string text = "<x:xmpdata xmlns:x=\"adobe:ns:meta/\"/>";
  const struct {
    const char* name;
    std::string datum;
    TXMPDatumBounds bounds;
    const char* reason;  // none: it reads
  } cases[] = {
      {"a model within", model, {64, 4096, 3}, nullptr},
      {"a model of more values", model, {64, 4096, 2}, "more than 2 values"},
      {"a model larger", model, {64, 16, 3}, "more than 16 bytes"},
      {"a longer text", text, {16, 4096, 3}, "larger than the largest packet read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TXMP xmp(false);
    try {
      EXPECT_EQ(DecodeXMPDatum(c.datum, xmp, c.bounds), TXMPDatumForm::Blocks);
      EXPECT_EQ(c.reason, nullptr);
    } catch (const EXMPDatumError& e) {
      ASSERT_NE(c.reason, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_TRUE(xmp.ReadFailed());
    }
  }
}

}  // namespace
}  // namespace trovisk
