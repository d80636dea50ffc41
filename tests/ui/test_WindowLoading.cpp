// The main window bringing pictures in: stepping through a folder against a
// fresh scan of it, the neighbour cache, a prefetched picture taken over
// without decoding, drops, the command line, the open dialog, the Exif memo
// against exiftool's reading, zoom by action and by wheel, and the full-page
// view left by Escape and by a double click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <tuple>

#include "TestPictures.h"
#include "UiApp.h"
#include "WindowFixture.h"
#include "common/Poll.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedUnit.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "ui/EnImgScr.h"
#include "ui/uTrovisk.h"

namespace trovisk {
namespace {

using namespace test;

fs::path Canon() { return TestData("exif-samples/camera/Canon_40D.jpg"); }

// No SetUp opens the window, so that a test can install dialogs or prepare files first. Until
// Open() has run, window is null, and Title(), Prev() and Next() must not be called.
class WindowLoadingTest : public ::testing::Test {
protected:

  TfrmTrovisk* Open() {
    // The new window is built before reset destroys an older one, so for a moment both exist.
    window.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    window->ShowMainWindow();
    QApplication::processEvents();
    // The second pass gives work that was queued while the first was running a chance to finish
    // before the test looks at the window.
    QApplication::processEvents();
    return window.get();
  }

  // A folder of pictures in a mixed order of names and cases, with files and
  // a folder that are no pictures among them.
  fs::path Folder() {
    const fs::path dir = files.path() / "shoot";
    // This makes the folder itself and, in it, a folder named like a picture. Sorted without case
    // it falls between C.JPG and e.jpg, so a scan that went by the extension alone would offer it
    // as a neighbour.
    fs::create_directories(dir / "d.jpg");
    int i = 0;
    for (const char* name : {"e.jpg", "a.jpg", "C.JPG", "b.jpeg", "f.png", "g.jpg"}) {
      // Even positions take the landscape, odd ones the portrait: e.jpg, C.JPG and f.png are
      // 600x450, a.jpg, b.jpeg and g.jpg 450x600. The size shown therefore tells which kind of
      // file was loaded.
      const fs::path source = i++ % 2 ? Portrait() : Landscape();
      if (fs::path(name).extension() == ".png") {
        // Converted, not copied, so that the bytes are a real PNG under that name. Tests using
        // Folder() have to check for the convert tool first.
        RunCommand({"convert", source.string(), (dir / name).string()});
      } else {
        fs::copy_file(source, dir / name);
      }
    }
    WriteFileBytes(dir / "notes.txt", "not a picture");
    // c.txt sorts right behind C.JPG and notes.txt behind g.jpg, so a missing filter would show
    // both in the middle of the run and at its end.
    WriteFileBytes(dir / "c.txt", "not a picture either");
    return dir;
  }

  std::string Title() const { return window->windowTitle().toStdString(); }
  std::string Prev() const { return window->PreviousItem->GetFileName(); }
  std::string Next() const { return window->NextItem->GetFileName(); }

