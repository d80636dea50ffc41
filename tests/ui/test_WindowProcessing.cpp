// The main window's work on one picture, driven by its buttons under
// scripted dialogs: every resize starts from the picture as loaded, framing
// with the two captions (left out without the first text, the portrait
// reference size, macros expanded), undo and the history a save clears, the
// messages, the JPEG written at most the save size with or without the
// camera's Exif as exiftool reads it, failures shown in the box with the
// design's captions and the processor as they were, the shadow colour of
// the designs, a design exported and listed at the next start, and the
// viewer's grab showing the frame band and the caption at its anchor and,
// inside, the picture as the frame's layers resample it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <ctime>
#include <set>
#include <sstream>

#include "FramedViewSupport.h"
#include "TestPictures.h"
#include "WindowFixture.h"
#include "common/TestSupport.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/ui/StdControls.h"
#include "imaging/RasterImage.h"
#include "macro/uMacroParser.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFramer.h"
#include "model/uWallSchedSettings.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/ScreenCursor.h"
#include "ui/EnImgScr.h"
#include "ui/uTrovisk.h"

namespace trovisk {
namespace {

using namespace test;

fs::path HdrPhotograph() { return TestData("exif-samples/large/iphone_hdr_NO.jpg"); }     // 3264 x 2448, Exif and GPS

QImage ItemPixels(const TImageItem& Item) { return Item.GetPicture()->ToImage(); }

// The picture of File as the window loads it, resized on its own by a processor without undo.
QImage FreshResize(const fs::path& File, int Size, TInterpolationFilter Filter) {
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(File.string());
  item->ReloadImage(false, true);
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = settings->Height = Size;
  settings->Interpolated = true;
  settings->Filter = Filter;
  TEffectProcessor(nullptr, false).Resize(item.get(), settings.get());
  return ItemPixels(*item);
}

class WindowProcessingTest : public ::testing::Test {
protected:
  void SetUp() override {
    w.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    w->ShowMainWindow();
    QApplication::processEvents();
    w->cbFTPAfter->setChecked(false);
    w->cbSharpen->setChecked(false);
    w->dfSign->setText("");
    w->dfSign2->setText("");
  }
  void TearDown() override { w.reset(); }

  void Load(const fs::path& File) { w->LoadImageFile(File.string()); }
  void Click(QAbstractButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }
  void Resize(int Size, int Method) {
    w->seSize->setValue(Size);
    w->SetResizeMethodIndex(Method);
    Click(w->Button4);
  }
  void Frame(int Design) {
    w->cmbFrameModel->setCurrentIndex(Design);
    Click(w->pbFrame);
  }
  // The texts of the message boxes since the last call.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& c : dialogs.Calls) texts.push_back(c.Kind == "message" ? c.Text : "(" + c.Kind + ")");
    dialogs.Calls.clear();
    return texts;
  }
  // Saves through the save button under Name; the messages shown.
  std::vector<std::string> Save(const fs::path& Name, int KB) {
    w->seSaveSize->setValue(KB);
    dialogs.FileNames.push_back(Name.string());
    Messages();
    Click(w->Button3);
    return Messages();
  }

