// The batch effect processor on copies of camera files: the final save and
// the steps that decide it, file-only recipes renaming in place or copying,
// cumulative redates per folder level, sub-folders with and without names,
// a recipe of resize, frame, captions and a sized save over a folder tree
// (identify, exiftool and ImageMagick's -auto-orient read the results),
// pictures that cannot be read, cancelling, the overwrite question of a
// rename, names that would leave their folders, batch files and the
// read-ahead of the next picture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/ReadWatch.h"
#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "model/ImageDetailSupport.h"
#include "model/ModelTestSupport.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageModel.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// A tool's output without its last line break.
std::string Tool(const std::vector<std::string>& Argv) {
  std::string out = test::ToolOutput(Argv);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// sha256sum prints 64 hexadecimal digits and then the file name; only the digits are kept, so
// files under different names can be compared.
std::string Sha256(const fs::path& File) { return Tool({"sha256sum", File.string()}).substr(0, 64); }

// A written file's bytes, with the time its XMP packet was written masked:
// two saves of one picture differ only in that stamp.
std::string BytesButTheWriteTime(const fs::path& File) {
  std::string bytes = test::ReadFileBytes(File);
  const std::string attribute = "x:DateChanged=\"";
  // Overwrites each stamp in place with as many dashes as it had characters. The length of the
  // data stays the same, so any other difference between two files still shows.
  for (size_t at = bytes.find(attribute); at != std::string::npos; at = bytes.find(attribute, at + 1)) {
    const size_t from = at + attribute.size();
    const size_t to = bytes.find('"', from);
    // Without a closing quote there is no end to mask up to, so the rest stays as it is.
    if (to == std::string::npos) break;
    std::fill(bytes.begin() + from, bytes.begin() + to, '-');
  }
  return bytes;
}
// The size as stored in the file, before any orientation is applied: a picture marked as turned
// reports its sides unswapped.
std::string Size(const fs::path& File) { return Tool({"identify", "-format", "%wx%h", File.string()}); }
// -s3 prints the bare value without the tag's name, and -n leaves it as a number, so an
// orientation reads "6" and not a phrase.
std::string Exif(const fs::path& File, const std::string& Tag) { return Tool({"exiftool", "-s3", "-n", "-" + Tag, File.string()}); }

// Every file below Folder, by its name relative to it.
std::set<std::string> FilesBelow(const fs::path& Folder) {
  std::set<std::string> files;
  // A run that wrote nothing may not have made its output folder, and the iterator would throw on
  // a missing one; the empty set then compares as "no files".
  if (!fs::exists(Folder)) return files;
  // Folders are left out, so an empty sub-folder does not show in the result.
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (!e.is_directory()) files.insert(fs::relative(e.path(), Folder).string());
  return files;
}

// Puts a fault function into the process-wide file steps for one scope. The destructor removes it
// also when an assertion leaves the test early, so later tests do not inherit it.
struct ScopedFault {
  explicit ScopedFault(TFileStepFault Fault) { SetFileStepFault(std::move(Fault)); }
  ~ScopedFault() { SetFileStepFault(nullptr); }
};

// Each test fills the collection and the recipe through the helpers, calls Process and then looks
// at Errors, results and the files. The member order matters: the scripted dialogs exist before
// they are installed, and the processor, made after both, is gone before they are.
class BatchEffectProcessor : public ::testing::Test {
protected:
  test::StartedDetailUnits units;
  test::TempDir dir;
  TScriptedDialogs dialogs;
  ScopedDialogs scoped{dialogs};
  TOwned<TBatchEffectProcessor> batch = Make<TBatchEffectProcessor>();
  TStringList results;

  // Works on copies because a recipe may rename or overwrite its sources. Missing parent folders
  // are made, and a copy already there is replaced.
  fs::path Copy(const std::string& TestData, const fs::path& To) {
    fs::create_directories(To.parent_path());
    fs::copy_file(test::TestData(TestData), To, fs::copy_options::overwrite_existing);
    return To;
  }
  // A picture of one colour made by ImageMagick.
  fs::path Made(const fs::path& File, const std::string& Size, const std::string& Colour) {
    // The folder comes first, as convert does not create one for its output.
    fs::create_directories(File.parent_path());
    Tool({"convert", "-size", Size, "xc:" + Colour, "-quality", "95", File.string()});
    return File;
  }
  // Enters only the file's name; the file need not exist until the batch runs, which the batch
  // file tests make use of. The item stays in the collection, so callers do not free the pointer.
  static TImageItem* Add(TImageCollection& C, const fs::path& File) {
    TImageItem* item = C.Items->Add();
    item->SetFileName(File.string());
    return item;
  }
  static TImageCollection* Sub(TImageCollection& C, const std::string& Name) {
    TImageCollection* sub = C.SubFolders->Add();
    sub->CollectionName = Name;
    return sub;
  }
  // Appends to the recipe, so the order in which a test calls the helpers is the order in which
  // the steps run.
  TEffectObject* Step(TEffect Kind) {
    TEffectObject* step = batch->Effects->Add();
    step->SetEffect(Kind);
    return step;
  }
  // Gives both sides the same limit. The proportions are kept: with 300, a landscape picture comes
  // out 300 wide and lower than that.
  TEffectObject* Resize(int Size) {
    TEffectObject* step = Step(efResize);
    step->ResizeSettings->Width = step->ResizeSettings->Height = Size;
    step->ResizeSettings->Interpolated = true;
    step->ResizeSettings->Filter = ifLanczos3;
    return step;
  }
  // Unique is off unless asked for, so a name already taken leads to the overwrite question
  // instead of a numbered name.
  TEffectObject* Rename(const std::string& Mask, bool Unique = false) {
    TEffectObject* step = Step(efRename);
    step->RenameSettings->Mask = Mask;
    step->RenameSettings->Unique = Unique;
    return step;
  }
  // The final save as a JPEG of at most Kilobytes, keeping the metadata.
  TEffectObject* SizedJpeg(uint32_t Kilobytes) {
    TEffectObject* step = Step(efConvertFile);
    step->SaveSettings->JPGFileSized = true;
    // The setting counts bytes: 40 kilobytes become 40960.
    step->SaveSettings->JPGMaxFileSize = Kilobytes * 1024;
    return step;
  }
  // Joins the error lines into one text, so that comparing it with "" prints the actual errors
  // when a test fails.
  std::string ErrorsText() const {
    std::string text;
    for (const std::string& line : batch->Errors) text += line + "\n";
    return text;
  }
};

TEST_F(BatchEffectProcessor, RenameOnlyRecipeRenamesTheSourcesInPlace) {
  const fs::path a = Copy("exif-samples/camera/Canon_40D.jpg", dir / "pics" / "a.jpg");
  const fs::path b = Copy("exif-samples/camera/Nikon_D70.jpg", dir / "pics" / "b.jpg");
  // Taken before the run, as the file is gone from this name afterwards. The same digest under the
  // new name shows that the bytes were moved and not encoded again.
  const std::string digest = Sha256(a);
  TImageItem* first = Add(*batch->Collection, a);
  Add(*batch->Collection, b);
  Rename("trip_%FileName.%FileExtension");
  // No output folder is set, which is what makes the rename act on the sources themselves.
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  EXPECT_EQ(FilesBelow(dir / "pics"), (std::set<std::string>{"trip_a.jpg", "trip_b.jpg"}));
  EXPECT_EQ(Sha256(dir / "pics" / "trip_a.jpg"), digest);
  EXPECT_EQ(first->GetFileName(), (dir / "pics" / "trip_a.jpg").string());
  EXPECT_EQ(first->GetImageName(), "trip_a.jpg");
  EXPECT_EQ(results, (TStringList{(dir / "pics" / "trip_a.jpg").string(), (dir / "pics" / "trip_b.jpg").string()}));
  // Nothing of the run is left in the list but the images.
  EXPECT_EQ(batch->Collection->Items->Count(), 2);
  // The item must not hold a decoded picture after the run, or a long list would keep all its
  // pictures in memory.
  EXPECT_TRUE(first->GetPicture()->IsEmpty());
}

// Each row runs its own recipe over one photograph and lists the files expected in the output
// folder. In the second row the resize comes after the save, so the changed picture is written
// once more, under the source's own name. In the third the reload throws the resize away and
// nothing is left to write.
TEST_F(BatchEffectProcessor, TheLastStepDecidesTheFinalSave) {
  struct Case {
    const char* Name;
    std::vector<TEffect> Steps;
    std::set<std::string> Written;
  } cases[] = {
      {"a save last saves once", {efResize, efSave}, {"saved_a.jpg"}},
      {"a step after the save saves again", {efSave, efResize}, {"saved_a.jpg", "a.jpg"}},
      {"a reload last writes nothing", {efResize, efLoad}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir run;
    // A new processor drops the steps and images of the row before; the result list belongs to the
    // fixture and is cleared separately.
    batch = Make<TBatchEffectProcessor>();
    results.clear();
    Add(*batch->Collection, Copy("exif-samples/camera/Canon_40D.jpg", run / "src" / "a.jpg"));
    batch->OutputFolder = (run / "out").string();
    for (TEffect kind : c.Steps) {
      TEffectObject* step = kind == efResize ? Resize(50) : Step(kind);
      // Set on each step for simplicity; the expected names show that the mask is used by the save
      // step, while the final save keeps "a.jpg".
      step->RenameSettings->Mask = "saved_%FileName.%FileExtension";
      step->RenameSettings->Unique = false;
    }
    batch->Process(&results, true);
    EXPECT_EQ(ErrorsText(), "");
    EXPECT_EQ(FilesBelow(run / "out"), c.Written);
    EXPECT_EQ(results.size(), c.Written.size());
    // Whatever the recipe, the source folder must still hold just its own file.
    EXPECT_EQ(FilesBelow(run / "src"), (std::set<std::string>{"a.jpg"}));
  }
}

// With a cumulative shift of one hour, the first image of a level moves by one hour and the second
// by two: 15:56:01 becomes 16:56:01 and then 17:56:01. The sub-folder starts again at one hour and
// does not go on with three.
TEST_F(BatchEffectProcessor, CumulativeRedateRestartsInEverySubFolder) {
  TImageCollection* holiday = Sub(*batch->Collection, "Holiday");
  for (const char* name : {"a.jpg", "b.jpg"}) Add(*batch->Collection, Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / name));
  for (const char* name : {"c.jpg", "d.jpg"}) Add(*holiday, Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "h" / name));
  batch->OutputFolder = (dir / "out").string();
  TEffectObject* redate = Step(efRedate);
  // Leaves the files' own dates alone, so only the Exif date is shifted.
  redate->RedateSettings->ChangeFileDate = false;
  redate->RedateSettings->ExifChangeStyle = csShifted;
  redate->RedateSettings->ExifShiftHours = 1;
  redate->RedateSettings->ExifShiftCumulative = true;
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  const std::map<std::string, std::string> expected = {{"a.jpg", "2008:05:30 16:56:01"},
                                                       {"b.jpg", "2008:05:30 17:56:01"},
                                                       {"Holiday/c.jpg", "2008:05:30 16:56:01"},
                                                       {"Holiday/d.jpg", "2008:05:30 17:56:01"}};
  for (const auto& [name, date] : expected) EXPECT_EQ(Exif(dir / "out" / name, "DateTimeOriginal"), date) << name;
  // The sources are copied, never redated themselves.
  EXPECT_EQ(Exif(dir / "src" / "a.jpg", "DateTimeOriginal"), "2008:05:30 15:56:01");
}