  // Members are destroyed in reverse order: the window goes first, then the temporary folder, then
  // the units. Keep window last, so that it never outlives what is declared above it.
  WindowUnits units;
  TempDir files;
  std::unique_ptr<TfrmTrovisk> window;
};

TEST_F(WindowLoadingTest, SteppingThroughAFolderGivesTheNeighboursOfAFreshScanAtEveryStep) {
  ASSERT_TRUE(HaveTool("convert"));
  const fs::path dir = Folder();
  const std::string d = dir.string() + "/";
  Open();
  // Names read ignoring case; only pictures count as neighbours.
  const std::vector<std::string> order = {d + "a.jpg", d + "b.jpeg", d + "C.JPG", d + "e.jpg", d + "f.png",
                                          d + "g.jpg"};
  // Checks the window at position i twice over: against the fixed order above, and against what a
  // second window finds by scanning the folder. At the ends the missing neighbour is an empty name
  // and its action is disabled.
  auto expectAt = [&](size_t i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(window->CurrentItem->GetFileName(), order[i]);
    EXPECT_EQ(Prev(), i > 0 ? order[i - 1] : "");
    EXPECT_EQ(Next(), i + 1 < order.size() ? order[i + 1] : "");
    EXPECT_EQ(window->actPrev->isEnabled(), i > 0);
    EXPECT_EQ(window->actNext->isEnabled(), i + 1 < order.size());
    // The same as a scan of the folder by a window that has seen nothing.
    TfrmTrovisk* fresh = TTolvaneForm::Create<TfrmTrovisk>(nullptr);
    std::string p, n;
    std::string extensions;
    for (const std::string& e : GraphicExtensions) extensions += (extensions.empty() ? "" : ",") + e;
    // The fresh window loads no picture, so it has no list left from earlier steps. The extensions
    // go in as one comma-separated text built from GraphicExtensions.
    EXPECT_TRUE(fresh->FindNeighboursInFolder(order[i], extensions, p, n));
    EXPECT_EQ(p, Prev());
    EXPECT_EQ(n, Next());
    // The window has no parent to delete it, and one is made per call, so it is released here.
    delete fresh;
  };

  // Starting at C.JPG, in the middle, leaves neighbours on both sides, and its capital letters
  // test the order without case.
  window->LoadImageFile(order[2]);
  expectAt(2);
  EXPECT_EQ(Title(), "Trovisk " + VersionText + " - " + order[2] + " (600x450)");
  for (size_t i = 3; i <= 5; ++i) {
    window->actNext->trigger();
    expectAt(i);
  }
  // The last file: nothing after it, the next action is off and does nothing.
  window->actNext->trigger();
  expectAt(5);
  // The condition compares first and decrements after, so the body runs with 4, 3 and 2 and stops
  // when 2 > 2 fails. Counting this way keeps the unsigned index from wrapping below zero.
  for (size_t i = 5; i-- > 2;) {
    window->actPrev->trigger();
    expectAt(i);
  }
  // Files of the folder opened from elsewhere (the dialog, a drop) in turn:
  // each one's neighbours are its own, never those of a file opened before.
  for (size_t i : {3, 0, 4, 1, 5}) {
    window->LoadImageFile(order[i]);
    expectAt(i);
  }
  window->actPrev->trigger();
  expectAt(4);
  // Jumping straight from position 4 to 1 and stepping back must give 0. Neighbours kept from the
  // earlier file would lead to position 3 instead.
  window->LoadImageFile(order[1]);
  window->actPrev->trigger();
  expectAt(0);
  // a.jpg is the portrait.
  EXPECT_EQ(window->findChild<QLabel*>("lblDim")->text(), "450x600");
  EXPECT_EQ(window->ImageScrollBox1->Graphic()->GetWidth(), 450);
}

TEST_F(WindowLoadingTest, TheCachedListAnswersFromItsRunAndForgetsAnotherFolder) {
  Open();
  // Path and list are filled by hand, so the expected answers follow from these three entries and
  // not from a folder on disk.
  window->FolderListPath = "/p/";
  window->FolderList = {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"};
  struct Case {
    const char* File;
    bool Found;
    const char* Prev;
    const char* Next;
  };
  // The last case differs from an entry in case alone. It counts as not found, and the outputs
  // then hold the last entry, /p/c.jpg, as previous and nothing as next; a caller has to go by the
  // returned value.
  for (const Case& c : {Case{"/p/a.jpg", true, "", "/p/b.jpg"}, Case{"/p/b.jpg", true, "/p/a.jpg", "/p/c.jpg"},
                        Case{"/p/c.jpg", true, "/p/b.jpg", ""}, Case{"/p/B.jpg", false, "/p/c.jpg", ""}}) {
    SCOPED_TRACE(c.File);
    // Both start as "x", so an expected empty name proves that the call wrote it and did not
    // merely leave the variable untouched.
    std::string prev = "x", next = "x";
    EXPECT_EQ(window->FindNeighboursInCachedList(c.File, prev, next), c.Found);
    EXPECT_EQ(prev, c.Prev);
    EXPECT_EQ(next, c.Next);
  }
  std::string prev, next;
  // Asking about a file of another folder fails, but it also changes state: the remembered path
  // becomes /q/ and the old entries are dropped, so no name from /p/ can be given as a neighbour
  // there.
  EXPECT_FALSE(window->FindNeighboursInCachedList("/q/b.jpg", prev, next));
  EXPECT_EQ(window->FolderListPath, "/q/");
  EXPECT_TRUE(window->FolderList.empty());

  for (const auto& [name, masks, matches] : std::vector<std::tuple<std::string, std::vector<std::string>, bool>>{
           {"x.JPG", {"*.jpg"}, true},
           {"x.jpeg", {"*.JPG", "*.JPEG"}, true},
           {"x.jpg.txt", {"*.JPG"}, false},
           {"x.tif", {}, false},
           {"IMG_0001.CR2", {"*.JPG", "IMG_????.*"}, true}}) {
    EXPECT_EQ(TfrmTrovisk::MatchesAnyMask(name, masks), matches) << name;
  }
}

TEST_F(WindowLoadingTest, APrefetchedPictureIsTakenOverWithoutDecoding) {
  Open();
  TImageItem delivered;
  delivered.SetFileName(Portrait().string());
  delivered.ReloadImage(false, true);
  // The address is kept to recognise the picture later: a decoded or copied one would have the
  // same size but live elsewhere.
  TDibGraphic* picture = delivered.GetPicture();
  ASSERT_EQ(picture->GetWidth(), 450);
  // The call comes from a second thread, as the name of the handler's caller suggests, and is
  // joined at once. No events are processed before the checks, so the handover must be complete
  // when the call returns.
  std::thread reader([&] { window->ReaderItemLoaded(&delivered, nullptr); });
  reader.join();
  EXPECT_EQ(window->PrefetchItem->GetFileName(), Portrait().string());
  EXPECT_EQ(window->PrefetchItem->GUID, delivered.GUID);
  // The picture is moved out, not shared: the delivered item is left empty and can go out of scope
  // without touching what the window now holds.
  EXPECT_TRUE(delivered.GetPicture()->IsEmpty());

  window->LoadImageFile(Portrait().string());
  // The same address shows that loading took the waiting picture, and the emptied prefetch item
  // that it was moved on once more. Had the file been decoded again, the pointer would differ.
  EXPECT_EQ(window->CurrentItem->GetPicture(), picture);
  EXPECT_TRUE(window->PrefetchItem->GetPicture()->IsEmpty());
  EXPECT_EQ(window->ImageScrollBox1->Graphic()->GetWidth(), 450);
  // Another file is decoded from its own.
  window->LoadImageFile(Landscape().string());
  EXPECT_EQ(window->CurrentItem->GetPicture()->GetWidth(), 600);
}

TEST_F(WindowLoadingTest, APrefetchedPlaceholderStaysAPlaceholder) {
  TScriptedDialogs dialogs;
  // Installed before the window opens, so that a message about an unreadable file is answered by
  // the script and cannot stop the test in a real box.
  ScopedDialogs installed(dialogs);
  Open();
  const fs::path text = files.path() / "text.jpg";
  WriteFileBytes(text, "no picture in here");
  // Files the reader cannot decode: it delivers their placeholder.
  for (const fs::path& file : {text, TestData("exiftool/PhotoCD.pcd"), TestData("exiftool/CanonRaw.crw")}) {
    SCOPED_TRACE(file.string());
    TImageItem delivered;
    delivered.SetFileName(file.string());
    delivered.ReloadImage(false, true);
    ASSERT_TRUE(delivered.PictureIsStandIn());
    const TDibGraphic* placeholder = delivered.GetPicture();
    std::thread reader([&] { window->ReaderItemLoaded(&delivered, nullptr); });
    reader.join();
    window->LoadImageFile(file.string());
    EXPECT_EQ(window->CurrentItem->GetPicture(), placeholder);
    // The flag has to travel with the picture. If only the pixels were taken over, the window
    // would treat the placeholder as a picture that had been read.
    EXPECT_TRUE(window->CurrentItem->PictureIsStandIn());
  }
}

TEST_F(WindowLoadingTest, LoadingEmptiesTheUndoHistoryAndShowsTheWholePicture) {
  Open();
  window->LoadImageFile(Landscape().string());
  // One step is put into the history by hand, which spares a real resize; the load below then has
  // something to clear.
  window->EffectProcessor->SaveUndoStep(window->CurrentItem->GetPicture(), "Resize");
  ASSERT_TRUE(window->EffectProcessor->CanUndo());
  // The zoom is first moved away from fit-to-page, otherwise the check after the second load would
  // pass even if loading left the mode alone.
  window->actZoom100->trigger();
  ASSERT_EQ(window->ImageScrollBox1->ZoomMode(), zmPercent);
  window->LoadImageFile(Portrait().string());
  EXPECT_FALSE(window->EffectProcessor->CanUndo());
  EXPECT_EQ(window->ImageScrollBox1->ZoomMode(), zmFitToPage);
  EXPECT_EQ(window->ImageScrollBox1->HorzPosition(), 0);
  EXPECT_EQ(window->ImageScrollBox1->VertPosition(), 0);
  EXPECT_EQ(GetScreenCursor(), crDefault);
}

// The caller owns the result; the drop helper below puts it in a unique_ptr that outlives both
// events.
QMimeData* FileList(const std::vector<fs::path>& Files) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const fs::path& f : Files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
  data->setUrls(urls);
  return data;
}

TEST_F(WindowLoadingTest, ADropLoadsOnlyItsFirstFileAndOnlyWhenItIsAPicture) {
  Open();
  QWidget* target = window->pnlImage;
  const fs::path text = files.path() / "notes.txt";
  WriteFileBytes(text, "words");
  // Sends the enter event and then the drop, as a drag would. Entering is accepted for any list of
  // files, even one led by a text file; whether something is loaded is decided at the drop.
  auto drop = [&](const std::vector<fs::path>& Files) {
    std::unique_ptr<QMimeData> data(FileList(Files));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropped);
  };
  // The pictures behind the text file must not be tried in its place, so the current item keeps
  // its empty name.
  drop({text, Landscape(), Portrait()});
  EXPECT_EQ(window->CurrentItem->GetFileName(), "");
  drop({Portrait(), Landscape(), text});
  EXPECT_EQ(window->CurrentItem->GetFileName(), Portrait().string());
  EXPECT_EQ(window->CurrentItem->GetPicture()->GetWidth(), 450);

