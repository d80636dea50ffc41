// The publishing engine over the camera pictures: a table of recipes, each
// result read back by exiftool and djpeg; a batch on several threads writes
// the very bytes of one on a single thread, with every kind of skip and
// failure in its list, and leaves nothing of a cancelled run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "macro/uMacroParser.h"
#include "model/PublishSteps.h"
#include "model/PublishingEngine.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uCaptions.h"
#include "model/uWallSchedFrameDesign.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace test;

// djpeg's size of a file ("w h"), empty when it cannot decode it.
std::string DecodedSize(const fs::path& File) {
  // djpeg writes its picture to standard output here, so the captured text starts with a PNM
  // header followed by raw pixels; only the header is of use.
  const CommandResult r = RunCommand({"djpeg", "-pnm", File.string()});
  if (r.exitCode != 0) return {};
  // The header's first line is the format mark and its second is the size, so the text between the
  // first and second newline is the answer. For "P6\n80 55\n255\n" the first newline is at 2 and
  // the next at 8, which cuts out the five characters "80 55".
  const size_t first = r.output.find('\n');
  return r.output.substr(first + 1, r.output.find('\n', first + 1) - first - 1);
}

// With -s3 exiftool prints the bare value without the tag's name, ending in a newline, and prints
// nothing to standard output for a tag the file lacks. Hence the comparisons with "Canon EOS
// 40D\n" and with an empty string.
std::string Exif(const fs::path& File, const std::string& Tag) {
  return ToolOutput({"exiftool", "-s3", "-" + Tag, File.string()});
}

// Members are built in the order they are declared and before SetUp() runs, and destroyed in
// reverse after TearDown(). The order of gui, unit and the model objects below therefore matters:
// designs and captions come after the started model and go before it ends.
class PublishingEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Paired with DoneMacroRegistries() in TearDown(), which GoogleTest calls even when an ASSERT
    // has ended the test body early.
    InitMacroRegistries();
    designs = Make<TFrameDesigns>(std::string("FrameDesigns"));
    framed = designs->Add();
    framed->FrameName = "Frame Model 1";
    // A single layer, two percent wide, is enough to show in the measured sizes: the 80 pixel
    // recipe gives 80 x 55 with this design and 80 x 54 without it.
    TFramer* layer = framed->AddFramer();
    layer->FrameColor = 0x808080;
    layer->FrameSize = 2;
    layer->FrameUnit = fuPercent;
    caption1 = Make<TImageCaption>();
    caption2 = Make<TImageCaption>();
    caption2->CaptionsPosition = olLowerRight;
  }
  void TearDown() override { DoneMacroRegistries(); }

  // Resize to Pixels with Lanczos3, sharpened 30, framed with both captions, at most KB with the metadata.
  TPublishRecipe Recipe(int Pixels, uint32_t KB) const {
    TPublishRecipe r;
    r.Resize = {true, Pixels, TResizeMethod::Lanczos3, true, 30};
    r.Frame.Design = framed;
    // The shared_ptr is made from an empty owner and a plain pointer, so it points at the caption
    // without owning it and never deletes it. The fixture's TOwned stays the only owner, and
    // therefore a recipe, or a batch that holds one, must not outlive the fixture.
    r.Frame.Caption1 = {std::shared_ptr<const TImageCaption>(std::shared_ptr<void>(), caption1.get()), "%exif:Model"};
    r.Frame.Caption2 = {std::shared_ptr<const TImageCaption>(std::shared_ptr<void>(), caption2.get()), "right"};
    // A limit in units of 1024 bytes, as the tests multiply it: 30 allows 30720 bytes for the
    // whole file.
    r.Save.TargetKB = KB;
    r.Save.KeepMetadata = true;
    return r;
  }
  fs::path Camera(const std::string& Name) const { return TestData("exif-samples/camera/" + Name); }

  // Text drawing needs the application object before anything of the model starts.
  struct Gui {
    Gui() { GuiApp(); }
  } gui;
  // Has to stay below gui, since its constructor starts the model, and above the designs and
  // captions, which are then destroyed while the model is still running.
  StartedModelUnit unit;
  TempDir dir;
  TOwned<TFrameDesigns> designs;
  TFrameDesign* framed = nullptr;
  TOwned<TImageCaption> caption1, caption2;
};