  WindowUnits units;
  TempDir files;
  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
  std::unique_ptr<TfrmTrovisk> w;
};

TEST_F(WindowProcessingTest, EveryResizeStartsFromThePictureAsLoaded) {
  Load(Landscape());
  Resize(800, 1);
  EXPECT_EQ(w->CurrentItem->GetPicture()->GetWidth(), 800);
  EXPECT_EQ(ItemPixels(*w->CurrentItem), FreshResize(Landscape(), 800, ifLanczos3));
  Resize(1024, 2);
  EXPECT_EQ(ItemPixels(*w->CurrentItem), FreshResize(Landscape(), 1024, ifBSpline));
  EXPECT_TRUE(w->Resized);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(WindowProcessingTest, ResizingAgainRemovesTheFrameAndAllowsFramingAgain) {
  Load(Landscape());
  Resize(500, 1);
  const QImage resized = ItemPixels(*w->CurrentItem);
  Frame(1);
  EXPECT_TRUE(w->Framed);
  const QImage framed = ItemPixels(*w->CurrentItem);
  EXPECT_NE(framed, resized);
  Frame(1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"The picture is already framed. You can click the resize button "
                                                 "again to remove the existing frame."});
  EXPECT_EQ(ItemPixels(*w->CurrentItem), framed);
  Resize(500, 1);
  EXPECT_FALSE(w->Framed);
  EXPECT_EQ(ItemPixels(*w->CurrentItem), resized);
  Frame(1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ItemPixels(*w->CurrentItem), framed);
}

TEST_F(WindowProcessingTest, WithResizingOffFramingTwiceEqualsFramingOnce) {
  w->cbDoResize->click();
  ASSERT_FALSE(w->cbDoResize->isChecked());
  EXPECT_FALSE(w->pnlResize->isVisible());
  Load(Landscape());
  const QImage loaded = ItemPixels(*w->CurrentItem);
  Frame(2);
  const QImage once = ItemPixels(*w->CurrentItem);
  EXPECT_NE(once, loaded);
  Frame(2);
  EXPECT_EQ(ItemPixels(*w->CurrentItem), once);
  EXPECT_EQ(ItemPixels(*w->BackupItem), loaded);
  EXPECT_TRUE(Messages().empty());
}

// Framing Picture with design Index of a fresh window's list and Captions, drawn by a processor of its own.
QImage FramedReference(const TDibGraphic& Picture, int Index, const std::vector<std::pair<TImageCaption*, std::string>>& Captions,
                       int RefWidth, int RefHeight) {
  TOwned<TFrameDesigns> designs = Make<TFrameDesigns>(std::string("FrameDesigns"));
  AddBuiltInFrameDesigns(*designs, 0xE8E8E8);
  TFrameDesign* design = designs->GetItem(Index);
  for (const auto& [caption, text] : Captions) {
    auto* copy = static_cast<TImageCaption*>(caption->CopyToClass(design->Captions.get(), true));
    copy->CaptionText->SetText(text);
    copy->RelativityWidth = RefWidth;
    copy->RelativityHeight = RefHeight;
    copy->RelativeSizes = true;
  }
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(Landscape().string());
  item->SetPicture(std::make_unique<TDibGraphic>());
  item->GetPicture()->Assign(&Picture);
  TEffectProcessor(nullptr, false).ApplyFrame(item.get(), design, nullptr);
  return ItemPixels(*item);
}

TEST_F(WindowProcessingTest, CaptionsFollowTheTextsAndTheShapeOfThePicture) {
  const std::string year = std::to_string(1900 + [] {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year;
  }());
  struct Case {
    fs::path file;
    std::string sign, sign2;
    // The texts drawn (none: no caption) and the reference size.
    std::string drawn, drawn2;
    int refWidth, refHeight;
  };
  const std::string copyright = "\xC2\xA9 ";
  // The date macros give the picture's date: one without an Exif date goes
  // by its file's, this year for a fresh copy.
  const fs::path fresh = files / "fresh.jpg";
  fs::copy_file(Landscape(), fresh);
  const std::vector<Case> cases = {
      {Landscape(), "", "Second", "", "", 640, 480},
      {fresh, copyright + "%yyyy Trovisk", "Two", copyright + year + " Trovisk", "Two", 640, 480},
      {Portrait(), "Portrait", "", "Portrait", "", 480, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string() + " " + c.sign);
    Load(c.file);
    Resize(400, 1);
    TDibGraphic resized;
    resized.Assign(w->CurrentItem->GetPicture());
    const int captionsBefore = w->FrameDesigns->GetItem(1)->Captions->Count();
    w->dfSign->setText(QString::fromStdString(c.sign));
    w->dfSign2->setText(QString::fromStdString(c.sign2));
    Frame(1);
    EXPECT_EQ(w->FrameDesigns->GetItem(1)->Captions->Count(), captionsBefore);
    std::vector<std::pair<TImageCaption*, std::string>> captions;
    if (!c.drawn.empty()) captions = {{w->Caption1.get(), c.drawn}, {w->Caption2.get(), c.drawn2}};
    const QImage expected = FramedReference(resized, 1, captions, c.refWidth, c.refHeight);
    EXPECT_EQ(ItemPixels(*w->CurrentItem), expected);
    if (!captions.empty()) {
      // The reference size matters: the other one draws otherwise.
      EXPECT_NE(ItemPixels(*w->CurrentItem), FramedReference(resized, 1, captions, c.refHeight, c.refWidth));
      EXPECT_NE(ItemPixels(*w->CurrentItem), FramedReference(resized, 1, {}, c.refWidth, c.refHeight));
    }
  }
}

TEST_F(WindowProcessingTest, UndoRestoresTheResizedPictureAndASaveClearsTheHistory) {
  w->cbSharpen->setChecked(true);
  Load(Landscape());
  Resize(500, 1);
  // The sharpening is part of the resize step.
  EXPECT_EQ(w->EffectProcessor->UndoIndex, 0);
  EXPECT_TRUE(w->EffectProcessor->UndoEnabled);
  const QImage resized = ItemPixels(*w->CurrentItem);
  EXPECT_NE(resized, FreshResize(Landscape(), 500, ifLanczos3));
  Frame(1);
  EXPECT_EQ(w->EffectProcessor->UndoIndex, 1);
  w->actUndo->trigger();
  EXPECT_EQ(ItemPixels(*w->CurrentItem), resized);
  EXPECT_TRUE(w->Framed);
  Frame(4);
  EXPECT_TRUE(w->EffectProcessor->CanUndo());
  Save(files / "out.jpg", 200);
  EXPECT_FALSE(w->EffectProcessor->CanUndo());
  EXPECT_TRUE(w->Resized);
  EXPECT_TRUE(w->Framed);
}

TEST_F(WindowProcessingTest, TheMessagesOfEachStep) {
  // No picture: each action tells so, then the open dialog (cancelled here).
  for (QPushButton* b : {w->Button4, w->pbFrame, w->Button3}) {
    SCOPED_TRACE(b->objectName().toStdString());
    Click(b);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Please load a picture first.", "(open)"}));
  }
  Load(Landscape());
  Frame(1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Please resize the picture first."});
  // Saving before resizing asks; No ends it before the dialog.
  dialogs.Answers = {mrNo};
  Click(w->Button3);
  const auto& asked = Messages();
  EXPECT_EQ(asked, std::vector<std::string>{"This picture is not resized yet. Are you sure you want to continue saving?"});
  Resize(400, 0);
  // The proposed name: the picture's folder, the prefix, the name with ".jpg".
  w->dfPrefix->setText("  web_ ");
  Click(w->Button3);
  ASSERT_FALSE(dialogs.FileDialogs.empty());
  EXPECT_EQ(dialogs.FileDialogs.back().FileName, (Landscape().parent_path() / "web_landscape_1.jpg").string());
  EXPECT_NE(dialogs.FileDialogs.back().Filter.find("*.jpg;*.JPG"), std::string::npos);
  EXPECT_EQ(Messages(), std::vector<std::string>{"(save)"});
  // Saved: the name and a trailing blank (no upload asked).
  EXPECT_EQ(Save(files / "a.jpg", 200),
            (std::vector<std::string>{"(save)", "Image is saved to " + (files / "a.jpg").string() + " "}));
}

TEST_F(WindowProcessingTest, AFileThatCannotBeReadIsToldOfAndItsPlaceholderIsNeverSaved) {
  const fs::path text = files / "text.jpg";
  WriteFileBytes(text, "no picture in here");
  const std::string unreadable = "The picture could not be read.";
  for (const fs::path& file : {text, TestData("exiftool/PhotoCD.pcd"), files / "gone.jpg"}) {
    SCOPED_TRACE(file.string());
    Load(file);
    EXPECT_EQ(Messages(), std::vector<std::string>{file.string() + "\r\n\r\n" + unreadable});
    for (QPushButton* b : {w->Button4, w->pbFrame, w->Button3}) {
      Click(b);
      EXPECT_EQ(Messages(), (std::vector<std::string>{"Please load a picture first.", "(open)"}));
    }
    EXPECT_FALSE(fs::exists(files / "out.jpg"));
  }
  // Stepping onto one with Next names it as well.
  fs::create_directories(files / "shoot");
  fs::copy_file(Landscape(), files / "shoot" / "a.jpg");
  WriteFileBytes(files / "shoot" / "b.jpg", "no picture either");
  Load(files / "shoot" / "a.jpg");
  EXPECT_TRUE(Messages().empty());
  w->actNext->trigger();
  EXPECT_EQ(Messages(), std::vector<std::string>{(files / "shoot" / "b.jpg").string() + "\r\n\r\n" + unreadable});
  // A picture after them works as before.
  Load(Landscape());
  EXPECT_TRUE(Messages().empty());
  Resize(300, 0);
  EXPECT_EQ(Save(files / "out.jpg", 100).back(), "Image is saved to " + (files / "out.jpg").string() + " ");
}

TEST_F(WindowProcessingTest, AnyOtherNameIsWrittenAsJPGAndReplacedOnlyAfterAsking) {
  Load(Landscape());
  Resize(300, 0);
  for (const char* name : {"keep.JPEG", "keep.Jpg"}) {
    EXPECT_EQ(Save(files / name, 200).back(), "Image is saved to " + (files / name).string() + " ");
    EXPECT_TRUE(fs::exists(files / name));
  }
  EXPECT_EQ(Save(files / "shot.png", 200).back(), "Image is saved to " + (files / "shot.JPG").string() + " ");
  EXPECT_FALSE(fs::exists(files / "shot.png"));
  EXPECT_EQ(ReadFileBytes(files / "shot.JPG").substr(0, 2), "\xFF\xD8");
  // shot.JPG exists now: saving as shot.tif asks first; No keeps it.
  WriteFileBytes(files / "shot.JPG", "mine");
  dialogs.Answers = {mrNo};
  const auto asked = Save(files / "shot.tif", 200);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], (files / "shot.JPG").string() + " already exists. Do you want to replace it?");
  EXPECT_EQ(ReadFileBytes(files / "shot.JPG"), "mine");
  dialogs.Answers = {mrYes};
  EXPECT_EQ(Save(files / "shot.tif", 200).back(), "Image is saved to " + (files / "shot.JPG").string() + " ");
  EXPECT_NE(ReadFileBytes(files / "shot.JPG"), "mine");
}

