// The XMP value index and the stored data of items, on a real catalog read
// back by the sqlite3 shell: what is indexed and what never is, values cut
// to 255 characters on a character's edge, one item's rows replaced without
// touching another's, rows that come back kept as they are, a failure
// half-way that leaves the old rows, and blobs that come back byte for byte.
#include <gtest/gtest.h>

#include "CatalogOpsSupport.h"
#include "foundation/omPublicDates.h"
#include "model/uResources.h"
#include "model/uWallSchedUsers.h"
#include "xmp/uXMP.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& Text) {
  std::string out = "'";
  for (const char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

const std::string kIndexed = "A2000000000000000000000000000001";
const std::string kNeighbour = "A2000000000000000000000000000002";
const std::string kStackMain = "A3000000000000000000000000000001";
const std::string kStackVersion = "A3000000000000000000000000000002";

constexpr char kXap[] = "http://ns.adobe.com/xap/1.0/";

// A packet of the descriptions given, each a namespace's properties.
std::unique_ptr<TXMP> Packet(const std::string& Descriptions) {
  const std::string text =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
      Descriptions + "</rdf:RDF></x:xmpmeta>";
  auto packet = std::make_unique<TXMP>(false);
  TStringList lines{text};
  packet->LoadFromStrings(lines, "");
  EXPECT_FALSE(packet->ReadFailed()) << packet->ReadError;
  return packet;
}

std::string Repeat(const std::string& Text, int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) out += Text;
  return out;
}

const std::string kRating = "<rdf:Description rdf:about='' xmlns:xap='http://ns.adobe.com/xap/1.0/'>"
                            "<xap:Rating>3</xap:Rating><xap:Label>Red</xap:Label></rdf:Description>";

class XMPIndex : public test::CatalogOps {
protected:
  XMPIndex() {
    for (const auto& [guid, file] : {std::pair{kIndexed, "/p/1.jpg"}, {kNeighbour, "/p/2.jpg"}, {kStackMain, "/p/m.jpg"}})
      Sql("INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial) VALUES (" + Quote(guid) +
          ", " + Quote(file) + ", '0', '', 0);");
    Sql("INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial) VALUES (" +
        Quote(kStackVersion) + ", " + Quote(kStackMain) + ", '/p/m-v.tif', '0', '', 0);");
    XMPTagIgnoreList()->Add("xap:Label");
    XMPTagIgnoreList()->Add("photoshop:*");
  }
  ~XMPIndex() override {
    XMPTagIgnoreList()->Clear();
    IndexXMP = true;
  }
  std::string IndexRows() {
    return Rows("SELECT ImageGUID, ifnull(VersionGUID, 'null'), XMP_Property, XMP_Value FROM ztImageXMP ORDER BY "
                "ImageGUID, VersionGUID, XMP_Property");
  }
  TOwned<TCatalogItem> Indexed() { return ItemOf("/p/1.jpg", kIndexed); }
  TOwned<TCatalogItem> StackVersion() { return ItemOf("/p/m-v.tif", kStackVersion); }
};

// The rows of a packet: one per property with a value, none for a group
// itself, nor for the catalog's own namespace, an ignored property or an
// ignored namespace; a 300-character value cut to 255 whole characters.
TEST_F(XMPIndex, WhatIsIndexedAndWhatNeverIs) {
  const std::string e300 = Repeat("\xC3\xA9", 300);
  const auto packet = Packet(
      kRating +
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
      "<rdf:li xml:lang='x-default'>" + e300 + "</rdf:li></rdf:Alt></dc:title><dc:format></dc:format>"
      "</rdf:Description>"
      "<rdf:Description rdf:about='' xmlns:zcs='http://ns.trovisk.org/zcs/1.0/'><zcs:FileName>a</zcs:FileName>"
      "</rdf:Description>"
      "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>"
      "<photoshop:City>Paris</photoshop:City></rdf:Description>");
  ASSERT_TRUE(module->StoreXMPIndex(Indexed().get(), packet.get()));
  EXPECT_EQ(Rows("SELECT XMP_Property, length(XMP_Value), length(CAST(XMP_Value AS BLOB)), VersionGUID = '', "
                 "XMP_Value = replace(hex(zeroblob(255)), '00', 'é') FROM ztImageXMP ORDER BY XMP_Property"),
            "dc:title|255|510|1|1\nxap:Rating|1|1|1|0\n");

  // The version's rows hang on its main item; the item's stay as they were.
  ASSERT_TRUE(module->StoreXMPIndex(StackVersion().get(), Packet(kRating).get()));
  EXPECT_EQ(Rows("SELECT ImageGUID, VersionGUID, XMP_Property, XMP_Value FROM ztImageXMP WHERE XMP_Property = "
                 "'xap:Rating' ORDER BY ImageGUID"),
            kIndexed + "||xap:Rating|3\n" + kStackMain + "|" + kStackVersion + "|xap:Rating|3\n");

  // Nothing that is no packet; nothing written while indexing is off.
  TOwned<TMacroParam> notAPacket = Make<TMacroParam>();
  EXPECT_FALSE(module->StoreXMPIndex(Indexed().get(), notAPacket.get()));
  EXPECT_FALSE(module->StoreXMPIndex(nullptr, packet.get()));
  const std::string before = IndexRows();
  IndexXMP = false;
  EXPECT_TRUE(module->StoreXMPIndex(Indexed().get(), Packet(kRating).get()));
  EXPECT_EQ(IndexRows(), before);
}

