// The model's side of RAW development: the sidecar beats the settings
// store, the steps after the converter in their order and conditions, the
// developed picture surviving its stand-alone item, the RAW types
// registered only with a converter, the scan for an embedded JPEG through
// the model's own routine, and the developed size in the item's file info.
#include <gtest/gtest.h>

#include <fstream>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/meta/CfaDng.h"
#include "model/ModelTestSupport.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedRawDevelopment.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// A large file without any preview (its bytes never reach a real converter).
void WriteLargeFile(const fs::path& File) { test::WriteFileBytes(File, test::Padding(1100000, 7)); }

// Starts the units for one scope. The converter's path is set before InitModelUnit(), because the
// RAW types are registered only if a converter is known by then. The home member is built ahead of
// the constructor's body and destroyed after the destructor's, so it surrounds the whole run.
struct ModelWithConverter {
  test::ScopedHome home;
  explicit ModelWithConverter(const std::string& Converter) {
    SetRawConverterPath(Converter);
    StartPublicUnit();
    InitModelUnit();
  }
  ~ModelWithConverter() {
    DoneModelUnit();
    EndPublicUnit();
    // The path outlives the object that set it, so it is cleared here; otherwise a later test that
    // expects no converter would find this one.
    SetRawConverterPath("");
  }
};

// The log member uses dir in its initialiser and so must be declared after it. The fake converter
// notes its arguments in that file, and LastGamma() reads them back.
struct FakeDevelopment : ::testing::Test {
  ModelWithConverter unit{TROVISK_FAKE_READ_RAW};
  test::TempDir dir;
  ScopedEnv log{"TROVISK_FAKE_RAW_LOG", (dir / "args.log").string()};
  // The gamma of the last converter call.
  std::string LastGamma() {
    std::ifstream in(dir / "args.log");
    // Only the last line survives the loop. If the file does not exist yet, nothing is read and
    // last stays empty, which gives "(not called)".
    std::string line, last;
    while (std::getline(in, line)) last = line;
    if (last.empty()) return "(not called)";
    size_t at = 0;
    // Each step moves just past the next bar, so after seven steps at is the start of the eighth
    // field. The line must hold at least seven bars: a failed search returns npos, and adding 1
    // wraps that round to 0.
    for (int i = 0; i < 7; ++i) at = last.find('|', at) + 1;
    return last.substr(at, last.find('|', at) - at);
  }
  // Returns the gamma passed to the converter, not the picture. A load that throws is accepted,
  // since the arguments have been logged by then. A load that never reached the converter would
  // show the value of the call before.
  std::string Develop(const fs::path& File) {
    TRawGraphic g;
    try {
      g.LoadFromFile(File.string());
    } catch (const std::exception&) {
    }
    return LastGamma();
  }
};

// Produces the same text form that the settings store holds, with everything but the gamma left at
// its default.
std::string SettingsText(float Gamma) {
  TOwned<TRawSettingsModel> model = Make<TRawSettingsModel>();
  model->Settings->Gamma = Gamma;
  return model->SaveToText();
}

// The sources are tried in the order sidecar, store, defaults, and a damaged one falls through to
// the next. Neighbouring expectations differ on purpose (0.7, 0.45, 0.7, 0.3, 0.45, 0.7), so a
// stale log line cannot pass for a new call.
TEST_F(FakeDevelopment, SidecarBeatsTheSettingsStore) {
  const fs::path raw = dir / "shot.nef";
  WriteLargeFile(raw);
  EXPECT_EQ(Develop(raw), "0.7");  // neither: the defaults
  // The key is the extension in capitals with its dot, Raw\.NEF once the escape is resolved,
  // although the file is named shot.nef.
  WriteStoreValue("Raw\\.NEF", "Settings", SettingsText(0.45f));
  EXPECT_EQ(Develop(raw), "0.45");
  // The store value is the extension's: a PEF does not see it.
  const fs::path pef = dir / "shot.pef";
  WriteLargeFile(pef);
  EXPECT_EQ(Develop(pef), "0.7");
  // A sidecar, found whatever the case of its extension.
  TOwned<TRawSettingsModel> sidecar = Make<TRawSettingsModel>();
  sidecar->Settings->Gamma = 0.3f;
  sidecar->SaveToFile((dir / "shot.ztraw").string());
  EXPECT_EQ(Develop(raw), "0.3");
  // A damaged sidecar: the store again.
  test::WriteFileBytes(dir / "shot.ztraw", "TPF0 damaged");
  EXPECT_EQ(Develop(raw), "0.45");
  // A damaged stored text: the defaults.
  WriteStoreValue("Raw\\.NEF", "Settings", "object x: nonsense");
  // Without this the damaged sidecar would still be tried first, and the case is meant to show the
  // damaged store on its own.
  fs::remove(dir / "shot.ztraw");
  EXPECT_EQ(Develop(raw), "0.7");
}