// Each row changes one thing in the same base recipe (80 pixels, 30 KB). The result's own report
// is checked against the file on disk, and the file against tools that share no code with the
// engine.
TEST_F(PublishingEngineTest, RecipesGiveTheirPicturesAndSayWhatTheyWrote) {
  ASSERT_TRUE(HaveTool("djpeg") && HaveTool("exiftool"));
  struct Case {
    const char* name;
    // Applied to a recipe built anew for each row, so no change carries over into the next one.
    std::function<void(TPublishRecipe&)> change;
    const char* size;      // djpeg's, of Canon_40D.jpg (100 x 68)
    bool model;            // the camera's model kept
    // False only for the row with a target of 1 KB. The loop leaves that row before its size is
    // compared, which is why its size can be empty.
    bool fits;
  };
  const Case cases[] = {
      {"lanczos", [](TPublishRecipe&) {}, "80 55", true, true},
      {"bspline", [](TPublishRecipe& r) { r.Resize.Method = TResizeMethod::BSpline; }, "80 55", true, true},
      {"no resize", [](TPublishRecipe& r) { r.Resize.Enabled = false; }, "100 69", true, true},
      {"no frame", [](TPublishRecipe& r) { r.Frame.Design = nullptr; }, "80 54", true, true},
      {"no metadata", [](TPublishRecipe& r) { r.Save.KeepMetadata = false; }, "80 55", false, true},
      {"too small", [](TPublishRecipe& r) { r.Save.TargetKB = 1; }, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPublishRecipe recipe = Recipe(80, 30);
    c.change(recipe);
    const fs::path target = dir / (std::string(c.name) + ".jpg");
    const TPublishResult r = PublishPicture(recipe, {Camera("Canon_40D.jpg").string(), target.string()}, {});
    ASSERT_EQ(r.Outcome, TPublishResult::TOutcome::Saved) << r.Error;
    EXPECT_EQ(r.Save.Fits, c.fits);
    EXPECT_EQ(r.LoadedWidth, 100);
    // A target that cannot be met is still reported as Saved; what tells it apart is Fits being
    // false together with a quality of 0. The checks of a written file below do not apply to it.
    if (!c.fits) {
      EXPECT_EQ(r.Save.Quality, 0);
      continue;
    }
    EXPECT_GE(r.Save.Quality, 1);
    EXPECT_LE(r.Save.Quality, 100);
    // The reported name and byte count must be those of the final target, not of some file used on
    // the way there.
    EXPECT_EQ(r.Save.FileWritten, target.string());
    EXPECT_EQ(r.Save.Bytes, fs::file_size(target));
    EXPECT_LE(r.Save.Bytes, recipe.Save.TargetKB * 1024u);
    EXPECT_EQ(DecodedSize(target), c.size);
    EXPECT_EQ(Exif(target, "Model"), c.model ? "Canon EOS 40D\n" : "");
    ASSERT_TRUE(r.Picture);
    // The picture handed back is the finished one, resized and framed, so it has the same size as
    // the one djpeg decodes from the file.
    EXPECT_EQ(std::to_string(r.Picture->GetWidth()) + " " + std::to_string(r.Picture->GetHeight()), c.size);
  }
  // What cannot be read is no picture to publish.
  WriteFileBytes(dir / "text.jpg", "no picture");
  EXPECT_EQ(PublishPicture(Recipe(80, 30), {(dir / "text.jpg").string(), (dir / "t.jpg").string()}, {}).Outcome,
            TPublishResult::TOutcome::Unreadable);
  EXPECT_FALSE(fs::exists(dir / "t.jpg"));
}

// A sideways source is published at three size limits. Each time the size limit, the quality, the
// upright pixels and the corrected metadata must all hold together in the one file that results.
TEST_F(PublishingEngineTest, TheSizeSearchsQualityAndAnUprightPictureComeWithTheOneWrite) {
  ASSERT_TRUE(HaveTool("djpeg") && HaveTool("exiftool"));
  // A camera picture that stands on its side, in its Exif and its packet.
  const fs::path turned = dir / "turned.jpg";
  fs::copy_file(Camera("Canon_40D.jpg"), turned);
  // -n makes exiftool take 6 as the raw orientation value, which means a quarter turn clockwise
  // for viewing. It is written to both Exif and XMP, so a result that corrects just one of them is
  // caught; -overwrite_original keeps a backup copy out of the directory.
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", "-XMP-tiff:Orientation=6",
                        "-XMP-dc:Title=On its side", turned.string()})
                .exitCode,
            0);
  // Carries the quality from one round to the next, so the limits in the loop must stay in
  // ascending order.
  int previous = 0;
  for (const uint32_t kb : {24u, 30u, 60u}) {
    SCOPED_TRACE(kb);
    TPublishRecipe recipe = Recipe(200, kb);
    // Without the frame the result has exactly the resized measurements. The source is 100 x 68,
    // upright 68 x 100; scaling its longer side to 200 doubles both and gives 136 x 200.
    recipe.Frame.Design = nullptr;
    const fs::path target = dir / ("upright" + std::to_string(kb) + ".jpg");
    const TPublishResult r = PublishPicture(recipe, {turned.string(), target.string()}, {});
    ASSERT_EQ(r.Outcome, TPublishResult::TOutcome::Saved) << r.Error;
    ASSERT_TRUE(r.Save.Fits);
    EXPECT_TRUE(r.Upright);
    EXPECT_EQ(r.Save.Bytes, fs::file_size(target));
    EXPECT_LE(r.Save.Bytes, kb * 1024u);
    // The quality the search settled on: a larger target never gets a lower one.
    EXPECT_GE(r.Save.Quality, std::max(previous, 1));
    EXPECT_LE(r.Save.Quality, 100);
    previous = r.Save.Quality;
    // Turned upright (136 wide, 200 high), and the metadata say so.
    EXPECT_EQ(DecodedSize(target), "136 200");
    // exiftool prints the values in the order the tags are asked for, one to a line, and -n keeps
    // them numeric. Orientation must read 1 (upright) in Exif and in XMP, while the title shows
    // that unrelated XMP survives the correction.
    const std::string facts = ToolOutput({"exiftool", "-n", "-s3", "-EXIF:Orientation", "-XMP-tiff:Orientation",
                                          "-ExifImageWidth", "-ExifImageHeight", "-XMP-dc:Title", target.string()});
    EXPECT_EQ(facts, "1\n1\n136\n200\nOn its side\n");
  }
}

