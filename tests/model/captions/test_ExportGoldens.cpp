// Overlays drawn on a picture at each position, on the canvas and by the
// screen blend, against committed golden images (the changed box of each
// case, as the caption goldens are kept); TROVISK_MAKE_CAPTION_GOLDENS=1
// writes them anew (golden/README.md says how).
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "CaptionTestSupport.h"
#include "model/uWallSchedImageItem.h"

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

INSTANTIATE_TEST_SUITE_P(Positions, OverlayGoldens,
                         ::testing::Values(Placed{0, 3, 2}, Placed{1, 3, 38}, Placed{2, 51, 2}, Placed{3, 51, 38},
                                           Placed{4, 27, 20}, Placed{5, 27, 2}, Placed{6, 27, 38},
                                           Placed{9, 3, 2}),
                         [](const ::testing::TestParamInfo<Placed>& info) {
                           return "Position" + std::to_string(info.param.Position);
                         });

}  // namespace
}  // namespace trovisk