// Records the effects a development runs, and marks the picture.
struct RecordingEffects : TRawDevelopmentEffects {
  // Points to a vector of the test, which has to outlive every effects object that writes to it.
  std::vector<std::string>* calls;
  explicit RecordingEffects(std::vector<std::string>* Calls) : calls(Calls) {}
  void ConvertColorProfile(TImageItem&, TZCSSettings& S) override {
    // Each override turns its arguments into one short line, so a test can compare the calls,
    // their order and their values as a plain list of strings.
    calls->push_back("profile " + S.TargetZCSFile + (S.AutoInputProfile ? " auto" : " fixed"));
  }
  void CorrectColors(TImageItem&, const TAutoLevelColorValues& L) override {
    calls->push_back("balance " + std::to_string(L.Count()));
  }
  void AdjustBrightness(TImageItem& Item, int Amount) override {
    calls->push_back("brightness " + std::to_string(Amount));
    // The guard is for items that have no picture, as in the test of the steps, which sets only a
    // file name. Where there is one, the marked corner pixel later shows whether the edited
    // picture reached the caller.
    if (Item.GetPicture() && !Item.GetPicture()->IsEmpty()) Item.GetPicture()->SetPixel(0, 0, 0x123456);
  }
  void ApplyAutoLevels(TImageItem&, int Level, const TAutoLevelColorValues* C) override {
    // A missing colour table is logged as -1, which keeps it apart from an empty one, logged as 0.
    calls->push_back("levels " + std::to_string(Level) + " " + std::to_string(C ? C->Count() : -1));
  }
  void AutoCorrectColors(TImageItem&, int Opacity, int Mode, int Color) override {
    calls->push_back("bleeding " + std::to_string(Opacity) + " " + std::to_string(Mode) + " " + std::to_string(Color));
  }
};

TEST(RawDevelopmentSteps, OrderAndConditions) {
  // No converter is needed, as ApplyRawDevelopment() is called directly on an item and the
  // recorder stands in for the image routines.
  ModelWithConverter unit("");
  test::TempDir dir;
  const fs::path adobe = dir / "adobe.jpg", srgb = dir / "srgb.jpg";
  test::WriteFileBytes(adobe, test::MadeFile("adobe.jpg", {"convert", "-size", "16x16", "xc:gray", "{out}"}));
  fs::copy_file(adobe, srgb);
  // The colour space in the Exif chooses the target profile: Uncalibrated leads to the Adobe
  // profile and sRGB to the sRGB one. The two files are otherwise the same picture.
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-ColorSpace=Uncalibrated", adobe.string()}).exitCode, 0);
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-ColorSpace=sRGB", srgb.string()}).exitCode, 0);
  const std::string oldAdobe = AdobeProfilePath(), oldSrgb = SRGBProfilePath();
  // Both functions return a reference to a shared setting, which is overwritten here and put back
  // at the end. The paths need not exist, because the recorder only writes them down.
  AdobeProfilePath() = "/profiles/adobe.icc";
  SRGBProfilePath() = "/profiles/srgb.icc";
  struct Case {
    fs::path file;
    std::function<void(TRawSettings&)> set;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {adobe, [](TRawSettings& s) { s.ICMSettings->SourceZCSFile = "/profiles/camera.icc"; },
       {"profile /profiles/adobe.icc fixed", "balance 3"}},
      {srgb, [](TRawSettings& s) { s.ICMSettings->SourceZCSFile = "/profiles/camera.icc"; },
       {"profile /profiles/srgb.icc fixed", "balance 3"}},
      {srgb,
       [](TRawSettings& s) {
         // With no source profile the conversion is skipped altogether, while the colour balance
         // still runs, so this row's list begins with "balance 3".
         s.ICMSettings->SourceZCSFile.clear();
         s.AfterBrightness = -20;
         s.UseLevels = true;
         s.LevelsValue = 5;
         // One colour set gives a table with a count of 1, the second number in "levels 5 1".
         s.LevelsColors->SetLevel(alcRed, 10);
         s.ReduceColorBleeding = true;
       },
       {"balance 3", "brightness -20", "levels 5 1", "bleeding 30 0 -1"}},
  };
  for (const Case& c : cases) {
    TOwned<TRawSettings> settings = Make<TRawSettings>();
    c.set(*settings);
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(c.file.string());
    std::vector<std::string> calls;
    RecordingEffects effects(&calls);
    ApplyRawDevelopment(*item, *settings, effects);
    // Comparing the complete lists also proves that steps which are switched off made no call.
    EXPECT_EQ(calls, c.calls) << c.file;
  }
  // No ASSERT stands between the change and this point, so a failed check cannot leave the
  // replaced paths in place for later tests.
  AdobeProfilePath() = oldAdobe;
  SRGBProfilePath() = oldSrgb;
}

