// The callers that read and write a picture's XMP through the catalog, with
// a context set, on copies of camera files and a real catalog: a caption's
// "%xmp:" value, a save carrying the catalog's packet, a redate, the quick turn by
// orientation as exiftool and the catalog read it, and the export of the
// catalog's packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CatalogXMPEngineSupport.h"
#include "CatalogXMPSupport.h"
#include "catalog/uCatalogXMP.h"
#include "common/GuiTestApp.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "metadata/ValueFormatters.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedSettings.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

class CatalogXMPCallers : public test::CatalogXMPEngine {
protected:
  CatalogXMPCallers() { test::GuiApp(); }

  // The picture catalogued with a packet only the catalog holds.
  void CatalogueWithTitle(const fs::path& File, const std::string& Title) {
    TOwned<TImageItem> image = Image(File);
    SaveImageXMP(Ctx(), image.get(), Packet(Title).get(), true);
  }
  std::string Indexed(const fs::path& File, const std::string& Property) {
    std::string out = Rows("SELECT x.XMP_Value FROM ztImageXMP x JOIN ztCatalogItem c ON c.GUID = x.ImageGUID "
                           "WHERE x.XMP_Property = " + Quoted(Property) + " AND c.FileName = " +
                           Quoted(File.string()));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string Exiftool(const std::vector<std::string>& Args) {
    std::vector<std::string> argv{"exiftool", "-s3", "-n"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    const test::CommandResult r = test::RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::string Caption(const fs::path& File, const std::string& Mask) {
    TOwned<TImageItem> image = Image(File);
    TOwned<TOptions> options = Make<TOptions>();
    TStringList answers;
    std::string text;
    image->BuildNewName(Mask, Ctx(), options.get(), nullptr, &answers, text, false);
    return text;
  }
};

// The stored value wins; a picture without one gives the file's, which the
// catalog then keeps.
TEST_F(CatalogXMPCallers, ACaptionTakesTheCatalogsValue) {
  const fs::path stored = Copy("exiftool/XMP.jpg", "stored.jpg");
  CatalogueWithTitle(stored, "From the catalog");
  EXPECT_EQ(Caption(stored, "%xmp:dc:title"), "From the catalog");

  const fs::path file = Copy("exiftool/XMP.jpg", "file.jpg");
  const std::string own = Exiftool({"-XMP-dc:Title", file.string()});
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(Caption(file, "%xmp:dc:title"), own);
  EXPECT_EQ(Indexed(file, "dc:title"), own);
}

// A save takes the catalog's packet into the new file; without a context the
// source file's, as ever.
TEST_F(CatalogXMPCallers, ASaveCarriesTheCatalogsPacket) {
  const fs::path source = Copy("exiftool/XMP.jpg", "source.jpg");
  const std::string own = Exiftool({"-XMP-dc:Title", source.string()});
  CatalogueWithTitle(source, "From the catalog");
  const auto save = [&](const std::string& Name) {
    TImageItem item;
    item.SetFileName(source.string());
    item.LoadImage(false, false, false, -1);
    const fs::path target = dir / Name;
    item.SetFileName(target.string());
    EXPECT_TRUE(item.SaveImageAs(source.string(), "", 90, 0, true, true, false, tcLZW));
    return Exiftool({"-XMP-dc:Title", target.string()});
  };
  EXPECT_EQ(save("with.jpg"), "From the catalog");
  CatalogContext = nullptr;
  EXPECT_EQ(save("without.jpg"), own);
  CatalogContext = Ctx();
}

// A save over a catalogued picture gives its entry the packet written and
// the file's stamp; a new file is not catalogued by its save.
TEST_F(CatalogXMPCallers, ASaveGivesTheEntryOfItsFileThePacketWritten) {
  const fs::path file = Copy("exiftool/XMP.jpg", "resaved.jpg");
  CatalogueWithTitle(file, "From the catalog");
  TImageItem item;
  item.SetFileName(file.string());
  item.LoadImage(false, false, false, -1);
  // Keeping the Exif rewrites its thumbnail after the save, a change of the
  // file the catalog has not seen: the IPTC and XMP alone.
  ASSERT_TRUE(item.SaveImageAs(file.string(), "", 90, 0, false, true, false, tcLZW));
  EXPECT_EQ(Exiftool({"-XMP-dc:Title", file.string()}), "From the catalog");
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  ASSERT_TRUE(FindImageInCatalog(Ctx(), Image(file).get(), entry.get(), phtNone, false));
  EXPECT_TRUE(entry->InSync);
  EXPECT_EQ(entry->FileStamp, GetFileWriteTime(file.string()));

  item.SetFileName((dir / "pics" / "new.jpg").string());
  ASSERT_TRUE(item.SaveImageAs(file.string(), "", 90, 0, false, true, false, tcLZW));
  EXPECT_EQ(Exiftool({"-XMP-dc:Title", item.GetFileName()}), "From the catalog");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem WHERE FileName = " + Quoted(item.GetFileName())), "0\n");
}

// A redate takes the catalog's packet into the file with the new date
// created, and the catalog takes it back with the file's stamp.
TEST_F(CatalogXMPCallers, ARedatesDateReachesTheFileAndTheCatalog) {
  const fs::path file = Copy("exiftool/XMP.jpg", "redated.jpg");
  const std::string creator = Exiftool({"-XMP-dc:Creator", file.string()});
  ASSERT_FALSE(creator.empty());
  CatalogueWithTitle(file, "From the catalog");
  TOwned<TImageItem> item = Image(file);
  ASSERT_TRUE(item->Redate({dteOriginal}, EncodeDate(2021, 7, 8) + EncodeTime(9, 10, 11, 0)));
  EXPECT_EQ(Exiftool({"-XMP-photoshop:DateCreated", file.string()}).substr(0, 19), "2021:07:08 09:10:11");
  EXPECT_EQ(Exiftool({"-XMP-dc:Title", file.string()}), "From the catalog");
  EXPECT_EQ(Exiftool({"-XMP-dc:Creator", file.string()}), creator);
  EXPECT_NE(Indexed(file, "photoshop:DateCreated").find("2021"), std::string::npos);
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  ASSERT_TRUE(FindImageInCatalog(Ctx(), Image(file).get(), entry.get(), phtNone, false));
  EXPECT_TRUE(entry->InSync);
  EXPECT_EQ(entry->FileStamp, GetFileWriteTime(file.string()));
  TXMP stored(true);
  ASSERT_TRUE(LoadStoredXMP(Ctx(), entry.get(), &stored));
  Variant created;
  stored.GetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", created);
  ASSERT_FALSE(created.IsEmptyOrNull());
  EXPECT_EQ(DateTimeToExifText(created.AsDate()), "2021:07:08 09:10:11");
}

// A turn's orientation reaches the catalog's copy and index; the quick turn
// by orientation gives the code exiftool reads, in the Exif and the XMP.
TEST_F(CatalogXMPCallers, AQuickTurnByOrientationReachesTheFileAndTheCatalog) {
  const struct {
    const char* file;
    double angle;
    const char* code;
    const char* indexed;  // the value's display text
  } turns[] = {{"landscape_1.jpg", 90, "6", "Counter Clockwise 90°"},
               {"landscape_6.jpg", 90, "3", "Rotated 180°"},
               {"portrait_3.jpg", -90, "6", "Counter Clockwise 90°"}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.file);
    const fs::path file = Copy(std::string("exif-samples/orientation/") + t.file, t.file);
    TOwned<TImageItem> item = Image(file);
    item->GUID = CreateGUIDText();
    TEffectProcessor processor(nullptr, true);
    processor.CatalogContext = Ctx();
    processor.QuickRotateByOrientation(item.get(), t.angle);
    EXPECT_EQ(Exiftool({"-XMP-tiff:Orientation", file.string()}), t.code);
    EXPECT_EQ(Exiftool({"-EXIF:Orientation", file.string()}), t.code);
    EXPECT_EQ(Indexed(file, "tiff:Orientation"), t.indexed);
    EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), "1\n");
  }
}

// The export writes the catalog's packet.
TEST_F(CatalogXMPCallers, AnExportWritesTheCatalogsPacket) {
  const fs::path file = Copy("exiftool/XMP.jpg", "exported.jpg");
  CatalogueWithTitle(file, "From the catalog");
  TOwned<TImageItem> item = Image(file);
  TOwned<TRenameSettings> rename = Make<TRenameSettings>();
  rename->Mask = "%FileName.xmp";
  TEffectProcessor processor(nullptr, true);
  processor.CatalogContext = Ctx();
  processor.GetOptions()->CachedXMP = true;
  processor.ExportXMPFile(item.get(), rename.get(), nullptr, nullptr);
  EXPECT_EQ(Exiftool({"-XMP-dc:Title", (dir / "pics" / "exported.xmp").string()}), "From the catalog");
}

}  // namespace
}  // namespace trovisk