TEST_F(BatchEffectProcessor, SubFoldersWithoutNamesAreNumbered) {
  Sub(*batch->Collection, "");
  // A name made only of blanks must count as no name at all.
  Sub(*batch->Collection, "  ");
  Add(*batch->Collection->SubFolders->GetItem(0), Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "x" / "a.jpg"));
  Add(*batch->Collection->SubFolders->GetItem(1), Copy("exif-samples/camera/Nikon_D70.jpg", dir / "src" / "y" / "b.jpg"));
  batch->OutputFolder = (dir / "out").string();
  Resize(40);
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  // The number is the sub-folder's position counted from 1, so two nameless folders do not write
  // into each other.
  EXPECT_EQ(FilesBelow(dir / "out"), (std::set<std::string>{"SubFolder1/a.jpg", "SubFolder2/b.jpg"}));
}

// The number 3 passed in is used only for the empty name. Blanks at the ends are cut, and
// separators and control characters become underscores. A name made only of dots is replaced as
// well, since ".." means the parent folder, but the dots in ".._.._etc" can stay: without
// separators it is one ordinary name.
TEST_F(BatchEffectProcessor, SubFolderNamesAreOneValidFolderEach) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "SubFolder3"}, {"  Holiday ", "Holiday"}, {"a/b", "a_b"}, {"..", "__"}, {"x\x01y", "x_y"},
      {"../../etc", ".._.._etc"}, {"2024 Trip.v2", "2024 Trip.v2"}};
  for (const auto& [name, folder] : cases) {
    TOwned<TImageCollection> c = Make<TImageCollection>();
    c->CollectionName = name;
    EXPECT_EQ(TBatchEffectProcessor::SubFolderName(*c, 3), folder) << name;
  }
}

