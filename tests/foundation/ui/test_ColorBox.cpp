// The colour box: its entries with readable names, values as TColor with
// system colours drawn in the palette's colours and "None" without colour, a
// colour not listed shown as the custom entry, and the custom entry chosen
// in the colour dialog by the user (Cancel keeps the entry chosen before).
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QTest>

#include "UiTestApp.h"
#include "common/WhenModal.h"
#include "foundation/ui/ColorBox.h"

namespace trovisk {
namespace {

using namespace test;

class ColorBoxTest : public ::testing::Test {
protected:
  void SetUp() override { App(); }
};

TEST_F(ColorBoxTest, EntriesNamesAndDrawnColours) {
  TColorBox box;
  EXPECT_EQ(box.count(), TColorBox::EntryCount());
  EXPECT_EQ(box.count(), 1 + 20 + 1 + 30);
  EXPECT_EQ(box.itemText(TColorBox::CustomIndex), "Custom...");
  QPalette palette;
  palette.setColor(QPalette::Button, QColor(1, 2, 3));
  palette.setColor(QPalette::Base, QColor(4, 5, 6));
  palette.setColor(QPalette::Highlight, QColor(7, 8, 9));
  struct Case {
    TColor Color;
    const char* Name;
    QColor Drawn;
  };
  const Case cases[] = {
      {clNavy, "Navy", QColor("#000080")},
      {clMaroon, "Maroon", QColor("#800000")},
      {clMoneyGreen, "Money Green", QColor(0xC0, 0xDC, 0xC0)},
      {clMedGray, "Medium Gray", QColor(0xA0, 0xA0, 0xA4)},
      {clNone, "None", QColor()},
      {clBtnFace, "Button Face", QColor(1, 2, 3)},
      {clWindow, "Window Background", QColor(4, 5, 6)},
      {clHighlight, "Highlight Background", QColor(7, 8, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ColorBoxName(c.Color), c.Name);
    EXPECT_EQ(DrawnColor(c.Color, palette), c.Drawn);
    box.SetSelected(c.Color);
    EXPECT_EQ(box.currentText().toStdString(), c.Name);
    EXPECT_EQ(box.Selected(), c.Color);
  }
  EXPECT_EQ(ColorBoxName(0x123456), "");
  // Every entry but the custom one holds a different colour.
  for (int i = 1; i < box.count(); ++i)
    for (int j = i + 1; j < box.count(); ++j) EXPECT_NE(box.itemData(i), box.itemData(j)) << i << " " << j;
}

TEST_F(ColorBoxTest, ColourNotListedIsTheCustomEntry) {
  TColorBox box;
  int changes = 0;
  box.OnChange = [&] { ++changes; };
  box.SetSelected(0x123456);
  EXPECT_EQ(box.currentIndex(), TColorBox::CustomIndex);
  EXPECT_EQ(box.Selected(), 0x123456);
  EXPECT_EQ(box.SelectedDrawnColor(), QColor(0x56, 0x34, 0x12));
  box.SetSelected(clRed);
  EXPECT_EQ(box.currentText(), "Red");
  EXPECT_EQ(changes, 0);
}

TEST_F(ColorBoxTest, UserChoosesTheCustomColourInTheDialog) {
  TColorBox box;
  box.show();
  int changes = 0;
  box.OnChange = [&] { ++changes; };
  box.SetSelected(clRed);
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.Selected(), clLime);
  EXPECT_EQ(changes, 1);

  WhenModal<QColorDialog>([](QColorDialog* d) {
    d->setCurrentColor(QColor(10, 20, 30));
    d->accept();
  });
  QTest::keyClick(&box, Qt::Key_Home);
  EXPECT_EQ(box.currentIndex(), TColorBox::CustomIndex);
  EXPECT_EQ(box.Selected(), RGBColor(10, 20, 30));
  EXPECT_EQ(changes, 2);

  box.SetSelected(clNavy);
  WhenModal<QColorDialog>([](QColorDialog* d) {
    d->setCurrentColor(QColor(200, 0, 0));
    d->reject();
  });
  QTest::keyClick(&box, Qt::Key_Home);
  EXPECT_EQ(box.Selected(), clNavy);
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace trovisk
