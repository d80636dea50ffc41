#include <gtest/gtest.h>

#include <QImage>
#include <sstream>

#include "PublicUnitFixture.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "platform/Registry.h"

using namespace trovisk;
using namespace trovisk::test;

TEST_F(PublicUnitTest, StartOnAnEmptyHome) {
  StartPublicUnit();
  fs::path store = home.path() / ".config/Dravel/QEB.conf";
  ASSERT_TRUE(fs::exists(store));
  EXPECT_NE(ReadFileBytes(store).find("\"Language\"=sz:\"en\""), std::string::npos);
  EXPECT_EQ(GetStoreName(), "QEB");
  EXPECT_EQ(DataPath, (home.path() / ".local/share/Zelto").string() + "/");
  EXPECT_TRUE(fs::is_directory(DataPath));
  EXPECT_EQ(CatalogPath, DataPath + "Catalog");
  EXPECT_EQ(CatalogThumbStorageLevel, 3);
  EXPECT_EQ(VersionText, TROVISK_VERSION);  // the build number is 0: three parts
  EXPECT_EQ(std::count(VersionText.begin(), VersionText.end(), '.'), 2);
  EXPECT_EQ(ScreenCursorResources()[crFootprint], "FOOTPRINT");
  EXPECT_EQ(ScreenCursorResources()[crNoCursor], "NOCURSOR");
  EXPECT_FALSE(UseVolumeCache);
  for (const char* ext : {".JPG", ".JPEG", ".PNG", ".BMP", ".GIF"})
    EXPECT_EQ(std::count(GraphicExtensions.begin(), GraphicExtensions.end(), ext), 1) << ext;
  // Entries carry the leading dot and are upper case, so a file's extension has to be brought to
  // that form before it is compared with the list.
  for (auto& e : GraphicExtensions) {
    EXPECT_EQ(e[0], '.');
    for (char c : e) EXPECT_FALSE(c >= 'a' && c <= 'z') << e;
  }
}

TEST_F(PublicUnitTest, StoredSettingsAreUsed) {
  fs::path catalog = home.path() / "MyCatalog";
  fs::create_directories(catalog);
  // Settings must be stored before StartPublicUnit, which is where the globals take their values
  // from them.
  Store("", "CatalogDir", Variant(catalog.string()));
  Store("Catalog", "CatalogThumbStorageLevel", Variant(int32_t{5}));
  StartPublicUnit();
  EXPECT_EQ(CatalogPath, catalog.string());
  EXPECT_EQ(CatalogThumbStorageLevel, 5);
  EndPublicUnit();

  // A catalog folder that is gone, and a level that is no number.
  Store("", "CatalogDir", Variant((home.path() / "Gone").string()));
  // Text that is not a number falls back to the default level 3 instead of keeping the 5 from the
  // previous start.
  Store("Catalog", "CatalogThumbStorageLevel", Variant("many"));
  StartPublicUnit();
  EXPECT_EQ(CatalogPath, DataPath + "Catalog");
  EXPECT_EQ(CatalogThumbStorageLevel, 3);
  EndPublicUnit();

  // Stored folders may be spelled with backslashes.
  std::string spelled = catalog.string();
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  Store("", "CatalogDir", Variant(spelled));
  Store("", "Language", Variant("de"));
  StartPublicUnit();
  EXPECT_EQ(CatalogPath, catalog.string());
  EXPECT_EQ(CurrentLanguage(), "de");
}

// TZ strings count hours west of Greenwich, so CET-1 means an offset of +1. Half hours are cut
// toward zero: IST-5:30 gives 5 and NST3:30 gives -3, not -4. Daylight saving is left out, so
// NZST-12NZDT gives 12 whatever the date of the run.
TEST(TimeZoneTest, WholeHoursOfStandardTime) {
  struct { const char* tz; int offset; } cases[] = {
      {"UTC0", 0}, {"CET-1CEST,M3.5.0,M10.5.0/3", 1}, {"EST5EDT,M3.2.0,M11.1.0", -5},
      {"IST-5:30", 5}, {"NST3:30NDT,M3.2.0,M11.1.0", -3}, {"NZST-12NZDT,M9.5.0,M4.1.0/3", 12},
  };
  for (auto& c : cases) {
    ScopedEnv tz("TZ", c.tz);
    EXPECT_EQ(GetTimeZoneOffset(), c.offset) << c.tz;
    // The call also leaves its result in the global, so this check has to follow it.
    EXPECT_EQ(TimeZoneOffset, c.offset);
  }
}

