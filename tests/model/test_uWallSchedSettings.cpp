// The resize and save settings and the model unit's tables and start-up: the
// defaults, file-name rules that pick the output type, the file tests, the
// colour profiles found in the ICC search path (Debian's icc-profiles-free
// and colord-data), "OfflineMode", the rename rules template and the
// "PreviewMode" written back.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/Graphic.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedUnit.h"
#include "model/uWallSchedUsers.h"
#include "foundation/md5.h"
#include "foundation/uMyGnuGetText.h"
#include "objectmodel/DBXOM.h"
#include "platform/SqlDataSet.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

using test::OwnProperties;

// Replaces the file if it exists and writes the bytes unchanged, without line-end conversion. The
// stream does not create folders, so the parent folder must exist; the file is closed on return.
void WriteFile(const fs::path& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out << Bytes;
}

// A private home with the foundation started (its data folder inside), and
// the model unit started on top; profiles are looked up in Dirs.
struct ModelUnit {
  // Declared first and so destroyed last: the destructor body, which still ends both units, runs
  // while the private home exists.
  test::ScopedHome home;
  // Left empty unless the test names its own folders; the search path of the surrounding
  // environment then applies.
  std::optional<test::ScopedEnv> dirs;
  // BeforeStart runs between the two starts. The settings store and DataPath are ready by then,
  // and the model unit has not yet read anything, so this is the place to put settings and files
  // that its start should find.
  explicit ModelUnit(std::optional<std::string> DataDirs = std::nullopt,
                     const std::function<void()>& BeforeStart = {}) {
    // Must come before the units start, since the model unit looks for the colour profiles during
    // its start.
    if (DataDirs) dirs.emplace("XDG_DATA_DIRS", *DataDirs);
    StartPublicUnit();
    if (BeforeStart) BeforeStart();
    InitModelUnit();
  }
  // Ends the units in the reverse order of their start, as the model unit still writes settings
  // when it ends.
  ~ModelUnit() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

// Checks the published names, the defaults of a new object as the registry shows them, and then
// that SetDefaults brings a changed object back to the same values.
TEST(ResizeSettings, DefaultsInDeclarationOrder) {
  auto s = Make<TResizeSettings>();
  EXPECT_EQ(OwnProperties(*s),
            (std::vector<std::string>{"Enabled", "Width", "Height", "WidthDisplayUnit", "HeightDisplayUnit",
                                      "Resolution", "ResolutionDisplayUnit", "Proportional", "ProportionalSetting",
                                      "EnlargeSmallImages", "MaintainRatio", "Interpolated", "Filter", "Format"}));
  // Read through the registry, an enumeration comes out as the name of its value, which is also
  // the form that a stored model carries.
  EXPECT_EQ(GetPropValue(*s, "Filter").AsString(), "ifLanczos3");
  EXPECT_EQ(GetPropValue(*s, "Format").AsString(), "ifTrueColor");
  EXPECT_EQ(GetPropValue(*s, "WidthDisplayUnit").AsString(), "suPixel");
  EXPECT_EQ(GetPropValue(*s, "ResolutionDisplayUnit").AsString(), "suInch");
  EXPECT_EQ(GetPropValue(*s, "ProportionalSetting").AsString(), "rsAuto");

  // A shared object reset before its next use.
  s->Enabled = false;
  // Not a usable width, just a value that differs from the default of 640, as do the other ones
  // set here; each must be gone after SetDefaults.
  s->Width = -2;
  s->Resolution = 72;
  s->Filter = ifBell;
  s->Format = ifGray256;
  s->Proportional = false;
  s->HeightDisplayUnit = suCm;
  s->SetDefaults();
  EXPECT_TRUE(s->Enabled);
  EXPECT_EQ(s->Width, 640);
  EXPECT_EQ(s->Height, 480);
  EXPECT_EQ(s->Resolution, 200.0);
  EXPECT_EQ(s->Filter, ifLanczos3);
  EXPECT_EQ(s->Format, ifTrueColor);
  EXPECT_TRUE(s->Proportional);
  EXPECT_EQ(s->HeightDisplayUnit, suPixel);
  EXPECT_TRUE(s->EnlargeSmallImages);
  EXPECT_FALSE(s->MaintainRatio);
  EXPECT_FALSE(s->Interpolated);
}

// The started unit is needed because new colour settings take the sRGB profile that the unit found
// at its start. The second half checks that Assign copies the values of the owned settings and
// does not share the object.
TEST(SaveSettings, DefaultsAndTheirOwnColourSettings) {
  ModelUnit unit;
  auto s = Make<TSaveSettings>();
  EXPECT_EQ(OwnProperties(*s),
            (std::vector<std::string>{"OutputFormat", "JPGSaveQuality", "JPGProgressive", "JPGKeepExif",
                                      "JPGKeepIPTC", "JPGFileSized", "JPGMaxFileSize", "UseICM", "ICMSettings",
                                      "FileName", "AllowOverwrite", "TifCompression"}));
  EXPECT_EQ(s->OutputFormat, ".JPG");
  EXPECT_EQ(s->JPGSaveQuality, 98);
  EXPECT_TRUE(s->JPGKeepExif);
  EXPECT_TRUE(s->JPGKeepIPTC);
  EXPECT_FALSE(s->JPGFileSized);
  // 204800 bytes are 200 * 1024, that is 200 KiB.
  EXPECT_EQ(s->JPGMaxFileSize, 204800u);
  EXPECT_FALSE(s->AllowOverwrite);
  EXPECT_FALSE(s->UseICM);
  EXPECT_EQ(GetPropValue(*s, "TifCompression").AsString(), "tcLZW");
  EXPECT_EQ(s->GetFileName(), "");
  EXPECT_EQ(s->TargetFileName, "");
  ASSERT_NE(s->ICMSettings, nullptr);
  // The path of the profile in the system's colour folder; the test expects that file to be
  // installed. Source, target and proof all begin with it.
  EXPECT_EQ(s->ICMSettings->SourceZCSFile, "/usr/share/color/icc/sRGB.icc");
  EXPECT_EQ(s->ICMSettings->TargetZCSFile, s->ICMSettings->SourceZCSFile);
  EXPECT_EQ(s->ICMSettings->ProofZCSFile, s->ICMSettings->SourceZCSFile);

  // A copy has colour settings of its own with the same values; the run-time
  // name is not copied.
  s->ICMSettings->TargetZCSFile = "/tmp/other.icc";
  // Setting the name also sets the type: the format goes from .JPG to .TIF here, which the copy
  // below must show too.
  s->SetFileName("/out/a.tif");
  s->TargetFileName = "/in/b.jpg";
  auto copy = Make<TSaveSettings>();
  copy->Assign(*s);
  EXPECT_NE(copy->ICMSettings.get(), s->ICMSettings.get());
  EXPECT_EQ(copy->ICMSettings->TargetZCSFile, "/tmp/other.icc");
  EXPECT_EQ(copy->GetFileName(), "/out/a.tif");
  EXPECT_EQ(copy->OutputFormat, ".TIF");
  EXPECT_EQ(copy->TargetFileName, "");
}

// SetFileName derives OutputFormat from the extension. A type that can be written is taken in
// upper case and the name stays as given; a read-only type becomes .JPG and the name gets that
// extension. Names with macros, without an extension or ending in .xmp leave the type as it was.
TEST(SaveSettings, FileNamePicksTheOutputType) {
  ModelUnit unit;
  struct Case {
    // The name handed in, the type expected after it and the name expected to be kept.
    std::string name, format, storedName;
  } cases[] = {
      {"/out/a.tif", ".TIF", "/out/a.tif"},
      {"/out/a.Png", ".PNG", "/out/a.Png"},
      {"/out/IMG_1.cr2", ".JPG", "/out/IMG_1.JPG"},  // read only: falls back, and so does the name
      {"/out/IMG_1.NEF", ".JPG", "/out/IMG_1.JPG"},
      {"/out/b.psd", ".JPG", "/out/b.JPG"},
      {"/out/%FileName.png", ".TIF", "/out/%FileName.png"},  // macros: settled when expanded
      {"/out/%FileName.nef", ".TIF", "/out/%FileName.nef"},
      {"/out.d/noextension", ".TIF", "/out.d/noextension"},  // keeps the type before it
      {"/tpl/template.xmp", ".TIF", "/tpl/template.xmp"},  // the import step's template: kept as named
      {"/tpl/TEMPLATE.XMP", ".TIF", "/tpl/TEMPLATE.XMP"},
  };
  for (const Case& c : cases) {
    auto s = Make<TSaveSettings>();
    // Set to something other than the default of .JPG, so that a row can tell a type left alone
    // (.TIF) from a fall-back (.JPG). A new object for each row keeps one row from influencing the
    // next.
    s->OutputFormat = ".TIF";
    s->SetFileName(c.name);
    EXPECT_EQ(s->OutputFormat, c.format) << c.name;
    EXPECT_EQ(s->GetFileName(), c.storedName) << c.name;
  }
  // Through the property registry as a model file sets it.
  auto s = Make<TSaveSettings>();
  // The registry calls the same setter, so a read-only type in a stored model is corrected on
  // reading as well.
  SetPropValue(*s, "FileName", Variant(std::string("/x/y.dng")));
  EXPECT_EQ(s->GetFileName(), "/x/y.JPG");
  EXPECT_EQ(s->OutputFormat, ".JPG");
}

// Covers the tests that go by file extension. None of the files named here has to exist, as only
// the name is looked at.
TEST(ModelUnit, FileTests) {
  ModelUnit unit;
  ASSERT_EQ(ReadOnlyExtensions().size(), 28u);
  EXPECT_EQ(ReadOnlyExtensions().front(), ".EPS");
  EXPECT_EQ(ReadOnlyExtensions().back(), ".AI");
  struct Case {
    const char* name;
    // Expected result. Types that are not in the read-only list, such as .xyz, and names without
    // an extension count as writable; the dot in the folder name "/p.NEF" has no influence.
    bool writable;
  } cases[] = {{"a.NEF", false}, {"a.nef", false}, {"a.PSD", false}, {"a.jfif", false}, {"a.AI", false},
               {"a.PSPIMAGE", false}, {"a.JPG", true}, {"a.tif", true}, {"a.xyz", true}, {"noext", true},
               {"/p.NEF/a.jpg", true}};
  for (const Case& c : cases) EXPECT_EQ(IsWritableImageFile(c.name), c.writable) << c.name;

  EXPECT_TRUE(IsSupportedImageFile("/p/a.jpg"));
  EXPECT_TRUE(IsSupportedImageFile("/p/a.JPG"));
  EXPECT_TRUE(IsSupportedImageFile("/p/a.tif"));
  EXPECT_FALSE(IsSupportedImageFile("/p/a.qqq"));
  // A file called "jpg" has no extension and must not pass as one.
  EXPECT_FALSE(IsSupportedImageFile("/p/jpg"));

  // A non-image type is listed, never written.
  NonImageExtensions().push_back(".Mov");
  EXPECT_TRUE(IsSupportedNonImageFile("/p/clip.MOV"));
  EXPECT_FALSE(IsWritableImageFile("/p/clip.mov"));
  NonImageExtensions().pop_back();
  EXPECT_FALSE(IsSupportedNonImageFile("/p/clip.MOV"));
  // With the entry gone the same name counts as writable again, which shows that the entry alone
  // had blocked it.
  EXPECT_TRUE(IsWritableImageFile("/p/clip.mov"));
}

// Collects copies of all registered formats with this extension, so the result stays valid when
// formats are unregistered later. The extension is compared exactly, in lower case and without a
// dot.
std::vector<TPictureFileFormat> FormatsOf(const std::string& Extension) {
  std::vector<TPictureFileFormat> found;
  for (const TPictureFileFormat& f : PictureFileFormats())
    if (f.Extension == Extension) found.push_back(f);
  return found;
}

// Goes through three states of the "ico" type: registered by someone else before the unit starts,
// still there after the unit has ended, and free when the unit starts again.
TEST(ModelUnit, PictureTypesRegisteredOnlyWhenFree) {
  // A type registered first keeps its class and description.
  RegisterPictureFormat("ico", "Someone's icon", [] { return static_cast<TGraphic*>(new TBitmap); });
  // Taken before the unit starts; an equal count afterwards means that the unit added no second
  // entry for the extension.
  const std::vector<TPictureFileFormat> before = FormatsOf("ico");
  {
    ModelUnit unit;
    ASSERT_EQ(FormatsOf("ico").size(), before.size());
    EXPECT_EQ(FormatsOf("ico").front().Description, "Someone's icon");
    // BMP is Qt's bitmap, or ours as "Bitmap file" when nothing read it yet.
    ASSERT_FALSE(FormatsOf("bmp").empty());
    EXPECT_TRUE(IsSupportedImageFile("a.bmp"));
  }
  // The end of the unit removes what the unit itself registered and leaves the foreign entry in
  // place.
  EXPECT_EQ(FormatsOf("ico").size(), before.size());
  // The function that makes the graphic identifies the entry. Removing it here keeps the test's
  // own format out of later tests and frees the extension for the next start.
  UnregisterPictureFormat(before.front().NewGraphic);
  EXPECT_TRUE(FormatsOf("ico").empty());
  {
    ModelUnit unit;
    ASSERT_EQ(FormatsOf("ico").size(), 1u);
    EXPECT_EQ(FormatsOf("ico").front().Description, "Windows icon");
  }
  EXPECT_TRUE(FormatsOf("ico").empty());  // ours leave with the unit
}

// Spot checks at the beginning, middle and end of tables indexed by enumerations: an entry
// inserted in one but not in the other would shift the later names.
TEST(ModelUnit, TablesAndCompanionRules) {
  ModelUnit unit;
  EXPECT_EQ(SortNames()[csNone], "None");
  EXPECT_EQ(SortNames()[csInSync], "XMP Sync'ed");
  EXPECT_EQ(SortNames()[csScript], "Script");
  EXPECT_EQ(FilterNames()[cfNone], "No Filter");
  EXPECT_EQ(FilterNames()[cf5Rating], "5 Star Rating");
  EXPECT_EQ(FilterNames()[cfNotCataloged], "Not cataloged");
  // 300 * 1024 * 1024 bytes, that is 300 MiB.
  EXPECT_EQ(MaxLoadFileSize, 314572800);
  ASSERT_NE(CompanionRules(), nullptr);
  ASSERT_EQ(CompanionRules()->Count(), 23);
  EXPECT_EQ(CompanionRules()->GetItem(0)->PhantomExtension, ".THM");
  // Items count from zero, so this is the seventh rule, and the last one of the 23 is item 22.
  EXPECT_TRUE(CompanionRules()->GetItem(6)->Fixed);
  EXPECT_EQ(CompanionRules()->GetItem(22)->FileExtension, ".SR2");
  EXPECT_EQ(CompanionRules()->GetItem(22)->GetPhantomPath(), ".\\.RWSettings");
  EXPECT_EQ(RenameRulesFile(), DataPath + "RenameRules.qeb");
  EXPECT_FALSE(OfflineMode);
}

// Three starts with different search paths: the system's folders, an empty folder, and a user
// folder together with file names from the settings. The paths are settled at the start of the
// unit, so each variant needs a start of its own.
TEST(ModelUnit, ColourProfilesFromTheSearchPath) {
  {
    ModelUnit unit;
    EXPECT_EQ(SRGBProfilePath(), "/usr/share/color/icc/sRGB.icc");
    // The first name found, sub-folders included.
    EXPECT_EQ(AdobeProfilePath(), "/usr/share/color/icc/colord/AdobeRGB1998.icc");
    EXPECT_EQ(Make<TZCSSettings>()->SourceZCSFile, SRGBProfilePath());
  }
  {
    // Nowhere to look: both empty, and so the new colour settings.
    test::TempDir empty;
    ModelUnit unit(empty.path().string());
    // A missing profile is no error; the path is just empty, and new settings take over that empty
    // text.
    EXPECT_EQ(SRGBProfilePath(), "");
    EXPECT_EQ(AdobeProfilePath(), "");
    auto s = Make<TSaveSettings>();
    EXPECT_EQ(s->ICMSettings->SourceZCSFile, "");
    EXPECT_EQ(s->ICMSettings->ProofZCSFile, "");
    // Searching must leave the folder as it was and not create the sub-folder it looks for.
    EXPECT_FALSE(fs::exists(empty.path() / "color"));  // never created
  }
  {
    // The user's own folder comes first; the settings name other files.
    test::TempDir dirs;
    std::optional<test::ScopedEnv> dataHome;
    std::string mine;
    ModelUnit unit(dirs.path().string(), [&] {
      // Read inside the callback because the private home has been made by then; outside, the
      // variable would still have its earlier value.
      const fs::path own = fs::path(std::getenv("XDG_DATA_HOME")) / "icc" / "vendor";
      fs::create_directories(own);
      WriteFile(own / "sRGB.icc", "profile");
      mine = (own / "sRGB.icc").string();
      WriteFile(dirs / "mine.icc", "profile");
      WriteStoreValue("ICM", "AdobeFileName", Variant((dirs / "mine.icc").string()));
      // This file is never made. The setting is still decisive: the sRGB path stays empty although
      // a profile of that name lies in the user's folder.
      WriteStoreValue("ICM", "sRGBFileName", Variant((dirs / "gone.icc").string()));
    });
    EXPECT_EQ(AdobeProfilePath(), (dirs / "mine.icc").string());
    EXPECT_EQ(SRGBProfilePath(), "");  // a named file that does not exist
    // The look-up by name pays no attention to the settings. It finds the copy in the "vendor"
    // sub-folder, while a name with a path in it finds nothing.
    EXPECT_EQ(FindColorProfile("sRGB.icc"), mine);
    EXPECT_EQ(FindColorProfile("../sRGB.icc"), "");
    // The unit has to be ended first, since a second start on top of a running unit would not read
    // the settings again.
    DoneModelUnit();
    WriteStoreValue("ICM", "sRGBFileName", Variant(std::string()));
    InitModelUnit();
    EXPECT_EQ(SRGBProfilePath(), "");  // an empty setting names no file either
    // Nothing was written back.
    EXPECT_EQ(ReadStoreValue("ICM", "sRGBFileName", Variant(std::string("unset"))).AsString(), "");
  }
}

// OfflineMode is read from the settings at the start and PreviewMode is written to them at the
// end, so the test ends and starts the unit by hand to see both.
TEST(ModelUnit, OfflineModeAndPreviewMode) {
  ModelUnit unit(std::nullopt, [] { WriteStoreValue("", "OfflineMode", Variant(int32_t{1})); });
  EXPECT_TRUE(OfflineMode);
  PreviewMode = true;
  DoneModelUnit();
  // The default of -1 can be told from both stored values, 0 and 1, and so shows that the end of
  // the unit really wrote the entry.
  EXPECT_EQ(ReadStoreValue("", "PreviewMode", Variant(int32_t{-1})).AsInteger(), 1);
  WriteStoreValue("", "OfflineMode", Variant(int32_t{2}));
  InitModelUnit();
  EXPECT_FALSE(OfflineMode);  // only 1 means on
  PreviewMode = false;
  DoneModelUnit();
  EXPECT_EQ(ReadStoreValue("", "PreviewMode", Variant(int32_t{-1})).AsInteger(), 0);
  // Balances the end above, because the destructor of ModelUnit ends the unit once more.
  InitModelUnit();
}

// Starts are counted. The tables stay until as many ends as starts have taken place; the last one
// comes from the destructor.
TEST(ModelUnit, StartsOnceAndEndsOnce) {
  ModelUnit unit;
  InitModelUnit();  // a second start changes nothing
  EXPECT_NE(CompanionRules(), nullptr);
  DoneModelUnit();  // ends the second one only
  EXPECT_NE(CompanionRules(), nullptr);
  EXPECT_EQ(ReadOnlyExtensions().size(), 28u);
}

// The rename rules file is settled at the start of the unit: an existing file wins, then the
// template in the data folder, then the one in the program folder. Without any of them no file is
// made.
TEST(ModelUnit, RenameRulesTemplate) {
  {
    // Copied from the data folder's template when missing.
    ModelUnit unit(std::nullopt, [] { WriteFile(DataPath + "RenameRules.qebinst", "template"); });
    EXPECT_EQ(test::ReadFileBytes(RenameRulesFile()), "template");
  }
  {
    // An existing file is left alone.
    ModelUnit unit(std::nullopt, [] {
      WriteFile(DataPath + "RenameRules.qebinst", "template");
      WriteFile(DataPath + "RenameRules.qeb", "mine");
    });
    EXPECT_EQ(test::ReadFileBytes(RenameRulesFile()), "mine");
  }
  {
    // Else the one shipped beside the program.
    test::TempDir program;
    WriteFile(program / "RenameRules.qebinst", "shipped");
    // Has to be set before the unit starts. The inner block then ends the unit before the program
    // folder is reset, so the later cases do not see this template.
    SetProgramFolder(program.path().string());
    {
      ModelUnit unit;
      EXPECT_EQ(test::ReadFileBytes(RenameRulesFile()), "shipped");
    }
    SetProgramFolder("");
  }
  {
    // No template anywhere: no file.
    ModelUnit unit;
    EXPECT_FALSE(fs::exists(RenameRulesFile()));
  }
}

// A level is lowered to the full hundred below it, with 0 and 400 as the limits: 199 gives 100,
// 399 gives 300, 1000 gives 400 and -5 gives 0. Writing is allowed from 200 upwards.
TEST(Users, LevelsAreKeptAsFlagBits) {
  auto item = Make<TAuthorizationItem>();
  EXPECT_EQ(item->GetLevel(), 100);
  EXPECT_FALSE(item->CanWrite());
  struct Case {
    int32_t set, read;
    bool write;
  } cases[] = {{200, 200, true}, {199, 100, false}, {150, 100, false}, {50, 0, false},
               {300, 300, true}, {399, 300, true},  {1000, 400, true}, {-5, 0, false}};
  for (const Case& c : cases) {
    SetPropValue(*item, "Level", Variant(c.set));
    EXPECT_EQ(GetPropValue(*item, "Level").AsInteger(), c.read) << c.set;
    EXPECT_EQ(item->CanWrite(), c.write) << c.set;
  }
  auto rights = Make<TUserAuthorization>();
  for (TAuthorizationItem* r : {rights->Catalog.get(), rights->User.get(), rights->Image.get()})
    EXPECT_EQ(r->GetLevel(), 100);
  // Makes the three levels unequal, so that GrantAll has to raise each of them to 400 from
  // wherever it stands.
  rights->User->SetLevel(0);
  rights->GrantAll();
  for (TAuthorizationItem* r : {rights->Catalog.get(), rights->User.get(), rights->Image.get()}) {
    EXPECT_EQ(r->GetLevel(), 400);
    EXPECT_TRUE(r->CanWrite());
  }
}

// First a user made with only the settings store at hand, then the built-in administrator that
// exists while the model unit runs.
TEST(Users, NewUserAndTheBuiltInAdministrator) {
  test::ScopedHome home;
  SetStoreApplication("TroviskUsersTest");
  // Must be stored before the user is made, because a new user takes the digest as its password at
  // that moment.
  WriteStoreValue("Users", "DefaultUserPasswordDigest", Variant(MD5Text("secret7")));
  auto user = Make<TztUser>();
  EXPECT_EQ(OwnProperties(*user), (std::vector<std::string>{"UserName", "UserPassword", "FullUserName",
                                                            "DefaultShare", "Authorization"}));
  EXPECT_EQ(user->UserPassword, MD5Text("secret7"));
  EXPECT_EQ(user->UserName, "");
  EXPECT_FALSE(user->IsAdministrator());
  user->SetDefaultShare("/srv/photos");
  EXPECT_EQ(user->GetDefaultShare(), "/srv/photos");
  SetStoreApplication("");

  {
    ModelUnit unit;
    ASSERT_NE(CurrentUser(), nullptr);
    EXPECT_EQ(CurrentUser()->GUID, "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}");
    EXPECT_TRUE(CurrentUser()->IsAdministrator());
    EXPECT_EQ(CurrentUser()->UserName, "Admin");
    EXPECT_EQ(CurrentUser()->FullUserName, "Administrator");
    // The account made at start-up has the ordinary default level. The full rights of 400 come
    // with reading the administrator's row from a catalog.
    EXPECT_EQ(CurrentUser()->Authorization->Catalog->GetLevel(), 100);
  }
  EXPECT_EQ(CurrentUser(), nullptr);
  auto lower = Make<TztUser>();
  lower->GUID = "{6c0d41e8-8f0c-489a-8904-2741f1fb70be}";
  EXPECT_FALSE(lower->IsAdministrator());  // compared exactly
}

// Every file below Folder that holds Text.
std::vector<std::string> FilesHolding(const fs::path& Folder, const std::string& Text) {
  std::vector<std::string> found;
  // Goes through sub-folders too and skips whatever is not a regular file, as only those have
  // content to search.
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (e.is_regular_file() && test::ReadFileBytes(e.path()).find(Text) != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

// The deployment's default password is kept only as its digest: a plain value
// under the older name becomes the digest at start-up and leaves no trace in
// the settings; a digest in any other form, or none, gives new users an empty
// password that matches none.
TEST(Users, DefaultPasswordIsKeptOnlyAsItsDigest) {
  // The expected digest comes from the md5sum tool, so the check does not depend on the program's
  // own MD5 code.
  ASSERT_TRUE(test::HaveTool("md5sum"));
  const std::string plain = "Tr0v!sk";
  test::TempDir dir;
  test::WriteFileBytes(dir / "plain", plain);
  const test::CommandResult sum = test::RunCommand({"md5sum", (dir / "plain").string()});
  ASSERT_EQ(sum.exitCode, 0);
  // md5sum prints the 32 hexadecimal digits first and the file name after them.
  const std::string digest = sum.output.substr(0, 32);
  // Gives "(unset)" for a missing entry, which keeps a removed value apart from one that is stored
  // empty.
  const auto stored = [](const char* Name) { return ReadStoreValue("Users", Name, Variant(std::string("(unset)"))).AsString(); };
  {
    // Both names are present at the start, the digest being well-formed but not that of the plain
    // value. The plain value must win and its own entry must disappear.
    ModelUnit unit(std::nullopt, [&] {
      WriteStoreValue("Users", "DefaultUserPasswordDigest", Variant(std::string(32, '0')));
      WriteStoreValue("Users", "DefaultUserPassword", Variant(plain));
    });
    EXPECT_EQ(stored("DefaultUserPasswordDigest"), digest) << "the plain value replaces the older digest";
    EXPECT_EQ(stored("DefaultUserPassword"), "(unset)");
    EXPECT_EQ(DefaultUserPasswordDigest(), digest);
    EXPECT_EQ(Make<TztUser>()->UserPassword, digest);
    EXPECT_EQ(CurrentUser()->UserPassword, digest);
    EXPECT_EQ(FilesHolding(unit.home.path(), plain), std::vector<std::string>{});
    // One file only, the settings; the digest must not be spread over other files in the home
    // folder.
    EXPECT_EQ(FilesHolding(unit.home.path(), digest).size(), 1u);
  }
  {
    // A later start finds the digest alone and keeps it.
    ModelUnit unit(std::nullopt, [&] { WriteStoreValue("Users", "DefaultUserPasswordDigest", Variant(digest)); });
    EXPECT_EQ(Make<TztUser>()->UserPassword, digest);
  }
  // Unset, empty or not a digest: an empty password.
  struct Case {
    const char* what;
    // No value means that the entry is not written at all, while an empty string writes an empty
    // entry; both have to give an empty password.
    std::optional<std::string> digest, plain;
  } cases[] = {
      {"nothing set", std::nullopt, std::nullopt},
      {"an empty plain value", std::nullopt, std::string()},
      {"an empty digest", std::string(), std::nullopt},
      {"upper-case digits", QString::fromStdString(digest).toUpper().toStdString(), std::nullopt},
      {"31 digits", digest.substr(1), std::nullopt},
      {"33 digits", digest + "0", std::nullopt},
      {"not hexadecimal", std::string(32, 'g'), std::nullopt},
      {"the plain text as the digest", plain, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelUnit unit(std::nullopt, [&] {
      // Each row starts in a private home of its own, so nothing from the row before is left in
      // the settings.
      if (c.digest) WriteStoreValue("Users", "DefaultUserPasswordDigest", Variant(*c.digest));
      if (c.plain) WriteStoreValue("Users", "DefaultUserPassword", Variant(*c.plain));
    });
    EXPECT_EQ(DefaultUserPasswordDigest(), "");
    EXPECT_EQ(Make<TztUser>()->UserPassword, "");
    // Even the empty text has an MD5 digest of 32 digits. An empty UserPassword differs from it,
    // so entering no password does not match either.
    EXPECT_NE(Make<TztUser>()->UserPassword, MD5Text("")) << "an empty password matches nothing";
    EXPECT_EQ(stored("DefaultUserPassword"), "(unset)");
  }
  EXPECT_TRUE(IsPasswordDigest(digest));
}

// Rows of a user table made by the sqlite3 shell: what each row stores is
// what the user reads, and only the built-in administrator gets more.
TEST(Users, ReadFromTheCatalogUserTable) {
  ASSERT_TRUE(test::HaveTool("sqlite3"));
  test::ScopedHome home;
  test::TempDir dir;
  const std::string file = (dir / "catalog.db").string();
  const auto made = test::RunCommand(
      {"sqlite3", "-batch", file,
       "CREATE TABLE ztUsers(GUID TEXT, ztUserName TEXT, ztPassword TEXT, FullUserName TEXT, "
       "CatalogOwner INTEGER, UserOwner INTEGER, ImageOwner INTEGER);"
       "INSERT INTO ztUsers VALUES('{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}', 'Admin', "
       "'0cc175b9c0f1b6a831c399e269772661', 'Administrator', 0, 0, 0);"
       "INSERT INTO ztUsers VALUES('{11111111-2222-3333-4444-555555555555}', 'ann', 'STORED as is', 'Ann O''Neil', "
       "250, 100, NULL);"
       "INSERT INTO ztUsers VALUES('{6c0d41e8-8f0c-489a-8904-2741f1fb70be}', 'imp', '', '', 0, 50, 1000);"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  TSqlDatabase db;
  db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
  // Sorting by rowid gives the order of insertion, on which the pairing with expected[] depends.
  // The data set is declared before the record that is bound to it and so outlives it.
  TSqlDataSet rows(db, "SELECT * FROM ztUsers ORDER BY rowid");
  auto record = Make<TDBXOMDataSet>();
  record->Bind(&rows);
  ASSERT_EQ(record->RecordCount(), 3);
  struct Expected {
    const char *guid, *name, *password, *full;
    int32_t catalog, user, image;
    bool admin;
  } expected[] = {
      {"{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}", "Admin", "0cc175b9c0f1b6a831c399e269772661", "Administrator", 400,
       400, 400, true},
      {"{11111111-2222-3333-4444-555555555555}", "ann", "STORED as is", "Ann O'Neil", 200, 100, 0, false},
      {"{6c0d41e8-8f0c-489a-8904-2741f1fb70be}", "imp", "", "", 0, 0, 400, false},
  };
  for (int i = 0; i < 3; ++i) {
    const Expected& e = expected[i];
    // Record numbers start at 1, array positions at 0.
    ASSERT_TRUE(record->MoveTo(i + 1));
    auto user = Make<TztUser>();
    user->ReadRecord(record.get());
    EXPECT_EQ(user->GUID, e.guid);
    EXPECT_EQ(user->UserName, e.name);
    EXPECT_EQ(user->UserPassword, e.password);
    EXPECT_EQ(user->FullUserName, e.full);
    EXPECT_EQ(user->IsAdministrator(), e.admin) << e.name;
    EXPECT_EQ(user->Authorization->Catalog->GetLevel(), e.catalog) << e.name;
    EXPECT_EQ(user->Authorization->User->GetLevel(), e.user) << e.name;
    EXPECT_EQ(user->Authorization->Image->GetLevel(), e.image) << e.name;
    EXPECT_EQ(user->Authorization->Catalog->CanWrite(), e.catalog >= 200) << e.name;
  }
  // A table without a level column is refused, not read as full rights.
  TSqlDataSet partial(db, "SELECT GUID, ztUserName, ztPassword, FullUserName FROM ztUsers");
  auto partialRecord = Make<TDBXOMDataSet>();
  partialRecord->Bind(&partial);
  // The second row is not the administrator's, so the levels have to come from the columns, and
  // those are missing in this query.
  ASSERT_TRUE(partialRecord->MoveTo(2));
  auto user = Make<TztUser>();
  EXPECT_ANY_THROW(user->ReadRecord(partialRecord.get()));
}

// Category GUIDs of the two XMP sync settings are left out of translation.
TEST(ModelUnit, CategoryGUIDsAreNeverTranslated) {
  // A copy of the list, as the translator is shared by the whole process and is cleared on the
  // next line. With an empty list, the entries found below can only come from the start of the
  // unit.
  const auto before = GetDefaultTranslator().IgnoredProperties();
  GetDefaultTranslator().ClearIgnoredProperties();
  {
    ModelUnit unit;
    const auto ignored = GetDefaultTranslator().IgnoredProperties();
    for (const char* cls : {"TXMPSyncReadSettings", "TXMPSyncWriteSettings"})
      EXPECT_NE(std::find(ignored.begin(), ignored.end(), std::make_pair(std::string(cls), std::string("StoreCategoryGUID"))),
                ignored.end())
          << cls;
  }
  // Adds the saved entries again one by one, so that later tests find them in the translator.
  for (const auto& [cls, property] : before) GetDefaultTranslator().TP_IgnoreClassProperty(cls, property);
}

}  // namespace
}  // namespace trovisk