// Replacing an item's rows leaves those of every other item and version,
// rows without VersionGUID among them; one property is replaced alone; the
// values are read back as an item's and as a version's own.
TEST_F(XMPIndex, OneItemsRowsAreReplacedAndReadAlone) {
  Sql("INSERT INTO ztImageXMP (GUID, ImageGUID, VersionGUID, XMP_Property, XMP_Value) VALUES "
      "('N1', " + Quote(kNeighbour) + ", NULL, 'xap:Rating', '5'), "
      "('N2', " + Quote(kIndexed) + ", NULL, 'xap:Nickname', 'old'), "
      "('N3', " + Quote(kStackMain) + ", " + Quote(kStackVersion) + ", 'xap:Rating', '1');");
  ASSERT_TRUE(module->StoreXMPIndex(Indexed().get(), Packet(kRating).get()));
  EXPECT_EQ(IndexRows(), kIndexed + "||xap:Rating|3\n" + kNeighbour + "|null|xap:Rating|5\n" + kStackMain + "|" +
                             kStackVersion + "|xap:Rating|1\n");

  const auto changed = Packet("<rdf:Description rdf:about='' xmlns:xap='http://ns.adobe.com/xap/1.0/'>"
                              "<xap:Rating>4</xap:Rating><xap:Nickname>n</xap:Nickname></rdf:Description>");
  TMacroParam* rating = TXMP::FindParamInModel(changed->Model.get(), kXap, "xap:Rating");
  ASSERT_NE(rating, nullptr);
  ASSERT_TRUE(module->StoreXMPIndexValue(StackVersion().get(), rating));
  EXPECT_EQ(IndexRows(), kIndexed + "||xap:Rating|3\n" + kNeighbour + "|null|xap:Rating|5\n" + kStackMain + "|" +
                             kStackVersion + "|xap:Rating|4\n");
  EXPECT_FALSE(module->StoreXMPIndexValue(StackVersion().get(), changed.get()));

  std::string value;
  module->GetItemXMPValue(Indexed().get(), rating, value);
  EXPECT_EQ(value, "3");
  module->GetItemXMPValue(StackVersion().get(), rating, value);
  EXPECT_EQ(value, "4");
  // The main item has no value of its own: its version's is not it.
  module->GetItemXMPValue(ItemOf("/p/m.jpg", kStackMain).get(), rating, value);
  EXPECT_EQ(value, "");
  EXPECT_TRUE(module->GetStoredXMPValue(StackVersion().get(), "xap:Rating", value));
  EXPECT_EQ(value, "4");
  TOwned<TCatalogItem> marked = ItemOf("/elsewhere.jpg", kStackVersion);
  marked->SetText("V");
  EXPECT_TRUE(module->GetStoredXMPValue(marked.get(), "xap:Rating", value));
  EXPECT_EQ(value, "4");
  EXPECT_FALSE(module->GetStoredXMPValue(ItemOf("/p/m.jpg", kStackMain).get(), "xap:Rating", value));
  EXPECT_TRUE(module->GetStoredXMPValue(ItemOf("/p/2.jpg", kNeighbour).get(), "xap:Rating", value));
  EXPECT_EQ(value, "5");
}

// Storing a packet again writes only what changed: a row whose property and
// value come back stays as it was (its GUID too), a changed value is a new
// row and a gone one is deleted.
TEST_F(XMPIndex, ARowThatComesBackStays) {
  const auto packet = [](const std::string& Rating, const std::string& Subjects) {
    return Packet("<rdf:Description rdf:about='' xmlns:xap='http://ns.adobe.com/xap/1.0/' "
                  "xmlns:dc='http://purl.org/dc/elements/1.1/'><xap:Rating>" + Rating +
                  "</xap:Rating><dc:subject><rdf:Bag>" + Subjects + "</rdf:Bag></dc:subject>"
                  "<xap:Nickname>n</xap:Nickname></rdf:Description>");
  };
  const std::string guids = "SELECT XMP_Property, GUID FROM ztImageXMP ORDER BY XMP_Property";
  ASSERT_TRUE(module->StoreXMPIndex(Indexed().get(), packet("3", "<rdf:li>a</rdf:li><rdf:li>a</rdf:li>").get()));
  const std::string first = Rows(guids);
  ASSERT_TRUE(module->StoreXMPIndex(Indexed().get(), packet("3", "<rdf:li>a</rdf:li><rdf:li>a</rdf:li>").get()));
  EXPECT_EQ(Rows(guids), first);
  ASSERT_TRUE(module->StoreXMPIndex(Indexed().get(), packet("4", "<rdf:li>a</rdf:li><rdf:li>b</rdf:li>").get()));
  EXPECT_EQ(IndexRows(), kIndexed + "||dc:subject|a,b\n" + kIndexed + "||xap:Nickname|n\n" + kIndexed +
                             "||xap:Rating|4\n");
  const std::string nickname = "SELECT GUID FROM ztImageXMP WHERE XMP_Property = 'xap:Nickname'";
  EXPECT_NE(first.find(Rows(nickname).substr(0, 32)), std::string::npos);
  EXPECT_EQ(first.find(Rows("SELECT GUID FROM ztImageXMP WHERE XMP_Property = 'xap:Rating'").substr(0, 32)),
            std::string::npos);
}

