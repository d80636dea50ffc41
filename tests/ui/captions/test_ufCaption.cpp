// The caption editor frame on the real widgets: the edits of its controls as
// a table of cases, loading that leaves the caption as it was, the font and
// colour dialogs, the popup button, and the preview against Render of the
// caption on the sample resized directly and against its golden PNG.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <functional>

#include "CaptionEditingSupport.h"
#include "foundation/ui/ColorBox.h"
#include "foundation/ui/StdControls.h"
#include "imaging/EnTransf.h"
#include "imaging/RasterImage.h"
#include "ui/uCaptionPopup.h"
#include "ui/ufCaption.h"

namespace trovisk {
namespace {

using namespace test;

// Converted to RGB32 because QImage equality also compares the format. Without it, two pictures
// with the same pixels could count as different. An empty pixmap gives a null image here.
QImage Preview(const TfraCaption& Frame) { return Frame.imgSample->pixmap().toImage().convertToFormat(QImage::Format_RGB32); }

// The user choosing the entry below the current one (keys reach a combo box as typed).
void ChooseNext(QComboBox* Box) { QTest::keyClick(Box, Qt::Key_Down); }

// Holds a frame that is shown, so that simulated clicks and keys meet visible controls. A test may
// replace the frame with a fresh one, as the table of edits does for each case.
class CaptionFrame : public CaptionEditingTest {
protected:
  void SetUp() override {
    CaptionEditingTest::SetUp();
    // Made after the base fixture is set up, and reset in TearDown before the base is taken down,
    // so the widgets never outlive what the base prepares for them.
    frame = std::make_unique<TfraCaption>();
    frame->show();
  }
  void TearDown() override {
    frame.reset();
    CaptionEditingTest::TearDown();
  }
  std::unique_ptr<TfraCaption> frame;
};

// One row of the table. Setup changes the caption while the controls still show the old state.
// EditAndCheck runs after the caption has been loaded into the controls, and both makes the edits
// and checks them.
struct EditCase {
  const char* Name;
  std::function<void(TImageCaption&)> Setup;
  std::function<void(TfraCaption&)> EditAndCheck;
};

// Runs the rows in turn, each on a new frame. The checks read the caption object and the controls
// side by side, since an edit has to reach the caption and may also change other controls.
TEST_F(CaptionFrame, EditsOfTheControls) {
  const EditCase cases[] = {
      {"lower right to centred zeroes both offsets, back keeps them",
       [](TImageCaption& c) {
         c.CaptionsPosition = olLowerRight;
         c.CaptionOffsetX = 10;
         c.CaptionOffsetY = 20;
       },
       [](TfraCaption& f) {
         Click(f.sbCentered);
         EXPECT_EQ(f.Caption()->CaptionsPosition, olCentered);
         EXPECT_EQ(f.Caption()->CaptionOffsetX, 0);
         EXPECT_EQ(f.Caption()->CaptionOffsetY, 0);
         // The centred place has no edge to keep clear of, so both offsets may go negative. A
         // corner has a minimum of 0.
         EXPECT_EQ(f.seCaptionOffsetX->minimum(), -9999);
         EXPECT_EQ(f.seCaptionOffsetY->minimum(), -9999);
         Click(f.sbLowerRight);
         EXPECT_EQ(f.Caption()->CaptionsPosition, olLowerRight);
         // The first click overwrote 10 and 20 with 0. Going back to the corner does not bring
         // them back, because the old offsets are not remembered.
         EXPECT_EQ(f.Caption()->CaptionOffsetX, 0);
         EXPECT_EQ(f.Caption()->CaptionOffsetY, 0);
         EXPECT_EQ(f.seCaptionOffsetX->value(), 0);
         EXPECT_TRUE(f.sbLowerRight->isChecked());
         EXPECT_FALSE(f.sbCentered->isChecked());
       }},
      {"rotation 45 shows as 0 and survives other edits until the rotation list changes",
       [](TImageCaption& c) { c.Rotation = 45; },
       [](TfraCaption& f) {
         // The list has no entry for 45, so the control and the caption disagree on purpose here.
         // A handler that copied the state of all the controls into the caption would turn 45 into
         // 0 at the next click.
         EXPECT_EQ(f.cmbRotate->currentText(), "0");
         EXPECT_EQ(f.Caption()->Rotation, 45.0);
         Click(f.cbWatermark);
         Click(f.sbBorderRect);
         Click(f.sbUpperLeft);
         f.seSpacing->setValue(4);
         EXPECT_TRUE(f.Caption()->Watermarked);
         EXPECT_EQ(f.Caption()->CaptionsBorder, bsRectangle);
         EXPECT_EQ(f.Caption()->CaptionSpacing, 4);
         EXPECT_EQ(f.Caption()->Rotation, 45.0);
         // The step starts from the entry shown, 0, and not from the stored 45, so the next one is
         // 90. Two more steps pass 180 and reach 270, and Home returns to the first entry, 0.
         ChooseNext(f.cmbRotate);
         EXPECT_EQ(f.cmbRotate->currentText(), "90");
         EXPECT_EQ(f.Caption()->Rotation, 90.0);
         ChooseNext(f.cmbRotate);
         ChooseNext(f.cmbRotate);
         EXPECT_EQ(f.Caption()->Rotation, 270.0);
         QTest::keyClick(f.cmbRotate, Qt::Key_Home);
         EXPECT_EQ(f.Caption()->Rotation, 0.0);
       }},
      {"no border sets the inner spacing to 0",
       [](TImageCaption& c) {
         c.CaptionsBorder = bsRounded;
         c.CaptionSpacing = 12;
       },
       [](TfraCaption& f) {
         EXPECT_TRUE(f.sbBorderRounded->isChecked());
         EXPECT_EQ(f.seSpacing->value(), 12);
         // One click changes two values, the border and the spacing. The spin box has to follow as
         // well, or it would go on showing 12 over a caption that stores 0.
         Click(f.sbBorderNone);
         EXPECT_EQ(f.Caption()->CaptionsBorder, bsNone);
         EXPECT_EQ(f.Caption()->CaptionSpacing, 0);
         EXPECT_EQ(f.seSpacing->value(), 0);
         EXPECT_FALSE(f.sbBorderRounded->isChecked());
       }},
      {"unticking the transparent fill chooses navy",
       [](TImageCaption& c) { c.CaptionsColor = clNone; },
       [](TfraCaption& f) {
         EXPECT_TRUE(f.cbNoCaptionColor->isChecked());
         EXPECT_EQ(f.cmbCaptionsColor->currentText(), "None");
         Click(f.cbNoCaptionColor);
         EXPECT_FALSE(f.cbNoCaptionColor->isChecked());
         // Colours are stored with red in the lowest byte and blue in the third, so navy is
         // 0x800000 here while Qt writes the same colour as #000080.
         EXPECT_EQ(f.Caption()->CaptionsColor, 0x800000);
         EXPECT_EQ(f.cmbCaptionsColor->currentText(), "Navy");
         EXPECT_EQ(f.cmbCaptionsColor->SelectedDrawnColor(), QColor("#000080"));
         // Ticking the box again puts clNone back and makes None the current entry. The Up key
         // below starts from there, and clMedGray is the entry above it.
         Click(f.cbNoCaptionColor);
         EXPECT_EQ(f.Caption()->CaptionsColor, clNone);
         // Choosing a colour in the box unticks the box of its own accord.
         QTest::keyClick(f.cmbCaptionsColor, Qt::Key_Up);
         EXPECT_EQ(f.Caption()->CaptionsColor, clMedGray);
         EXPECT_FALSE(f.cbNoCaptionColor->isChecked());
       }},
      {"a horizontally centred caption takes a negative offset, a corner raises it to 0",
       [](TImageCaption& c) {
         c.CaptionsPosition = olUpperRight;
         c.CaptionOffsetX = 10;
         c.CaptionOffsetY = 15;
       },
       [](TfraCaption& f) {
         EXPECT_EQ(f.seCaptionOffsetX->minimum(), 0);
         Click(f.sbUpperCentered);
         EXPECT_EQ(f.Caption()->CaptionOffsetX, 0);
         // Each axis has its own range. At the top centre the horizontal offset is counted from
         // the middle and may be negative, while the vertical one still belongs to the top edge
         // and stays at 0 or more.
         EXPECT_EQ(f.seCaptionOffsetX->minimum(), -9999);
         EXPECT_EQ(f.seCaptionOffsetY->minimum(), 0);
         f.seCaptionOffsetX->setValue(-50);
         EXPECT_EQ(f.Caption()->CaptionOffsetX, -50);
         Click(f.sbUpperCentered);  // no change of place: the offset stays
         EXPECT_EQ(f.Caption()->CaptionOffsetX, -50);
         // The corner raises the horizontal minimum to 0, which lifts -50 to 0 in the spin box and
         // in the caption. The vertical offset of 15 was valid before and after, so it is kept.
         Click(f.sbUpperLeft);
         EXPECT_EQ(f.Caption()->CaptionOffsetX, 0);
         EXPECT_EQ(f.seCaptionOffsetX->value(), 0);
         EXPECT_EQ(f.seCaptionOffsetX->minimum(), 0);
         EXPECT_EQ(f.Caption()->CaptionOffsetY, 15);
       }},
      {"the copyright button types the sign at the caret",
       [](TImageCaption& c) { c.CaptionText->SetText("2024 Eva Lind"); },
       [](TfraCaption& f) {
         // textCursor() returns a copy, so moving it has no effect on the editor until it is
         // handed back with setTextCursor. Position 0 makes the sign land before the text, which
         // an append could not do.
         QTextCursor at = f.mmCaptionText->textCursor();
         at.setPosition(0);
         f.mmCaptionText->setTextCursor(at);
         Click(f.pbAddCopyright);
         QApplication::processEvents();
         // The literal is split because a hex escape takes in all hex digits that follow. Joined,
         // the digits of 2024 would become part of the escape after \xA9.
         EXPECT_EQ(f.mmCaptionText->toPlainText().toStdString(), "\xC2\xA9" "2024 Eva Lind");
         EXPECT_EQ(f.Caption()->CaptionText->GetText(), "\xC2\xA9" "2024 Eva Lind");
       }},
      {"the alignment, wrap, outline, watermark and enabled controls",
       [](TImageCaption& c) {
         c.TextAlignment = taCenter;
         c.Outlined = false;
         c.WordWrap = true;
         c.CaptionsFont->Color = clWhite;
       },
       [](TfraCaption& f) {
         EXPECT_TRUE(f.pbAlignCenter->isChecked());
         // The outline controls follow the Outlined flag from loading onwards. They have to be
         // enabled by the click on cbOutlined before the width and colour are edited further down.
         EXPECT_FALSE(f.seOutlineWidth->isEnabled());
         EXPECT_FALSE(f.cmbOutlineColor->isEnabled());
         Click(f.pbAlignRight);
         EXPECT_EQ(f.Caption()->TextAlignment, taRightJustify);
         EXPECT_FALSE(f.pbAlignCenter->isChecked());
         Click(f.cbOutlined);
         EXPECT_TRUE(f.Caption()->Outlined);
         EXPECT_TRUE(f.seOutlineWidth->isEnabled());
         EXPECT_TRUE(f.lblOutlineColor->isEnabled());
         f.seOutlineWidth->setValue(3);
         EXPECT_EQ(f.Caption()->OutlineWidth, 3);
         QTest::keyClick(f.cmbOutlineColor, Qt::Key_Down);
         EXPECT_EQ(f.Caption()->OutlineColor, clMaroon);
         Click(f.cbWrapText);
         EXPECT_FALSE(f.Caption()->WordWrap);
         Click(f.cbEnabled);
         EXPECT_FALSE(f.Caption()->Enabled);
         Click(f.cbTransparentFont);
         EXPECT_TRUE(f.Caption()->TransparentFont);
         EXPECT_FALSE(f.cbSmartColor->isChecked());
         Click(f.cbSmartColor);
         // The smart colour is an ordinary font colour with a special value: 0xFEFDFA is red 0xFA,
         // green 0xFD and blue 0xFE. Unticking the box gives white again.
         EXPECT_EQ(f.Caption()->CaptionsFont->Color, 0xFEFDFA);
         Click(f.cbSmartColor);
         EXPECT_EQ(f.Caption()->CaptionsFont->Color, clWhite);
         f.seCaptionsBorderWidth->setValue(5);
         EXPECT_EQ(f.Caption()->CaptionsBorderWidth, 5);
       }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new frame replaces the one from SetUp, so ranges, ticks and caption values left by one
    // case cannot influence the next.
    frame = std::make_unique<TfraCaption>();
    frame->show();
    frame->Caption()->CaptionText->SetText("\xC2\xA9 2024 Trovisk");
    // The common text and clear fill are set before Setup runs, so that a case can override either
    // of them.
    frame->Caption()->CaptionsColor = clNone;
    c.Setup(*frame->Caption());
    // Setup wrote to the caption behind the controls' backs. Without this load the clicks would
    // start from the controls' old state, for example with the wrong button down or the wrong
    // offset range.
    frame->LoadFromCaption();
    c.EditAndCheck(*frame);
  }
}

// Filling a control can fire the same change signals as a user's edit. If those reached the
// caption during loading, values that a control cannot show exactly would be lost, so the captions
// below include such values.
TEST_F(CaptionFrame, LoadingLeavesTheCaptionAsItWas) {
  const std::function<void(TImageCaption&)> captions[] = {
      [](TImageCaption&) {},
      [](TImageCaption& c) { c.CaptionsColor = clNone; },
      [](TImageCaption& c) {
        c.CaptionsColor = 0x123456;  // not listed: the custom entry
        c.CaptionsBorderColor = clBtnFace;
        c.OutlineColor = 0x00ABCDEF;
        // Not in the rotation list, which falls back to showing 0. Writing that back during
        // loading would straighten the caption.
        c.Rotation = 45;
      },
      [](TImageCaption& c) {
        c.CaptionsColor = clNavy;
        c.CaptionsPosition = olCentered;
        // Negative offsets need the spin boxes' minimum lowered before the value is set. In the
        // other order -30 would be clamped to 0.
        c.CaptionOffsetX = -30;
        c.CaptionOffsetY = -40;
        c.CaptionsBorder = bsEllipse;
        c.TextAlignment = taLeftJustify;
        c.Outlined = true;
        c.WordWrap = false;
        c.Enabled = false;
        c.CaptionsFont->Color = 0xFEFDFA;
        c.CaptionText->SetText("two\r\nlines");
      },
      [](TImageCaption& c) {
        c.CaptionsColor = clWindow;
        c.CaptionsPosition = olLowerCentered;
        c.CaptionOffsetX = -5;
        c.Rotation = 180;
        c.RelativeSizes = true;
        c.Watermarked = true;
        c.TransparentFont = true;
      },
  };
  for (const auto& setup : captions) {
    TfraCaption f;
    f.Caption()->CaptionText->SetText("Trovisk");
    setup(*f.Caption());
    // Taken after the setup and before the load, so that a difference can come from loading alone.
    // Comparing the stored form covers the values that are saved without naming them one by one.
    const std::string before = StoredCaption(*f.Caption());
    f.LoadFromCaption();
    EXPECT_EQ(StoredCaption(*f.Caption()), before);
    EXPECT_EQ(f.cbNoCaptionColor->isChecked(), f.Caption()->CaptionsColor == clNone);
    // Holds for the custom colour and the system colours too: the box must report exactly the
    // value it was given, not the nearest listed one.
    EXPECT_EQ(f.cmbCaptionsColor->Selected(), f.Caption()->CaptionsColor);
    // A second load over the filled controls changes nothing either.
    f.LoadFromCaption();
    EXPECT_EQ(StoredCaption(*f.Caption()), before);
  }
}

TEST_F(CaptionFrame, FontAndFontColourDialogs) {
  frame->Caption()->CaptionsFont->Name = "Arial";
  frame->Caption()->CaptionsFont->SetSize(7);
  frame->Caption()->CaptionsFont->Color = clWhite;
  frame->LoadFromCaption();
  EXPECT_EQ(frame->dfCaptionsFont->text().toStdString(), "Arial (7)");
  EXPECT_FALSE(frame->dfCaptionsFont->isEnabled());

  // Without a sender (a call from code) the font dialog does not open.
  frame->pbSelectFontClick(nullptr);
  // Armed before the click, because the click does not return until the modal dialog has been
  // closed.
  WhenModal<QFontDialog>([](QFontDialog* d) {
    QFont chosen("Liberation Sans");
    chosen.setPointSize(12);
    chosen.setBold(true);
    d->setCurrentFont(chosen);
    d->accept();
  });
  Click(frame->pbSelectFont);
  // The reference is used to the end of the test, so the later edits have to change this font
  // object in place and not swap it for another.
  const TFont& font = *frame->Caption()->CaptionsFont;
  EXPECT_EQ(font.Name, "Liberation Sans");
  EXPECT_EQ(font.GetSize(), 12);
  EXPECT_TRUE(font.Style == TFontStyles{fsBold});
  // The font dialog has no say over the colour, which must still be the white set at the start.
  EXPECT_EQ(font.Color, clWhite);
  EXPECT_EQ(frame->dfCaptionsFont->text().toStdString(), "Liberation Sans (12)");
  // The field names the chosen font but keeps its own size of 8 points, so a large caption font
  // does not swell the control.
  EXPECT_EQ(frame->dfCaptionsFont->font().pointSize(), 8);

  // The first colour is the smart one, stored as 0xFEFDFA, and must tick the box. Plain red must
  // untick it again.
  for (const auto& [chosen, smart] : {std::pair{QColor(0xFA, 0xFD, 0xFE), true}, std::pair{QColor(255, 0, 0), false}}) {
    // The init capture copies the value under the same name, because a structured binding could
    // not be captured directly before C++20.
    WhenModal<QColorDialog>([chosen = chosen](QColorDialog* d) {
      d->setCurrentColor(chosen);
      d->accept();
    });
    Click(frame->pbSelectFontColor);
    EXPECT_EQ(frame->cbSmartColor->isChecked(), smart);
    EXPECT_EQ(font.Color, RGBColor(chosen.red(), chosen.green(), chosen.blue()));
  }
  // Cancel keeps the colour.
  WhenModal<QColorDialog>([](QColorDialog* d) {
    d->setCurrentColor(Qt::green);
    d->reject();
  });
  Click(frame->pbSelectFontColor);
  // Red is left from the second round above, so neither green nor an older colour may appear.
  EXPECT_EQ(font.Color, clRed);
}

// The first load gives the frame its own popup. Removing it hides the button and returns the
// editor to its default menu, and a popup set from outside survives a later load.
TEST_F(CaptionFrame, MenuButtonFollowsThePopup) {
  EXPECT_TRUE(frame->pbMenu->isHidden());
  EXPECT_EQ(frame->Popup(), nullptr);
  frame->LoadFromCaption();
  EXPECT_EQ(frame->Popup(), frame->CaptionPopup());
  EXPECT_FALSE(frame->pbMenu->isHidden());
  EXPECT_EQ(frame->CaptionPopup()->Component, frame->mmCaptionText);
  EXPECT_EQ(frame->mmCaptionText->contextMenuPolicy(), Qt::CustomContextMenu);
  frame->SetPopup(nullptr);
  EXPECT_TRUE(frame->pbMenu->isHidden());
  EXPECT_EQ(frame->mmCaptionText->contextMenuPolicy(), Qt::DefaultContextMenu);
  QMenu other;
  frame->SetPopup(&other);
  frame->LoadFromCaption();
  EXPECT_EQ(frame->Popup(), &other);
}

// The sample as the frame should make it: the plain stretch of the resize
// effect straight into the preview's box, the longer side filling it.
std::unique_ptr<TDibGraphic> ResizedDirectly(const QImage& Picture, int Width, int Height) {
  auto picture = FromImage(Picture);
  TResizeTransform resize;
  resize.Width = Width;
  resize.Height = Height;
  // Apply changes the picture in place, so the object returned is the one made above, now in its
  // new size.
  resize.Apply(picture.get());
  return picture;
}

TEST_F(CaptionFrame, PreviewIsTheCaptionRenderedOnTheResizedSample) {
  const QImage photo(QString::fromStdString(TestData("exif-samples/orientation/landscape_1.jpg").string()));
  // The size matters below: the 4:3 shape is what selects the 320 x 240 box for the photo.
  ASSERT_EQ(photo.size(), QSize(600, 450));
  struct SampleCase {
    const char* Name;
    std::unique_ptr<TDibGraphic> Given;
    QImage Expected;
  };
  std::vector<SampleCase> samples;
  samples.push_back({"photo", FromImage(photo), photo});
  // A null pointer and a picture without pixels both count as no sample, and the frame falls back
  // to the built-in one.
  samples.push_back({"nothing", nullptr, BuiltInSample()});
  samples.push_back({"zero size", std::make_unique<TDibGraphic>(), BuiltInSample()});
  for (SampleCase& s : samples) {
    SCOPED_TRACE(s.Name);
    TfraCaption f;
    TImageCaption& c = *f.Caption();
    c.CaptionText->SetText("\xC2\xA9 2024 Trovisk");
    c.CaptionsPosition = olLowerLeft;
    c.CaptionsFont->SetSize(14);
    c.CaptionsFont->Style = {fsBold};
    c.CaptionsBorder = bsRectangle;
    c.CaptionsBorderColor = clYellow;
    c.CaptionsColor = clNavy;
    f.SetSampleImage(s.Given.get());
    EXPECT_EQ(f.SampleSet(), s.Given && !s.Given->IsEmpty());
    f.LoadFromCaption();
    // 600 x 450 fills 320 x 240; the built-in 480 x 320 becomes 320 x 213.
    const QSize size = s.Expected.width() * 3 == s.Expected.height() * 4 ? QSize(320, 240) : QSize(320, 213);
    auto expected = ResizedDirectly(s.Expected, size.width(), size.height());
    const QImage resized = ToQImage(*expected);
    // Checked before the caption is drawn, so that a failure here points to the resizing and one
    // further down to the rendering.
    ASSERT_EQ(ToQImage(f.Sample()), resized);
    // Draws into the expected picture itself. The clean copy in resized therefore had to be taken
    // first, as the golden comparison needs it.
    c.Render(expected.get());
    const QImage preview = Preview(f);
    EXPECT_EQ(preview, ToQImage(*expected));
    if (s.Given && !s.Given->IsEmpty()) ExpectMatchesGolden(preview, resized, EditingGolden("preview_lower_left"));
  }
}

TEST_F(CaptionFrame, CaptionThatCannotBeDrawnIsSaidInThePreview) {
  frame->Caption()->CaptionText->SetText("Trovisk");
  frame->Caption()->CaptionsFont->SetSize(200);
  frame->LoadFromCaption();
  ASSERT_FALSE(frame->imgSample->pixmap().isNull());
  // Loading need not leave the caret at the end, and the keys below are meant to extend the text.
  frame->mmCaptionText->moveCursor(QTextCursor::End);
  // Bitmaps of a million pixels at most: the sample fits, the caption's
  // three times enlarged work bitmap does not.
  const int64_t limit = RasterImage::kMaxPixels;
  // The limit is static and shared by the whole process, so it is put back right after the typing
  // and before any check. A preview of 320 x 240 needs 76800 pixels at most and stays well below
  // it.
  RasterImage::kMaxPixels = 1000000;
  EXPECT_NO_THROW(QTest::keyClicks(frame->mmCaptionText, " 2024"));
  RasterImage::kMaxPixels = limit;
  EXPECT_TRUE(script.Calls.empty()) << "no box at every keystroke";
  // The edit is stored although it could not be drawn: failing to preview must not lose what the
  // user typed.
  EXPECT_EQ(frame->Caption()->CaptionText->GetText(), "Trovisk 2024");
  EXPECT_TRUE(frame->imgSample->text().startsWith("The caption is too large to be drawn")) << frame->imgSample->text().toStdString();
  // With the old limit back, the next keystroke draws again and the picture replaces the message.
  QTest::keyClick(frame->mmCaptionText, Qt::Key_Backspace);
  EXPECT_FALSE(frame->imgSample->pixmap().isNull());
}

// Each picture is compared with the one just before it, so every edit has to make a visible change
// of its own. The order counts: the border colour at the end shows because an ellipse border was
// chosen earlier.
TEST_F(CaptionFrame, EveryEditRedrawsThePreview) {
  frame->Caption()->CaptionText->SetText("Trovisk");
  frame->LoadFromCaption();
  QImage last = Preview(*frame);
  const std::function<void()> edits[] = {
      [&] { Click(frame->sbUpperLeft); },
      [&] { Click(frame->sbBorderEllipse); },
      [&] { QTest::keyClicks(frame->mmCaptionText, " 2024"); },
      [&] { frame->seCaptionOffsetY->setValue(40); },
      [&] { Click(frame->cbNoCaptionColor); },
      [&] { QTest::keyClick(frame->cmbCaptionsBordersColor, Qt::Key_Down); },
  };
  for (const auto& edit : edits) {
    edit();
    const QImage now = Preview(*frame);
    EXPECT_NE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace trovisk
