// The main window's caption buttons: the caption dialog opened for Caption1
// and Caption2 with the texts of "Copyright Text" and "Copyright Text 2",
// OK copying the caption and its trimmed text back, Cancel leaving both as
// they were. The window then frames its picture as the user does (resizing
// off, "No Frame" chosen, the frame button pressed); the picture and the
// viewer are compared with a golden PNG and with the caption drawn with
// exiftool's reading of the camera model, and after Cancel the framing draws
// what it drew before.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "CaptionEditingSupport.h"
#include "foundation/omPublicText.h"
#include "foundation/ui/StdControls.h"
#include "ui/EnImgScr.h"
#include "ui/dialogImageCaption.h"
#include "ui/uCaptionPopup.h"
#include "ui/uTrovisk.h"
#include "ui/ufCaption.h"

namespace trovisk {
namespace {

using namespace test;

fs::path Camera() { return TestData("exif-samples/gps/DSCN0010.jpg"); }  // 640 x 480, COOLPIX P6000


class CaptionButtons : public CaptionEditingTest {
protected:
  void TearDown() override {
    window.reset();
    CaptionEditingTest::TearDown();
  }
  TfrmTrovisk* Open() {
    window.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    window->ShowMainWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    return window.get();
  }

  // The window's picture framed by its own buttons: resizing unticked,
  // "No Frame" chosen, "Frame Image" pressed. The viewer shows the result.
  QImage FrameWithNoFrame() {
    if (window->cbDoResize->isChecked()) Click(window->cbDoResize);
    EXPECT_FALSE(window->cbDoResize->isChecked());
    const int none = window->cmbFrameModel->findText("No Frame");
    EXPECT_EQ(none, 0);
    window->cmbFrameModel->setCurrentIndex(none);
    script.Calls.clear();
    Click(window->pbFrame);
    QApplication::processEvents();
    EXPECT_TRUE(script.Calls.empty()) << "framing asked or told something";
    EXPECT_TRUE(window->Framed);
    const QImage framed = Shown();
    EXPECT_NE(window->ImageScrollBox1->Graphic(), nullptr);
    if (window->ImageScrollBox1->Graphic()) {
      EXPECT_EQ(ToQImage(*window->ImageScrollBox1->Graphic()), framed);
    }
    return framed;
  }

  QImage Shown() const { return ToQImage(*window->CurrentItem->GetPicture()); }

