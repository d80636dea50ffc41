// Positioned objects in a process without a QGuiApplication: no screen to
// read the reference height from, no fonts to measure.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "model/uCaptions.h"

namespace trovisk {
namespace {

TEST(PositionedObjectHeadless, ReferenceHeightAndFontScaleWithoutAScreen) {
  // ctest runs every test in a process of its own; run together with the
  // suite's others, an application may be running already.
  if (QCoreApplication::instance()) GTEST_SKIP() << "an application object runs in this process";
  EXPECT_EQ(ScreenHeightForCaptions(), 1080);
  TOwned<TPositionedObject> o = Make<TPositionedObject>();
  EXPECT_EQ(o->RelativityHeight, 1080);
  // Nothing measures "X": the sizes themselves give the factor.
  TFont font;
  font.Name = "Arial";
  font.SetSize(8);
  o->SetFontScale(font, 20);
  EXPECT_DOUBLE_EQ(o->FontScaleX, 2.5);
  EXPECT_DOUBLE_EQ(o->FontScaleY, 2.5);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
}  // namespace trovisk
