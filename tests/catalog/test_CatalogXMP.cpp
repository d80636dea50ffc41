// A picture's XMP packet in the catalog, on copies of camera files and a
// real catalog: the stored datum read back by the sqlite3 shell and UCL's
// own decoder, the choice between the catalog's copy and the file's packet,
// saves read back by exiftool and exiv2, the catalog right, and the single
// values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <regex>
#include <string>

#include "CatalogXMPEngineSupport.h"
#include "CatalogXMPSupport.h"
#include "catalog/uCatalogXMP.h"
#include "catalog/uCatalogXMPDatum.h"
#include "foundation/omPublicFiles.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "model/uWallSchedUsers.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

class CatalogXMP : public test::CatalogXMPEngine {
protected:
  ~CatalogXMP() override { OfflineMode = false; }

  // The file's entry, catalogued, its stamp the stamp file's.
  TOwned<TCatalogItem> Entry(const fs::path& File) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    EXPECT_TRUE(CatalogFile(Ctx(), File.string(), item.get(), true));
    item->FileStamp = GetFileWriteTime(item->GetStampFileName());
    EXPECT_TRUE(SaveCatalogItem(Ctx(), item.get(), false));
    return item;
  }
  static std::string Value(const TXMP& XMP, const std::string& Namespace, const std::string& Name) {
    Variant v;
    XMP.GetPropertyValue(Namespace, Name, v);
    return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
  }
  static std::string Title(const TXMP& XMP) { return Value(XMP, XMPNamespaceDC, "dc:title"); }
  std::string Column(const std::string& Query) {
    std::string out = Rows(Query);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string Datum(const TCatalogItem& Item, const std::string& Columns) {
    return Column("SELECT " + Columns + " FROM ztImageData WHERE DataName = 'XMP' AND ImageGUID = " +
                  Quoted(Item.GUID));
  }
  // What exiftool reads of a tag in the file.
  static std::string Exiftool(const std::string& Tag, const fs::path& File) {
    const test::CommandResult r = test::RunCommand({"exiftool", "-s3", "-" + Tag, File.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  static void Touch(const fs::path& File, int Seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(File.c_str(), &st), 0);
    struct utimbuf times {st.st_atime, st.st_mtime + Seconds};
    ASSERT_EQ(::utime(File.c_str(), &times), 0);
  }
};

// Stored, the datum is the packet's model renumbered from "3" in NRV2E
// blocks that UCL's own decoder reads; loaded, the same properties come
// back. A datum of XMP text in capitals reads as text; one no form reads is
// refused, and a save of the packet it left changes neither rows nor file.
TEST_F(CatalogXMP, APacketStoredInTheCatalogReadsBackInEachForm) {
  const fs::path file = Copy("exif-samples/xmp/BlueSquare.jpg", "blue.jpg");
  TOwned<TCatalogItem> item = Entry(file);
  TXMP xmp(true);
  xmp.Open(file.string(), file.string(), true);
  ASSERT_TRUE(xmp.HasProperties());
  ASSERT_TRUE(StoreXMPPacket(Ctx(), item.get(), &xmp));
  EXPECT_EQ(xmp.Model->Params->GUID, "3");

  const fs::path blob = dir / "datum";
  EXPECT_EQ(Datum(*item, "Extension, CAST(ztMarked AS INTEGER), length(writefile(" + Quoted(blob.string()) +
                             ", ztData)) > 0"),
            ".XMP|0|1");
  EXPECT_EQ(test::UclDecodeBlocks(blob, dir / "model"), test::ModelStreamOf(xmp));

  TXMP back(true);
  bool marked = true;
  ASSERT_TRUE(LoadStoredXMP(Ctx(), item.get(), &back, marked));
  EXPECT_FALSE(marked);
  EXPECT_EQ(test::ModelStreamOf(back), test::ModelStreamOf(xmp));
  EXPECT_TRUE(HasStoredXMP(Ctx(), item.get()));

  // The older text form, as another program wrote it.
  const fs::path text = dir / "text";
  test::WriteFileBytes(text, "<X:XMPDATA xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
                             "xml:lang=\"x-default\">Quay</rdf:li></rdf:Alt></dc:title></rdf:Description>"
                             "</rdf:RDF></X:XMPDATA>\n");
  Sql("UPDATE ztImageData SET ztData = readfile(" + Quoted(text.string()) + ") WHERE DataName = 'XMP';");
  TXMP fromText(true);
  ASSERT_TRUE(LoadStoredXMP(Ctx(), item.get(), &fromText));
  EXPECT_EQ(Title(fromText), "Quay");

  // Bytes no form reads.
  Sql("UPDATE ztImageData SET ztData = randomblob(300) WHERE DataName = 'XMP';");
  const std::string rows = Datum(*item, "hex(ztData)"), sha = test::Sha256(file);
  TXMP broken(true);
  EXPECT_THROW(LoadCatalogItemXMP(Ctx(), item.get(), &broken, true), EXMPDatumError);
  EXPECT_TRUE(broken.ReadFailed());
  EXPECT_FALSE(broken.HasProperties());
  EXPECT_THROW(SaveItemXMP(Ctx(), item.get(), &broken, true, false), EXMPError);
  EXPECT_EQ(Datum(*item, "hex(ztData)"), rows);
  EXPECT_EQ(test::Sha256(file), sha);
}

// Which packet a load takes, for a picture whose XMP lives in a sidecar.
TEST_F(CatalogXMP, TheCatalogsCopyServesWhileTheFileIsUnchangedOrOutOfReach) {
  const fs::path raw = Copy("exiftool/CanonRaw.cr2", "raw.cr2");
  const fs::path sidecar = dir / "pics" / "raw.xmp";
  ASSERT_TRUE(Packet("From the file")->SaveSidecar(sidecar.string()));
  TOwned<TCatalogItem> item = Entry(raw);
  ASSERT_EQ(item->GetWritableXMPFileName(), sidecar.string());
  ASSERT_EQ(item->FileStamp, GetFileWriteTime(sidecar.string()));
  ASSERT_TRUE(StoreXMPPacket(Ctx(), item.get(), Packet("From the catalog").get()));

  const auto load = [&] {
    TXMP xmp(true);
    LoadCatalogItemXMP(Ctx(), item.get(), &xmp, false);
    return Title(xmp) + "|" + Value(xmp, XMPNamespaceTIFF, "tiff:Make");
  };
  // Unchanged: the catalog's copy, completed from the picture.
  EXPECT_EQ(load(), "From the catalog|Canon");
  // Offline: the stored copy alone.
  OfflineMode = true;
  EXPECT_EQ(load(), "From the catalog|");
  OfflineMode = false;
  // Touched since: the file.
  Touch(sidecar, 10);
  EXPECT_EQ(load(), "From the file|Canon");

  // A packet stored while the picture's XMP files cannot be written is marked.
  fs::permissions(sidecar, fs::perms::owner_read);
  fs::permissions(raw, fs::perms::owner_read);
  ASSERT_TRUE(StoreXMPPacket(Ctx(), item.get(), Packet("Read-only").get()));
  EXPECT_EQ(Datum(*item, "CAST(ztMarked AS INTEGER)"), "1");
  // Read-only counts as unusable: the catalog's copy.
  EXPECT_EQ(load(), "Read-only|Canon");
}

// CatalogOnly stores the packet and its index and leaves the file; a save
// writes the JPEG or the sidecar, which exiftool and exiv2 read, and the
// entry takes the file's stamp.
TEST_F(CatalogXMP, ASaveWritesTheCatalogAndTheFileUnlessCatalogOnly) {
  const fs::path jpeg = Copy("exiftool/Canon.jpg", "canon.jpg");
  TOwned<TCatalogItem> item = Entry(jpeg);
  const std::string sha = test::Sha256(jpeg);
  SaveItemXMP(Ctx(), item.get(), Packet("Harbour").get(), true, true);
  EXPECT_EQ(test::Sha256(jpeg), sha);
  EXPECT_FALSE(item->InSync);
  EXPECT_EQ(Column("SELECT CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), "0");
  EXPECT_EQ(Column("SELECT XMP_Value FROM ztImageXMP WHERE XMP_Property = 'dc:title' AND ImageGUID = " +
                   Quoted(item->GUID)),
            "Harbour");
  EXPECT_EQ(Datum(*item, "count(*)"), "1");

  SaveCatalogItemXMP(Ctx(), item.get(), Packet("Quay").get(), false);
  EXPECT_EQ(Exiftool("XMP-dc:Title", jpeg), "Quay");
  const test::CommandResult exiv2 = test::RunCommand({"exiv2", "-px", jpeg.string()});
  EXPECT_NE(exiv2.output.find("Xmp.dc.title"), std::string::npos) << exiv2.output;
  EXPECT_NE(exiv2.output.find("Quay"), std::string::npos);
  EXPECT_TRUE(item->InSync);
  EXPECT_EQ(Column("SELECT CAST(ztInSync AS INTEGER), abs(FileStamp - " + test::SqlReal(GetFileWriteTime(jpeg.string())) +
                   ") < 1e-9 FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)),
            "1|1");

  const fs::path raw = Copy("exiftool/CanonRaw.cr2", "raw.cr2");
  TOwned<TCatalogItem> rawItem = Entry(raw);
  SaveCatalogItemXMP(Ctx(), rawItem.get(), Packet("Pier").get(), false);
  EXPECT_EQ(Exiftool("XMP-dc:Title", dir / "pics" / "raw.xmp"), "Pier");
}

// Without the catalog right nothing is stored, yet the file is written; a
// value of a picture the catalog does not know is none and catalogues
// nothing, while a load and a save catalogue the picture.
TEST_F(CatalogXMP, TheRightAndTheUnknownPicture) {
  const fs::path jpeg = Copy("exiftool/Canon.jpg", "canon.jpg");
  TOwned<TCatalogItem> item = Entry(jpeg);
  CurrentUser()->Authorization->Catalog->SetLevel(100);
  EXPECT_FALSE(StoreItemXMPInCatalog(Ctx(), item.get(), Packet("Harbour").get()));
  EXPECT_EQ(Datum(*item, "count(*)"), "0");
  SaveItemXMP(Ctx(), item.get(), Packet("Harbour").get(), true, false);
  EXPECT_EQ(Datum(*item, "count(*)"), "0");
  EXPECT_EQ(Exiftool("XMP-dc:Title", jpeg), "Harbour");
  CurrentUser()->Authorization->Catalog->SetLevel(200);

  const fs::path other = Copy("exiftool/Nikon.jpg", "nikon.jpg");
  TOwned<TImageItem> image = Image(other);
  std::string value = "stale";
  EXPECT_FALSE(GetImageXMPValue(Ctx(), image.get(), "dc:title", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(Column("SELECT count(*) FROM ztCatalogItem"), "1");

  TXMP loaded(true);
  LoadImageXMP(Ctx(), image.get(), &loaded, false);
  EXPECT_EQ(Column("SELECT count(*) FROM ztCatalogItem"), "2");
  EXPECT_NE(Value(loaded, XMPNamespaceTIFF, "tiff:Make"), "");

  const fs::path third = Copy("exiftool/Pentax.jpg", "pentax.jpg");
  TOwned<TImageItem> saved = Image(third);
  SaveImageXMP(Ctx(), saved.get(), Packet("Saved").get(), false);
  EXPECT_EQ(Column("SELECT count(*) FROM ztCatalogItem"), "3");
  EXPECT_TRUE(saved->GetInSync());
  EXPECT_TRUE(GetImageXMPValue(Ctx(), saved.get(), "dc:title", value));
  EXPECT_EQ(value, "Saved");
  EXPECT_EQ(Exiftool("XMP-dc:Title", third), "Saved");
}

}  // namespace
}  // namespace trovisk