// The groups exiftool reads from File that a save can keep: every one but those of the file itself.
// (exiftool's complaint of the IFD0 size tags the image item's save writes into every JPEG is taken as it is there.)
std::set<std::string> MetadataGroups(const fs::path& File) {
  const CommandResult r = RunCommand({"exiftool", "-a", "-G1", "-s", File.string()});
  std::set<std::string> groups;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string group = line.substr(0, line.find(']') + 1);
    if (group != "[ExifTool]" && group != "[File]" && group != "[System]" && group != "[Composite]" &&
        group != "[JFIF]")
      groups.insert(group);
  }
  return groups;
}

// exiftool's warnings of File, but those of the IFD0 size tags the image
// item's save writes into every JPEG (its own suites take them as they are).
std::set<std::string> Warnings(const fs::path& File) {
  const CommandResult r = RunCommand({"exiftool", "-validate", "-warning", "-a", "-s", File.string()});
  std::set<std::string> warnings;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Warning", 0) != 0) continue;
    if (line.find("IFD0 tag 0x0100 ImageWidth") != std::string::npos ||
        line.find("IFD0 tag 0x0101 ImageHeight") != std::string::npos)
      continue;
    warnings.insert(line);
  }
  return warnings;
}

TEST_F(WindowProcessingTest, TheSavedFileFitsTheSizeWithTheExifAsAskedFor) {
  ASSERT_TRUE(HaveTool("exiftool") && HaveTool("djpeg"));
  Load(HdrPhotograph());
  Resize(1600, 1);
  const std::set<std::string> source = MetadataGroups(HdrPhotograph());
  ASSERT_TRUE(source.count("[ExifIFD]") && source.count("[GPS]"));
  const std::set<std::string> sourceWarnings = Warnings(HdrPhotograph());
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    w->cbKeepMeta->setChecked(keep);
    const fs::path out = files / (keep ? "kept.jpg" : "bare.jpg");
    EXPECT_EQ(Save(out, 200).back(), "Image is saved to " + out.string() + " ");
    EXPECT_LE(fs::file_size(out), 204800u);
    const CommandResult decoded = RunCommand({"djpeg", "-pnm", "-outfile", (files / "d.pnm").string(), out.string()});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
    EXPECT_EQ(ReadFileBytes(files / "d.pnm").substr(0, 13), "P6\n1600 1200\n");
    const std::set<std::string> written = MetadataGroups(out);
    for (const char* group : {"[IFD0]", "[ExifIFD]", "[GPS]"}) EXPECT_EQ(written.count(group), keep ? 1u : 0u) << group;
    if (!keep) {
      EXPECT_TRUE(written.empty()) << *written.begin();
    }
    for (const std::string& warning : Warnings(out)) EXPECT_EQ(sourceWarnings.count(warning), 1u) << warning;
  }
}

