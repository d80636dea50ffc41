// The effect processor and the effect objects: every kind on a small
// picture, the prototypes, the undo history (exact pictures of every pixel
// format, private files written by rename, failures that change nothing,
// planted links), the geometry, colour and filter routines at their edge
// cases, the colour-profile conversion against tificc, the noise removal on
// the real processor and the median colour against numpy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "common/TestSupport.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "imaging/EffectProcessorService.h"
#include "imaging/EnJpgGr.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/XqvEnTransf.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "platform/ScreenCursor.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// The public unit starts before the model unit and the two are ended in reverse order. The home
// member is constructed before the constructor body and destroyed after the destructor body, so it
// is in place for the whole life of both units.
struct EffectModelUnit {
  test::ScopedHome home;
  EffectModelUnit() {
    StartPublicUnit();
    InitModelUnit();
  }
  ~EffectModelUnit() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

// GoogleTest builds a new fixture for each test, so the units are started and ended once per test.
// Processors and items declared in a test body are destroyed when that body returns, which is
// before the units go down in the fixture's destructor.
class EffectProcessorTest : public ::testing::Test {
protected:
  EffectModelUnit unit;
};

// A picture whose every pixel differs from its mirror images.
std::unique_ptr<TDibGraphic> Picture(int W, int H, TImageFormat Format = ifTrueColor, uint16_t XDpi = 300,
                                     uint16_t YDpi = 150) {
  auto g = std::make_unique<TDibGraphic>();
  // For true colour this is just an empty value that is not handed on: NewImage gets a null
  // palette for that format below.
  TLogPalette palette = Format == ifTrueColor ? TLogPalette{} : DefaultPalette(Format);
  // The two grey formats are left out here and keep their default palette.
  if (Format == ifColor16 || Format == ifColor256 || Format == ifBlackWhite) {
    // A palette of its own, not the default one, so it must travel exactly.
    for (int i = 0; i < palette.palNumEntries; ++i)
      palette.palPalEntry[i] = {static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>(i * 13), 0};
  }
  // The two resolutions differ by default, so a routine that swapped or dropped one of them would
  // be noticed by SamePicture.
  g->NewImage(W, H, Format, Format == ifTrueColor ? nullptr : &palette, XDpi, YDpi);
  const int colours = Format == ifTrueColor ? 0 : palette.palNumEntries;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The product term makes the steps between neighbours change from row to row. With 16
      // colours, pixel (2, 1) gets 6 + 5 + 2 = 13. In true colour the casts wrap at 256, so column
      // 29 has red 261 - 256 = 5.
      if (colours) g->SetPixelIndex(x, y, static_cast<uint8_t>((x * 3 + y * 5 + x * y) % colours));
      else g->SetPixel(x, y, PackRgb(static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(x * y)));
    }
  return g;
}

// The graphic is moved into the item, so the caller keeps no pointer of its own. The item gets no
// file name, and the expectations for the file kinds below depend on that.
TOwned<TImageItem> Item(std::unique_ptr<TDibGraphic> Graphic) {
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(std::move(Graphic));
  return item;
}

// Format, palette, resolution and every pixel.
::testing::AssertionResult SamePicture(const TDibGraphic& A, const TDibGraphic& B) {
  // The format is compared first because the later steps choose between palette and true-colour
  // access by A's format alone and then use it on both pictures.
  if (A.ImageFormat != B.ImageFormat)
    return ::testing::AssertionFailure() << "format " << int(A.ImageFormat) << " vs " << int(B.ImageFormat);
  // Equal sizes must be settled before the pixel loop, which walks A's width and height and reads
  // B at the same positions.
  if (A.Width() != B.Width() || A.Height() != B.Height()) return ::testing::AssertionFailure() << "size";
  if (A.GetXResolution() != B.GetXResolution() || A.GetYResolution() != B.GetYResolution())
    return ::testing::AssertionFailure() << "resolution " << A.GetXResolution() << "x" << A.GetYResolution() << " vs "
                                         << B.GetXResolution() << "x" << B.GetYResolution();
  // Palettes are compared entry by entry on their three colour bytes; the fourth byte of an entry
  // is not looked at. The entry counts are compared first, so the loop stays within both palettes.
  if (A.ImageFormat != ifTrueColor) {
    const TLogPalette &pa = *A.GetLogPalette(), &pb = *B.GetLogPalette();
    if (pa.palNumEntries != pb.palNumEntries)
      return ::testing::AssertionFailure() << "palette size " << pa.palNumEntries << " vs " << pb.palNumEntries;
    for (int i = 0; i < pa.palNumEntries; ++i)
      if (pa.palPalEntry[i].peRed != pb.palPalEntry[i].peRed || pa.palPalEntry[i].peGreen != pb.palPalEntry[i].peGreen ||
          pa.palPalEntry[i].peBlue != pb.palPalEntry[i].peBlue)
        return ::testing::AssertionFailure() << "palette entry " << i;
  }
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x) {
      // Indexed pictures are compared by index and not by colour. With the palettes already found
      // equal this implies equal colours, and it also catches an index moved to another entry that
      // happens to hold the same colour.
      const bool indexed = A.ImageFormat != ifTrueColor;
      const uint32_t a = indexed ? A.GetPixelIndex(x, y) : A.GetPixel(x, y);
      const uint32_t b = indexed ? B.GetPixelIndex(x, y) : B.GetPixel(x, y);
      if (a != b) return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << a << " vs " << b;
    }
  return ::testing::AssertionSuccess();
}

// Effects change or replace the item's picture, so the tests take such a copy beforehand and
// compare against it afterwards.
std::unique_ptr<TDibGraphic> Copy(const TDibGraphic& G) {
  auto c = std::make_unique<TDibGraphic>();
  c->Assign(&G);
  return c;
}

// Returns bare names, not paths, and counts subfolders too. An empty or missing folder gives an
// empty set instead of an exception, so a processor that has not made its private folder simply
// counts as having no files.
std::set<std::string> FilesIn(const std::string& Folder) {
  std::set<std::string> names;
  std::error_code ec;
  if (Folder.empty() || !fs::is_directory(Folder, ec)) return names;
  for (const auto& e : fs::directory_iterator(Folder)) names.insert(e.path().filename().string());
  return names;
}

// ---- the kinds ----

// The kinds whose routines are built here; the others raise until theirs come.
const std::set<TEffect> kBuilt = {efBrightness,    efAutoColorCorrection, efRotateRight,    efRotateLeft,
                                  efRotateFree,    efFlipHorizontal,      efFlipVertical,   efCrop,
                                  efResize,        efSharpen,             efCanvasSize,     efGaussianBlur,
                                  efColorCorrection, efZCSColors,         efCropToRatio,    efCropToRatio2_3,
                                  efCropToRatio3_4, efCropToRatio9_16,    efCropToRatio1_1, efCropToRatio4_5,
                                  efCropToRatio5_7, efCropToExistingRatio, efAutoLevels};
// The tone and filter kinds (their own suite checks them closely).
const std::set<TEffect> kToneAndFilter = {
    efContrast,   efGamma,   efLighten,   efFillFlash, efDarkenBackground, efEnrichShadow, efHighKey,  efGlamour,
    efEnhContrast, efDynamicSharpen, efSmooth, efGray, efSephia, efSaturate, efAutoFix, efEmboss, efPolarize,
    efNegative,   efAntiAlias, efDenoise, efSoftFocus, efAddNoise, efFilmGrain};