TEST_F(FakeDevelopment, DevelopedPictureSurvivesItsItemAndGivesTheItemsSize) {
  // With these two variables the fake converter delivers a picture of 2 x 1 pixels, where the
  // other tests of this fixture look only at its arguments.
  ScopedEnv ok("TROVISK_FAKE_RAW_RESULT", "0");
  ScopedEnv ppm("TROVISK_FAKE_RAW_PPM", "1");
  std::vector<std::string> calls;
  // The fixture has already started the model, so this replaces the effects used from here on. The
  // function holds calls by reference, which is why it is taken out again straight after the load.
  RegisterRawDevelopmentEffects([&] { return std::make_unique<RecordingEffects>(&calls); });
  TOwned<TRawSettingsModel> sidecar = Make<TRawSettingsModel>();
  sidecar->Settings->AfterBrightness = 7;
  sidecar->Settings->ICMSettings->SourceZCSFile = "/profiles/camera.icc";
  sidecar->SaveToFile((dir / "shot.ZTRAW").string());
  const fs::path raw = dir / "shot.nef";
  WriteLargeFile(raw);
  auto g = std::make_unique<TRawGraphic>();
  g->LoadFromFile(raw.string());
  RegisterRawDevelopmentEffects({});
  // Without Exif: the sRGB profile.
  EXPECT_EQ(calls, (std::vector<std::string>{"profile " + SRGBProfilePath() + " fixed", "balance 3", "brightness 7"}));
  ASSERT_EQ(g->Width(), 2);
  // The mask drops the top byte, leaving the colour. The mark was set on the item used during
  // development, so finding it here shows that the item's edited picture was handed back to the
  // graphic.
  EXPECT_EQ(g->GetPixel(0, 0) & 0xFFFFFF, 0x123456u);
  EXPECT_TRUE(g->Developed());

  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(raw.string());
  // Ownership passes to the item and g is null afterwards, so every check on g has to come before
  // this line.
  item->SetPicture(std::move(g));
  item->RefreshFileInfo(true);
  // The RAW file itself is mere padding with no size to be read from it; 2x1 can only come from
  // the developed picture.
  EXPECT_EQ(item->ImageSize, "2x1");
  EXPECT_TRUE(item->IsRawFile());
}