  // A drag of something that is no file is refused.
  QMimeData words;
  words.setText("hello");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &words, Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WindowLoadingTest, TheCommandLineOpensExactlyOneExistingFile) {
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process. It is moved here so that the bare name
  // landscape_1.jpg can be resolved, and put back at the end for the tests that follow.
  fs::current_path(Landscape().parent_path());
  struct Case {
    std::vector<std::string> Params;
    std::string Loaded;
  };
  // Two names, a missing file and a folder load nothing; a relative and an absolute name load
  // their file. The expected paths are built after the change of folder, since current_path() is
  // part of one of them.
  for (const Case& c : {Case{{Portrait().string(), Landscape().string()}, ""},
                        Case{{(files.path() / "missing.jpg").string()}, ""},
                        Case{{files.path().string()}, ""},
                        // Named from the working folder as the system gives it (links resolved).
                        Case{{"landscape_1.jpg"}, (fs::current_path() / "landscape_1.jpg").string()},
                        Case{{Portrait().string()}, Portrait().lexically_normal().string()}}) {
    SCOPED_TRACE(c.Params.front());
    window.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    // The parameters are set before the window is shown, and the event passes after it let any
    // loading queued by the start run to its end.
    window->SetParams(c.Params);
    window->ShowMainWindow();
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    EXPECT_EQ(window->CurrentItem->GetFileName(), c.Loaded);
  }
  fs::current_path(cwd);
}

// Also notes the screen cursor each dialog is shown with.
struct CursorNotingDialogs : TScriptedDialogs {
  std::vector<int> Cursors;
  bool OpenFileDialog(TFileDialogRequest& Request) override {
    // Noted before the scripted answer is given, so the value is the cursor in force at the moment
    // the dialog would appear.
    Cursors.push_back(GetScreenCursor());
    return TScriptedDialogs::OpenFileDialog(Request);
  }
};

TEST_F(WindowLoadingTest, TheLoadButtonOpensThePictureChosenInTheOpenDialog) {
  Open();
  CursorNotingDialogs dialogs;
  ScopedDialogs installed(dialogs);
  // No file name has been queued, so this first dialog ends as if cancelled and the current item
  // stays empty.
  window->pbLoad->click();
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  // The button is busy, the dialog is not.
  EXPECT_EQ(dialogs.Cursors, std::vector<int>{crDefault});
  EXPECT_EQ(GetScreenCursor(), crDefault);
  EXPECT_EQ(window->CurrentItem->GetFileName(), "");
  const std::string filter = dialogs.FileDialogs[0].Filter;
  // A result of 0 from rfind with start 0 means that the text begins with the phrase; the whole
  // filter is printed if it does not.
  EXPECT_EQ(filter.rfind("All Supported Files|", 0), 0u) << filter;
  EXPECT_NE(filter.find("|JPEG (*.JPG)|*.JPG|"), std::string::npos) << filter;

  dialogs.FileNames.push_back(Landscape().string());
  window->actLoad->trigger();
  EXPECT_EQ(window->CurrentItem->GetFileName(), Landscape().string());
  EXPECT_EQ(window->ImageScrollBox1->Graphic()->GetWidth(), 600);
  // The next dialog starts in the folder of the picture shown.
  window->actLoad->trigger();
  // The queued name was used up by the dialog before, so this one is cancelled again, but its
  // request is still recorded. The folder is expected with a closing slash.
  EXPECT_EQ(dialogs.FileDialogs.back().InitialDir, Landscape().parent_path().string() + "/");
}

std::vector<std::string> MemoLines(TfrmTrovisk* W) {
  std::vector<std::string> lines;
  // An empty memo still gives one empty line, so a count above zero does not show that anything
  // was read.
  for (const QString& line : W->mmExif->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

TEST_F(WindowLoadingTest, TheExifMemoIsFilledAfterTheLoadsSettleInItsOrder) {
  ASSERT_TRUE(HaveTool("exiftool"));
  Open();
  window->LoadImageFile(Landscape().string());
  // Two loads in a row: the values compared below are this file's, so a memo filled for the first
  // one would fail.
  window->LoadImageFile(Canon().string());
  // Restarted by the last load: nothing is read until its interval has run
  // out, and then what the last load showed.
  EXPECT_TRUE(window->timRefreshMeta->isActive());
  EXPECT_EQ(window->timRefreshMeta->interval(), 200);
  EXPECT_TRUE(window->mmExif->toPlainText().isEmpty());
  // Keeps the event loop running while it waits, which the timer needs to fire; a plain sleep
  // would leave the memo empty.
  QTRY_VERIFY_WITH_TIMEOUT(!window->mmExif->toPlainText().isEmpty(), test::kPollCeilingMs);
  EXPECT_FALSE(window->timRefreshMeta->isActive());

  auto tool = [](const char* Tag) {
    CommandResult r = RunCommand({"exiftool", "-s3", std::string("-") + Tag, Canon().string()});
    std::string v = r.output;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
  };
  const std::vector<std::string> lines = MemoLines(window.get());
  ASSERT_GT(lines.size(), 14u);
  EXPECT_EQ(lines[0], " ---- Trovisk Essential Exif ----");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Camera Model: " + tool("Make") + " (" + tool("Model") + ")");
  EXPECT_EQ(lines[3].rfind("Lens Focal Length: ", 0), 0u);
  // Two characters are compared, so "50.0 mm" asks for "50" and the decimals may be written
  // differently.
  EXPECT_NE(lines[3].find(tool("FocalLength").substr(0, 2)), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4].rfind("Shutter Speed: ", 0), 0u);
  EXPECT_NE(lines[4].find(tool("ExposureTime")), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].rfind("F-Number: ", 0), 0u);
  EXPECT_NE(lines[5].find(tool("FNumber")), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6], "ISO: " + tool("ISO"));
  EXPECT_EQ(lines[7].rfind("Compensation: ", 0), 0u);
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], " ---- Full Exif ----");
  EXPECT_EQ(lines[11], "");
  // The heading and the essential lines fit the memo as the window shows it,
  // and the memo lies within its panel.
  const QFontMetrics metrics(window->mmExif->font());
  for (size_t i = 0; i < 8; ++i)
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(lines[i])), window->mmExif->viewport()->width())
        << lines[i];
  // The memo's corner is turned into the panel's coordinates, since contains() compares both
  // rectangles in one system.
  const QRect memo(window->mmExif->mapTo(window->pnlRight, QPoint(0, 0)), window->mmExif->size());
  EXPECT_TRUE(window->pnlRight->rect().contains(memo)) << memo.x() << "+" << memo.width();
  std::vector<std::string> tags;
  window->ExifReader->ListTags(tags, tsAll);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.end()), tags);

  // A file without Exif gives the headings with empty values, never an error.
  window->LoadImageFile(files.path().string() + "/../missing.jpg");
  // Called directly, so there is no waiting for the timer. With make and model both empty the line
  // keeps its fixed parts: two blanks and a pair of brackets.
  window->RefreshMetaInfo();
  EXPECT_EQ(MemoLines(window.get())[2], "Camera Model:  ()");
}