// Applying one of these kinds to a picture without a file returns quietly: no step, no event, no
// pixel changed.
const std::set<TEffect> kNothingOnFile = {efNone, efRedEye, efRemoveExif, efUpdateExifThumb, efDynamicRange};
// The file kinds: a picture without a file has nothing to rename, redate,
// import into, convert or reload; there is nowhere to save or export it.
const std::set<TEffect> kNoFileNothing = {efRename, efRedate, efImportXMP, efConvertFile, efLoad};
// In contrast to the kinds above, these throw a std::runtime_error, and they do so before a step
// is recorded.
const std::set<TEffect> kNoFileRefused = {efExportXMP, efSave};

// Each kind gets a new processor, item and effect object, so no step or event carries over from
// the kind before. The sets above choose the expected outcome, and the order of the branches
// matters: efCrop is also listed in kBuilt, so its own branch has to come before the general one.
TEST_F(EffectProcessorTest, EveryKindOnASmallPicture) {
  for (int k = 0; k < EffectCount; ++k) {
    const auto kind = static_cast<TEffect>(k);
    SCOPED_TRACE(EffectNames()[kind]);
    TEffectProcessor processor(nullptr, true);
    int events = 0;
    processor.OnEffectApplied = [&](TImageItem*) { ++events; };
    TOwned<TImageItem> item = Item(Picture(48, 32));
    const auto before = Copy(*item->GetPicture());
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(kind);
    // One set of values serves for all the kinds. It must not be zero: brightness by 0, for one,
    // records no step at all, and the general branch below would fail.
    effect->EffectValue = 20;
    effect->EffectValue2 = 1;
    // With this on, the source profile is taken from the item's file, and this item has none.
    effect->ZCSSettings->AutoInputProfile = false;
    if (kNothingOnFile.count(kind) || kNoFileNothing.count(kind)) {
      effect->Apply(item.get(), &processor);
      EXPECT_TRUE(item->GetFileName().empty());
      EXPECT_EQ(processor.UndoStepCount(), 0);
      EXPECT_EQ(events, 0);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
    } else if (kNoFileRefused.count(kind)) {
      EXPECT_THROW(effect->Apply(item.get(), &processor), std::runtime_error);
      EXPECT_EQ(processor.UndoStepCount(), 0);
      EXPECT_EQ(events, 0);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
    } else if (kind == efQuickRotateLeft || kind == efQuickRotateRight) {
      // They turn the item's file; a picture without one is left as it is.
      TScriptedDialogs dialogs;
      // Declared after the dialogs object it refers to, so it is destroyed first and does not
      // outlive it.
      ScopedDialogs installed(dialogs);
      effect->Apply(item.get(), &processor);
      EXPECT_EQ(processor.UndoStepCount(), 0);
      EXPECT_EQ(events, 0);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
    } else if (kind == efFrame || kind == efCaption || kind == efWatermark) {
      // The object's own design holds no layer, caption or watermark: one
      // step, and the picture as it was.
      effect->Apply(item.get(), &processor);
      ASSERT_EQ(processor.UndoStepCount(), 1);
      EXPECT_EQ(processor.UndoStep(0)->GetImageName(), EffectNames()[kind]);
      EXPECT_EQ(events, 1);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
    } else if (kind == efIPTC) {
      // The meta properties of a picture without a file: its fields only,
      // no step, no file written anywhere.
      const auto files = FilesIn(fs::current_path().string());
      effect->Apply(item.get(), &processor);
      EXPECT_EQ(processor.UndoStepCount(), 0);
      EXPECT_EQ(events, 0);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
      EXPECT_EQ(FilesIn(fs::current_path().string()), files);
    } else if (kind == efCrop) {
      // Never given a rectangle: the all-zero one reaches the crop transform.
      EXPECT_THROW(effect->Apply(item.get(), &processor), ERiduruzoError);
      // The step is recorded before the transform runs, so it stays in the history even though the
      // crop itself threw.
      ASSERT_EQ(processor.UndoStepCount(), 1);
      EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Crop");
    } else if (kBuilt.count(kind) || kToneAndFilter.count(kind)) {
      effect->Apply(item.get(), &processor);
      ASSERT_GE(processor.UndoStepCount(), 1);
      // A lower bound, because some kinds fire more than once: a crop to a ratio, for example,
      // raises two events for one call.
      EXPECT_GE(events, 1);
      const std::string caption = processor.UndoStep(0)->GetImageName();
      // A step is named after the routine that did the work, not after the kind asked for. A
      // quarter turn is therefore listed as a free rotation and the ratio crops as a crop. The
      // range test relies on the ratio kinds lying next to each other in the enumeration, from
      // efCropToRatio to efCropToExistingRatio.
      const TEffect captionKind = kind == efRotateRight || kind == efRotateLeft ? efRotateFree
                                  : kind >= efCropToRatio && kind <= efCropToExistingRatio ? efCrop
                                                                                            : kind;
      EXPECT_EQ(caption, EffectNames()[captionKind]);
      processor.Undo(item.get(), -1);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
    } else {
      // A kind found in none of the sets must raise before it touches the history or the picture.
      // When its routine is built, the kind has to be added to one of the sets.
      EXPECT_THROW(effect->Apply(item.get(), &processor), ERiduruzoError);
      EXPECT_EQ(processor.UndoStepCount(), 0);
      EXPECT_TRUE(SamePicture(*before, *item->GetPicture()));
    }
    // Checked after every branch, so the cursor must also be back to normal when Apply threw.
    EXPECT_EQ(GetScreenCursor(), crDefault);
  }
}

TEST_F(EffectProcessorTest, EffectObjectsAndPrototypes) {
  TOwned<TEffectObject> e = Make<TEffectObject>();
  // A new object needs an image until a kind without one, such as a rename, clears the flag.
  EXPECT_TRUE(e->NeedsImage);
  // These settings start with fixed GUIDs, the same text in every new object. The rename and
  // redate settings differ: a later test expects theirs to be distinct from object to object.
  EXPECT_EQ(e->ResizeSettings->GUID, "{6FF64657-C2C1-4409-9BC1-AF9F30F771FA}");
  EXPECT_EQ(e->SaveSettings->ICMSettings->GUID, "{55453BAF-F902-49AD-8FBD-E2583873B6B2}");
  EXPECT_EQ(e->AutoLevelColors->GUID, "{67964E05-C340-4C96-972E-AFA721E3F07E}");
  EXPECT_EQ(e->ZCSSettings->GUID, "{D6E5ADC3-58C5-4ABF-A944-AFA1F1789529}");
  EXPECT_EQ(e->Color, clNone);
  EXPECT_EQ(GetPropValue(*e, "WindDirection").AsString(), "wdCenter");
  e->SetEffect(efRename);
  EXPECT_FALSE(e->NeedsImage);
  e->SetEffect(efBrightness);
  // Going from a rename to a picture kind does not turn the flag on again. Code that reuses an
  // effect object has to reckon with that.
  EXPECT_FALSE(e->NeedsImage);
  // Two published views of one value: _EffectName gives the display name, Effect the identifier of
  // the enumeration value.
  EXPECT_EQ(GetPropValue(*e, "_EffectName").AsString(), "Brightness");
  EXPECT_EQ(GetPropValue(*e, "Effect").AsString(), "efBrightness");

  TOwned<TEffectObjects> list = Make<TEffectObjects>("list");
  list->Add()->SetEffect(efSharpen);
  TEffectObject* first = list->Add();
  first->SetEffect(efGamma);
  first->EffectValue = 1;
  list->Add()->SetEffect(efGamma);
  // Two entries have this kind; the search goes in list order and returns the first one. A kind
  // that is not in the list gives null.
  EXPECT_EQ(list->FindByEffect(efGamma), first);
  EXPECT_EQ(list->FindByEffect(efCrop), nullptr);
  EXPECT_TRUE(list->NeedsImage());

  // Apply without a processor: a private one, so nothing reaches another's events.
  TEffectProcessor other(nullptr, true);
  int events = 0;
  other.OnEffectApplied = [&](TImageItem*) { ++events; };
  TOwned<TImageItem> item = Item(Picture(20, 10));
  TOwned<TEffectObject> flip = Make<TEffectObject>();
  flip->SetEffect(efFlipHorizontal);
  flip->Apply(item.get());
  // In a picture 20 pixels wide the mirror image of column 0 is column 20 - 1 - 0 = 19.
  EXPECT_EQ(item->GetPicture()->GetPixel(19, 0), Picture(20, 10)->GetPixel(0, 0));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(other.UndoStepCount(), 0);
  flip->Apply(nullptr, &other);  // nothing for no item

  TEffectObjects* prototypes = EffectPrototypes();
  ASSERT_NE(prototypes, nullptr);
  // The count together with the set of kinds at the end proves that no kind has two prototypes: 59
  // objects must give 59 different kinds.
  EXPECT_EQ(prototypes->Count(), 59);
  EXPECT_EQ(prototypes->FindByEffect(efCrop), nullptr);
  EXPECT_EQ(prototypes->FindByEffect(efDynamicRange), nullptr);
  EXPECT_EQ(prototypes->FindByEffect(efCropToExistingRatio), nullptr);
  ASSERT_NE(prototypes->FindByEffect(efSaturate), nullptr);
  std::set<int> kinds;
  for (int i = 0; i < prototypes->Count(); ++i) {
    kinds.insert(prototypes->GetItem(i)->GetEffect());
    // Comparing neighbours is enough to prove the whole list sorted by display name, ignoring
    // case. Equal names would be accepted.
    if (i > 0) {
      std::string a = prototypes->GetItem(i - 1)->GetEffectName(), b = prototypes->GetItem(i)->GetEffectName();
      // The cast to unsigned char is needed because std::tolower is undefined for negative values,
      // which a plain char may hold.
      for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_LE(a, b);
    }
  }
  EXPECT_EQ(kinds.size(), 59u);
}