// The mean difference of the grey levels of A and B inside Area.
double MeanDifference(const QImage& A, const QImage& B, const QRect& Area) {
  double sum = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) sum += std::abs(qGray(A.pixel(x, y)) - qGray(B.pixel(x, y)));
  return sum / (static_cast<double>(Area.width()) * Area.height());
}

TEST_F(WindowProcessingTest, PicturesAreFramedAndSavedAsTheyStandUpright) {
  ASSERT_TRUE(HaveTool("exiftool") && HaveTool("convert"));
  // One photograph stored in seven of the ways a camera records (the eighth,
  // upright, is another encoding); the frame's deep lower side and the
  // caption stand below it in every one.
  w->dfSign->setText("Trovisk Trovisk");
  for (const std::string shape : {"landscape", "portrait"}) {
    QImage upright;
    for (int code = 2; code <= 8; ++code) {
      const std::string name = shape + "_" + std::to_string(code);
      SCOPED_TRACE(name);
      Load(TestData("exif-samples/orientation/" + name + ".jpg"));
      Resize(400, 1);
      Frame(4);
      const QImage framed = ItemPixels(*w->CurrentItem).convertToFormat(QImage::Format_RGB32);
      if (code == 2) upright = framed;
      ASSERT_EQ(framed.size(), upright.size());
      const int band = framed.height() / 16;
      EXPECT_LT(MeanDifference(framed, upright, QRect(0, framed.height() - band, framed.width(), band)), 4.0);
      // The file saved stands as the window showed it.
      const fs::path out = files / (name + ".jpg");
      EXPECT_EQ(Save(out, 200).back(), "Image is saved to " + out.string() + " ");
      EXPECT_EQ(RunCommand({"exiftool", "-n", "-s3", "-Orientation", out.string()}).output, "1\n");
      const fs::path shown = files / (name + ".png");
      ASSERT_EQ(RunCommand({"convert", out.string(), "-auto-orient", shown.string()}).exitCode, 0);
      const QImage saved(QString::fromStdString(shown.string()));
      ASSERT_EQ(saved.size(), framed.size());
      EXPECT_LT(MeanDifference(saved, framed, saved.rect()), 4.0);
    }
  }
}

