// Rename, redate and RAW settings: their properties in declaration order,
// defaults, the number-offset clamp, copies, case rules on file names, and
// the RAW settings document through its text form and model file.
#include <gtest/gtest.h>


#include "common/Poll.h"
#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "model/uWallSchedFileSettings.h"

namespace trovisk {
namespace {

// The property names are compared as an ordered list, so adding, renaming or moving a property
// breaks this test. UserMacroAnswers and ScriptObjects are missing from that list because they are
// not published, and are therefore checked as plain fields.
TEST(RenameSettings, DefaultsAndOrder) {
  auto s = Make<TRenameSettings>();
  EXPECT_EQ(test::OwnProperties(*s),
            (std::vector<std::string>{"Mask", "Unique", "NumberOffset", "NumberLength", "CaseSetting"}));
  EXPECT_EQ(s->Mask, "%FileName.%FileExtension");
  EXPECT_TRUE(s->Unique);
  EXPECT_EQ(s->GetNumberOffset(), 1);
  EXPECT_EQ(s->NumberLength, 0);
  // Read through the property system, an enumeration comes back as the name of its value, so the
  // name csAsIs is part of what is pinned here.
  EXPECT_EQ(GetPropValue(*s, "CaseSetting").AsString(), "csAsIs");
  EXPECT_TRUE(s->UserMacroAnswers.empty());
  EXPECT_EQ(s->ScriptObjects, nullptr);
}

// The value goes in by property name rather than through a direct call, so the clamp has to hold
// on the path that generic code takes as well. 0 and -5 are both stored as 1, 1 is the lowest
// value kept, and 7 passes unchanged.
TEST(RenameSettings, NumberOffsetBelowOneIsStoredAsOne) {
  auto s = Make<TRenameSettings>();
  for (const auto& [given, stored] : std::vector<std::pair<int, int>>{{0, 1}, {-5, 1}, {1, 1}, {7, 7}}) {
    SetPropValue(*s, "NumberOffset", Variant(given));
    EXPECT_EQ(s->GetNumberOffset(), stored) << given;
  }
}

// UserMacroAnswers is no published property, so copying the published ones alone would lose it;
// AssignObject has to carry it over separately. All four values differ from the defaults, so a
// field that was not copied shows up.
TEST(RenameSettings, CopyTakesPropertiesAndAnswers) {
  auto a = Make<TRenameSettings>();
  a->Mask = "%yyyy-%FileName";
  a->SetNumberOffset(12);
  a->CaseSetting = csLowerCase;
  a->UserMacroAnswers = {"Client:Smith", "Place:Oslo"};
  auto b = Make<TRenameSettings>();
  b->AssignObject(a.get());
  EXPECT_EQ(b->Mask, "%yyyy-%FileName");
  EXPECT_EQ(b->GetNumberOffset(), 12);
  EXPECT_EQ(b->CaseSetting, csLowerCase);
  EXPECT_EQ(b->UserMacroAnswers, a->UserMacroAnswers);
}

// The name part starts after the last slash or backslash and includes the extension, which is why
// .jpg becomes .JPG while the folders keep their case.
TEST(RenameSettings, ApplyCaseSettingChangesOnlyTheNamePart) {
  struct Case {
    TCaseSetting setting;
    std::string in, out;
  };
  // csInitCap starts a new word after a space, hyphen, underscore, colon or dot, so "a_b:c.D"
  // becomes "A_B:C.D". The row with the umlaut needs case mapping beyond ASCII, and its folder
  // "pics" shows that a backslash ends the folder part too. An empty name stays empty.
  const std::vector<Case> cases{
      {csAsIs, "/home/ann/Pics/My holiday-pic.JPG", "/home/ann/Pics/My holiday-pic.JPG"},
      {csUpperCase, "/home/ann/pics/img_0001.jpg", "/home/ann/pics/IMG_0001.JPG"},
      {csLowerCase, "/HOME/Ann/IMG_0001.JPG", "/HOME/Ann/img_0001.jpg"},
      {csInitCap, "/home/ann/my holiday-pic.jpg", "/home/ann/My Holiday-Pic.Jpg"},
      {csInitCap, "a_b:c.D", "A_B:C.D"},
      {csUpperCase, "C:\\pics\\ärger.jpg", "C:\\pics\\ÄRGER.JPG"},
      {csLowerCase, "", ""},
  };
  auto s = Make<TRenameSettings>();
  for (const Case& c : cases) {
    s->CaseSetting = c.setting;
    EXPECT_EQ(ApplyCaseSetting(*s, c.in), c.out) << c.in;
  }
}

// The readings before and after construction bracket the default date. FileDate holds the whole
// days and FileTime the fraction of a day, so 45000.75 would split into 45000 and 0.75.
TEST(RedateSettings, DefaultsFromOneReadingOfTheClock) {
  const TDateTime before = NowLocalDateTime();
  auto s = Make<TRedateSettings>();
  const TDateTime after = NowLocalDateTime();
  EXPECT_EQ(test::OwnProperties(*s),
            (std::vector<std::string>{"ChangeFileDate", "ChangeExifDate", "FileDate", "FileTime", "FileTimeAlso",
                                      "FileDateAsExif", "ExifChangeStyle", "ExifDateTime", "ExifShiftYears",
                                      "ExifShiftMonths", "ExifShiftWeeks", "ExifShiftDays", "ExifShiftHours",
                                      "ExifShiftMinutes", "ExifShiftSeconds", "ExifShiftCumulative",
                                      "ExifChangeTypes"}));
  EXPECT_TRUE(s->ChangeFileDate && s->ChangeExifDate && s->FileTimeAlso && s->FileDateAsExif);
  EXPECT_FALSE(s->ExifShiftCumulative);
  EXPECT_EQ(s->ExifChangeStyle, csShifted);
  EXPECT_EQ(s->ExifChangeTypes, (TDateTimeEditTypes{dteBase, dteOriginal}));
  EXPECT_EQ(s->FileDate, std::floor(s->FileDate));
  EXPECT_GE(s->FileTime, 0);
  EXPECT_LT(s->FileTime, 1);
  // The two parts must add up to ExifDateTime again. Had the constructor read the clock once for
  // each field, the sum could be off by a millisecond or, around midnight, by a whole day.
  EXPECT_DOUBLE_EQ(s->FileDate + s->FileTime, s->ExifDateTime);
  EXPECT_GE(s->ExifDateTime, before);
  EXPECT_LE(s->ExifDateTime, after);
  EXPECT_EQ(s->ExifShiftYears + s->ExifShiftMonths + s->ExifShiftWeeks + s->ExifShiftDays + s->ExifShiftHours +
                s->ExifShiftMinutes + s->ExifShiftSeconds,
            0);
}

// Without the wait both objects could be made within the same millisecond and carry equal dates.
TEST(RedateSettings, LaterObjectsHaveLaterDatesAndCopiesKeepTheirSource) {
  auto first = Make<TRedateSettings>();
  // The clock has moved on (it counts milliseconds).
  ASSERT_TRUE(test::PollUntil([&] { return NowLocalDateTime() > first->ExifDateTime; }));
  auto second = Make<TRedateSettings>();
  EXPECT_GT(second->ExifDateTime, first->ExifDateTime);
  // The copy is constructed after the clock has moved on, so its own default dates differ from
  // those of the first object. Equality afterwards proves that AssignObject overwrote them.
  auto copy = Make<TRedateSettings>();
  copy->AssignObject(first.get());
  EXPECT_DOUBLE_EQ(copy->ExifDateTime, first->ExifDateTime);
  EXPECT_DOUBLE_EQ(copy->FileTime, first->FileTime);
  EXPECT_DOUBLE_EQ(copy->FileDate, first->FileDate);
}

TEST(RawSettings, Defaults) {
  auto s = Make<TRawSettings>();
  EXPECT_EQ(test::OwnProperties(*s),
            (std::vector<std::string>{"AhdInterpolation", "QuickInterpolation", "HalfSize", "AutoWB", "CustomWB",
                                      "Gamma", "Brightness", "RedScale", "GreenScale", "BlueScale", "ICMSettings",
                                      "ColorBalance", "AfterBrightness", "UseLevels", "LevelsColors", "LevelsValue",
                                      "ReduceColorBleeding", "ColorBleedingValue", "ColorBleedingColor"}));
  EXPECT_TRUE(s->AhdInterpolation && s->AutoWB && s->CustomWB);
  EXPECT_FALSE(s->QuickInterpolation || s->HalfSize || s->UseLevels || s->ReduceColorBleeding);
  EXPECT_FLOAT_EQ(s->Gamma, 0.7f);
  EXPECT_FLOAT_EQ(s->Brightness, 1.0f);
  EXPECT_FLOAT_EQ(s->RedScale, 1.0f);
  EXPECT_FLOAT_EQ(s->GreenScale, 1.0f);
  EXPECT_FLOAT_EQ(s->BlueScale, 1.0f);
  EXPECT_EQ(s->AfterBrightness, 0);
  EXPECT_EQ(s->LevelsValue, 0);
  EXPECT_EQ(s->ColorBleedingValue, 30);
  EXPECT_EQ(s->ColorBleedingColor, -1);
  // The loop below indexes three items, so a wrong count has to stop the test here. ColorBalance
  // starts with red, green and blue at level 0, while LevelsColors starts empty.
  ASSERT_EQ(s->ColorBalance->Count(), 3);
  const TAutoLevelColor colours[] = {alcRed, alcGreen, alcBlue};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s->ColorBalance->GetItem(i)->Color, colours[i]);
    EXPECT_EQ(s->ColorBalance->GetItem(i)->Level, 0);
  }
  EXPECT_EQ(s->LevelsColors->Count(), 0);
  EXPECT_EQ(s->ICMSettings->SourceZCSFile, SRGBProfilePath());
  EXPECT_EQ(s->ICMSettings->TargetZCSFile, SRGBProfilePath());
  EXPECT_EQ(s->ICMSettings->ProofZCSFile, SRGBProfilePath());
}