// Runs four steps over two folder levels and checks name, size and metadata of each result. One
// photograph is stored turned, which shows whether frame and resize follow the picture as seen or
// as stored.
TEST_F(BatchEffectProcessor, ResizeFrameCaptionsAndSizedSaveOverAFolderTree) {
  Add(*batch->Collection, Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "canon.jpg"));
  Add(*batch->Collection, Copy("exif-samples/orientation/landscape_6.jpg", dir / "src" / "turned.jpg"));
  TImageCollection* holiday = Sub(*batch->Collection, "Holiday");
  Add(*holiday, Copy("exif-samples/camera/Nikon_D70.jpg", dir / "src" / "h" / "nikon.jpg"));
  Add(*holiday, Copy("exif-samples/camera/Pentax_K10D.jpg", dir / "src" / "h" / "pentax.jpg"));
  batch->OutputFolder = (dir / "out").string();
  Resize(300);
  TEffectObject* frame = Step(efFrame);
  // An additive frame grows the picture instead of covering its edge, which gives 300 + 2 x 10 =
  // 320 on the longer side.
  frame->EffectFrameDesign->FramingStyle = frAdditive;
  TFramer* layer = frame->EffectFrameDesign->AddFramer();
  layer->FrameSize = 10;
  layer->FrameUnit = fuPixels;
  Step(efCaption)->EffectFrameDesign->Captions->Add()->CaptionText->SetText("\xC2\xA9 Trovisk");
  SizedJpeg(40);
  const std::string before = Sha256(dir / "src" / "canon.jpg");
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  EXPECT_EQ(FilesBelow(dir / "out"),
            (std::set<std::string>{"canon.jpg", "turned.jpg", "Holiday/nikon.jpg", "Holiday/pentax.jpg"}));
  EXPECT_EQ(results.size(), 4u);
  for (const char* name : {"canon.jpg", "Holiday/nikon.jpg", "Holiday/pentax.jpg"}) {
    const fs::path out = dir / "out" / name;
    const std::string size = Size(out);
    // Only the width is compared, because the three photographs differ in their proportions and so
    // in height.
    EXPECT_EQ(size.substr(0, 4), "320x") << name;  // 300 and the frame on both sides
    // The limit covers the whole file, metadata included, and not just the picture data.
    EXPECT_LE(fs::file_size(out), 40u * 1024) << name;
    EXPECT_FALSE(Exif(out, "Make").empty()) << name;
  }
  EXPECT_EQ(Exif(dir / "out" / "canon.jpg", "Make"), "Canon");
  EXPECT_EQ(Exif(dir / "out" / "canon.jpg", "DateTimeOriginal"), "2008:05:30 15:56:01");
  // The turned photograph keeps its orientation, so it shows as before.
  const fs::path turned = dir / "out" / "turned.jpg";
  // Seen upright, the picture is 300 x 225, and with the frame 320 x 245. It is stored turned by a
  // quarter, so the sides are swapped.
  EXPECT_EQ(Size(turned), "245x320");
  EXPECT_EQ(Exif(turned, "Orientation"), "6");
  // Turns the picture upright first and then cuts the 10 pixels of frame from each side, which
  // must leave the plain resize.
  const std::string shown = Tool({"convert", turned.string(), "-auto-orient", "-shave", "10x10", "-format", "%wx%h",
                                  "info:"});
  EXPECT_EQ(shown, "300x225");
  // Prints the mean difference per colour value between the unframed result and the source resized
  // by ImageMagick. The "!" forces exactly 300 x 225, so both arrays have the same shape, and the
  // values are widened to 64 bits because differences of unsigned bytes would wrap.
  const std::string script = R"(