// The real converter and the effect processor the model unit installs: each
// step after the converter changes the picture exactly as the processor's
// own routine does on the converter's output.
TEST(RawDevelopmentThroughTheProcessor, StepsRunTheProcessorsRoutines) {
  ModelWithConverter unit(TROVISK_RAWCONV);
  test::TempDir dir;
  const fs::path dng = dir / "bayer.dng";
  ASSERT_TRUE(test::WriteCfaDng(dng.string(), 1024, 768));
  // Switches off every optional step first and then lets Set turn one on, so a difference from the
  // plain result belongs to that step. The sidecar is overwritten on each call and must be saved
  // before the load that reads it.
  auto develop = [&](const std::function<void(TRawSettings&)>& Set) {
    TOwned<TRawSettingsModel> sidecar = Make<TRawSettingsModel>();
    sidecar->Settings->UseLevels = false;
    sidecar->Settings->ReduceColorBleeding = false;
    sidecar->Settings->AfterBrightness = 0;
    sidecar->Settings->ICMSettings->SourceZCSFile.clear();
    Set(*sidecar->Settings);
    sidecar->SaveToFile((dir / "bayer.ZTRAW").string());
    TRawGraphic g;
    g.LoadFromFile(dng.string());
    EXPECT_TRUE(g.Developed());
    auto copy = std::make_unique<TDibGraphic>();
    // The graphic is local to this function, so its pixels are copied into a picture the caller
    // can own.
    copy->Assign(&g);
    return copy;
  };
  // Counts the pixels whose colours differ, without the top byte. It walks the size of A, so both
  // pictures must have the same measurements; the loop below asserts that before calling it.
  auto differs = [](const TDibGraphic& A, const TDibGraphic& B) {
    int count = 0;
    for (int y = 0; y < A.Height(); ++y)
      for (int x = 0; x < A.Width(); ++x) count += (A.GetPixel(x, y) & 0xFFFFFF) != (B.GetPixel(x, y) & 0xFFFFFF);
    return count;
  };
  const std::unique_ptr<TDibGraphic> plain = develop([](TRawSettings&) {});
  ASSERT_EQ(plain->Width(), 1024);
  struct Case {
    const char* name;
    std::function<void(TRawSettings&)> set;
    std::function<void(TEffectProcessor&, TImageItem*)> expect;
  };
  const std::vector<Case> cases{
      {"auto levels",
       [](TRawSettings& s) {
         s.UseLevels = true;
         s.LevelsValue = 5;
       },
       [](TEffectProcessor& p, TImageItem* i) { p.ApplyAutoLevels(i, 5, nullptr); }},
      {"brightness", [](TRawSettings& s) { s.AfterBrightness = 25; },
       [](TEffectProcessor& p, TImageItem* i) { p.AdjustBrightness(i, 25); }},
      {"colour bleeding",
       [](TRawSettings& s) {
         s.ReduceColorBleeding = true;
         s.ColorBleedingValue = 40;
         // The matching call below passes -1 before 0, the other way round from the recorder's
         // AutoCorrectColors(), which logs "30 0 -1": the two interfaces take these arguments in a
         // different order.
         s.ColorBleedingColor = -1;
       },
       [](TEffectProcessor& p, TImageItem* i) { p.AutoCorrectColors(i, 40, -1, 0); }},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TDibGraphic> developed = develop(c.set);
    TOwned<TImageItem> item = Make<TImageItem>();
    auto picture = std::make_unique<TDibGraphic>();
    // The processor changes the picture it is given, so it works on a copy and plain stays
    // untouched for the next row.
    picture->Assign(plain.get());
    item->SetPicture(std::move(picture));
    TEffectProcessor processor;
    c.expect(processor, item.get());
    ASSERT_EQ(developed->Width(), plain->Width()) << c.name;
    ASSERT_EQ(developed->Height(), plain->Height()) << c.name;
    // Guards against an empty success: if a step did nothing on either side, the exact comparison
    // below would hold as well. The limit is 1000 of 1024 x 768, or 786432, pixels.
    EXPECT_GT(differs(*developed, *plain), 1000) << c.name << ": the step did not run";
    EXPECT_EQ(differs(*developed, *item->GetPicture()), 0) << c.name;
  }
}