TEST_F(WindowProcessingTest, ASizeTooSmallSaysSoAndLeavesAnEarlierFileAsItWas) {
  w->cbDoResize->click();
  Load(HdrPhotograph());
  const fs::path out = files / "tiny.jpg";
  EXPECT_EQ(Save(out, 5).back(), "Image can not be saved to the specified size.");
  EXPECT_FALSE(fs::exists(out));
  WriteFileBytes(out, "an earlier picture");
  EXPECT_EQ(Save(out, 5).back(), "Image can not be saved to the specified size.");
  EXPECT_EQ(ReadFileBytes(out), "an earlier picture");
  EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), 1) << "no temporary file";
  // Not saved: the history stays.
}

TEST_F(WindowProcessingTest, FailuresAreShownAndLeaveTheWindowAsItWas) {
  Load(Landscape());
  Resize(300, 0);
  // A design holding a caption of its own, framing while pictures may be no
  // larger than the resized one: its layer cannot be drawn.
  TFrameDesign* broken = w->FrameDesigns->Add();
  broken->FrameName = "Broken";
  broken->AddFramer()->FrameSize = 10.0;
  broken->Captions->Add()->CaptionText->SetText("own");
  w->FillFrameModels();
  w->dfSign->setText("Sign");
  w->dfSign2->setText("Sign 2");
  const QImage resized = ItemPixels(*w->CurrentItem);
  const int steps = w->EffectProcessor->UndoIndex;
  {
    struct Limit {
      int64_t saved = RasterImage::kMaxPixels;
      Limit() { RasterImage::kMaxPixels = 300 * 225; }
      ~Limit() { RasterImage::kMaxPixels = saved; }
    } limit;
    Frame(w->cmbFrameModel->count() - 1);
  }
  auto shown = Messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("more than a picture can hold"), std::string::npos) << shown[0];
  ASSERT_EQ(broken->Captions->Count(), 1);
  EXPECT_EQ(Trim(broken->Captions->GetItem(0)->CaptionText->GetText()), "own");
  EXPECT_EQ(ItemPixels(*w->CurrentItem), resized);
  EXPECT_FALSE(w->Framed);
  EXPECT_EQ(w->EffectProcessor->UndoIndex, steps);
  EXPECT_EQ(GetScreenCursor(), crDefault);
  // The window goes on: framing with a working design now succeeds.
  Frame(1);
  EXPECT_TRUE(w->Framed);
  EXPECT_TRUE(Messages().empty());

  // A save into a folder that is not there.
  const fs::path nowhere = files / "missing" / "x.jpg";
  shown = Save(nowhere, 200);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].rfind("Error saving image to file " + nowhere.string(), 0), 0u) << shown[1];
  EXPECT_EQ(GetScreenCursor(), crDefault);
  EXPECT_TRUE(w->EffectProcessor->CanUndo());
  EXPECT_TRUE(w->EffectProcessor->UndoEnabled);
}

