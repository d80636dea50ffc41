// Overlays drawn on a picture at each position, on the canvas and by the
// screen blend, against committed golden images (the changed box of each
// case, as the caption goldens are kept), and a picture exported with every
// step at once against a golden of the whole result;
// TROVISK_MAKE_CAPTION_GOLDENS=1 writes them anew (golden/README.md says how).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "CaptionTestSupport.h"
#include "model/uResources.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {
namespace {

// A 10 x 8 overlay: an orange and purple gradient with a white frame one
// pixel wide, its bottom-left pixel white.
std::unique_ptr<TDibGraphic> Overlay() {
  QImage image(10, 8, QImage::Format_RGB32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      image.setPixel(x, y, x == 0 || y == 0 || x == 9 || y == 7 ? qRgb(255, 255, 255)
                                                                 : qRgb(255, 128 - 12 * y, 20 * x));
  return test::FromImage(image);
}

struct Placed {
  int Position;
  int X, Y;  // where a 10 x 8 overlay lands on 64 x 48 at offsets (3, 2)
};

class OverlayGoldens : public ::testing::TestWithParam<Placed> {
protected:
  test::CaptionUnits units;
};

TEST_P(OverlayGoldens, AtItsPlaceOnTheCanvasAndScreened) {
  const Placed& p = GetParam();
  const QImage base = test::Uniform(64, 48, qRgb(40, 60, 90));
  for (bool screen : {false, true}) {
    SCOPED_TRACE(screen ? "screen" : "canvas");
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetPicture(test::FromImage(base));
    std::unique_ptr<TDibGraphic> overlay = Overlay();
    DrawOverlay(item.get(), overlay.get(), p.Position, 3, 2, screen);
    const QImage drawn = test::ToQImage(*item->GetPicture());
    // Drawn as it is, the whole overlay lands at its place. Screened, its
    // frame (the colour of its bottom-left pixel) is left out and the rest
    // only brightens the picture.
    const QRect changed = test::Differences(drawn, base);
    if (screen) {
      EXPECT_TRUE(QRect(p.X + 1, p.Y + 1, 8, 6).contains(changed)) << changed.x() << "," << changed.y();
      for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x) {
          const QRgb b = base.pixel(x, y), d = drawn.pixel(x, y);
          ASSERT_TRUE(qRed(d) >= qRed(b) && qGreen(d) >= qGreen(b) && qBlue(d) >= qBlue(b)) << x << "," << y;
        }
    } else {
      EXPECT_EQ(changed, QRect(p.X, p.Y, 10, 8));
      EXPECT_EQ(drawn.pixel(p.X, p.Y + 7) & 0xFFFFFF, 0xFFFFFFu);
    }
    test::ExpectMatchesGolden(drawn, base,
                              test::SourceDir("tests/model/captions/golden/overlay_" + std::to_string(p.Position) +
                                              (screen ? "_screen" : "_canvas") + ".png"));
  }
}

// The whole of Drawn against the golden PNG File: a pixel differs when a
// channel is off by more than 8 levels, and at most 0.5 % may differ.
void ExpectWholeMatchesGolden(const QImage& Drawn, const fs::path& File) {
  if (const char* make = std::getenv("TROVISK_MAKE_CAPTION_GOLDENS"); make && std::string(make) == "1") {
    ASSERT_TRUE(Drawn.save(QString::fromStdString(File.string()), "PNG", 9));
    return;
  }
  const QImage golden = QImage(QString::fromStdString(File.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(golden.isNull()) << File;
  ASSERT_EQ(Drawn.size(), golden.size());
  int differing = 0;
  for (int y = 0; y < Drawn.height(); ++y)
    for (int x = 0; x < Drawn.width(); ++x) {
      const QRgb got = Drawn.pixel(x, y), want = golden.pixel(x, y);
      if (std::abs(qRed(got) - qRed(want)) > 8 || std::abs(qGreen(got) - qGreen(want)) > 8 ||
          std::abs(qBlue(got) - qBlue(want)) > 8)
        ++differing;
    }
  EXPECT_LE(differing * 200, Drawn.width() * Drawn.height()) << differing << " pixels differ";
}

// A photograph stored on its side (code 6) exported at 160 pixels, run
// through a recipe of the Recipe kinds (when any), its colours converted to
// another profile, sharpened, turned upright, framed by a layer of 6 pixels,
// a mark drawn 4 pixels from its bottom-right corner and a caption in
// Liberation Sans; compared with the golden picture Golden.
void ExpectEveryStepAsGolden(const std::vector<TEffect>& Recipe, const char* Golden) {
  test::CaptionUnits units;
  test::TempDir dir;
  TOwned<TEffectObjects> recipe = Make<TEffectObjects>(std::string("Recipe"));
  for (TEffect kind : Recipe) recipe->Add()->SetEffect(kind);
  const fs::path source = dir / "side.jpg";
  fs::copy_file(test::TestData("exif-samples/orientation/landscape_6.jpg"), source);
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(source.string());

  TOwned<TResizeSettings> size = Make<TResizeSettings>();
  size->Width = 160;
  size->Height = 160;
  TOwned<TZCSSettings> profile = Make<TZCSSettings>();
  profile->TargetZCSFile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  TOwned<TFrameDesign> frame = Make<TFrameDesign>();
  frame->FramingStyle = frAdditive;
  TFramer* layer = frame->AddFramer();
  layer->FrameSize = 6;
  layer->FrameUnit = fuPixels;
  layer->FrameColor = 0x203040;
  TOwned<THTMLResource> mark = Make<THTMLResource>();
  mark->Extension = ".png";
  {
    QImage image = test::Uniform(16, 12, qRgb(250, 210, 40));
    for (int x = 4; x < 12; ++x) image.setPixel(x, 6, qRgb(20, 20, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    mark->Data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  TOwned<TImageCaptions> captions = Make<TImageCaptions>();
  TImageCaption* caption = captions->Add();
  caption->Assign(*test::Caption("Lake at dusk", olLowerLeft));

  std::string dimensions, output;
  TStringList results;
  item->ExportImage((dir / "out").string(), frame.get(), dimensions, size.get(), mark.get(), 4, 4, 3, false, true,
                    captions.get(), profile.get(), recipe.get(), &results, nullptr, true, output);
  EXPECT_EQ(dimensions, "172x132");
  EXPECT_TRUE(results.empty());
  const QImage exported(QString::fromStdString(output));
  ASSERT_FALSE(exported.isNull()) << output;
  ExpectWholeMatchesGolden(exported.convertToFormat(QImage::Format_RGB32),
                           test::SourceDir(std::string("tests/model/captions/golden/") + Golden));
}

TEST(ExportGoldens, EveryStepOfAnExportInItsOrder) { ExpectEveryStepAsGolden({}, "export_every_step.png"); }

// The recipe comes right after the resize: the photograph turns grey, the
// frame, the mark and the caption drawn after it keep their colours.
TEST(ExportGoldens, TheRecipeRunsRightAfterTheResize) {
  ExpectEveryStepAsGolden({efGray}, "export_every_step_recipe.png");
}

INSTANTIATE_TEST_SUITE_P(Positions, OverlayGoldens,
                         ::testing::Values(Placed{0, 3, 2}, Placed{1, 3, 38}, Placed{2, 51, 2}, Placed{3, 51, 38},
                                           Placed{4, 27, 20}, Placed{5, 27, 2}, Placed{6, 27, 38},
                                           Placed{9, 3, 2}),
                         [](const ::testing::TestParamInfo<Placed>& info) {
                           return "Position" + std::to_string(info.param.Position);
                         });

}  // namespace
}  // namespace trovisk