import subprocess, sys
import numpy as np
def rgb(args):
    return np.frombuffer(subprocess.run(['convert'] + args + ['-depth', '8', 'rgb:-'], capture_output=True).stdout, np.uint8).astype(np.int64)
a = rgb([sys.argv[1], '-auto-orient', '-shave', '10x10'])
b = rgb([sys.argv[2], '-auto-orient', '-resize', '300x225!'])
print('%.1f' % np.abs(a - b).mean() if a.shape == b.shape else 'sizes differ', end='')
)";
  const std::string difference =
      Tool({"/usr/bin/python3", "-c", script, turned.string(), (dir / "src" / "turned.jpg").string()});
  // The tolerance leaves room for another resize filter and for JPEG loss, while a picture turned
  // the wrong way would differ far more. Should the script print its text about sizes, stod throws
  // and the test fails.
  EXPECT_LT(std::stod(difference), 12.0) << difference;
  EXPECT_EQ(Sha256(dir / "src" / "canon.jpg"), before);
}

TEST_F(BatchEffectProcessor, PicturesThatCannotBeReadGiveOneErrorLineEach) {
  const fs::path empty = dir / "src" / "empty.jpg";
  const fs::path noise = dir / "src" / "noise.jpg";
  fs::create_directories(empty.parent_path());
  test::WriteFileBytes(empty, "");
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  test::WriteFileBytes(noise, bytes);
  Add(*batch->Collection, empty);
  std::set<std::string> expected;
  for (const auto& e : fs::directory_iterator(test::TestData("exif-samples/invalid"))) {
    // These samples are expected to give a result each, despite their folder's name: their file
    // names form the set of expected outputs.
    Add(*batch->Collection, Copy("exif-samples/invalid/" + e.path().filename().string(), dir / "src" / e.path().filename()));
    expected.insert(e.path().filename().string());
  }
  // Added last, so its error must come after that of the empty file, which was added first. The
  // checks below rely on this order.
  Add(*batch->Collection, noise);
  batch->OutputFolder = (dir / "out").string();
  Resize(64);
  // Room for the largest packet of them (35 KB), so that every picture read is written.
  SizedJpeg(60);
  batch->Process(&results, true);
  // An assertion, since the two lines are read by index next.
  ASSERT_EQ(batch->Errors.size(), 2u) << ErrorsText();
  const std::string reason = ": The picture could not be read, so nothing was written for it. (0)";
  EXPECT_EQ(batch->Errors[0], empty.string() + reason);
  EXPECT_EQ(batch->Errors[1], noise.string() + reason);
  EXPECT_EQ(FilesBelow(dir / "out"), expected);
  // A source that could not be read must be left exactly as it was.
  EXPECT_EQ(test::ReadFileBytes(noise), bytes);
}

TEST_F(BatchEffectProcessor, CancelAfterTheSecondImageWritesTwo) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    Add(*batch->Collection, Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / name));
  batch->OutputFolder = (dir / "out").string();
  Resize(40);
  // The level sets the bar to 0, then each image its position and its name:
  // Cancel is pressed as the third image shows its position.
  dialogs.CancelAtStep = 6;
  std::unique_ptr<TProgress> progress = Dialogs().CreateProgress();
  batch->ProgressDialog = progress.get();
  batch->Process(&results, true);
  EXPECT_TRUE(batch->Cancelled);
  EXPECT_EQ(FilesBelow(dir / "out"), (std::set<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(progress->Max(), 4);
  // The third name still appears although its image is not written: the cancel is acted on only
  // after the name has been shown.
  EXPECT_EQ(dialogs.Progress[0].Texts.back(), (dir / "src" / "c.jpg").string());
}

// "outside" and "out2" begin with the letters of "out" but are other folders, so comparing plain
// text prefixes would go wrong. Upper and lower case count as different, and ".." is resolved
// before the comparison.
TEST_F(BatchEffectProcessor, OutputFolderComparesWholeFolderNames) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const std::pair<fs::path, bool> cases[] = {
      {dir / "outside" / "a.jpg", false}, {out / "a.jpg", true},         {out / "sub" / "a.jpg", true},
      {dir / "Out" / "a.jpg", false},     {dir / "out2" / "a.jpg", false}, {dir / "out" / ".." / "outside" / "a.jpg", false}};
  // Three spellings of one folder, which must all give the same answers.
  for (const std::string& folder : {out.string(), out.string() + "/", (dir / "." / "out").string()}) {
    batch->OutputFolder = folder;
    for (const auto& [file, inside] : cases) {
      TOwned<TImageItem> item = Make<TImageItem>();
      item->SetFileName(file.string());
      EXPECT_EQ(batch->IsInOutputFolder(item.get()), inside) << folder << " " << file;
    }
  }
  // A source in "outside" is copied under its new name, not renamed itself.
  const fs::path source = Copy("exif-samples/camera/Canon_40D.jpg", dir / "outside" / "a.jpg");
  Add(*batch->Collection, source);
  batch->OutputFolder = out.string();
  Rename("trip_%FileName.%FileExtension");
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  EXPECT_TRUE(fs::exists(source));
  // A recipe of just a rename copies the file as it is: equal digests show that nothing was
  // decoded and saved again.
  EXPECT_EQ(Sha256(out / "trip_a.jpg"), Sha256(source));
  // The list goes on naming the source, because the source itself was not renamed.
  EXPECT_EQ(batch->Collection->Items->GetItem(0)->GetFileName(), source.string());
}