TEST(ResourceTest, ResourcesAndTheSamplePicture) {
  TempDir program;
  SetProgramFolder(program.path().string());
  fs::create_directories(program / "resources/BINARY");
  // The explicit length keeps the zero byte inside the data; a plain C string would end after the
  // a and hide a loader that stops there.
  WriteFileBytes(program / "resources/BINARY/NOTE", std::string("a\0b", 3));
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  LoadResourceToStream("NOTE", "BINARY", &stream);
  EXPECT_EQ(stream.str(), std::string("a\0b", 3));
  // The stream is left at its start, so a caller can read it without seeking first.
  EXPECT_EQ(stream.tellg(), 0);
  std::stringstream none(std::ios::in | std::ios::out | std::ios::binary);
  LoadResourceToStream("MISSING", "BINARY", &none);
  // This path would lead back to the existing NOTE, so an empty stream shows that the name itself
  // is refused, not that the file is absent.
  LoadResourceToStream("../BINARY/NOTE", "BINARY", &none);
  LoadResourceToStream("NOTE", "..", &none);
  EXPECT_EQ(none.str(), "");
  LoadResourceToStream("NOTE", "BINARY", nullptr);

  // The shipped sample picture decodes to what ImageMagick reads in it.
  fs::path sample = SourceDir("data/resources/BINARY/SAMPLEIMAGE");
  fs::copy_file(sample, program / "resources/BINARY/SAMPLEIMAGE");
  QImage image;
  LoadSampleImage(&image);
  LoadSampleImage(nullptr);
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(HaveTool("identify"));
  auto r = RunCommand({"identify", "-format", "%w %h", sample.string()});
  EXPECT_EQ(std::to_string(image.width()) + " " + std::to_string(image.height()), r.output);
  // The folder is global and the temporary directory goes away with this test, so the setting is
  // cleared for later ones.
  SetProgramFolder("");
}

TEST(DialogsInterfaceTest, MessageBoxesGoThroughTheInstalledDialogs) {
  TScriptedDialogs script;
  ScopedDialogs installed(script);
  // Answers are used up in order, one per message box; the third box below finds none left.
  script.Answers = {mrYes, mrNo};
  EXPECT_EQ(AskMessageBox(Variant(12.5), {mbYes, mbNo}, mtConfirmation), mrYes);
  EXPECT_EQ(AskMessageBox(Variant("Overwrite?"), {mbYes, mbNo, mbCancel}, mtWarning), mrNo);
  ShowMessageBox(Variant(int32_t{7}), {mbOK}, mtInformation);  // no answer left: dismissed
  ShowMessage("Image is saved to x.jpg");
  ASSERT_EQ(script.Calls.size(), 4u);
  EXPECT_EQ(script.Calls[0].Text, "12.5");  // a number is shown as its text
  EXPECT_EQ(script.Calls[0].DlgType, mtConfirmation);
  EXPECT_TRUE((script.Calls[0].Buttons == TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(script.Calls[0].X, -1);
  EXPECT_EQ(script.Calls[2].Text, "7");
  EXPECT_EQ(script.Calls[3].DlgType, mtCustom);
  EXPECT_TRUE((script.Calls[3].Buttons == TMsgDlgButtons{mbOK}));
  EXPECT_EQ(script.Repaints, 3);  // after each message box, not after the plain message

  // One input for two queries: the first takes it, the second counts as cancelled and must leave
  // value untouched.
  script.Inputs = {"new name"};
  std::string value = "old";
  EXPECT_TRUE(InputQuery("Rename", "Name:", value));
  EXPECT_EQ(value, "new name");
  EXPECT_FALSE(InputQuery("Rename", "Name:", value));
  EXPECT_EQ(value, "new name");

  Variant copy;
  CopyVariant(Variant("x"), copy);
  EXPECT_EQ(copy, Variant("x"));
}

// With no dialogs installed the result depends on the buttons offered: Cancel if it is there,
// otherwise No, otherwise OK.
TEST(DialogsInterfaceTest, WithoutDialogsTheAnswerIsThatOfADismissedBox) {
  SetDialogs(nullptr);
  EXPECT_EQ(AskMessageBox(Variant("?"), {mbYes, mbNo, mbCancel}, mtConfirmation), mrCancel);
  EXPECT_EQ(AskMessageBox(Variant("?"), {mbYes, mbNo}, mtConfirmation), mrNo);
  EXPECT_EQ(AskMessageBox(Variant("?"), {mbOK}, mtError), mrOk);
  std::string value = "v";
  EXPECT_FALSE(InputQuery("c", "p", value));
  // The numbers are spelled out because answers to ask-once questions are saved as such values (No
  // as 7); renumbering would change the meaning of stored answers. Help has no result of its own
  // and gives 0.
  struct { TMsgDlgBtn b; int r; } results[] = {{mbOK, 1}, {mbCancel, 2}, {mbYes, 6}, {mbNo, 7}, {mbAbort, 3},
                                               {mbRetry, 4}, {mbIgnore, 5}, {mbAll, 8}, {mbNoToAll, 9},
                                               {mbYesToAll, 10}, {mbHelp, 0}};
  for (auto& x : results) EXPECT_EQ(ModalResultOf(x.b), x.r);
}
