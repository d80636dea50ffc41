// The open-picture dialog over real files: a camera JPEG, a RAW file with an
// embedded preview, a text file, a ".png" of no picture and a 12-megapixel
// photograph, each with the size exiftool reads for it, the photograph
// decoded at an eighth and the RAW's preview as djpeg decodes it; a file
// chosen again not read again; the filter's text, and lower- and upper-case
// names listed by it; the larger preview window; and the window's Load and
// the batch's Insert through it.
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "TestPictures.h"
#include "WindowFixture.h"
#include "common/Poll.h"
#include "common/WhenModal.h"
#include "foundation/ui/StdControls.h"
#include "imaging/EnNonGr.h"
#include "imaging/meta/EnRawGr.h"
#include "model/uWallSched.h"
#include "ui/uTrovisk.h"
#include "ui/ztOpenPictureDialog.h"

namespace trovisk {
namespace {

using namespace test;

struct WithRawConverter {
  WithRawConverter() { SetRawConverterPath(TROVISK_FAKE_READ_RAW); }
  ~WithRawConverter() { SetRawConverterPath(""); }
};

std::string ExiftoolImageSize(const fs::path& File) {
  const CommandResult r = RunCommand({"exiftool", "-s3", "-ImageSize", File.string()});
  EXPECT_EQ(r.exitCode, 0);
  std::string size = r.output;
  while (!size.empty() && (size.back() == '\n' || size.back() == '\r')) size.pop_back();
  return size;
}

// djpeg's decoding of a JPEG file, as 32-bit pixels; Fast as the quick
// decoding does (fast DCT, plain upsampling), at a scale of 1/Scale.
QImage Djpeg(const fs::path& File, bool Fast = false, int Scale = 1) {
  std::vector<std::string> argv{"djpeg", "-pnm", "-scale", "1/" + std::to_string(Scale)};
  if (Fast) argv.insert(argv.end(), {"-dct", "fast", "-nosmooth"});
  argv.push_back(File.string());
  const CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(r.output.data()), static_cast<int>(r.output.size()), "PPM");
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage Rgb32(const QImage& Image) { return Image.convertToFormat(QImage::Format_RGB32); }

class OpenPictureDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"exiftool", "djpeg", "convert"}) ASSERT_TRUE(HaveTool(tool)) << tool;
  }
  fs::path Copy(const fs::path& From, const std::string& Name) {
    const fs::path to = files / Name;
    fs::copy_file(From, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  // A copy of the camera's RAW file with a 640 x 480 preview put in by exiftool, and that preview.
  fs::path RawWithPreview(fs::path& Preview) {
    Preview = files / "preview.jpg";
    EXPECT_EQ(RunCommand({"convert", "-size", "640x480", "gradient:red-blue", "-quality", "90", Preview.string()})
                  .exitCode,
              0);
    const fs::path raw = Copy(TestData("exiftool/CanonRaw.cr2"), "IMG_0001.CR2");
    EXPECT_EQ(RunCommand({"exiftool", "-q", "-m", "-overwrite_original", "-PreviewImage<=" + Preview.string(),
                          raw.string()})
                  .exitCode,
              0);
    return raw;
  }

  // Shows Dialog, not modally, over the folder of the test's files.
  void ShowInFiles(TztOpenPictureDialog& Dialog) {
    Dialog.setDirectory(QString::fromStdString(files.path().string()));
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  }
  // The names the dialog's list shows for its folder, once read.
  static std::vector<std::string> Listed(QFileDialog& Dialog) {
    auto* list = Dialog.findChild<QListView*>("listView");
    std::vector<std::string> names;
    if (!list) return names;
    PollUntil(
        [&] {
          const QModelIndex root = list->rootIndex();
          names.clear();
          for (int i = 0; i < list->model()->rowCount(root); ++i)
            names.push_back(list->model()->index(i, 0, root).data().toString().toStdString());
          return !names.empty();
        },
        [] { QTest::qWait(5); });
    // Qt's model lists the files as they come: wait until it has them all.
    QTest::qWait(50);
    names.clear();
    for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i)
      names.push_back(list->model()->index(i, 0, list->rootIndex()).data().toString().toStdString());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Clicks File in the dialog's list.
  static void Click(QFileDialog& Dialog, const fs::path& File) {
    auto* list = Dialog.findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(list->model());
    ASSERT_NE(model, nullptr);
    QRect at;
    ASSERT_TRUE(PollUntil(
        [&] {
          at = list->visualRect(model->index(QString::fromStdString(File.string())));
          return !at.isEmpty();
        },
        [] { QTest::qWait(5); }))
        << File;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
  }

  WithRawConverter raw;
  WindowUnits units;
  TempDir files;
};

TEST_F(OpenPictureDialogTest, ThePaneShowsEachFileWithTheSizeExiftoolReads) {
  fs::path preview;
  const fs::path cr2 = RawWithPreview(preview);
  const fs::path camera = Copy(TestData("exif-samples/camera/Canon_40D.jpg"), "Canon_40D.jpg");
  const fs::path photo = Copy(TestData("exif-samples/large/phone_4032x3024.jpg"), "phone.jpg");
  const fs::path text = files / "notes.txt";
  WriteFileBytes(text, "shot list\n");
  // A picture's name over bytes that read as no picture.
  const fs::path broken = files / "broken.png";
  WriteFileBytes(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, '\x5a'));

  TztOpenPictureDialog d;
  ShowInFiles(d);
  if (HasFatalFailure()) return;
  for (const char* name : {"PicturePanel", "PictureLabel", "PreviewButton", "PaintPanel", "PaintBox"})
    EXPECT_NE(d.findChild<QWidget*>(name), nullptr) << name;
  // The pane stands right of the dialog's own controls.
  EXPECT_GT(d.PicturePanel->mapTo(&d, QPoint(0, 0)).x(), d.findChild<QListView*>("listView")->mapTo(&d, QPoint(0, 0)).x());
  EXPECT_EQ(d.PaintPanel->Caption(), "(None)");
  EXPECT_FALSE(d.PreviewButton->isEnabled());
  EXPECT_EQ(d.PictureLabel->text(), "Picture:");

  TEnNonGraphic textIcon, brokenIcon;
  textIcon.LoadFromFile(text.string());
  brokenIcon.LoadFromFile(broken.string());
  struct Case {
    fs::path File;
    std::string Label;  // empty: "Picture:", the button disabled
    QImage Shown;
  };
  const Case cases[] = {
      {camera, ExiftoolImageSize(camera), Djpeg(camera, true)},
      {cr2, ExiftoolImageSize(cr2), Djpeg(preview)},
      {text, "", Rgb32(textIcon.ToImage())},
      // Not the box drawn in place of a picture that could not be read.
      {broken, "", Rgb32(brokenIcon.ToImage())},
      // An eighth of 4032 x 3024 still covers the pane's 250 pixels.
      {photo, ExiftoolImageSize(photo), Djpeg(photo, true, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File.filename().string());
    Click(d, c.File);
    EXPECT_EQ(d.LastFileName, c.File.string());
    EXPECT_EQ(d.PictureLabel->text().toStdString(), c.Label.empty() ? "Picture:" : c.Label);
    EXPECT_EQ(d.PreviewButton->isEnabled(), !c.Label.empty());
    EXPECT_EQ(d.PaintPanel->Caption(), c.Label.empty() ? "(None)" : "");
    const QImage shown = Rgb32(d.PaintBox->Picture());
    EXPECT_EQ(shown.size(), c.Shown.size());
    EXPECT_EQ(shown, c.Shown);
  }
  EXPECT_EQ(d.PaintBox->Picture().size(), QSize(504, 378));
  EXPECT_EQ(ExiftoolImageSize(cr2), "3456x2304");
}

TEST_F(OpenPictureDialogTest, AFileChosenAgainIsNotReadAgain) {
  const fs::path a = Copy(TestData("exif-samples/camera/Canon_40D.jpg"), "a.jpg");
  const fs::path b = Copy(TestData("exif-samples/camera/Nikon_D70.jpg"), "b.jpg");
  TztOpenPictureDialog d;
  ShowInFiles(d);
  if (HasFatalFailure()) return;
  Click(d, a);
  EXPECT_EQ(d.PictureLabel->text(), "100x68");
  const QImage first = d.PaintBox->Picture();
  // Another picture under the same name: choosing it again keeps the preview.
  Copy(TestData("exif-samples/camera/Fujifilm_FinePix_E500.jpg"), "a.jpg");
  d.DoSelectionChange(QString::fromStdString(a.string()));
  EXPECT_EQ(d.PictureLabel->text(), "100x68");
  EXPECT_EQ(d.PaintBox->Picture().cacheKey(), first.cacheKey());
  // After another file it is read anew.
  Click(d, b);
  EXPECT_EQ(d.PictureLabel->text(), "100x66");
  Click(d, a);
  EXPECT_EQ(d.PictureLabel->text(), "59x100");
}

TEST_F(OpenPictureDialogTest, TheFilterNamesEachTypeAndListsNamesInAnyCase) {
  // The type names of a list of our own, a file type listed but not decoded among them.
  const std::vector<std::string> extensions = GraphicExtensions;
  NonImageExtensions() = {".MP4"};
  RegisterNonImageFormats();
  GraphicExtensions = {".TIF", ".jpg", " .CR2", ".MP4", ".XYZ"};
  // The MIME database's own comment of the type.
  const std::string mp4 = ReadFileBytes("/usr/share/mime/video/mp4.xml");
  const size_t at = mp4.find("<comment>") + 9;
  const std::string comment = mp4.substr(at, mp4.find("</comment>", at) - at);
  EXPECT_EQ(BuildPictureFilter(),
            "All Supported Files|*.CR2;*.jpg;*.MP4;*.TIF;*.XYZ|Canon RAW v2 file (*.CR2)|*.CR2|JPEG (*.jpg)|*.jpg|" +
                comment + " (*.MP4)|*.MP4|TIFF file (*.TIF)|*.TIF| (*.XYZ)|*.XYZ|All Files (*.*)|*.*");
  EXPECT_EQ(GetFileTypeDescription("*.mp4"), comment);
  UnregisterNonImageFormats();
  NonImageExtensions().clear();
  GraphicExtensions = extensions;

  const std::string filter = BuildPictureFilter();
  EXPECT_EQ(filter.rfind("All Supported Files|*.", 0), 0u) << filter;
  EXPECT_NE(filter.find("|JPEG (*.JPG)|*.JPG|"), std::string::npos) << filter;
  EXPECT_NE(filter.find("|Canon RAW v2 file (*.CR2)|*.CR2|"), std::string::npos) << filter;
  EXPECT_EQ(filter.substr(filter.size() - 20), "|All Files (*.*)|*.*");

  for (const char* name : {"a.jpg", "B.JPG", "c.CR2", "notes.txt"}) WriteFileBytes(files / name, "x");
  TztOpenPictureDialog d;
  d.setDirectory(QString::fromStdString(files.path().string()));
  QTimer::singleShot(0, [&d] {
    EXPECT_EQ(Listed(d), (std::vector<std::string>{"B.JPG", "a.jpg", "c.CR2"}));
    EXPECT_EQ(d.selectedNameFilter().toStdString().rfind("All Supported Files (*.", 0), 0u);
    // "All Files" lists every file, also those without a dot.
    d.selectNameFilter(d.nameFilters().back());
    EXPECT_EQ(Listed(d), (std::vector<std::string>{"B.JPG", "a.jpg", "c.CR2", "notes.txt"}));
    d.reject();
  });
  EXPECT_FALSE(d.Execute());
}

TEST_F(OpenPictureDialogTest, ThePreviewButtonShowsThePictureInAWindowOfItsOwn) {
  const fs::path camera = Copy(TestData("exif-samples/camera/Canon_40D.jpg"), "Canon_40D.jpg");
  TztOpenPictureDialog d;
  ShowInFiles(d);
  if (HasFatalFailure()) return;
  Click(d, camera);
  ASSERT_TRUE(d.PreviewButton->isEnabled());
  EXPECT_EQ(d.PreviewButton->size(), QSize(22, 23));
  EXPECT_EQ(d.PreviewButton->toolTip(), "Preview");
  bool shown = false;
  WhenModal<QDialog>([&](QDialog* form) {
    shown = true;
    EXPECT_EQ(form->objectName(), "PreviewForm");
    EXPECT_EQ(form->windowTitle(), "Preview");
    auto* image = form->findChild<TPreviewImage*>("Image");
    ASSERT_NE(image, nullptr);
    EXPECT_NE(form->findChild<QFrame*>("Panel"), nullptr);
    EXPECT_EQ(image->Picture(), d.PaintBox->Picture());
    // The picture's own size inside the panel's border.
    EXPECT_EQ(image->size(), QSize(100, 68));
    QTest::keyClick(form, Qt::Key_Escape);
  });
  QTest::mouseClick(d.PreviewButton, Qt::LeftButton);
  EXPECT_TRUE(shown);
}

// The window's Load and the batch's Insert, through the program's dialogs.
class WindowOpenPictureTest : public OpenPictureDialogTest {
protected:
  void SetUp() override {
    OpenPictureDialogTest::SetUp();
    w.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }
  void TearDown() override { w.reset(); }
  // Chooses Names (quoted, in the dialog's name edit) once the dialog is up.
  void Choose(const std::vector<fs::path>& Names, bool& Multi) {
    WhenModal<QFileDialog>([Names, &Multi](QFileDialog* shown) {
      auto* d = dynamic_cast<TztOpenPictureDialog*>(shown);
      if (!d) {
        ADD_FAILURE() << "another file dialog was shown";
        shown->reject();
        return;
      }
      Multi = d->MultiSelect();
      d->setDirectory(QString::fromStdString(Names.front().parent_path().string()));
      Click(*d, Names.front());
      std::string text;
      for (const fs::path& n : Names) text += "\"" + n.filename().string() + "\" ";
      d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(Names.size() > 1 ? text : Names[0].filename().string()));
      QTest::mouseClick(d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
  }
  TTroviskDialogs dialogs;
  ScopedDialogs installed{dialogs};
  std::unique_ptr<TfrmTrovisk> w;
};

TEST_F(WindowOpenPictureTest, LoadAndInsertChooseInTheOpenPictureDialog) {
  const fs::path a = Copy(TestData("exif-samples/camera/Canon_40D.jpg"), "a.jpg");
  const fs::path b = Copy(TestData("exif-samples/camera/Nikon_D70.jpg"), "B.JPG");
  const fs::path c = Copy(Landscape(), "c.jpg");
  bool multi = true;
  Choose({c}, multi);
  w->pbLoad->click();
  EXPECT_FALSE(multi);
  EXPECT_EQ(w->CurrentItem->GetFileName(), c.string());
  EXPECT_EQ(w->CurrentItem->GetPicture()->GetWidth(), 600);

  Choose({b, a}, multi);
  w->Add1->trigger();
  EXPECT_TRUE(multi);
  std::vector<std::string> rows;
  for (int i = 0; i < w->lvBatchFiles->topLevelItemCount(); ++i)
    rows.push_back(w->lvBatchFiles->topLevelItem(i)->text(0).toStdString());
  EXPECT_EQ(rows.size(), 2u);
  std::vector<std::string> batch = w->BatchFiles;
  std::sort(batch.begin(), batch.end());
  EXPECT_EQ(batch, (std::vector<std::string>{b.string(), a.string()}));
}

}  // namespace
}  // namespace trovisk