// exiftool's print of one tag, without the line's end.
std::string ExiftoolValue(const fs::path& File, const std::string& Tag, bool Numbers = false) {
  std::vector<std::string> args = {"exiftool", "-s3"};
  // With -n exiftool prints the bare number in place of its wording, as needed for std::stod and
  // for the flash code.
  if (Numbers) args.push_back("-n");
  args.push_back("-" + Tag);
  args.push_back(File.string());
  std::string v = RunCommand(args).output;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

// The numbers of a text, in order ("18.0 - 55.0 mm" gives 18 and 55).
std::vector<double> NumbersIn(const std::string& Text) {
  std::vector<double> numbers;
  for (size_t i = 0; i < Text.size();) {
    if (std::isdigit(static_cast<unsigned char>(Text[i]))) {
      size_t used = 0;
      // used tells how many characters the number took: "18.0 - 55.0 mm" yields 18 with used 4,
      // then the blank, dash and blank are skipped and 55 follows at index 7. A sign is skipped
      // too, so the results are never negative.
      numbers.push_back(std::stod(Text.substr(i), &used));
      i += used;
    } else {
      ++i;
    }
  }
  return numbers;
}

TEST_F(WindowLoadingTest, TheEssentialExifLinesReadAsExiftoolReadsTheCameraFiles) {
  ASSERT_TRUE(HaveTool("exiftool"));
  Open();
  const char* cameras[] = {"exif-samples/camera/Canon_40D.jpg",     "exif-samples/camera/Fujifilm_FinePix_E500.jpg",
                           "exif-samples/camera/Nikon_COOLPIX_P1.jpg", "exif-samples/camera/Nikon_D70.jpg",
                           "exif-samples/camera/Pentax_K10D.jpg",    "exif-samples/large/phone_4032x3024.jpg",
                           "exif-samples/large/iphone_hdr_NO.jpg",   "exif-samples/gps/DSCN0010.jpg",
                           "exiftool/Canon.jpg",                     "exiftool/Casio.jpg",
                           "exiftool/FujiFilm.jpg",                  "exiftool/Kodak.jpg",
                           "exiftool/Minolta.jpg",                   "exiftool/Nikon.jpg",
                           "exiftool/NikonD70.jpg",                  "exiftool/Olympus.jpg",
                           "exiftool/Panasonic.jpg",                 "exiftool/Pentax.jpg",
                           "exiftool/Sanyo.jpg",                     "exiftool/Sony.jpg"};
  for (const char* camera : cameras) {
    const fs::path file = TestData(camera);
    SCOPED_TRACE(camera);
    window->LoadImageFile(file.string());
    window->RefreshMetaInfo();
    const std::vector<std::string> lines = MemoLines(window.get());
    ASSERT_GT(lines.size(), 12u);
    // The lens in brackets only where the camera names one; the focal length
    // without padding, the value exiftool reads.
    const std::string lens = lines[3];
    EXPECT_EQ(lens.find("()"), std::string::npos) << lens;
    EXPECT_EQ(lens.rfind("Lens Focal Length: ", 0), 0u);
    // "Lens Focal Length: " is 19 characters long, so index 19 is where the value begins.
    EXPECT_NE(lens[19], ' ') << lens;
    const std::vector<double> focal = NumbersIn(lens.substr(19));
    ASSERT_FALSE(focal.empty()) << lens;
    EXPECT_NEAR(focal[0], std::stod(ExiftoolValue(file, "FocalLength", true)), 0.01) << lens;
    // A lens range as exiftool's lens reads it.
    const std::string range = ExiftoolValue(file, "Composite:Lens");
    // Compared only where exiftool knows a range and the line carries brackets; a camera that
    // names no lens passes without this check.
    if (!range.empty() && lens.find('(') != std::string::npos) {
      const std::vector<double> ours = NumbersIn(lens.substr(lens.find('(')));
      const std::vector<double> theirs = NumbersIn(range);
      ASSERT_GE(ours.size(), 2u) << lens;
      EXPECT_NEAR(ours[0], theirs[0], 0.05) << lens << " / " << range;
      EXPECT_NEAR(ours[1], theirs[1], 0.05) << lens << " / " << range;
    }
    // The exposure time as a photographer reads it: 1/n of a second for a short one.
    const std::string exposure = ExiftoolValue(file, "ExifIFD:ExposureTime");
    if (!exposure.empty()) EXPECT_EQ(lines[4], "Shutter Speed: " + exposure + " sec");
    // The compensation in steps, never a raw fraction.
    const std::string bias = ExiftoolValue(file, "ExifIFD:ExposureCompensation");
    if (!bias.empty()) EXPECT_EQ(lines[7], "Compensation: EV " + bias);
    // The flash as a text wherever exiftool names the code.
    const std::string flash = ExiftoolValue(file, "ExifIFD:Flash");
    const auto line = std::find_if(lines.begin() + 12, lines.end(),
                                   [](const std::string& l) { return l.rfind("Flash = ", 0) == 0; });
    if (!flash.empty() && flash.rfind("Unknown", 0) != 0) {
      ASSERT_NE(line, lines.end());
      const std::string text = line->substr(8);
      EXPECT_FALSE(text.empty());
      // Digits alone would mean that the raw code was printed without being put into words.
      EXPECT_FALSE(std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
          << *line << " where exiftool reads " << flash;
      // Fired or not as the code's lowest bit says.
      const int code = std::stoi(ExiftoolValue(file, "ExifIFD:Flash", true));
      // Code 9 has its lowest bit set and must read as fired; code 16 has not. "Did not fire" does
      // not contain "Fired", so the second search tells the two apart, and a text with neither
      // phrase is left out.
      if (text.find("Did not fire") != std::string::npos || text.find("Fired") != std::string::npos)
        EXPECT_EQ(text.find("Fired") != std::string::npos, (code & 1) != 0) << *line;
    }
  }
}

TEST_F(WindowLoadingTest, APictureCutShortIsShownAsFarAsItGoesAndToldOf) {
  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
  const std::string whole = ReadFileBytes(Landscape());
  const fs::path cut = files.path() / "cut.jpg";
  WriteFileBytes(cut, whole.substr(0, whole.size() / 2));
  // Makes sure that the half file really lacks picture data, by an independent decoder. The path
  // arrives as $0, the pixels are thrown away, and 2>&1 brings the complaint into the output that
  // is searched.
  ASSERT_NE(RunCommand({"sh", "-c", "djpeg -outfile /dev/null \"$0\" 2>&1", cut.string()}).output.find("Premature end"), std::string::npos);
  Open();
  QLabel* state = window->findChild<QLabel*>("lblPictureState");
  ASSERT_NE(state, nullptr);
  const std::string told = "The picture is damaged: only part of it could be read.";
  window->LoadImageFile(cut.string());
  // Shown whole in size, as far as the data go.
  const TDibGraphic* shown = window->CurrentItem->GetPicture();
  EXPECT_EQ(shown->GetWidth(), 600);
  EXPECT_EQ(shown->GetHeight(), 450);
  EXPECT_FALSE(window->CurrentItem->PictureIsStandIn());
  EXPECT_EQ(state->text().toStdString(), told);
  EXPECT_TRUE(state->isVisible());
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_EQ(dialogs.Calls[0].Text, cut.string() + "\r\n\r\n" + told);
  // The whole picture is loaded without a word; the line is cleared.
  dialogs.Calls.clear();
  window->LoadImageFile(Landscape().string());
  EXPECT_TRUE(dialogs.Calls.empty());
  EXPECT_TRUE(state->text().isEmpty());
}

TEST_F(WindowLoadingTest, ZoomByActionAndByTheWheelOverTheCentre) {
  Open();
  window->LoadImageFile(Landscape().string());
  TImageScrollBox* viewer = window->ImageScrollBox1;
  QLabel* zoom = window->findChild<QLabel*>("lblZoom");
  window->actZoom100->trigger();
  // The format is eight places wide with two decimals: "100.00" has six characters, hence the two
  // leading blanks.
  EXPECT_EQ(zoom->text(), "  100.00%");
  // Read while the zoom stands at 100, this is the next step up. The action, the keys and the
  // wheel are all measured against it, so they must share the same steps.
  const float hundredIn = static_cast<float>(viewer->GetZoomInPercent());
  window->actZoomin->trigger();
  EXPECT_EQ(viewer->ZoomPercent(), hundredIn);
  EXPECT_EQ(zoom->text(), QString::asprintf("%8.2f%%", hundredIn));
  EXPECT_EQ(viewer->toolTip(), zoom->text());
  window->actZoomout->trigger();
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
  window->actZoomBest->trigger();
  EXPECT_EQ(viewer->ZoomMode(), zmFitToPage);

  // The number pad's "+" and "-" and the second keys as the keyboard sends
  // them, to the widget that has the focus after a load.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->LoadImageFile(Landscape().string());
  window->actZoom100->trigger();
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClick(focused, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(viewer->ZoomPercent(), hundredIn) << focused->objectName().toStdString();
  // The focus is looked up again for each key, in case handling the one before has moved it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Equal);
  EXPECT_EQ(viewer->ZoomPercent(), hundredIn);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus);
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);

  auto wheel = [&](QWidget* Over, int Delta) {
    const QPoint global = Over->mapToGlobal(Over->rect().center());
    QWindow* native = window->windowHandle();
    QWheelEvent e(native->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(), QPoint(0, Delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the native window, not to the widget, so that Qt picks the receiver from the
    // position as it does for a real wheel. A delta of 120 is one notch.
    QApplication::sendEvent(native, &e);
  };
  window->actZoom100->trigger();
  wheel(viewer, 120);
  EXPECT_EQ(viewer->ZoomPercent(), hundredIn);
  EXPECT_EQ(zoom->text(), QString::asprintf("%8.2f%%", hundredIn));
  // The viewer itself does not scroll by the wheel.
  EXPECT_EQ(viewer->VertPosition(), 0);
  // Over the batch list the wheel zooms the picture as well, here back from the step above to 100.
  wheel(window->findChild<QWidget*>("lvBatchFiles"), -120);
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
  // Elsewhere the wheel leaves the zoom alone.
  wheel(window->mmExif, -120);
  wheel(window->pbLoad, 120);
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
}

TEST_F(WindowLoadingTest, TheFullPageViewIsLeftByEscapeAndByADoubleClick) {
  Open();
  window->LoadImageFile(Landscape().string());
  TImageScrollBox* viewer = window->ImageScrollBox1;
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way ? "double click" : "Escape");
    bool seen = false;
    // Must be queued before the action is triggered: trigger() returns after the full-page form
    // has closed, so the checks and the key that closes it have to run from the form's own event
    // loop.
    QTimer::singleShot(0, window.get(), [&] {
      QDialog* form = window->FullPageForm();
      ASSERT_NE(form, nullptr);
      // Shows that the callback ran while the form was there; without it the checks after the
      // trigger could pass although no form had opened.
      seen = true;
      EXPECT_TRUE(window->FullPageShown);
      // The window's own viewer is moved into the form, not copied, and must be back under
      // pnlImage once the form has gone, still visible and with its picture.
      EXPECT_EQ(viewer->parentWidget(), form);
      EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
      EXPECT_TRUE(form->isModal());
      if (way == 0) QTest::keyClick(viewer, Qt::Key_Escape);
      else QTest::mouseDClick(viewer->PictureControl(), Qt::LeftButton, {}, QPoint(5, 5));
    });
    window->actFullPage->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(window->FullPageShown);
    EXPECT_EQ(window->FullPageForm(), nullptr);
    EXPECT_EQ(viewer->parentWidget(), window->pnlImage);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->Graphic()->GetWidth(), 600);
  }
  // A double click in the window opens the full-page view.
  QTimer::singleShot(0, window.get(), [&] {
    EXPECT_NE(window->FullPageForm(), nullptr);
    QTest::keyClick(viewer, Qt::Key_Escape);
  });
  // This call too does not return until the form is closed, which the Escape queued above takes
  // care of.
  QTest::mouseDClick(viewer->PictureControl(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(window->FullPageShown);
}

}  // namespace
}  // namespace trovisk