// A file already holds the name the rename asks for. Yes moves the old file to the trash and
// writes the result, No writes nothing for this image, and a unique name avoids the clash with
// "(1)" and so needs no question.
TEST_F(BatchEffectProcessor, TheOverwriteQuestionOfARename) {
  struct Case {
    const char* Name;
    bool Unique;
    int Answer;  // mrNone: no question
    std::set<std::string> Written;
    bool Replaced, Trashed;
  } cases[] = {
      {"yes: the old file goes to the trash", false, mrYes, {"trip_a.jpg"}, true, true},
      {"no: the old file stays as it is", false, mrNo, {"trip_a.jpg"}, false, false},
      {"a unique name asks nothing", true, mrNone, {"trip_a.jpg", "trip_a(1).jpg"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir run;
    batch = Make<TBatchEffectProcessor>();
    results.clear();
    // The dialogs belong to the fixture and outlive a row, so the calls recorded by the row before
    // would be counted again.
    dialogs.Calls.clear();
    if (c.Answer != mrNone) dialogs.Answers = {c.Answer};
    // Made with another size and no camera data, so that size and maker tell the old file from the
    // result.
    const fs::path old = Made(run / "out" / "trip_a.jpg", "30x20", "#20C040");
    const std::string oldBytes = test::ReadFileBytes(old);
    Add(*batch->Collection, Copy("exif-samples/camera/Canon_40D.jpg", run / "src" / "a.jpg"));
    batch->OutputFolder = (run / "out").string();
    Rename("trip_%FileName.%FileExtension", c.Unique);
    Resize(50);
    batch->Process(&results, true);
    EXPECT_EQ(ErrorsText(), "");
    EXPECT_EQ(dialogs.Calls.size(), c.Answer == mrNone ? 0u : 1u);
    if (!dialogs.Calls.empty()) {
      EXPECT_EQ(dialogs.Calls[0].Text, "The specified file name " + old.string() + " already exists. Overwrite?");
    }
    EXPECT_EQ(FilesBelow(run / "out"), c.Written);
    EXPECT_EQ(test::ReadFileBytes(old) != oldBytes, c.Replaced);
    if (c.Replaced) {
      EXPECT_EQ(Size(old), "50x34");
      EXPECT_EQ(Exif(old, "Make"), "Canon");  // the source's metadata, under its new name
    }
    // The trash lies below XDG_DATA_HOME, which therefore has to be set when the tests run.
    const fs::path trashed = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files" / "trip_a.jpg";
    EXPECT_EQ(fs::exists(trashed), c.Trashed);
    if (c.Trashed) {
      EXPECT_EQ(test::ReadFileBytes(trashed), oldBytes);
    }
    // The trash is shared by the rows, unlike the run folder; a file left there would make the
    // next row see a trashed file it did not cause.
    if (fs::exists(trashed)) fs::remove(trashed);
    // Declining the question gives no result, but it is no error either, as the empty error text
    // above shows.
    EXPECT_EQ(results.size(), c.Answer == mrNo ? 0u : 1u);
  }
}

// A mask may give a new name but not another folder. Parent folders, sub-folders, absolute paths
// and an empty mask must each end in one error line, with no file written.
TEST_F(BatchEffectProcessor, RenameMasksStayInTheTargetsFolder) {
  const fs::path source = Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "a.jpg");
  for (const std::string mask : {"../escape_%FileName.jpg", "sub/%FileName.jpg", "/tmp/%FileName.jpg", ""}) {
    SCOPED_TRACE(mask);
    batch = Make<TBatchEffectProcessor>();
    Add(*batch->Collection, source);
    batch->OutputFolder = (dir / "out").string();
    Rename(mask);
    Resize(40);
    batch->Process(&results, true);
    EXPECT_EQ(batch->Errors.size(), 1u) << ErrorsText();
    // Lists the whole temporary folder and not just the output, since "../escape_" would land
    // beside the output folder.
    EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"src/a.jpg"}));
  }
}