// What a sidecar or the settings store holds comes back whole, owned lists included.
TEST(RawSettingsModel, TextFormAndModelFileKeepEveryValue) {
  test::TempDir dir;
  TOwned<TRawSettingsModel> model = Make<TRawSettingsModel>();
  // This reference points into the model, so the edits below change what gets saved. They use
  // values other than the defaults, such as 0.45 for a Gamma of 0.7, so a property lost on the way
  // would fall back visibly.
  TRawSettings& s = *model->Settings;
  s.QuickInterpolation = true;
  s.HalfSize = true;
  s.Gamma = 0.45f;
  s.RedScale = 1.25f;
  // Setting green changes an entry that is already there, so the count stays 3. Setting blue on
  // the empty LevelsColors adds an entry, which gives the count of 1 expected below.
  s.ColorBalance->SetLevel(alcGreen, -12);
  s.LevelsColors->SetLevel(alcBlue, 40);
  s.ICMSettings->SourceZCSFile = "/profiles/camera.icc";
  s.ColorBleedingColor = 0x123456;
  const std::string text = model->SaveToText();
  const std::string file = (dir / "x.ZTRAW").string();
  model->SaveToFile(file);

  // Route 0 reads the text and route 1 the file, each into a new model. That model already has its
  // three default colour balance entries, so a count of 3 afterwards shows that loading replaces
  // the list instead of appending to it, which would give 6.
  for (int route = 0; route < 2; ++route) {
    TOwned<TRawSettingsModel> back = Make<TRawSettingsModel>();
    if (route == 0) back->LoadFromText(text);
    else back->LoadFromFile(file);
    const TRawSettings& r = *back->Settings;
    EXPECT_TRUE(r.QuickInterpolation) << route;
    EXPECT_TRUE(r.HalfSize);
    EXPECT_FLOAT_EQ(r.Gamma, 0.45f);
    EXPECT_FLOAT_EQ(r.RedScale, 1.25f);
    ASSERT_EQ(r.ColorBalance->Count(), 3);
    EXPECT_EQ(r.ColorBalance->FindColor(alcGreen)->Level, -12);
    ASSERT_EQ(r.LevelsColors->Count(), 1);
    EXPECT_EQ(r.LevelsColors->FindColor(alcBlue)->Level, 40);
    EXPECT_EQ(r.ICMSettings->SourceZCSFile, "/profiles/camera.icc");
    EXPECT_EQ(r.ColorBleedingColor, 0x123456);
  }
}

}  // namespace
}  // namespace trovisk
