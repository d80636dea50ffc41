// The caption step of the effect processor on camera files: the texts
// expanded for each file as exiftool reads its values, one undo step, the
// disabled captions skipped; and the image item's names built from masks,
// with and without the file-name mode.
#include <gtest/gtest.h>

#include <QImage>

#include "CaptionTestSupport.h"
#include "foundation/omPublicText.h"
#include "model/uCaptions.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFileSettings.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

class ApplyCaptions : public ::testing::Test {
protected:
  test::CaptionUnits units;

  static std::string Exiftool(const std::string& Tag, const fs::path& File) {
    std::vector<std::string> argv{"exiftool", "-s3"};
    for (size_t at = 0, next; at < Tag.size(); at = next + 1) {
      next = std::min(Tag.find(' ', at), Tag.size());
      argv.push_back("-" + Tag.substr(at, next - at));
    }
    argv.push_back(File.string());
    const test::CommandResult r = test::RunCommand(argv);
    EXPECT_EQ(r.exitCode, 0);
    std::string value = r.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
};

TEST_F(ApplyCaptions, MacrosAreTheCameraFilesValues) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const std::string mask = "%exif:Make %exif:Model %exif:ExposureTime \xC2\xA9 %yyyy";
  const QImage photo = test::PhotoCrop();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(test::TestData("exiftool"))) {
    if (entry.path().extension() != ".jpg") continue;
    const std::string date = Exiftool("EXIF:DateTimeOriginal", entry.path());
    if (date.size() < 4) continue;
    ++files;
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(entry.path().string());
    item->SetPicture(test::FromImage(photo));
    // Each value as the macros give it, checked against exiftool's reading:
    // the texts as stored (an ASCII field keeps its padding blanks, which
    // exiftool trims), the exposure as exiftool prints it, with its unit.
    auto value = [&](const std::string& Macro) {
      std::string text;
      item->BuildNewName(Macro, nullptr, nullptr, nullptr, nullptr, text, false);
      return text;
    };
    const std::string make = value("%exif:Make"), model = value("%exif:Model");
    EXPECT_EQ(Trim(make), Exiftool("EXIF:Make", entry.path())) << entry.path().filename();
    EXPECT_EQ(Trim(model), Exiftool("EXIF:Model", entry.path())) << entry.path().filename();
    const std::string exposure = value("%exif:ExposureTime");
    const std::string seconds = Exiftool("EXIF:ExposureTime", entry.path());
    EXPECT_EQ(exposure, seconds.empty() ? "" : seconds + " sec") << entry.path().filename();
    const std::string expected = make + " " + model + " " + exposure + " \xC2\xA9 " + date.substr(0, 4);
    TOwned<TImageCaptions> captions = Make<TImageCaptions>();
    TImageCaption* caption = captions->Add();
    caption->CaptionText->SetText(mask);
    caption->CaptionsPosition = olLowerLeft;
    caption->CaptionsBorder = bsRectangle;
    TImageCaption* off = captions->Add();
    off->CaptionText->SetText("never drawn");
    off->Enabled = false;

    TEffectProcessor processor(nullptr, true);
    processor.ApplyCaptions(item.get(), captions.get(), nullptr);

    // The pixels of the caption drawn with exiftool's values as its text.
    TOwned<TImageCaption> made = Make<TImageCaption>();
    made->Assign(*caption);
    made->CaptionText->SetText(expected);
    auto want = test::FromImage(photo);
    made->Render(want.get());
    EXPECT_EQ(value(mask), expected) << entry.path().filename();
    EXPECT_TRUE(test::ToQImage(*item->GetPicture()) == test::ToQImage(*want))
        << entry.path().filename() << ": " << expected;
    ASSERT_EQ(processor.UndoStepCount(), 1);
    EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Caption Titles");
    processor.Undo(item.get());
    EXPECT_TRUE(test::ToQImage(*item->GetPicture()) == photo) << entry.path().filename();
  }
  EXPECT_GE(files, 10);
}