TEST_F(BatchEffectProcessor, TargetsNeverLeaveTheOutputFolder) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  batch->OutputFolder = out.string();
  TOwned<TImageItem> item = Make<TImageItem>();
  // Neither name ends in a usable file name: the first ends in "..", the second in a separator. A
  // target built from them would be a folder, so an exception is expected.
  for (const std::string& name : {(dir / "src" / "..").string(), (dir / "src").string() + "/"}) {
    item->SetFileName(name);
    EXPECT_THROW(batch->GetTargetName(item.get(), ""), std::exception) << name;
  }
  item->SetFileName((dir / "src" / "a.jpg").string());
  // The sub-folder is passed with its separator at the end, and asking for the target already
  // creates it.
  EXPECT_EQ(batch->GetTargetName(item.get(), "Holiday/"), (out / "Holiday" / "a.jpg").string());
  EXPECT_TRUE(fs::is_directory(out / "Holiday"));
  // A link planted under a result's name is refused, and what it points to stays.
  const fs::path victim = Made(dir / "victim.jpg", "10x10", "#FFFFFF");
  const std::string digest = Sha256(victim);
  // The link has the very name the batch will give its result, so writing through it would replace
  // the victim's contents.
  fs::create_symlink(victim, out / "a.jpg");
  Add(*batch->Collection, Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "a.jpg"));
  Resize(40);
  batch->Process(&results, true);
  EXPECT_EQ(batch->Errors.size(), 1u) << ErrorsText();
  EXPECT_EQ(Sha256(victim), digest);
  EXPECT_TRUE(results.empty());
}

TEST_F(BatchEffectProcessor, AFailedRenameIsAnErrorLine) {
  const fs::path source = Copy("exif-samples/camera/Canon_40D.jpg", dir / "pics" / "a.jpg");
  TImageItem* image = Add(*batch->Collection, source);
  Rename("trip_%FileName.%FileExtension");
  const std::string target = (dir / "pics" / "trip_a.jpg").string();
  // Only the step on the new name fails, with "permission denied"; 0 lets the steps on other files
  // go on as usual.
  ScopedFault fault([&](const std::string& File) { return File == target ? EACCES : 0; });
  batch->Process(&results, true);
  ASSERT_EQ(batch->Errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks that the line
  // begins with the source's name whatever the system's message is.
  EXPECT_EQ(batch->Errors[0].rfind(source.string() + ": ", 0), 0u) << batch->Errors[0];
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(FilesBelow(dir / "pics"), (std::set<std::string>{"a.jpg"}));
  // The list must agree with the disk: the file kept its old name, so the item has to as well.
  EXPECT_EQ(image->GetFileName(), source.string());
  EXPECT_EQ(image->GetImageName(), "a.jpg");
}

TEST_F(BatchEffectProcessor, AnImageRenamedInPlaceKeepsItsNameWhenItsResultIsNotWritten) {
  const fs::path source = Copy("exif-samples/camera/Canon_40D.jpg", dir / "pics" / "a.jpg");
  TImageItem* image = Add(*batch->Collection, source);
  Rename("trip_%FileName.%FileExtension");
  TEffectObject* resize = Resize(40);
  // Fails the second step after the rename step has run, which is when the item could already
  // carry its new name.
  batch->OnBeforeEffect = [&](TEffectObject* Effect) {
    if (Effect == resize) throw EImageSaveError("the resize failed");
  };
  batch->Process(&results, true);
  ASSERT_EQ(batch->Errors.size(), 1u);
  // The line names the file as the user knows it, not by the new name that never reached the disk.
  EXPECT_EQ(batch->Errors[0], source.string() + ": the resize failed (0)");
  EXPECT_EQ(FilesBelow(dir / "pics"), (std::set<std::string>{"a.jpg"}));
  EXPECT_EQ(image->GetFileName(), source.string());
  EXPECT_EQ(image->GetImageName(), "a.jpg");
}

// The images are set aside by NewModel and come back if the file that is loaded next has none of
// its own or cannot be read. The image files do not exist, which is no hindrance, as only their
// names are stored.
TEST_F(BatchEffectProcessor, BatchFilesKeepTheCurrentImagesUnlessTheyStoreTheirOwn) {
  for (const char* name : {"a.jpg", "b.jpg"}) Add(*batch->Collection, dir / "src" / name);
  batch->OutputFolder = (dir / "out").string();
  Resize(640)->EffectValue = 2.5;
  Rename("trip_%FileName");
  const fs::path plain = dir / "plain.batch", withImages = dir / "images.batch";
  batch->SaveToFile(plain.string(), true);
  // Leaving the images out of the file must not take them out of the processor that was saved.
  EXPECT_EQ(batch->Collection->Items->Count(), 2);
  batch->SaveImages = true;
  batch->SaveToFile(withImages.string(), true);

  // A batch file without images keeps the images of the processor.
  TOwned<TBatchEffectProcessor> other = Make<TBatchEffectProcessor>();
  Add(*other->Collection, dir / "current.jpg");
  other->NewModel();
  // The list looks empty at this point, although the next load brings the image back.
  EXPECT_EQ(other->Collection->Items->Count(), 0);
  other->LoadFromFile(plain.string(), true);
  ASSERT_EQ(other->Collection->Items->Count(), 1);
  EXPECT_EQ(other->Collection->Items->GetItem(0)->GetFileName(), (dir / "current.jpg").string());
  EXPECT_EQ(other->OutputFolder, batch->OutputFolder);
  ASSERT_EQ(other->Effects->Count(), 2);
  EXPECT_EQ(other->Effects->GetItem(0)->ResizeSettings->Width, 640);
  EXPECT_EQ(other->Effects->GetItem(0)->EffectValue, 2.5);
  EXPECT_EQ(other->Effects->GetItem(1)->RenameSettings->Mask, "trip_%FileName");
  // Restoring the images after the load must not mark the processor as changed.
  EXPECT_FALSE(other->Modified);

  // One with images brings its own.
  other->NewModel();
  other->LoadFromFile(withImages.string(), true);
  EXPECT_TRUE(other->SaveImages);
  // Two and not three: the stored images replace the current one and are not added to it.
  ASSERT_EQ(other->Collection->Items->Count(), 2);
  EXPECT_EQ(other->Collection->Items->GetItem(1)->GetFileName(), (dir / "src" / "b.jpg").string());

  // A file that cannot be read leaves the images where they were.
  Add(*other->Collection, dir / "third.jpg");
  other->NewModel();
  test::WriteFileBytes(dir / "broken.batch", "TPF0\x05" "junk");
  EXPECT_THROW(other->LoadFromFile((dir / "broken.batch").string(), true), std::exception);
  // The two images from the file before and the one just added are all back after the failed load.
  EXPECT_EQ(other->Collection->Items->Count(), 3);
}

// Loading a batch file must only restore settings. The watched picture is named both by an image
// and by a load step, so opening it for either would be counted.
TEST_F(BatchEffectProcessor, ReadingABatchFileOpensNoFileItNamesNorTouchesTheImageModel) {
  const fs::path watched = Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "watched.jpg");
  Add(*batch->Collection, watched);
  Step(efLoad)->SaveSettings->SetFileName(watched.string());
  Step(efImportXMP)->SaveSettings->SetFileName((dir / "src" / "watched.xmp").string());
  batch->SaveImages = true;
  const fs::path file = dir / "named.batch";
  batch->SaveToFile(file.string(), false);
  const std::string text = batch->SaveToText();

  TOwned<TImageModel> model = Make<TImageModel>();
  model->Options->ThumbSize = 99;
  TOwned<TBatchEffectProcessor> other = Make<TBatchEffectProcessor>();
  other->SetModel(model.get());
  // Starts after the saving, so that only what the two loads read is counted, once from the binary
  // form and once from the text.
  test::ReadWatch reads(watched);
  other->LoadFromFile(file.string(), false);
  other->LoadFromText(text);
  EXPECT_EQ(reads.Reads(), 0);
  ASSERT_EQ(other->Collection->Items->Count(), 1);
  EXPECT_EQ(other->GetModel(), model.get());

  // Paths below "Model" reach nothing.
  std::string hostile = text;
  // The last "end" closes the outermost object, so a line put before it is read as a property of
  // the processor itself.
  const size_t end = hostile.rfind("end");
  ASSERT_NE(end, std::string::npos);
  hostile.insert(end, "  Model.Options.ThumbSize = 7\r\n");
  EXPECT_THROW(other->LoadFromText(hostile), std::exception);
  // 99 was set so that a change to 7 would show. The exception alone would not prove that the
  // value had not been written before it was thrown.
  EXPECT_EQ(model->Options->ThumbSize, 99);
  EXPECT_EQ(other->GetModel(), model.get());
}