// The pixels, size and resolution of a picture, row by row.
std::string PictureBytes(const TDibGraphic& Picture) {
  std::string bytes = std::to_string(Picture.GetWidth()) + "x" + std::to_string(Picture.GetHeight()) + " " +
                      std::to_string(Picture.GetXResolution()) + "/" + std::to_string(Picture.GetYResolution()) +
                      " " + std::to_string(static_cast<int>(Picture.ImageFormat)) + ";";
  // Three bytes for each pixel, so only pictures with 24 bits per pixel may be passed in. Any
  // padding at the end of a scanline is left out and cannot make equal pictures differ: a row 80
  // pixels wide adds 240 bytes.
  const size_t row = static_cast<size_t>(Picture.GetWidth()) * 3;
  for (int y = 0; y < Picture.GetHeight(); ++y)
    bytes.append(reinterpret_cast<const char*>(Picture.GetScanline(y)), row);
  return bytes;
}

// Every file goes down two roads, LoadResizedForPublishing() on one item and LoadForPublishing()
// followed by ResizeForPublishing() on another. Where the first road is taken, both must end in
// identical pixels, resolution and format.
TEST_F(PublishingEngineTest, ResizingWhileDecodingGivesThePictureOfLoadingThenResizing) {
  const fs::path turned = dir / "turned.jpg";
  fs::copy_file(Camera("Nikon_D70.jpg"), turned);
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", turned.string()}).exitCode, 0);
  struct Case {
    fs::path file;
    TResizeMethod method;
    int pixels;
    // An int because it has three values; true and false in the table turn into 1 and 0. The Smart
    // method and the picture that needs turning are expected to decline the short road.
    int whileDecoding;  // the road taken: 1 resized while decoding, 0 not, -1 either way
  };
  const Case cases[] = {
      {TestData("exif-samples/large/phone_4032x3024.jpg"), TResizeMethod::Lanczos3, 1600, true},
      {Camera("Canon_40D.jpg"), TResizeMethod::Lanczos3, 80, true},
      {Camera("Pentax_K10D.jpg"), TResizeMethod::BSpline, 70, true},
      {Camera("Nikon_COOLPIX_P1.jpg"), TResizeMethod::Lanczos3, 240, true},  // enlarged
      {Camera("Canon_40D.jpg"), TResizeMethod::Smart, 80, false},
      {turned, TResizeMethod::Lanczos3, 80, false},
      {Camera("corrupted.jpg"), TResizeMethod::Lanczos3, 80, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " " + std::to_string(c.pixels));
    // Sharpening is off, so the comparison is about decoding and resizing alone.
    const TResizeRecipe recipe{true, c.pixels, c.method, false, 0};
    TOwned<TImageItem> fast = Make<TImageItem>(), whole = Make<TImageItem>();
    fast->SetFileName(c.file.string());
    whole->SetFileName(c.file.string());
    int width = 0, height = 0;
    const bool taken = LoadResizedForPublishing(*fast, recipe, width, height);
    if (c.whileDecoding >= 0) EXPECT_EQ(taken, c.whileDecoding == 1);
    // Only stored at this point: a damaged file may fail to load, and that counts as an error only
    // if the short road claimed to have managed it.
    const bool read = LoadForPublishing(*whole);
    // Must be read before ResizeForPublishing() below changes the picture, because the short road
    // reports the size the file had before resizing.
    const int wholeWidth = whole->GetPicture()->GetWidth(), wholeHeight = whole->GetPicture()->GetHeight();
    TEffectProcessor processor(nullptr, false);
    ResizeForPublishing(*whole, recipe, processor);
    // Declining has to leave the item without a picture, not with a partly decoded one.
    if (!taken) {
      EXPECT_TRUE(fast->GetPicture()->IsEmpty());
      continue;
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(width, wholeWidth);
    EXPECT_EQ(height, wholeHeight);
    EXPECT_EQ(fast->PictureIsUpright(), whole->PictureIsUpright());
    // Compared inside EXPECT_TRUE so that a failure does not print the pixels. The phone picture
    // alone comes to 1600 x 1200 x 3, or 5760000 bytes.
    EXPECT_TRUE(PictureBytes(*fast->GetPicture()) == PictureBytes(*whole->GetPicture()));
  }
}

// The outcome of each job and the bytes of each file the run left, after committing every result in list order.
struct RunOutcome {
  // In the order of the jobs, so an index into the sources is also an index in here.
  std::vector<TPublishResult::TOutcome> outcomes;
  std::map<std::string, std::string> files;
  bool operator==(const RunOutcome&) const = default;
};

TEST_F(PublishingEngineTest, ABatchOnEveryCoreWritesWhatOneThreadWrites) {
  const fs::path in = dir / "in";
  fs::create_directories(in / "other");
  std::vector<std::string> sources;
  for (const auto& e : fs::directory_iterator(TestData("exif-samples/camera"))) {
    fs::copy_file(e.path(), in / e.path().filename());
    sources.push_back((in / e.path().filename()).string());
  }
  // A directory is listed in no particular order. Sorting fixes the job order, and the special
  // sources are added only afterwards so that they can be found by counting from the end.
  std::sort(sources.begin(), sources.end());
  // A second source of one target name, a file that is no picture, one gone, one whose save fails.
  fs::copy_file(Camera("Nikon_D70.jpg"), in / "other" / "Canon_40D.jpg");
  sources.push_back((in / "other" / "Canon_40D.jpg").string());
  WriteFileBytes(in / "words.jpg", "no picture");
  sources.push_back((in / "words.jpg").string());
  // This file is never created, so its job has a source that cannot be opened.
  sources.push_back((in / "gone.jpg").string());
  const auto run = [&](int Threads) {
    const fs::path out = dir / ("out" + std::to_string(Threads));
    fs::create_directories(out);
    // A target there before the run.
    WriteFileBytes(out / "Pentax_K10D.jpg", "the user's own");
    std::vector<TPublishJob> jobs;
    // The target keeps just the file name, so in/Canon_40D.jpg and in/other/Canon_40D.jpg both aim
    // at the same file in the output directory.
    for (const std::string& s : sources) jobs.push_back({s, (out / fs::path(s).filename()).string()});
    RunOutcome outcome;
    {
      // The inner block destroys the batch before the directory is listed, so whatever the batch
      // removes at its end is gone by then. The function passed last gets the target's path, and
      // by throwing it makes the save of that one job fail.
      TPublishingBatch batch(Recipe(120, 20), jobs, Threads, [](const std::string& Target) {
        if (fs::path(Target).filename() == "Nikon_D70.jpg") throw std::runtime_error("refused");
      });
      for (size_t i = 0; i < jobs.size(); ++i) {
        // Results are taken and committed strictly in list order, whatever order the threads
        // finish in. That decides which of two jobs with the same target gets it.
        TPublishResult r = batch.Take(i);
        batch.Commit(r);
        outcome.outcomes.push_back(r.Outcome);
      }
    }
    // The time of writing in the XMP is taken out of each file first, since it can differ between
    // two runs whose output is otherwise the same.
    for (const auto& e : fs::directory_iterator(out))
      outcome.files[e.path().filename().string()] = WithoutXmpWriteTime(ReadFileBytes(e));
    return outcome;
  };
  const RunOutcome one = run(1), many = run(4);
  EXPECT_EQ(one.outcomes, many.outcomes);
  for (const auto& [name, bytes] : one.files)
    EXPECT_TRUE(many.files.count(name) && many.files.at(name) == bytes) << name;
  using O = TPublishResult::TOutcome;
  std::map<std::string, O> byName;
  // A later job replaces an earlier one of the same name, so "Canon_40D.jpg" ends up holding the
  // outcome of the second source. The sources added last are therefore looked up by position
  // instead.
  for (size_t i = 0; i < sources.size(); ++i) byName[fs::path(sources[i]).filename().string()] = one.outcomes[i];
  EXPECT_EQ(one.outcomes.back(), O::Unreadable);                  // gone.jpg
  EXPECT_EQ(one.outcomes[one.outcomes.size() - 2], O::Unreadable);  // words.jpg
  EXPECT_EQ(one.outcomes[one.outcomes.size() - 3], O::Skipped);     // the second Canon_40D.jpg
  EXPECT_EQ(byName["Pentax_K10D.jpg"], O::Skipped);
  EXPECT_EQ(byName["Nikon_D70.jpg"], O::Failed);
  EXPECT_EQ(one.files.at("Pentax_K10D.jpg"), "the user's own");
  EXPECT_EQ(one.files.count("Nikon_D70.jpg"), 0u);
  // The second source of this name is really a copy of the Nikon picture, so the model in the file
  // proves that the first job's result was kept.
  EXPECT_EQ(Exif(dir / "out1" / "Canon_40D.jpg", "Model"), "Canon EOS 40D\n");
  // Nothing of the staging is left beside the results.
  for (const auto& [name, bytes] : one.files) EXPECT_NE(name.rfind(".trovisk", 0), 0u) << name;
}

// Of four jobs only the first is committed before the cancel; the other three must leave neither a
// target nor a temporary file behind.
TEST_F(PublishingEngineTest, ACancelledBatchLeavesOnlyWhatWasCommitted) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  std::vector<TPublishJob> jobs;
  for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "Fujifilm_FinePix_E500.jpg"})
    jobs.push_back({Camera(name).string(), (out / name).string()});
  {
    TPublishingBatch batch(Recipe(120, 20), jobs, 4);
    TPublishResult first = batch.Take(0);
    batch.Commit(first);
    // The hour is only an upper limit for a slow machine. Requiring true here means that Cancel()
    // is reached after the wait has succeeded, not after it ran out of time.
    ASSERT_TRUE(batch.WaitFor(1, std::chrono::hours(1)));
    batch.Cancel();
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  // The whole listing is compared, so a leftover under any other name fails the test as well.
  EXPECT_EQ(left, std::vector<std::string>{"Canon_40D.jpg"});
}

}  // namespace
}  // namespace trovisk