// ---- undo ----

TEST_F(EffectProcessorTest, ThreeEffectsTwoUndosForEveryPixelFormat) {
  // Each effect stores the picture as it was before it: step 0 holds the loaded picture, step 1
  // the one after the first flip, step 2 the one after the second. UndoIndex is the zero-based
  // number of the newest step that can still be undone.
  for (TImageFormat format : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor}) {
    SCOPED_TRACE(ImageFormatToText(format));
    TEffectProcessor processor(nullptr, true);
    int events = 0;
    processor.OnEffectApplied = [&](TImageItem*) { ++events; };
    TOwned<TImageItem> item = Item(Picture(37, 21, format, 300, 150));
    processor.Flip(item.get(), true, false);
    const auto afterFirst = Copy(*item->GetPicture());
    processor.Flip(item.get(), false, true);
    const auto afterSecond = Copy(*item->GetPicture());
    processor.Flip(item.get(), true, true);
    ASSERT_EQ(processor.UndoIndex, 2);
    // An index of -1 means the newest step. This restores step 2 and lowers UndoIndex from 2 to 1;
    // the next call restores step 1 and lowers it to 0.
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(SamePicture(*afterSecond, *item->GetPicture()));
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(SamePicture(*afterFirst, *item->GetPicture()));
    // Going through a step must not promote the picture to another format, and both resolutions
    // have to come back unswapped.
    EXPECT_EQ(item->GetPicture()->ImageFormat, format);
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);
    EXPECT_EQ(item->GetPicture()->GetYResolution(), 150);
    EXPECT_EQ(processor.UndoIndex, 0);
    // An undo raises the event as well: three flips and two undos make five.
    EXPECT_EQ(events, 5);
    // Steps 1 and 2 wait on disk, private to the user, until the next effect.
    processor.WaitForUndoWrites();
    // Undoing does not delete files, so all three are still there although UndoIndex is down to 0.
    for (int i : {0, 1, 2}) {
      struct stat st {};
      // lstat looks at the name itself, so a link standing there would be reported as a link and
      // not as the file it points to.
      ASSERT_EQ(::lstat(processor.StepFileName(i).c_str(), &st), 0) << i;
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(processor.PrivateFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(FilesIn(processor.PrivateFolder()).size(), 3u);
    // A new effect cuts off the steps above UndoIndex 0 and records its own picture as step 1.
    // That leaves two files, 0 and 1, and the file of step 2 is gone.
    processor.Sharpen(item.get(), 10);
    EXPECT_EQ(processor.UndoIndex, 1);
    processor.WaitForUndoWrites();
    EXPECT_EQ(FilesIn(processor.PrivateFolder()).size(), 2u);
    EXPECT_FALSE(fs::exists(processor.StepFileName(2)));
  }
}

TEST_F(EffectProcessorTest, UndoGivesThePictureBeforeWhetherItsStepIsWrittenYetOrNot) {
  // Indexed by the bool of the loop: entry 0 is undone without waiting for the writes, entry 1
  // after they are finished. Both must end as the same picture.
  std::unique_ptr<TDibGraphic> undone[2];
  for (bool written : {false, true}) {
    SCOPED_TRACE(written);
    TEffectProcessor processor(nullptr, true);
    // A larger picture takes longer to write, so the first undo is likelier to find the write
    // still under way. The result has to be the same either way.
    TOwned<TImageItem> item = Item(Picture(900, 700));
    const auto loaded = Copy(*item->GetPicture());
    // A resize's step shares the picture it replaces; a sharpen writes into a picture of its own.
    TOwned<TResizeSettings> settings = Make<TResizeSettings>();
    settings->Width = settings->Height = 300;
    settings->Proportional = true;
    processor.Resize(item.get(), settings.get());
    const auto resized = Copy(*item->GetPicture());
    processor.Sharpen(item.get(), 40);
    // Without this wait the undo may meet steps whose files are not finished yet and must then
    // still get their pictures.
    if (written) processor.WaitForUndoWrites();
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(SamePicture(*resized, *item->GetPicture()));
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(SamePicture(*loaded, *item->GetPicture()));
    undone[written] = Copy(*item->GetPicture());
    processor.WaitForUndoWrites();
    // The wait above lets unfinished writes settle before counting. Both steps were undone, yet
    // their files stay until another effect or ClearUndo drops them.
    EXPECT_EQ(FilesIn(processor.PrivateFolder()).size(), 2u);
  }
  EXPECT_TRUE(SamePicture(*undone[0], *undone[1]));
}