TEST_F(BatchEffectProcessor, ImageDetailsGoIntoTheResultsNotTheSources) {
  const fs::path a = Copy("exif-samples/camera/Canon_40D.jpg", dir / "src" / "harbour.jpg");
  const fs::path b = Copy("exif-samples/camera/Nikon_D70.jpg", dir / "src" / "quay.jpg");
  const std::string digests[] = {Sha256(a), Sha256(b)};
  Add(*batch->Collection, a);
  Add(*batch->Collection, b);
  batch->OutputFolder = (dir / "out").string();
  TEffectObject* details = Step(efIPTC);
  // The step's own item has a name with a capital letter. The titles expected below are in small
  // letters, so they must come from the batch's images and not from this item.
  details->Properties->ImageItem->SetImageName("Harbour");
  // One macro taken from the image, one that asks the user and one plain value, to see that each
  // gets its proper text in the result.
  details->Properties->XMPStream.Data = test::PacketStream([](TXMP& p) {
    test::SetXMPValue(p, XMPNamespaceDC, "dc:title", "%FileName");
    test::SetXMPValue(p, XMPNamespaceDC, "dc:rights", "(c) %user:Owner");
    test::SetXMPValue(p, XMPNamespacePhotoshop, "photoshop:City", "Bergen");
  });
  Resize(200);
  Step(efConvertFile);
  // The prompt of the level is asked once and its answer kept for the next image.
  dialogs.Inputs = {"Ann O'Neil"};
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  EXPECT_EQ(FilesBelow(dir / "out"), (std::set<std::string>{"harbour.jpg", "quay.jpg"}));
  EXPECT_EQ(std::count_if(dialogs.Calls.begin(), dialogs.Calls.end(),
                          [](const TScriptedDialogs::Call& c) { return c.Kind == "input"; }),
            1);
  for (const char* name : {"harbour", "quay"}) {
    SCOPED_TRACE(name);
    const fs::path out = dir / "out" / (std::string(name) + ".jpg");
    EXPECT_EQ(Size(out).substr(0, 4), "200x");
    EXPECT_EQ(Exif(out, "XMP-dc:Title"), name);
    EXPECT_EQ(Exif(out, "XMP-dc:Rights"), "(c) Ann O'Neil");
    EXPECT_EQ(Exif(out, "XMP-photoshop:City"), "Bergen");
    EXPECT_FALSE(Exif(out, "EXIF:Make").empty()) << "the source's Exif is kept";
  }
  // The sources are as they were, and no side file was written beside them.
  EXPECT_EQ(Sha256(a), digests[0]);
  EXPECT_EQ(Sha256(b), digests[1]);
  EXPECT_EQ(FilesBelow(dir / "src"), (std::set<std::string>{"harbour.jpg", "quay.jpg"}));
}