// A failure half-way through a rebuild leaves the old rows.
TEST_F(XMPIndex, AFailureHalfWayLeavesTheOldRows) {
  ASSERT_TRUE(module->StoreXMPIndex(Indexed().get(), Packet(kRating).get()));
  Sql("CREATE TRIGGER fail BEFORE INSERT ON ztImageXMP WHEN NEW.XMP_Property = 'xap:Nickname' "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  const std::string before = IndexRows();
  const auto packet = Packet("<rdf:Description rdf:about='' xmlns:xap='http://ns.adobe.com/xap/1.0/'>"
                             "<xap:Rating>1</xap:Rating><xap:Nickname>n</xap:Nickname></rdf:Description>");
  EXPECT_THROW(module->StoreXMPIndex(Indexed().get(), packet.get()), ESqlError);
  EXPECT_EQ(IndexRows(), before);
  EXPECT_EQ(before, kIndexed + "||xap:Rating|3\n");
}

// A blob goes in and comes out byte for byte (the shell writes it out), with
// its name, extension and mark; a datum without creation time reads now.
TEST_F(XMPIndex, StoredDataComeBackWhole) {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  TOwned<THTMLResource> datum = Make<THTMLResource>();
  datum->SetResourceName("XMP");
  datum->Extension = ".xmp";
  datum->Marked = true;
  datum->Data = bytes;
  TOwned<TCatalogItem> version = StackVersion();
  EXPECT_FALSE(module->HasItemData(version.get(), "XMP"));
  ASSERT_TRUE(module->StoreItemData(version.get(), datum.get()));
  EXPECT_TRUE(module->HasItemData(version.get(), "xmp"));
  EXPECT_FALSE(module->HasItemData(Indexed().get(), "XMP"));
  const fs::path original = dir / "original.bin", written = dir / "written.bin";
  test::WriteFileBytes(original, bytes);
  Sql("SELECT writefile(" + Quote(written.string()) + ", ztData) FROM ztImageData WHERE ImageGUID = " +
      Quote(kStackVersion) + ";");
  EXPECT_EQ(test::RunCommand({"cmp", original.string(), written.string()}).exitCode, 0);
  EXPECT_EQ(Rows("SELECT GUID, DataName, Extension, ztMarked, typeof(ztData) FROM ztImageData"),
            datum->GUID + "|XMP|.xmp|1.0|blob\n");

  // Stored again: the same row, the new bytes.
  datum->Data = "short";
  datum->Marked = false;
  const std::string guid = datum->GUID;
  datum->GUID = "another";
  ASSERT_TRUE(module->StoreItemData(version.get(), datum.get()));
  TOwned<THTMLResource> read = Make<THTMLResource>();
  ASSERT_TRUE(module->LoadItemData(version.get(), "XMP", read.get()));
  EXPECT_EQ(read->GUID, guid);
  EXPECT_EQ(read->Data, "short");
  EXPECT_FALSE(read->Marked);
  EXPECT_EQ(read->Extension, ".xmp");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageData"), "1\n");

  Sql("INSERT INTO ztImageData (GUID, ImageGUID, DataName, ztCreated, ztUpdated, Extension, ztData) VALUES ('D2', " +
      Quote(kIndexed) + ", 'Old', NULL, NULL, NULL, NULL);");
  const double from = NowLocalDateTime();
  ASSERT_TRUE(module->LoadItemData(Indexed().get(), "old", read.get()));
  const double to = NowLocalDateTime();
  EXPECT_GE(read->CreatedAt, from);
  EXPECT_LE(read->CreatedAt, to);
  EXPECT_GE(read->ModifiedAt, from);
  EXPECT_EQ(read->GetResourceName(), "Old");
  EXPECT_EQ(read->Extension, "");
  EXPECT_EQ(read->Data, "");
  EXPECT_FALSE(module->LoadItemData(Indexed().get(), "none", read.get()));
  EXPECT_FALSE(module->LoadItemData(nullptr, "old", read.get()));
  EXPECT_FALSE(module->StoreItemData(Indexed().get(), nullptr));
}

}  // namespace
}  // namespace trovisk
