// The format adapters as the model starts them: registered types, the PSP
// thumbnail through the model's embedded-JPEG search, and the placeholder's
// text drawn by the model.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "imaging/EnAviGr.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnNonGr.h"
#include "imaging/EnPcdGr.h"
#include "imaging/EnPsdGr.h"
#include "imaging/EnPspGr.h"
#include "imaging/ImageModelServices.h"
#include "model/uWallSched.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// Brings the application object up first, then the public unit, then the model, and ends the last
// two in reverse. The tests use its scope to compare the registry while the model runs and after
// it has ended.
struct StartedModel {
  test::ScopedHome home;
  StartedModel() {
    test::GuiApp();
    StartPublicUnit();
    InitModelUnit();
  }
  ~StartedModel() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

// The comparison is exact, so the extension must be given in lower case without its dot. An
// unknown one gives an empty text.
std::string DescriptionOf(const std::string& Extension) {
  for (const TPictureFileFormat& f : PictureFileFormats())
    if (f.Extension == Extension) return f.Description;
  return {};
}

TEST(FormatAdapters, RegisteredByTheModelWhereTheTypeIsFree) {
  {
    StartedModel model;
    EXPECT_TRUE(HasImageModelServices());
    EXPECT_EQ(NonImageGraphicClass(), GraphicClassOf<TEnNonGraphic>());
    const struct {
      const char* file;
      TDibGraphicClass cls;
      const char* description;
    } cases[] = {
        {"a.psd", GraphicClassOf<TEnPsdGraphic>(), "Photoshop file"},
        {"a.PDD", GraphicClassOf<TEnPsdGraphic>(), "Photoshop file"},
        {"a.pcd", GraphicClassOf<TEnPcdGraphic>(), "Photo CD file"},
        {"a.psp", GraphicClassOf<TEnPspGraphic>(), "PaintshopPro file"},
        {"a.PspImage", GraphicClassOf<TEnPspGraphic>(), "PaintshopPro file"},
        {"a.avi", GraphicClassOf<TEnAviGraphic>(), "AVI file"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(GetGraphicClassForFile(c.file), c.cls) << c.file;
      EXPECT_TRUE(IsSupportedImageFile(c.file)) << c.file;
      // Cuts off the dot and lowers the case to suit DescriptionOf(): "a.PspImage" becomes
      // "PspImage" and then "pspimage". The cast to unsigned char is needed because std::tolower
      // is undefined for negative values.
      std::string ext = fs::path(c.file).extension().string().substr(1);
      for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(DescriptionOf(ext), c.description) << c.file;
    }
    // Loading goes through the class found for the file.
    std::unique_ptr<TDibGraphic> psp = NewGraphicForFile(test::TestData("exiftool/PSP.psp").string());
    psp->LoadFromFile(test::TestData("exiftool/PSP.psp").string());
    EXPECT_EQ(psp->GetWidth(), 8);
  }
  // Ending the model must take back both its services and its types, otherwise the registration
  // made below would not be the first for its extension.
  EXPECT_FALSE(HasImageModelServices());
  EXPECT_EQ(NonImageGraphicClass(), nullptr);
  EXPECT_EQ(GetGraphicClassForFile("a.psd"), nullptr);
  // A class registered before the model keeps its type.
  RegisterGraphicFormat("PCD", "Someone's Photo CD", GraphicClassOf<TEnPsdGraphic>());
  {
    StartedModel model;
    EXPECT_EQ(GetGraphicClassForFile("a.pcd"), GraphicClassOf<TEnPsdGraphic>());
    EXPECT_EQ(DescriptionOf("pcd"), "Someone's Photo CD");
  }
  // The model's end removes only what the model itself registered; the class that was there before
  // is still found.
  EXPECT_EQ(GetGraphicClassForFile("a.pcd"), GraphicClassOf<TEnPsdGraphic>());
  // The registry lasts beyond this test, so the entry made by hand is removed by hand.
  UnregisterGraphicFormat("PCD");
}

// Each file is loaded twice, with and without ThumbnailMode. A JPEG too small for the thumbnail
// must lead back to the file's own 8 x 8 layer and not to an error.
TEST(FormatAdapters, PspThumbnailModeTakesALargeEnoughEmbeddedJpeg) {
  StartedModel model;
  test::TempDir dir;
  const std::string sample = test::ReadFileBytes(test::TestData("exiftool/PSP.psp"));
  struct Case {
    const char* size;
    int width, height;  // shown
  };
  // 200 x 150 has 30000 pixels; 100 x 50 only 5000, under the 9600 asked for.
  for (const Case& c : {Case{"200x150", 200, 150}, Case{"100x50", 8, 8}}) {
    const std::string jpeg = test::MadeFile(std::string("psp thumb ") + c.size + ".jpg",
                                            {"convert", "-size", c.size, "plasma:", "-quality", "95", "{out}"});
    // Checked before use, so that a JPEG which came out too small in bytes is not mistaken for one
    // refused because of its pixels.
    ASSERT_GT(jpeg.size(), 1024u);
    const fs::path file = dir / (std::string(c.size) + ".psp");
    // The JPEG is appended behind the complete sample, so the layer is still readable from the
    // same file.
    test::WriteFileBytes(file, sample + jpeg);
    TEnPspGraphic thumb;
    thumb.ThumbnailMode = true;
    thumb.LoadFromFile(file.string());
    EXPECT_EQ(thumb.GetWidth(), c.width) << c.size;
    EXPECT_EQ(thumb.GetHeight(), c.height) << c.size;
    // Without the switch the layer is read.
    TEnPspGraphic full;
    full.LoadFromFile(file.string());
    EXPECT_EQ(full.GetWidth(), 8);
  }
  EXPECT_FALSE(TEnPspGraphic().ThumbnailMode);
}

TEST(FormatAdapters, PlaceholderNamesATypeWithoutIcon) {
  StartedModel model;
  TEnNonGraphic g;
  // Nothing exists at this path, yet the load succeeds: the placeholder takes its text from the
  // extension, here "xyz file".
  g.LoadFromFile("/nowhere/picture.xyz");
  ASSERT_EQ(g.GetWidth(), 32);
  ASSERT_EQ(g.GetHeight(), 32);
  // The same text drawn by the model on a white 32 x 32 bitmap.
  TDibGraphic expected;
  expected.NewImage(32, 32, ifTrueColor, nullptr, 0, 0);
  expected.Fill(0xFFFFFF);
  // Uses the model's own drawing routine with the same text, offset and rectangle, so the
  // comparison holds whatever font the machine has.
  DrawCenteredText(*expected.Canvas(), "xyz file", 8, TRect{0, 0, 32, 32});
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      EXPECT_EQ(g.GetPixel(x, y), expected.GetPixel(x, y)) << x << "," << y;
      if (g.GetPixel(x, y) != 0xFFFFFF) {
        ++inked;
        EXPECT_GE(y, 8);  // the text's top is at offset 8
      }
    }
  // Two blank bitmaps would match as well; asking for more than ten coloured pixels makes sure
  // that text was really drawn.
  EXPECT_GT(inked, 10);
  EXPECT_EQ(g.ImageFormat, ifTrueColor);
}

}  // namespace
}  // namespace trovisk