// ---- the read-ahead (also run under ThreadSanitizer) ----

class BatchReadAhead : public BatchEffectProcessor {};

// Runs one recipe twice over the same sources, first with the read-ahead and then without, and
// compares the files. The times in the XMP packets are masked, because the two runs write at
// different moments.
TEST_F(BatchReadAhead, GivesTheSameFilesAsDecodingEachInTurn) {
  const char* sources[] = {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "Fujifilm_FinePix_E500.jpg"};
  for (const char* name : sources) Add(*batch->Collection, Copy(std::string("exif-samples/camera/") + name, dir / "src" / name));
  Resize(120);
  Step(efSharpen)->EffectValue = 30;
  SizedJpeg(20);
  std::map<std::string, std::string> files[2];
  for (bool readAhead : {true, false}) {
    batch->ReadAhead = readAhead;
    batch->OutputFolder = (dir / (readAhead ? "ahead" : "plain")).string();
    batch->Process(&results, true);
    EXPECT_EQ(ErrorsText(), "");
    // Four images allow three uses, as the first has no predecessor during which it could be read.
    // The 0 of the second run also shows that the count starts again with each Process.
    EXPECT_EQ(batch->ReadAheadsUsed, readAhead ? 3 : 0);
    for (const char* name : sources)
      files[readAhead][name] = BytesButTheWriteTime(fs::path(batch->OutputFolder) / name);
    for (int i = 0; i < batch->Collection->Items->Count(); ++i)
      EXPECT_TRUE(batch->Collection->Items->GetItem(i)->GetPicture()->IsEmpty());
  }
  for (const char* name : sources) {
    // Two missing files would both read as empty and compare equal, so there must be contents
    // first.
    EXPECT_FALSE(files[0][name].empty()) << name;
    EXPECT_TRUE(files[0][name] == files[1][name]) << name;
  }
}

// Decoding early is only right while the file stays the same. Here the first image's save replaces
// the second's file after it has been decoded, so the picture held ready is out of date and has to
// be dropped.
TEST_F(BatchReadAhead, UnusedWhenTheRecipeChangedTheNextFileFirst) {
  const fs::path a = Made(dir / "pics" / "a.jpg", "400x300", "#C02020");
  const fs::path b = Made(dir / "pics" / "b.jpg", "200x100", "#2020C0");
  Add(*batch->Collection, a);
  Add(*batch->Collection, b);
  // The first image's save step writes its picture over the second's file,
  // once the read-ahead has decoded that file.
  std::mutex lock;
  std::condition_variable changed;
  bool decoded = false;
  // Can be called from the reading thread while the test waits in another, so the flag is changed
  // under the lock. Events of other images are ignored.
  SetImageEventHandler([&](const std::string& Event, TImageItem& Item) {
    if (Event != OnImageLoaded || Item.GetFileName() != b.string()) return;
    std::lock_guard guard(lock);
    decoded = true;
    changed.notify_all();
  });
  // Declared after the lock, the condition and the flag, so it is destroyed before them: the
  // handler is removed while what it refers to still exists.
  struct TNoHandler {
    ~TNoHandler() { SetImageEventHandler(nullptr); }
  } noHandler;
  TEffectObject* save = Step(efSave);
  // Without an output folder the save goes next to the source, which makes this name the second
  // image's own file.
  save->RenameSettings->Mask = "b.jpg";
  save->RenameSettings->Unique = false;
  batch->OnBeforeEffect = [&](TEffectObject* Effect) {
    if (Effect != save || batch->ReadAheadsUsed > 0) return;
    std::unique_lock guard(lock);
    // The condition is checked before waiting, so a decode that finished earlier is not missed,
    // and the second image passes at once. The time limit turns a read-ahead that never starts
    // into a failed check below instead of a test that hangs.
    changed.wait_for(guard, std::chrono::minutes(2), [&] { return decoded; });
  };
  Resize(100);
  batch->Process(&results, true);
  EXPECT_EQ(ErrorsText(), "");
  EXPECT_TRUE(decoded);
  EXPECT_EQ(batch->ReadAheadsUsed, 0);
  // The second image is what its file held when its turn came: the first's picture.
  EXPECT_EQ(Size(b), "100x75");
  EXPECT_EQ(Size(a), "100x75");
}

}  // namespace
}  // namespace trovisk