TEST_F(EffectProcessorTest, NoFileLeftAndNoneShared) {
  std::string folderA, folderB;
  {
    // Two processors at the same time, each with a random-looking name of its own, so their
    // private folders and step files cannot collide even when they work on the same item.
    TEffectProcessor a(nullptr, true), b(nullptr, true);
    EXPECT_EQ(a.ProcessorId.size(), 32u);
    EXPECT_NE(a.ProcessorId, b.ProcessorId);
    TOwned<TImageItem> item = Item(Picture(16, 16));
    a.Flip(item.get(), true, false);
    b.Flip(item.get(), true, false);
    a.Flip(item.get(), true, false);
    folderA = a.PrivateFolder();
    folderB = b.PrivateFolder();
    EXPECT_NE(folderA, folderB);
    EXPECT_NE(a.StepFileName(0), b.StepFileName(0));
    // parent_path() also strips a trailing separator: "/tmp/" gives "/tmp". Both sides therefore
    // name the folder that holds the private one.
    EXPECT_EQ(fs::path(folderA).parent_path(), fs::path(GetTempDir()).parent_path());
    // Clearing the history removes the whole private folder of this processor and must leave the
    // other one's files alone.
    a.ClearUndo();
    b.WaitForUndoWrites();
    EXPECT_FALSE(a.CanUndo());
    EXPECT_FALSE(fs::exists(folderA));
    EXPECT_TRUE(fs::exists(b.StepFileName(0)));
  }
  // Nobody cleared the second processor; its destructor removed the folder at the end of the
  // block.
  EXPECT_FALSE(fs::exists(folderB));

  // Undo off: no files at all, CanUndo stays false.
  TEffectProcessor off(nullptr, false);
  // Without recording there is no private folder either, so its path stays empty instead of naming
  // a folder that was never made.
  TOwned<TImageItem> item = Item(Picture(16, 16));
  off.Flip(item.get(), true, false);
  off.Sharpen(item.get(), 30);
  EXPECT_FALSE(off.CanUndo());
  EXPECT_TRUE(off.PrivateFolder().empty());

  // An empty picture records nothing, yet the routine runs and the event fires.
  TEffectProcessor on(nullptr, true);
  int events = 0;
  on.OnEffectApplied = [&](TImageItem*) { ++events; };
  TOwned<TImageItem> empty = Item(std::make_unique<TDibGraphic>());
  on.Flip(empty.get(), true, false);
  EXPECT_EQ(on.UndoStepCount(), 0);
  EXPECT_EQ(events, 1);
}

TEST_F(EffectProcessorTest, StepsGoIntoTheTempLocationOfTheModel) {
  test::TempDir place;
  TOwned<TOptions> options = Make<TOptions>();
  options->TempLoc = place.path().string();
  // A bare object is enough as the model, because the reader below recognises it by its address
  // alone.
  TObject model;
  // The reader is shared by all processors and captures locals of this test by reference. It must
  // be cleared before the test returns, or a processor made later would call into variables that
  // no longer exist.
  TEffectProcessor::ModelOptionsReader() = [&](TObject* M) { return M == &model ? options.get() : nullptr; };
  {
    TEffectProcessor processor(&model, true);
    EXPECT_EQ(processor.GetOptions(), options.get());
    TOwned<TImageItem> item = Item(Picture(8, 8));
    processor.Flip(item.get(), true, false);
    EXPECT_EQ(fs::path(processor.PrivateFolder()).parent_path(), place.path());
  }
  // A temp location that does not exist is not an error: the steps go to the general temp folder
  // instead.
  options->TempLoc = (place / "missing").string();
  {
    TEffectProcessor processor(&model, true);
    TOwned<TImageItem> item = Item(Picture(8, 8));
    processor.Flip(item.get(), true, false);
    EXPECT_EQ(fs::path(processor.PrivateFolder()).parent_path(), fs::path(GetTempDir()).parent_path());
  }
  // Reached in any case, since the checks above are EXPECTs, which do not leave the test when they
  // fail.
  TEffectProcessor::ModelOptionsReader() = nullptr;
}

// A processor whose step writes fail on demand: half a file, then an error.
class FailingProcessor : public TEffectProcessor {
public:
  FailingProcessor() : TEffectProcessor(nullptr, true) {}
  // Step files are written in the background through the virtual WriteStepFile. The wait has to
  // happen here, while the override and the fail flag still exist; in the base destructor it would
  // be too late for both.
  ~FailingProcessor() override { WaitForUndoWrites(); }
  // Set by the test while a background write may be reading it, hence atomic.
  std::atomic<bool> fail = false;

protected:
  // Imitates a disk that fills up: half a file is left under the temporary name and then the error
  // comes. With fail off, the real writer does its work.
  void WriteStepFile(TDibGraphic& Picture, const std::string& FileName) override {
    if (fail) {
      std::ofstream(FileName + ".part") << "half";
      throw std::runtime_error("disk full");
    }
    TEffectProcessor::WriteStepFile(Picture, FileName);
  }
};

// Maps each file name to its bytes, so comparing two snapshots notices changed contents as well as
// added or missing files.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(Folder)) files[name] = test::ReadFileBytes(fs::path(Folder) / name);
  return files;
}

TEST_F(EffectProcessorTest, AStepWhoseFileCannotBeWrittenIsUndoneFromMemory) {
  FailingProcessor processor;
  int events = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++events; };
  TOwned<TImageItem> item = Item(Picture(30, 20));
  processor.Flip(item.get(), true, false);
  processor.Flip(item.get(), false, true);
  processor.Undo(item.get(), -1);  // step 1 waits above UndoIndex 0
  // The picture after the first flip: two steps were recorded and the newer one is already undone.
  // It is also what the last undo must bring back.
  const auto picture = Copy(*item->GetPicture());
  processor.WaitForUndoWrites();
  const auto files = Snapshot(processor.PrivateFolder());
  ASSERT_EQ(files.size(), 2u);
  // Counting starts afresh here, so the expected numbers below cover only the effect and undo that
  // follow.
  events = 0;

  // The effect goes on whatever its step's file does.
  processor.fail = true;
  processor.Sharpen(item.get(), 50);
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(SamePicture(*picture, *item->GetPicture()));
  // The new effect took the place of the undone step 1. UndoIndex goes up even though the file of
  // that step cannot be written.
  EXPECT_EQ(processor.UndoIndex, 1);
  processor.WaitForUndoWrites();
  std::filesystem::remove(processor.StepFileName(1) + ".part");  // the fake's own leftover
  // Step 1 went with the new effect; step 0 is untouched.
  EXPECT_EQ(Snapshot(processor.PrivateFolder()),
            (std::map<std::string, std::string>{*files.begin()}));

  // Undo gives the picture before the effect, from memory.
  processor.Undo(item.get(), -1);
  // One event from the sharpening and one from its undo; the failed write adds none and takes none
  // away.
  EXPECT_EQ(events, 2);
  EXPECT_TRUE(SamePicture(*picture, *item->GetPicture()));
  EXPECT_EQ(processor.UndoIndex, 0);
  processor.WaitForUndoWrites();
  // std::filesystem::remove returns false for a missing file and does not throw, so this line
  // works whether or not the write was tried a second time.
  std::filesystem::remove(processor.StepFileName(1) + ".part");
  EXPECT_EQ(Snapshot(processor.PrivateFolder()).size(), 1u);

  // A step other than the newest is not undone.
  processor.fail = false;
  // With UndoIndex back at 0, this flip becomes step 1, now written by the real writer.
  processor.Flip(item.get(), true, true);
  const auto newest = Copy(*item->GetPicture());
  // Index 0 is an older step while 1 is the newest. The request is ignored: picture and UndoIndex
  // stay as they are.
  processor.Undo(item.get(), 0);
  EXPECT_TRUE(SamePicture(*newest, *item->GetPicture()));
  EXPECT_EQ(processor.UndoIndex, 1);
  // The real writer leaves nothing behind when renaming fails either.
  processor.Undo(item.get(), -1);
  EXPECT_EQ(processor.UndoIndex, 0);
}