TEST_F(WindowProcessingTest, TheShadowColourReachesEveryDesignButNoFrameAndTheSettings) {
  const int32_t chosen = 0x563412;  // #123456
  dialogs.Colors = {chosen};
  Click(w->pbShadowBackColor);
  ASSERT_EQ(dialogs.ColorStarts, std::vector<int32_t>{0xE8E8E8});
  EXPECT_EQ(w->FrameDesigns->GetItem(0)->Framers->Count(), 0);
  for (int i = 1; i < w->FrameDesigns->Count(); ++i) {
    TFramers* layers = w->FrameDesigns->GetItem(i)->Framers.get();
    EXPECT_EQ(layers->GetItem(layers->Count() - 1)->ShadowBackColor, chosen) << i;
  }
  // Cancelled: nothing changes.
  Click(w->pbShadowBackColor);
  EXPECT_EQ(w->FrameShadowBackColor(), chosen);
  w->close();
  QApplication::processEvents();
  EXPECT_EQ(AsIntegerOr(ReadStoreValue(kTroviskSection, "ShadowBackColor", Variant(int32_t{0})), 0), chosen);
}

TEST_F(WindowProcessingTest, AnExportedDesignLoadsBackEqualAndIsListedAtTheNextStart) {
  w->cmbFrameModel->setCurrentIndex(4);
  const fs::path file = fs::path(GetAppDataFolder()) / "Frame Model 4 mine.qebfrm";
  dialogs.FileNames.push_back(file.string());
  Click(w->pbExportThisFrame);
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  EXPECT_EQ(dialogs.FileDialogs[0].InitialDir, GetAppDataFolder());
  EXPECT_EQ(dialogs.FileDialogs[0].FileName, SanitizeFileName("Frame Model 4") + ".qebfrm");
  ASSERT_TRUE(fs::exists(file));
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  model->LoadFromFile(file.string(), true);
  ASSERT_EQ(model->FrameDesigns->Count(), 1);
  EXPECT_EQ(model->FrameDesigns->GetItem(0)->GetPropertyText(), w->FrameDesigns->GetItem(4)->GetPropertyText());
  const int count = w->cmbFrameModel->count();
  w->close();
  w.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  ASSERT_EQ(w->cmbFrameModel->count(), count + 1);
  EXPECT_EQ(w->cmbFrameModel->itemText(count).toStdString(), "Frame Model 4");
  // The loaded design frames as the built-in one does.
  w->cbDoResize->setChecked(false);
  Load(Landscape());
  Frame(4);
  const QImage builtIn = ItemPixels(*w->CurrentItem);
  Frame(count);
  EXPECT_EQ(ItemPixels(*w->CurrentItem), builtIn);
}