TEST_F(ApplyCaptions, EnabledCaptionsInListOrderAndAFailureChangesNothing) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(test::FromImage(photo));
  TOwned<TImageCaptions> captions = Make<TImageCaptions>();
  TImageCaption* first = captions->Add();
  first->CaptionText->SetText("%ProgramName first");
  first->CaptionsBorder = bsRectangle;
  first->CaptionsColor = clRed;
  TImageCaption* second = captions->Add();
  second->CaptionText->SetText("Second");
  second->CaptionsBorder = bsRectangle;
  second->CaptionsColor = clBlue;
  second->CaptionOffsetX = 25;
  TEffectProcessor processor(nullptr, true);
  int events = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++events; };
  processor.ApplyCaptions(item.get(), captions.get(), nullptr);
  EXPECT_EQ(events, 1);
  // The option macros are expanded too; the second lies over the first.
  auto want = test::FromImage(photo);
  TOwned<TImageCaption> a = Make<TImageCaption>();
  a->Assign(*first);
  a->CaptionText->SetText(ExpandOptionMacros(nullptr, "%ProgramName first"));
  EXPECT_NE(a->CaptionText->GetText(), "%ProgramName first");
  a->Render(want.get());
  second->Render(want.get());
  EXPECT_EQ(test::ToQImage(*item->GetPicture()), test::ToQImage(*want));

  // A caption too large for a bitmap: the picture and the history stay.
  const QImage before = test::ToQImage(*item->GetPicture());
  second->CaptionsFont->SetSize(4000);
  second->CaptionText->SetText("WWWWWWWWWWWWWWWWWWWWWWWWW");
  second->WordWrap = false;
  EXPECT_THROW(processor.ApplyCaptions(item.get(), captions.get(), nullptr), EOutOfResources);
  EXPECT_EQ(test::ToQImage(*item->GetPicture()), before);
  EXPECT_EQ(processor.UndoStepCount(), 1);
  EXPECT_EQ(processor.UndoIndex, 0);
}

TEST_F(ApplyCaptions, NamesFromMasks) {
  const fs::path sony = test::TestData("exiftool/Sony.jpg");
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(sony.string());
  std::string name;
  // Masks naming files keep every value inside its folder; caption texts keep the slash.
  item->BuildNewName("%exif:ExposureTime", nullptr, nullptr, nullptr, nullptr, name, true);
  EXPECT_EQ(name, "1_250 sec");
  item->BuildNewName("%exif:ExposureTime", nullptr, nullptr, nullptr, nullptr, name, false);
  EXPECT_EQ(name, "1/250 sec");
  // Without macros the mask is the name; trailing line breaks go.
  item->BuildNewName("plain name", nullptr, nullptr, nullptr, nullptr, name);
  EXPECT_EQ(name, "plain name");
  item->BuildNewName("%exif:Make\r\n\r\n", nullptr, nullptr, nullptr, nullptr, name);
  EXPECT_EQ(name, "SONY");
  // The running number of a free item and the letter case of the settings.
  TOwned<TRenameSettings> settings = Make<TRenameSettings>();
  settings->SetNumberOffset(7);
  settings->NumberLength = 4;
  settings->CaseSetting = csLowerCase;
  item->BuildNewName("%exif:Make_%ImageNumber", nullptr, nullptr, settings.get(), nullptr, name);
  EXPECT_EQ(name, "sony_0007");
  // "%exiftag:" reads the reachable file: tag 0x010F is the make.
  item->BuildNewName("%exiftag:010F", nullptr, nullptr, nullptr, nullptr, name);
  EXPECT_EQ(name, "SONY");
}

TEST_F(ApplyCaptions, RunningNumbersOfNamesFromMasks) {
  struct Case {
    const char* What;
    bool InACollection;  // the item list belongs to a collection
    int Items, Position, NumberLength, NumberOffset;
    TCaseSetting Case;
    const char* Mask;
    const char* Expected;
  };
  const Case cases[] = {
      // As wide as the collection's count: 250 images give three digits.
      {"a collection of 250, view position 6", true, 250, 6, 0, 1, csAsIs, "%ImageNumber", "007"},
      {"the settings' width", true, 250, 6, 5, 1, csAsIs, "%ImageNumber", "00007"},
      {"a longer number stays whole", true, 250, 122, 2, 1, csAsIs, "%ImageNumber", "123"},
      {"the offset", true, 250, 0, 0, 40, csAsIs, "%ImageNumber", "040"},
      // Outside a collection, as wide as the view position.
      {"a list of no collection", false, 250, 6, 0, 1, csAsIs, "%ImageNumber", "7"},
      {"a free item counts from 0, as wide as -1", false, 0, -1, 0, 1, csAsIs, "%ImageNumber", "01"},
      {"upper case", true, 250, 6, 0, 1, csUpperCase, "photo %ImageNumber", "PHOTO 007"},
      {"every word capitalised", true, 250, 6, 0, 1, csInitCap, "my photo %ImageNumber", "My Photo 007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TImageCollection> owner = Make<TImageCollection>();
    TOwned<TImageItems> list = Make<TImageItems>("Items");
    if (c.InACollection) list->OwnerCollection = owner.get();
    for (int i = 0; i < c.Items; ++i) list->Add();
    TOwned<TImageItem> free = Make<TImageItem>();
    TImageItem* item = c.Position < 0 ? free.get() : list->GetItem(c.Position);
    TOwned<TRenameSettings> settings = Make<TRenameSettings>();
    settings->NumberLength = c.NumberLength;
    settings->SetNumberOffset(c.NumberOffset);
    settings->CaseSetting = c.Case;
    std::string name;
    item->BuildNewName(c.Mask, nullptr, nullptr, settings.get(), nullptr, name);
    EXPECT_EQ(name, c.Expected);
  }
}

}  // namespace
}  // namespace trovisk