TEST_F(EffectProcessorTest, PlantedLinksAreNeverFollowed) {
  test::TempDir outside;
  const fs::path victim = outside / "victim.jpg";
  test::WriteFileBytes(victim, "precious");
  TEffectProcessor processor(nullptr, true);
  TOwned<TImageItem> item = Item(Picture(24, 24));
  // This first effect creates the private folder and step 0, so the names of step 1 can be worked
  // out before anything is written there.
  processor.Flip(item.get(), true, false);
  const auto flipped = Copy(*item->GetPicture());
  // Links at the next step's name and its temporary name.
  fs::create_symlink(victim, processor.StepFileName(1));
  fs::create_symlink(victim, processor.StepFileName(1) + ".part");
  processor.Flip(item.get(), false, true);
  processor.WaitForUndoWrites();
  // Neither of the two writes, to the temporary name or to the final one, went through a link into
  // the outside file.
  EXPECT_EQ(test::ReadFileBytes(victim), "precious");
  // The finished file is moved into place by a rename, and a rename replaces a link at the target
  // name, not the file the link points to.
  EXPECT_FALSE(fs::is_symlink(processor.StepFileName(1)));
  // A link in place of a step's file: the undo reads nothing through it.
  fs::remove(processor.StepFileName(1));
  fs::create_symlink(victim, processor.StepFileName(1));
  // The step has been written, so the undo has to go to disk. Finding a link there, it must change
  // nothing: the same picture and the same UndoIndex.
  const auto current = Copy(*item->GetPicture());
  processor.Undo(item.get(), -1);
  EXPECT_TRUE(SamePicture(*current, *item->GetPicture()));
  EXPECT_EQ(processor.UndoIndex, 1);
  EXPECT_EQ(test::ReadFileBytes(victim), "precious");
  // Clearing removes the link itself along with the folder and does not reach the file behind it.
  processor.ClearUndo();
  EXPECT_TRUE(fs::exists(victim));
  (void)flipped;
}

// ---- routines ----

TEST_F(EffectProcessorTest, ResizeSizes) {
  TEffectProcessor processor(nullptr, true);
  // In order: the size of the source, the size asked for and the size expected.
  struct Case {
    int w, h, W, H, tw, th;
  };
  // A size of -1 stands for the default of 480, so 1000x500 becomes 480x240. In 800x800, a
  // 1200x800 picture is limited by its width: 800 x 800 / 1200 = 533.3, cut to 533. A square in
  // 300x200 is limited by the smaller side, 200.
  for (const Case& c : {Case{1000, 500, -1, -1, 480, 240}, Case{1200, 800, 800, 800, 800, 533},
                        Case{800, 1200, 800, 800, 533, 800}, Case{600, 600, 300, 200, 200, 200}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    TOwned<TImageItem> item = Item(Picture(c.w, c.h));
    TOwned<TResizeSettings> s = Make<TResizeSettings>();
    s->Width = c.W;
    s->Height = c.H;
    processor.Resize(item.get(), s.get());
    EXPECT_EQ(item->GetPicture()->Width(), c.tw);
    EXPECT_EQ(item->GetPicture()->Height(), c.th);
    // The source has 300 by 150; resizing sets the resolution from the settings, whose default is
    // 200, and does not keep the old one.
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 200);
    // The defaults are written back into the caller's settings object, so it no longer holds -1
    // after the call.
    if (c.W == -1) {
      EXPECT_EQ(s->Width, 480);
      EXPECT_EQ(s->Height, 480);
    }
  }
  // Not enlarged: untouched, but the step is there.
  processor.ClearUndo();
  TOwned<TImageItem> small = Item(Picture(400, 300));
  TOwned<TResizeSettings> s = Make<TResizeSettings>();
  s->Width = s->Height = 800;
  s->EnlargeSmallImages = false;
  int events = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++events; };
  processor.Resize(small.get(), s.get());
  EXPECT_EQ(small->GetPicture()->Width(), 400);
  ASSERT_EQ(processor.UndoStepCount(), 1);
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Resize");
  // The step is recorded before the routine finds that there is nothing to enlarge; the event
  // belongs to a changed picture and does not fire.
  EXPECT_EQ(events, 0);
  // Fitting by MaintainRatio alone goes through a private processor.
  s->EnlargeSmallImages = true;
  s->Proportional = false;
  s->MaintainRatio = true;
  s->Width = 200;
  s->Height = 200;
  processor.Resize(small.get(), s.get());
  EXPECT_EQ(small->GetPicture()->Width(), 200);
  // Width is the limit here: 200 x 300 / 400 = 150.
  EXPECT_EQ(small->GetPicture()->Height(), 150);
  // The private processor's work adds nothing to this history; the call counts as one step, after
  // the one of the refused enlargement.
  EXPECT_EQ(processor.UndoStepCount(), 2);
}

TEST_F(EffectProcessorTest, RatioRectanglesAndCrops) {
  struct Case {
    int w, h;
    double x, y;
    TRect r;
  };
  // The ratio is turned to suit an upright picture, so 3:2 covers 800x1200 completely. For 16:9 in
  // a square of 1000 the height is 562.5, which leaves 218.75 above and below; rounding gives 219
  // and 781. A 1:1 cut from 1000x500 keeps 500 columns and drops 250 on each side.
  for (const Case& c : {Case{1200, 800, 3, 2, {0, 0, 1200, 800}}, Case{800, 1200, 3, 2, {0, 0, 800, 1200}},
                        Case{1000, 1000, 16, 9, {0, 219, 1000, 781}}, Case{1000, 500, 1, 1, {250, 0, 750, 500}}}) {
    TDibGraphic g;
    g.NewImage(c.w, c.h, ifTrueColor, nullptr, 0, 0);
    TRect r{};
    TEffectProcessor::GetRatioRect(&g, true, c.x, c.y, r);
    EXPECT_EQ(r.Left, c.r.Left);
    EXPECT_EQ(r.Top, c.r.Top);
    EXPECT_EQ(r.Right, c.r.Right);
    EXPECT_EQ(r.Bottom, c.r.Bottom);
  }
  TEffectProcessor processor(nullptr, true);
  int events = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++events; };
  TOwned<TImageItem> item = Item(Picture(160, 90));
  const auto source = Copy(*item->GetPicture());
  // The square cut from 160x90 is 90 wide and centred, so (160 - 90) / 2 = 35 columns go on the
  // left and source column 35 becomes column 0.
  processor.CropToRatio(item.get(), true, 1, 1);
  ASSERT_EQ(item->GetPicture()->Width(), 90);
  EXPECT_EQ(item->GetPicture()->GetPixel(0, 0), source->GetPixel(35, 0));
  // One call, two events: a handler of OnEffectApplied must not take the number of events for the
  // number of effects or steps.
  EXPECT_EQ(events, 2);
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Crop");
}