  std::unique_ptr<TfrmTrovisk> window;
};

TEST_F(CaptionButtons, EditedCaptionFramesTheCameraModel) {
  Open();
  window->LoadImageFile(Camera().string());
  const QImage loaded = Shown();
  ASSERT_EQ(loaded.size(), QSize(640, 480));
  ASSERT_TRUE(window->BackupItem->GetPicture()->IsEmpty());
  bool seen = false;
  WhenModal<TdlgImageCaption>([&](TdlgImageCaption* d) {
    seen = true;
    TfraCaption* f = d->fraCaption1;
    EXPECT_EQ(d->windowTitle(), "Image Caption");
    EXPECT_TRUE(f->cbRelative->isHidden());
    EXPECT_EQ(f->mmCaptionText->toPlainText().toStdString(), "\xC2\xA9 %yyyy Trovisk");
    // No picture was resized or framed yet: the built-in sample.
    const QImage sample = BuiltInSample();
    EXPECT_EQ(f->Sample().GetWidth(), 320);
    EXPECT_EQ(f->Sample().GetHeight(), 320 * sample.height() / sample.width());
    Click(f->sbLowerLeft);
    Click(f->sbBorderRect);
    f->mmCaptionText->clear();
    MenuItem(f->CaptionPopup(), "&Camera Model")->trigger();
    f->mmCaptionText->moveCursor(QTextCursor::End);
    QTest::keyClick(f->mmCaptionText, Qt::Key_Space);
    Click(f->pbAddCopyright);
    QApplication::processEvents();
    EXPECT_EQ(f->Caption()->CaptionText->GetText(), "%exif:Model \xC2\xA9");
    Click(d->Button1);
  });
  Click(window->pbCaption);
  ASSERT_TRUE(seen);
  EXPECT_EQ(window->dfSign->text().toStdString(), "%exif:Model \xC2\xA9");
  EXPECT_EQ(window->Caption1->CaptionsPosition, olLowerLeft);
  EXPECT_EQ(window->Caption1->CaptionsBorder, bsRectangle);
  EXPECT_EQ(window->Caption1->CaptionText->GetText(), "%exif:Model \xC2\xA9");
  EXPECT_EQ(window->Caption2->CaptionText->Count(), 0);

  const QImage framed = FrameWithNoFrame();
  ExpectMatchesGolden(framed, loaded, EditingGolden("window_camera_model"));

  // The text drawn is the model as exiftool reads it.
  ASSERT_TRUE(HaveTool("exiftool"));
  const std::string model = Trim(RunCommand({"exiftool", "-s3", "-Model", Camera().string()}).output);
  ASSERT_EQ(model, "COOLPIX P6000");
  TOwned<TImageCaption> literal = Make<TImageCaption>();
  literal->Assign(*window->Caption1);
  literal->CaptionText->SetText(model + " \xC2\xA9");
  literal->RelativityWidth = 640;
  literal->RelativityHeight = 480;
  auto expected = FromImage(loaded);
  literal->Render(expected.get());
  EXPECT_EQ(framed, ToQImage(*expected));
}

TEST_F(CaptionButtons, CaptionOfTwoLinesFramesAsTwoLines) {
  Open();
  window->LoadImageFile(Camera().string());
  const QImage loaded = Shown();
  WhenModal<TdlgImageCaption>([](TdlgImageCaption* d) {
    TfraCaption* f = d->fraCaption1;
    f->mmCaptionText->clear();
    QTest::keyClicks(f->mmCaptionText, "  Eva Lind");
    QTest::keyClick(f->mmCaptionText, Qt::Key_Return);
    QTest::keyClicks(f->mmCaptionText, "Trovisk  ");
    QTest::keyClick(f->mmCaptionText, Qt::Key_Return);
    Click(f->sbCentered);
    Click(d->Button1);
  });
  Click(window->pbCaption);
  // The edit holds the trimmed text with its line break.
  EXPECT_EQ(window->dfSign->text().toStdString(), "Eva Lind\nTrovisk");
  const QImage framed = FrameWithNoFrame();

  auto drawn = [&](const std::string& Text) {
    TOwned<TImageCaption> c = Make<TImageCaption>();
    c->Assign(*window->Caption1);
    c->CaptionText->SetText(Text);
    c->RelativityWidth = 640;
    c->RelativityHeight = 480;
    auto picture = FromImage(loaded);
    c->Render(picture.get());
    return ToQImage(*picture);
  };
  EXPECT_EQ(framed, drawn("Eva Lind\nTrovisk"));
  EXPECT_NE(framed, drawn("Eva Lind Trovisk"));
  // Two lines stand higher than one.
  EXPECT_GT(Differences(framed, loaded).height(), Differences(drawn("Eva Lind Trovisk"), loaded).height() * 3 / 2);
}

TEST_F(CaptionButtons, CancelChangesNothing) {
  Open();
  window->LoadImageFile(Camera().string());
  const QImage loaded = Shown();
  window->dfSign->setText("\xC2\xA9 2024 Eva");
  window->dfSign2->setText("second");
  window->Caption1->CaptionText->SetText("stored text");
  window->Caption2->CaptionsColor = clNavy;
  const std::string caption1 = StoredCaption(*window->Caption1), caption2 = StoredCaption(*window->Caption2);
  const QImage before = FrameWithNoFrame();
  ASSERT_NE(before, loaded);
  // Edits that change every part of the drawing: text, place, border, fill, watermark.
  auto edit = [](TfraCaption* f) {
    QTest::keyClicks(f->mmCaptionText, "more ");
    Click(f->sbUpperRight);
    Click(f->sbBorderEllipse);
    Click(f->cbNoCaptionColor);
    Click(f->cbWatermark);
  };
  for (TSpeedButton* button : {window->pbCaption, window->pbCaption2}) {
    bool seen = false;
    WhenModal<TdlgImageCaption>([&](TdlgImageCaption* d) {
      seen = true;
      TfraCaption* f = d->fraCaption1;
      EXPECT_EQ(f->mmCaptionText->toPlainText().toStdString(),
                button == window->pbCaption ? "\xC2\xA9 2024 Eva" : "second");
      edit(f);
      Click(d->Button2);
    });
    Click(button);
    EXPECT_TRUE(seen);
    EXPECT_EQ(window->dfSign->text().toStdString(), "\xC2\xA9 2024 Eva");
    EXPECT_EQ(window->dfSign2->text().toStdString(), "second");
    EXPECT_EQ(StoredCaption(*window->Caption1), caption1);
    EXPECT_EQ(StoredCaption(*window->Caption2), caption2);
    // Framing again (from the picture as loaded) draws what it drew before.
    EXPECT_EQ(FrameWithNoFrame(), before);
  }
  // The same edits confirmed draw otherwise.
  for (TSpeedButton* button : {window->pbCaption, window->pbCaption2}) {
    WhenModal<TdlgImageCaption>([&](TdlgImageCaption* d) {
      edit(d->fraCaption1);
      Click(d->Button1);
    });
    Click(button);
    EXPECT_NE(StoredCaption(*(button == window->pbCaption ? window->Caption1 : window->Caption2)),
              button == window->pbCaption ? caption1 : caption2);
    const QImage after = FrameWithNoFrame();
    EXPECT_NE(after, before);
    EXPECT_NE(after, loaded);
  }
}

TEST_F(CaptionButtons, SecondCaptionWithTheBackupAsSample) {
  Open();
  window->LoadImageFile(Camera().string());
  // A resize or framing leaves the loaded picture in the backup.
  auto backup = std::make_unique<TDibGraphic>();
  backup->Assign(window->CurrentItem->GetPicture());
  window->BackupItem->SetPicture(std::move(backup));
  window->dfSign2->setText("  Second  ");
  const std::string caption1 = StoredCaption(*window->Caption1);
  WhenModal<TdlgImageCaption>([](TdlgImageCaption* d) {
    TfraCaption* f = d->fraCaption1;
    EXPECT_TRUE(f->SampleSet());
    EXPECT_EQ(f->Sample().GetWidth(), 320);
    EXPECT_EQ(f->Sample().GetHeight(), 240);
    EXPECT_EQ(f->mmCaptionText->toPlainText().toStdString(), "  Second  ");
    EXPECT_EQ(f->Caption()->CaptionsPosition, olLowerRight);
    Click(f->sbUpperLeft);
    Click(d->Button1);
  });
  Click(window->pbCaption2);
  EXPECT_EQ(window->dfSign2->text().toStdString(), "Second");
  EXPECT_EQ(window->Caption2->CaptionsPosition, olUpperLeft);
  EXPECT_EQ(window->Caption2->CaptionText->GetText(), "  Second  ");
  EXPECT_EQ(StoredCaption(*window->Caption1), caption1);
}

}  // namespace
}  // namespace trovisk