// Looks the types up without a converter, with one, and again after the model has ended, when they
// must be gone.
TEST(RawTypes, RegisteredOnlyWithAConverter) {
  {
    ModelWithConverter unit("");
    EXPECT_FALSE(IsSupportedImageFile("a.nef"));
    EXPECT_EQ(GetGraphicClassForFile("a.NEF"), nullptr);
  }
  {
    ModelWithConverter unit(TROVISK_FAKE_READ_RAW);
    // The extensions are in mixed case because the lookup must not depend on it.
    for (const char* name : {"a.nef", "b.CR2", "c.dng", "d.srf", "e.x3f", "f.dcr"}) {
      EXPECT_TRUE(IsSupportedImageFile(name)) << name;
      EXPECT_EQ(GetGraphicClassForFile(name), GraphicClassOf<TRawGraphic>()) << name;
    }
    EXPECT_EQ(NewGraphicForFile("x.orf")->ClassName(), std::string("TRawGraphic"));
  }
  EXPECT_EQ(GetGraphicClassForFile("a.NEF"), nullptr);
}

TEST(RawScan, EmbeddedJpegFoundThroughTheModelsRoutine) {
  test::TempDir dir;
  const std::string jpeg = test::MadeFile("scan.jpg", {"convert", "-size", "1024x768", "plasma:fractal", "{out}"});
  const fs::path raw = dir / "scan.nef";
  // The JPEG starts at offset 3000, between two stretches of filler, so no header or directory
  // points to it and only a search of the bytes can find it.
  test::WriteFileBytes(raw, test::Padding(3000, 3) + jpeg + test::Padding(3000, 4));
  {
    ModelWithConverter unit(TROVISK_FAKE_READ_RAW);
    TRawGraphic g;
    g.UseEmbeddedPreview = true;
    g.LoadFromFile(raw.string());
    EXPECT_EQ(g.Width(), 1024);
    EXPECT_EQ(g.Height(), 768);
    // The picture is the embedded one; it did not come from the converter.
    EXPECT_FALSE(g.Developed());
  }
  // Without the model's routines there is nothing to scan with.
  SetRawConverterPath(TROVISK_FAKE_READ_RAW);
  // Only the path is set this time and InitModelUnit() is not called, so the search routine is not
  // there and the graphic stays empty without an exception.
  TRawGraphic g;
  g.UseEmbeddedPreview = true;
  g.LoadFromFile(raw.string());
  EXPECT_TRUE(g.IsEmpty());
  SetRawConverterPath("");
}

// A CRW of that one camera is never scanned: its embedded JPEG is unusable.
TEST(RawScan, PowershotG3CrwIsNotScanned) {
  test::TempDir dir;
  const std::string jpeg = test::MadeFile("scan.jpg", {"convert", "-size", "1024x768", "plasma:fractal", "{out}"});
  const fs::path jpegFile = dir / "scan.jpg";
  test::WriteFileBytes(jpegFile, jpeg);
  for (const char* model : {"Canon EOS DIGITAL REBEL", "Canon PowerShot G3"}) {
    const fs::path crw = dir / "camera.crw";
    // Both rounds use the same file name, so the second has to replace the first one's edited
    // copy.
    fs::copy_file(test::TestData("exiftool/CanonRaw.crw"), crw, fs::copy_options::overwrite_existing);
    // The copy takes over the sample's permissions, which may be read-only; exiftool has to be
    // able to change it.
    fs::permissions(crw, fs::perms::owner_read | fs::perms::owner_write);
    // The <= form fills the tag with the content of the named file, so both cameras get the same
    // good JPEG and differ only in the model's name.
    ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", std::string("-Model=") + model,
                                "-JpgFromRaw<=" + jpegFile.string(), crw.string()})
                  .exitCode,
              0);
    const bool g3 = std::string(model).find("G3") != std::string::npos;
    ModelWithConverter unit(TROVISK_FAKE_READ_RAW);
    TRawGraphic g;
    g.UseEmbeddedPreview = true;
    g.ThumbnailMode = true;
    g.LoadFromFile(crw.string());
    EXPECT_EQ(g.Width(), g3 ? 0 : 1024) << model;
    // ThumbnailMode is also an answer: it stays set when the embedded JPEG was used and is cleared
    // by the load when there was none to use.
    EXPECT_EQ(g.ThumbnailMode, !g3) << model;
  }
}

}  // namespace
}  // namespace trovisk