TEST_F(EffectProcessorTest, CanvasAnchorsAndRotation) {
  TEffectProcessor processor(nullptr, true);
  TOwned<TImageItem> item = Item(Picture(600, 400));
  const auto source = Copy(*item->GetPicture());
  // With wdSE the picture sits in the bottom right corner, its top left at (1000 - 600, 1000 -
  // 400) = (400, 600). The pixel at (399, 599) just outside it must show the fill colour. A TColor
  // keeps red in its low byte, so 0x0000FF is red.
  processor.CanvasSize(item.get(), 1000, 1000, 0x0000FF, wdSE, false, false);
  const TDibGraphic& canvas = *item->GetPicture();
  ASSERT_EQ(canvas.Width(), 1000);
  EXPECT_EQ(canvas.GetPixel(400, 600), source->GetPixel(0, 0));
  EXPECT_EQ(canvas.GetPixel(999, 999), source->GetPixel(599, 399));
  EXPECT_EQ(canvas.GetPixel(399, 599), PackRgb(255, 0, 0));  // the TColor red
  EXPECT_EQ(canvas.GetXResolution(), 300);
  // Too large for the canvas: fitted first, then centred.
  TOwned<TImageItem> big = Item(Picture(400, 200, ifColor256));
  processor.CanvasSize(big.get(), 100, 100, 0, wdCenter, false, false);
  EXPECT_EQ(big->GetPicture()->Width(), 100);
  // A palette picture leaves the routine in true colour, so the fill colour does not depend on
  // what the palette contains.
  EXPECT_EQ(big->GetPicture()->ImageFormat, ifTrueColor);
  // 400x200 is fitted to 100x50 and centred, which puts it on rows 25 to 74. Row 10 is therefore
  // black background and row 50 lies within the picture.
  EXPECT_EQ(big->GetPicture()->GetPixel(50, 10), 0u);
  EXPECT_NE(big->GetPicture()->GetPixel(50, 50), 0u);

  // -90 turns by 270; 360 by 0, still recorded.
  processor.ClearUndo();
  TOwned<TImageItem> a = Item(Picture(30, 20)), b = Item(Picture(30, 20));
  processor.Rotate(a.get(), false, -90, clWhite);
  processor.Rotate(b.get(), false, 270, clWhite);
  // Negative angles are brought into the full circle first, so -90 and 270 must agree pixel for
  // pixel.
  EXPECT_TRUE(SamePicture(*a->GetPicture(), *b->GetPicture()));
  EXPECT_EQ(a->GetPicture()->Width(), 20);
  processor.Rotate(b.get(), false, 360, clWhite);
  // One history serves both items: one turn of a, two of b. The full turn counts too, though it
  // leaves the picture as it is.
  EXPECT_EQ(processor.UndoStepCount(), 3);
  EXPECT_EQ(processor.UndoStep(2)->GetImageName(), "Free Rotate");
  EXPECT_EQ(b->GetPicture()->Width(), 20);
}

TEST_F(EffectProcessorTest, BlurRadiusScalesWithThePicture) {
  TEffectProcessor processor(nullptr, false);
  for (double radius : {2.0, 0.0}) {
    TOwned<TImageItem> item = Item(Picture(1280, 960));
    auto expected = Copy(*item->GetPicture());
    TGaussianBlurTransform blur;
    // At 1280x960 a given radius of 2 works as 4. A radius of 0 is not passed on as zero but
    // replaced by the small value 0.01.
    blur.Radius = radius == 0 ? 0.01 : 4.0;
    blur.Apply(expected.get());
    processor.ApplyGaussianBlur(item.get(), true, radius, true);
    EXPECT_TRUE(SamePicture(*expected, *item->GetPicture())) << radius;
  }
}

TEST_F(EffectProcessorTest, ToneRoutines) {
  TEffectProcessor processor(nullptr, true);
  TOwned<TImageItem> item = Item(Picture(40, 30));
  // An amount of 0 returns before a step is recorded, so the history does not fill with effects
  // that do nothing.
  processor.AdjustBrightness(item.get(), 0);
  EXPECT_EQ(processor.UndoStepCount(), 0);
  processor.AdjustBrightness(item.get(), 30);
  EXPECT_EQ(processor.UndoStepCount(), 1);
  // Pixel (0, 0) of the test picture is black, so a value above zero can only come from the
  // brightening.
  EXPECT_GT(item->GetPicture()->GetPixel(0, 0) & 0xFF, 0u);

  // A uniform grey: the fill is the inverse of the median grey.
  TDibGraphic grey;
  grey.NewImage(10, 10, ifTrueColor, nullptr, 0, 0);
  grey.Fill(PackRgb(100, 100, 100));
  // The image core's median is one past the bin that completes the half.
  EXPECT_EQ(processor.GetMedianColor(&grey), 0x656565);
  TOwned<TImageItem> flat = Item(Copy(grey));
  // The median of 101 has the inverse 255 - 101 = 154. The overlay then gives 100 x 154 / 128 =
  // 120.3, cut to 120.
  processor.AutoCorrectColors(flat.get(), 256, -1, 3);
  // Overlay of 100 with the inverse 154 (mode 3: no grey added): 100 x 154 / 128.
  EXPECT_EQ(flat->GetPicture()->GetPixel(5, 5), PackRgb(120, 120, 120));

  TOwned<TAutoLevelColorValues> levels = Make<TAutoLevelColorValues>();
  levels->SetLevel(alcRed, 50);
  // The expected picture comes from running the transform directly on a copy, so this checks that
  // the processor hands the levels through unchanged and not the mathematics of the transform.
  auto expected = Copy(*item->GetPicture());
  TColorBalanceTransform balance;
  balance.Levels->Clear();  // replaced by the given list, not added to
  balance.Levels->SetLevel(alcRed, 50);
  balance.Apply(expected.get());
  processor.CorrectColors(item.get(), levels.get());
  EXPECT_TRUE(SamePicture(*expected, *item->GetPicture()));
  // Taken anew, because the colour correction above has changed the item's picture.
  expected = Copy(*item->GetPicture());
  TAutoLevelTransform autoLevel;
  autoLevel.Level = 5;
  autoLevel.Apply(expected.get());
  processor.ApplyAutoLevels(item.get(), 5, nullptr);
  EXPECT_TRUE(SamePicture(*expected, *item->GetPicture()));
}

TEST_F(EffectProcessorTest, MedianColorAgreesWithNumpy) {
  test::TempDir dir;
  TDibGraphic g;
  g.NewImage(97, 61, ifTrueColor, nullptr, 0, 0);
  // The fixed seed makes the same pixels on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::string raw;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) {
      // Each channel has a range of its own, 0 to 199, 0 to 255 and 40 to 139, so mixed-up
      // channels would give a different median. The same bytes go to the picture and to the raw
      // file.
      const uint8_t r = static_cast<uint8_t>(gen() % 200), gr = static_cast<uint8_t>(gen() % 256),
                    b = static_cast<uint8_t>(40 + gen() % 100);
      g.SetPixel(x, y, PackRgb(r, gr, b));
      raw += static_cast<char>(r);
      raw += static_cast<char>(gr);
      raw += static_cast<char>(b);
    }
  test::WriteFileBytes(dir / "pixels.raw", raw);
  // Per channel, the script finds the first bin where the running count reaches half the pixels,
  // here 5917 // 2 = 2958, and adds one, at most up to 255. The three values are packed with red
  // in the low byte, the layout that GetMedianColor returns.
  const std::string script =
      "import numpy as np,sys\n"
      "a=np.fromfile(sys.argv[1],dtype=np.uint8).reshape(-1,3)\n"
      "n=a.shape[0]\n"
      "out=[]\n"
      "for c in range(3):\n"
      "  h=np.bincount(a[:,c],minlength=256)\n"
      "  i=int(np.searchsorted(np.cumsum(h),n//2))\n"
      "  out.append(min(i+1,255))\n"
      "print(out[0]|out[1]<<8|out[2]<<16)\n";
  test::WriteFileBytes(dir / "median.py", script);
  test::CommandResult r = test::RunCommand({"/usr/bin/python3", (dir / "median.py").string(), (dir / "pixels.raw").string()});
  // Must stop the test on failure, since the next step would otherwise try to read an error text
  // as a number.
  ASSERT_EQ(r.exitCode, 0) << r.output;
  TEffectProcessor processor;
  EXPECT_EQ(processor.GetMedianColor(&g), std::stoi(r.output));
  // A palette picture is read through a true-colour copy.
  auto palette = Picture(20, 20, ifColor16);
  // Built pixel by pixel from the palette colours and not by a conversion routine, so the
  // comparison does not rest on the code it checks.
  auto truecolor = std::make_unique<TDibGraphic>();
  truecolor->NewImage(20, 20, ifTrueColor, nullptr, 0, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) truecolor->SetPixel(x, y, palette->GetPixel(x, y));
  EXPECT_EQ(processor.GetMedianColor(palette.get()), processor.GetMedianColor(truecolor.get()));
}