TEST_F(WindowProcessingTest, TheViewerShowsTheFrameAndTheCaptionAroundTheResizedPicture) {
  ASSERT_TRUE(HaveTool("compare"));
  Load(Landscape());
  Resize(400, 1);
  w->actZoom100->trigger();
  QApplication::processEvents();
  const QImage resized = ItemPixels(*w->CurrentItem);
  const QImage before = w->ImageScrollBox1->grab().toImage();
  const QPoint at = Locate(before, resized);
  ASSERT_GE(at.x(), 0);
  const QRect picture(at, resized.size());
  QImage shown(before.size(), QImage::Format_RGB32);
  shown.fill(Qt::black);
  {
    QPainter painter(&shown);
    painter.drawImage(at, resized);
  }
  EXPECT_LT(DifferentPixels(before, shown, picture, files.path()), 40);
  before.save(QString::fromStdString(BinaryDir("ui/trovisk-resized-viewer.png").string()));

  w->dfSign->setText("Trovisk Trovisk");
  Frame(4);  // a wide frame with a deep lower side
  w->actZoom100->trigger();
  QApplication::processEvents();
  const QImage after = w->ImageScrollBox1->grab().toImage();
  ASSERT_EQ(after.size(), before.size());
  const QImage framed = ItemPixels(*w->CurrentItem);
  const QPoint framedAt = Locate(after, framed);
  ASSERT_GE(framedAt.x(), 0);
  // The viewer shows the framed picture as it is.
  QImage framedShown(after.size(), QImage::Format_RGB32);
  framedShown.fill(Qt::black);
  {
    QPainter painter(&framedShown);
    painter.drawImage(framedAt, framed);
  }
  EXPECT_LT(DifferentPixels(after, framedShown, QRect(framedAt, framed.size()), files.path()), 40);
  // The band the frame's layers draw, which differs from what the viewer showed before: the framed picture's edge, 3 pixels deep.
  const QRect outer(framedAt, framed.size());
  const QRect band = outer.adjusted(0, 0, -8, -8);  // the shadow's side left out
  long changed = 0, total = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      if (band.adjusted(3, 3, -3, -3).contains(x, y)) continue;
      ++total;
      changed += after.pixel(x, y) != before.pixel(x, y);
    }
  EXPECT_GT(changed, total / 2);
  // The caption stands near the lower left corner of the framed picture.
  const QRect anchor(framedAt.x(), framedAt.y() + framed.height() * 3 / 4, framed.width() / 3, framed.height() / 4);
  EXPECT_GT(DifferentPixels(after, before, anchor, files.path()), 100);
  // Resized and framed again without the caption: the same but at the caption's anchor.
  Resize(400, 1);
  w->dfSign->setText("");
  Frame(4);
  w->actZoom100->trigger();
  QApplication::processEvents();
  const QImage bare = w->ImageScrollBox1->grab().toImage();
  EXPECT_GT(DifferentPixels(after, bare, anchor, files.path()), 20);
  const QRect upper(framedAt, QSize(framed.width(), framed.height() * 2 / 3));
  EXPECT_EQ(DifferentPixels(after, bare, upper, files.path()), 0);
  after.save(QString::fromStdString(BinaryDir("ui/trovisk-framed-viewer.png").string()));
}

TEST_F(WindowProcessingTest, TheViewerShowsInsideTheFrameThePictureAsTheLayersResampleIt) {
  ASSERT_TRUE(HaveTool("compare"));
  Load(Landscape());
  Resize(400, 1);
  const QImage resized = ItemPixels(*w->CurrentItem);
  ASSERT_EQ(resized.size(), QSize(400, 300));
  w->dfSign->setText("Trovisk Trovisk");
  Frame(1);
  w->actZoom100->trigger();
  QApplication::processEvents();
  const QImage framed = ItemPixels(*w->CurrentItem).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(framed.size(), QSize(400, 302));
  const QImage resample = FrameModel1Resample(resized);
  const QRect inside = FrameModel1Inside();
  EXPECT_EQ(framed.copy(inside), resample.copy(inside));
  // Not the resized picture's own pixels: the layer and the fitting resample it.
  EXPECT_GT(DifferentPixels(framed, Placed(resized, framed.size(), QPoint(0, 0)), inside, files.path()), 1000);
  const QImage grab = w->ImageScrollBox1->grab().toImage();
  const QPoint at = Locate(grab, framed);
  ASSERT_GE(at.x(), 0);
  EXPECT_LT(DifferentPixels(grab, Placed(resample, grab.size(), at), inside.translated(at), files.path()), 40);
}

}  // namespace
}  // namespace trovisk