TEST_F(EffectProcessorTest, ColorProfileConversionMatchesTificc) {
  // A missing tool fails the test and does not skip it, so the comparison cannot drop out
  // unnoticed.
  ASSERT_TRUE(test::HaveTool("tificc")) << "tificc (liblcms2-utils) is missing";
  const std::string srgb = "/usr/share/color/icc/sRGB.icc";
  const std::string adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  ASSERT_TRUE(fs::exists(srgb) && fs::exists(adobe)) << "icc-profiles-free is missing";
  test::TempDir dir;
  auto picture = Picture(64, 48);
  TTiffGraphic tiff;
  tiff.Assign(picture.get());
  tiff.Compression = tcNone;
  tiff.SaveToFile((dir / "in.tif").string());
  // These options have to match the settings below: -t 0 is the perceptual intent and -b the black
  // point compensation. If one side changes alone, the pixels no longer agree.
  test::CommandResult r = test::RunCommand({"tificc", "-i", srgb, "-o", adobe, "-t", "0", "-b", "-c", "1",
                                            (dir / "in.tif").string(), (dir / "out.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  TTiffGraphic reference;
  reference.LoadFromFile((dir / "out.tif").string());

  TEffectProcessor processor(nullptr, true);
  TOwned<TImageItem> item = Item(Copy(*picture));
  TOwned<TZCSSettings> settings = Make<TZCSSettings>();
  settings->SourceZCSFile = srgb;
  settings->TargetZCSFile = adobe;
  settings->AutoInputProfile = false;
  settings->Intent = iiPerceptual;
  settings->WBCompensation = true;
  // Filled in by the conversion with the profile files it actually used, which need not be the
  // ones in the settings.
  std::string source, target, proof;
  processor.ConvertColorProfile(item.get(), settings.get(), source, target, proof, false);
  EXPECT_EQ(source, srgb);
  EXPECT_EQ(target, adobe);
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Color Profile Conversion (ICC/ICM)");
  ASSERT_EQ(reference.Width(), 64);
  // Counts the pixels that differ, each comparison adding 0 or 1. The result has to be exact; no
  // tolerance is allowed.
  int differing = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) differing += item->GetPicture()->GetPixel(x, y) != reference.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
  // Makes sure that something was converted at all.
  EXPECT_NE(item->GetPicture()->GetPixel(10, 10), picture->GetPixel(10, 10));
  EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);

  // Reversed: back the other way.
  processor.ConvertColorProfile(item.get(), settings.get(), source, target, proof, true);
  // The settings object is untouched; the reversal shows in the reported names, with source and
  // target exchanged.
  EXPECT_EQ(source, adobe);
  EXPECT_EQ(target, srgb);

  // A file with its own profile: that one is the source, taken out into a
  // private file that goes when the conversion is done.
  r = test::RunCommand({"tificc", "-i", srgb, "-o", adobe, "-e", (dir / "in.tif").string(),
                        (dir / "tagged.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  TOwned<TImageItem> tagged = Make<TImageItem>();
  // The file name is needed besides the picture, because the embedded profile is read from the
  // file.
  tagged->SetFileName((dir / "tagged.tif").string());
  auto loaded = std::make_unique<TTiffGraphic>();
  loaded->LoadFromFile((dir / "tagged.tif").string());
  tagged->SetPicture(std::move(loaded));
  // Source and target are both set to sRGB, while the file carries the other profile. Had the
  // configured source been used, the result would not match the reference, which tificc makes from
  // the embedded profile.
  settings->AutoInputProfile = true;
  settings->SourceZCSFile = srgb;
  settings->TargetZCSFile = srgb;
  processor.ConvertColorProfile(tagged.get(), settings.get(), source, target, proof, false);
  EXPECT_EQ(fs::path(source).parent_path(), fs::path(processor.PrivateFolder()));
  // The path is still reported to the caller, but the file behind it has been deleted by the time
  // the call returns, so it must not be opened.
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(target, srgb);
  for (const std::string& name : FilesIn(processor.PrivateFolder())) EXPECT_EQ(name.find("profile"), std::string::npos);
  // As tificc converts the file by its embedded profile.
  r = test::RunCommand({"tificc", "-o", srgb, "-t", "0", "-b", "-c", "1", (dir / "tagged.tif").string(),
                        (dir / "back.tif").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  TTiffGraphic back;
  back.LoadFromFile((dir / "back.tif").string());
  differing = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) differing += tagged->GetPicture()->GetPixel(x, y) != back.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(EffectProcessorTest, NoiseRemovalThroughTheRealProcessor) {
  // Without a registered effect processor the rest would have nothing real to test, so the test
  // ends here.
  ASSERT_TRUE(HasEffectProcessor());
  // A flat grey with light noise: the denoised picture is flatter.
  TDibGraphic g;
  g.NewImage(320, 240, ifTrueColor, nullptr, 0, 0);
  std::mt19937 gen(3);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Grey values from 120 to 128, the same in all three channels.
      const uint8_t v = static_cast<uint8_t>(120 + gen() % 9);
      g.SetPixel(x, y, PackRgb(v, v, v));
    }
  // The standard deviation of the low byte, as the root of the mean square less the squared mean.
  // One channel is enough because the input is grey. Nine evenly spread values give about 2.6.
  auto spread = [](const TDibGraphic& p) {
    double sum = 0, sq = 0;
    for (int y = 0; y < p.Height(); ++y)
      for (int x = 0; x < p.Width(); ++x) {
        const double v = p.GetPixel(x, y) & 0xFF;
        sum += v;
        sq += v * v;
      }
    const double n = static_cast<double>(p.Width()) * p.Height();
    return std::sqrt(sq / n - (sum / n) * (sum / n));
  };
  const double before = spread(g);
  // Its two work items are real image items: unloading them fires the scripts' event.
  std::vector<std::pair<std::string, bool>> events;
  // The handler is global and captures the local list, so it has to be taken out again before the
  // test ends. For each event it notes the name and whether the item's picture is present and
  // already empty.
  SetImageEventHandler([&](const std::string& Name, TImageItem& Item) {
    events.emplace_back(Name, Item.GetPicture() && Item.GetPicture()->IsEmpty());
  });
  TDeNoiseTransform denoise;
  denoise.SetLevel(6);
  denoise.Apply(&g);
  SetImageEventHandler(nullptr);
  EXPECT_EQ(g.Width(), 320);
  // At least a fifth of the spread must be gone; from about 2.6 it has to fall below about 2.1.
  EXPECT_LT(spread(g), before * 0.8);
  // Exactly two events are expected, one for each work item, both of them unloads with the picture
  // already emptied.
  const std::vector<std::pair<std::string, bool>> unloaded(2, {std::string(OnImageUnLoaded), true});
  EXPECT_EQ(events, unloaded);
}

// ---- nested settings in the model file ----

class TEffectTestModel : public TXOMModel {
  TROVISK_CLASS(TEffectTestModel, TXOMModel)
public:
  TOwned<TEffectObjects> Steps;
  // The list is made after the base class has finished its own construction, with this model
  // passed in as owner.
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    Steps = Make<TEffectObjects>("Steps", 0, this);
  }
  // Releases the list while this object is still a complete TEffectTestModel and before the base
  // destructor runs.
  ~TEffectTestModel() override { Steps.reset(); }
};
// Publishing the list under this name makes it part of the model file; the save and load in the
// next test depend on it.
TROVISK_PUBLISHED(TEffectTestModel, Published("Steps", &TEffectTestModel::Steps))

TEST_F(EffectProcessorTest, RenameAndRedateSettingsTravelWithTheEffectObject) {
  test::TempDir dir;
  TOwned<TEffectTestModel> model = Make<TEffectTestModel>();
  TEffectObject* rename = model->Steps->Add();
  rename->SetEffect(efRename);
  // Created with the object, with the settings' own defaults and GUIDs of their own.
  ASSERT_TRUE(rename->RenameSettings && rename->RedateSettings);
  EXPECT_EQ(rename->RenameSettings->Mask, "%FileName.%FileExtension");
  EXPECT_TRUE(rename->RedateSettings->ChangeExifDate);
  TEffectObject* redate = model->Steps->Add();
  redate->SetEffect(efRedate);
  EXPECT_FALSE(rename->RenameSettings->GUID.empty());
  // Two objects made the same way must get different GUIDs, for the rename as well as for the
  // redate settings.
  EXPECT_NE(rename->RenameSettings->GUID, redate->RenameSettings->GUID);
  EXPECT_NE(rename->RedateSettings->GUID, redate->RedateSettings->GUID);

  // The values set from here on differ from the defaults, so a field lost in the file shows up as
  // its default after loading.
  rename->RenameSettings->Mask = "%Date_%FileName";
  rename->RenameSettings->SetNumberOffset(7);
  rename->RenameSettings->NumberLength = 4;
  rename->RenameSettings->CaseSetting = csLowerCase;
  redate->RedateSettings->ExifChangeStyle = csSingle;
  // A fraction of one half is exact in binary, so the value can come back from the file unchanged.
  redate->RedateSettings->ExifDateTime = 45000.5;
  redate->RedateSettings->ExifShiftHours = -2;
  redate->RedateSettings->ChangeFileDate = false;
  redate->RedateSettings->ExifChangeTypes = TDateTimeEditTypes{dteDigitized};
  const std::string renameGuid = rename->RenameSettings->GUID, redateGuid = redate->RedateSettings->GUID;
  const std::string file = (dir / "steps.ztm").string();
  model->SaveToFile(file);

  TOwned<TEffectTestModel> loaded = Make<TEffectTestModel>();
  loaded->LoadFromFile(file);
  // Must hold before the items are fetched below by index.
  ASSERT_EQ(loaded->Steps->Count(), 2);
  const TEffectObject& a = *loaded->Steps->GetItem(0);
  const TEffectObject& b = *loaded->Steps->GetItem(1);
  EXPECT_EQ(a.GetEffect(), efRename);
  EXPECT_EQ(a.RenameSettings->Mask, "%Date_%FileName");
  EXPECT_EQ(a.RenameSettings->GetNumberOffset(), 7);
  EXPECT_EQ(a.RenameSettings->NumberLength, 4);
  EXPECT_EQ(a.RenameSettings->CaseSetting, csLowerCase);
  EXPECT_EQ(a.RenameSettings->GUID, renameGuid);
  EXPECT_EQ(b.GetEffect(), efRedate);
  EXPECT_EQ(b.RedateSettings->ExifChangeStyle, csSingle);
  EXPECT_DOUBLE_EQ(b.RedateSettings->ExifDateTime, 45000.5);
  EXPECT_EQ(b.RedateSettings->ExifShiftHours, -2);
  EXPECT_FALSE(b.RedateSettings->ChangeFileDate);
  EXPECT_TRUE(b.RedateSettings->ExifChangeTypes == TDateTimeEditTypes{dteDigitized});
  EXPECT_EQ(b.RedateSettings->GUID, redateGuid);

  // A copy owns settings of its own with the same values.
  TOwned<TEffectObject> copy = Make<TEffectObject>();
  copy->Assign(*rename);
  // Assigning copies values into the copy's own settings object and does not share the pointer;
  // otherwise a change to one effect would show up in the other.
  ASSERT_NE(copy->RenameSettings.get(), rename->RenameSettings.get());
  EXPECT_EQ(copy->RenameSettings->Mask, "%Date_%FileName");
  EXPECT_EQ(copy->RenameSettings->GetNumberOffset(), 7);
  // Assigning over an object that already holds other values must replace them.
  copy->Assign(*redate);
  EXPECT_EQ(copy->RedateSettings->ExifShiftHours, -2);
  rename->RenameSettings->Mask = "changed";
  // The source is the loaded model, whose mask is independent of the original effect changed in
  // the line above.
  copy->Assign(*loaded->Steps->GetItem(0));
  EXPECT_EQ(copy->RenameSettings->Mask, "%Date_%FileName");
}

// ---- step thumbnails ----

TEST_F(EffectProcessorTest, UndoThumbnailsAreMadeFromEachStoredStep) {
  // The first pass runs with thumbnails off and expects none; the second expects one in each step.
  // In both, the undo at the end must work the same.
  for (const bool thumbnails : {false, true}) {
    TEffectProcessor processor(nullptr, true);
    // Has to be set before the first effect, as the steps get their thumbnails when they are
    // recorded.
    processor.UndoThumbnails = thumbnails;
    const std::unique_ptr<TDibGraphic> original = Picture(480, 240);
    TOwned<TImageItem> item = Item(Copy(*original));
    processor.AdjustBrightness(item.get(), 30);
    processor.Sharpen(item.get(), 20);
    ASSERT_EQ(processor.UndoStepCount(), 2);
    for (int i = 0; i < 2; ++i) {
      TImageItem* step = processor.UndoStep(i);
      // The step keeps no picture in memory, only its file and its thumbnail.
      EXPECT_TRUE(!step->GetPicture() || step->GetPicture()->IsEmpty()) << i;
      if (!thumbnails) {
        EXPECT_TRUE(step->ThumbData.empty()) << i;
        continue;
      }
      ASSERT_FALSE(step->ThumbData.empty()) << i;
      TJpegGraphic jpeg;
      // ThumbData holds the bytes of a complete JPEG file, so it can be loaded from a string
      // stream.
      std::istringstream in(step->ThumbData);
      jpeg.LoadFromStream(in);
      // 480x240 is reduced by three to 160x80, which keeps the ratio of 2 to 1.
      EXPECT_EQ(jpeg.Width(), 160) << i;
      EXPECT_EQ(jpeg.Height(), 80) << i;
    }
    // Each thumbnail shows its own step: the second one is the brighter picture.
    if (thumbnails) {
      // The average of all three channels over the whole thumbnail, from 0 to 255.
      auto mean = [](const std::string& Data) {
        TJpegGraphic jpeg;
        std::istringstream in(Data);
        jpeg.LoadFromStream(in);
        double sum = 0;
        for (int y = 0; y < jpeg.Height(); ++y)
          for (int x = 0; x < jpeg.Width(); ++x) {
            const uint32_t p = jpeg.GetPixel(x, y);
            sum += (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
          }
        return sum / (3.0 * jpeg.Width() * jpeg.Height());
      };
      // Step 0 holds the picture before the brightening, step 1 the one after it and before the
      // sharpening. The margin of 10 is there so that JPEG losses alone do not decide the result.
      EXPECT_GT(mean(processor.UndoStep(1)->ThumbData), mean(processor.UndoStep(0)->ThumbData) + 10);
    }
    // Two undos take back the sharpening and then the brightening. The original must return
    // exactly, which shows that the pictures come from the step files and not from the reduced,
    // lossy thumbnails.
    processor.Undo(item.get());
    processor.Undo(item.get());
    EXPECT_TRUE(SamePicture(*item->GetPicture(), *original)) << thumbnails;
  }
}

}  // namespace
}  // namespace trovisk
