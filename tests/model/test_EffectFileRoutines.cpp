// The file and metadata routines of the effect processor on copies of camera
// files: the seven file kinds through Apply on a processor with undo (no
// step, no event), renames with the overwrite question answered by scripted
// dialogs and failures injected after Yes, cumulative redates read back by
// exiftool and stat, conversions, saves into the picture's folder (hostile
// masks refused), saves to a size with the thumbnail rebuilt, XMP templates
// read back by exiv2 and sidecars by exiftool, reloads and stripped Exif.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "macro/uMacroParser.h"
#include "metadata/ValueFormatters.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// Cuts line ends and blanks off the end only; leading blanks and tabs stay. The empty check comes
// first because back() has no meaning on an empty string, so a text of nothing but blanks ends up
// as "".
std::string Trimmed(std::string Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

// Option -s3 makes exiftool print the bare value without the tag's name. A tag the file does not
// have prints nothing, so the result is then an empty string rather than an error.
std::string ExifTag(const fs::path& File, const std::string& Tag) {
  return Trimmed(test::ToolOutput({"exiftool", "-s3", "-" + Tag, File.string()}));
}

// "yyyy:mm:dd hh:nn:ss" as a date-time.
double FromExifText(const std::string& Text) {
  // The fields start at 0 so that a text that fits only in part still gives defined numbers.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // All six numbers have to be read. %d reads decimals, so "08" is 8. A text of another form
  // records a failure that shows the text, and the function still returns a value, as an ASSERT is
  // not possible in a function that returns one.
  EXPECT_EQ(std::sscanf(Text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << Text;
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

// stat's modification time, in seconds since 1970.
long long MTime(const fs::path& File) { return std::stoll(test::ToolOutput({"stat", "-c", "%Y", File.string()})); }

// The seconds since 1970 of a local date-time, as date reads it.
long long LocalSeconds(double Date) {
  // Positions 4 and 7 hold the colons of the date part: "2020:01:02 03:04:06" becomes "2020-01-02
  // 03:04:06", a form that date -d accepts. The time zone is the one date itself uses, so the
  // result can be compared with stat's seconds.
  std::string text = DateTimeToExifText(Date);
  text[4] = '-';
  text[7] = '-';
  return std::stoll(test::ToolOutput({"date", "-d", text, "+%s"}));
}

// Stands for a file's contents in comparisons: the size, a colon and a hash. std::hash may give
// other numbers in another build, so digests are compared within one run and must not be written
// into a test as constants.
std::string Digest(const std::string& Bytes) {
  return std::to_string(Bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(Bytes));
}

// Every file below Folder, hidden ones too (relative name -> digest).
std::map<std::string, std::string> Files(const fs::path& Folder) {
  // A folder that does not exist gives an empty map, the same as a folder without files. Folders
  // themselves are not listed, so an empty one makes no difference to a comparison. The iterator
  // does not descend into linked folders; what lies behind a link shows up only if its real place
  // is below Folder too.
  std::map<std::string, std::string> files;
  if (!fs::exists(Folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), Folder).string()] = Digest(test::ReadFileBytes(e.path()));
  return files;
}

// exiftool's tags, "[group] name: value", without the file system's and
// the file's frame, the composite ones, the thumbnail's directory, what
// describes the encoding rather than the picture (JFIF, Adobe's segment:
// the encoder writes its own), and what every save writes on purpose (the
// program's name, the picture's size in IFD0, the IPTC digest kept current,
// the empty user comment every picture gets).
std::set<std::string> Tags(const fs::path& File) {
  // A set makes the comparison independent of the order in which exiftool lists the tags;
  // identical lines count once.
  std::set<std::string> tags;
  // With -a duplicate tags are listed as well, -G1 puts the exact group in front, -s prints tag
  // names instead of descriptions and -n keeps raw numbers, so no rounding for display hides a
  // changed value.
  std::istringstream lines(test::ToolOutput({"exiftool", "-a", "-G1", "-s", "-n", File.string()}));
  static const std::set<std::string> kSkipped = {"[System]", "[File]", "[Composite]", "[IFD1]",
                                                 "[ExifTool]", "[JFIF]", "[Adobe]"};
  // Cuts the tag's name out of a line: from the first character after the bracket and its padding
  // up to the next blank. "[IFD0]   Make   : x" gives "Make".
  auto name = [](const std::string& line) {
    const size_t start = line.find_first_not_of(' ', line.find(']') + 1);
    return line.substr(start, line.find(' ', start) - start);
  };
  for (std::string line; std::getline(lines, line);) {
    // The group is kept with both brackets, as the names in kSkipped are. A line without a bracket
    // gives an empty group, since npos + 1 is 0, and is kept whole.
    const std::string group = line.substr(0, line.find(']') + 1);
    if (kSkipped.count(group)) continue;
    if (group == "[IFD0]" && (name(line) == "Software" || name(line) == "ImageWidth" || name(line) == "ImageHeight"))
      continue;
    if (group == "[Photoshop]" && name(line) == "IPTCDigest") continue;
    // An empty value leaves the line ending in the blank after the colon. A user comment with text
    // ends in some other character and is therefore still compared.
    if (group == "[ExifIFD]" && name(line) == "UserComment" && line.back() == ' ') continue;
    tags.insert(line);
  }
  return tags;
}

// The value exiv2 -px lists for Key (after its type and count).
std::string Exiv2Value(const std::string& Listing, const std::string& Key) {
  // Each listing line is split at blanks into key, type and count; what is left is the value,
  // which may hold blanks itself. The first line with the key wins, so a key listed more than once
  // gives its first value.
  std::istringstream lines(Listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string key, type, count, value;
    fields >> key >> type >> count;
    if (key != Key) continue;
    std::getline(fields, value);
    // For an empty value find_first_not_of gives npos, which substr would answer with an
    // exception; the minimum turns it into the text's length and the result into "".
    return Trimmed(value.substr(std::min(value.find_first_not_of(' '), value.size())));
  }
  // Differs from the empty string, so a missing key and a key with an empty value can be told
  // apart in a failure.
  return "(none)";
}

// The texts of the message dialogs shown so far, in order. Calls of another kind are left out, so
// an index here need not be the index in Calls. The list grows through the whole test, as nothing
// here clears it.
std::vector<std::string> Questions(const TScriptedDialogs& Dialogs) {
  std::vector<std::string> texts;
  for (const auto& call : Dialogs.Calls)
    if (call.Kind == "message") texts.push_back(call.Text);
  return texts;
}

// The setting the tests share: a started model unit, the XMP definitions, a folder of its own for
// each test and dialogs answered from a script. The hooks installed here or by a test body are
// global, so they have to be taken back before the next test.
class EffectFileRoutines : public ::testing::Test {
protected:
  void SetUp() override {
    test::GuiApp();
    InitMacroRegistries();
    BuildXmpDefinitionModel(false);
    SetDialogs(&dialogs);
  }
  // Runs after the test body's locals are gone but before the fixture's members are destroyed. The
  // event and fault hooks may hold references to such locals and the dialogs are a member, so all
  // three are unhooked here, before anything can call into a dead object.
  void TearDown() override {
    SetDialogs(nullptr);
    SetImageEventHandler(nullptr);
    SetFileStepFault(nullptr);
    DoneMacroRegistries();
  }

  // Source is relative to the test data, Target a full path whose folders are made as needed; an
  // existing target is replaced, which lets loops reuse a name. copy_file takes over the source's
  // permissions, so read-only test data would give a copy the routines could not write; the
  // permissions are therefore set anew.
  fs::path Copy(const std::string& Source, const fs::path& Target) {
    fs::create_directories(Target.parent_path());
    fs::copy_file(test::TestData(Source), Target, fs::copy_options::overwrite_existing);
    fs::permissions(Target, fs::perms::owner_read | fs::perms::owner_write);
    return Target;
  }

  // The item has its name and the file's data, but its picture is not loaded. Tests that need
  // pixels beforehand call ReloadImage themselves.
  static TOwned<TImageItem> ItemFor(const fs::path& File) {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(File.string());
    item->RefreshFileInfo(false);
    return item;
  }

  // Members are built in this order and destroyed in reverse, so the unit is there before the
  // others and outlives them.
  test::StartedModelUnit unit;
  test::ScopedDefinitionModel definitions;
  test::TempDir dir;
  TScriptedDialogs dialogs;
};

// ---- the kinds through Apply ----

constexpr char kTemplate[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Oslo\"\n"
    "    photoshop:Headline=\"%FileName &amp; more\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%FileName</rdf:li></rdf:Alt></dc:title>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

// Each row of the table fills in the effect's settings in Setup and looks at the outcome in Check,
// while the loop does what is common: a fresh folder, item, processor and effect per kind, then
// the checks that no undo step, event or question came of it.
TEST_F(EffectFileRoutines, TheSevenKindsThroughApplyRecordNoStepAndFireNoEvent) {
  test::WriteFileBytes(dir / "template.xmp", kTemplate);
  struct Case {
    TEffect Kind;
    std::function<void(TEffectObject&, const fs::path&)> Setup;
    // Gets the path the picture had before the effect; the item may carry another name by then.
    std::function<void(TImageItem&, const fs::path&)> Check;
  };
  const Case cases[] = {
      {efRename, [](TEffectObject& E, const fs::path&) { E.RenameSettings->Mask = "trip_%FileName"; },
       [](TImageItem& I, const fs::path& F) {
         // The mask has no extension, so the picture's own is added: trip_%FileName on photo.jpg
         // gives trip_photo.jpg.
         EXPECT_FALSE(fs::exists(F));
         EXPECT_EQ(I.GetFileName(), (F.parent_path() / "trip_photo.jpg").string());
         EXPECT_TRUE(fs::exists(I.GetFileName()));
       }},
      {efRedate,
       [](TEffectObject& E, const fs::path&) {
         E.RedateSettings->ExifChangeStyle = csSingle;
         E.RedateSettings->ExifDateTime = EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 6, 0);
       },
       [](TImageItem&, const fs::path& F) {
         EXPECT_EQ(ExifTag(F, "DateTimeOriginal"), "2020:01:02 03:04:06");
         // The second, 6, is even, so the file's date can be expected exactly; an odd one would be
         // rounded down, as the redate test below works out.
         EXPECT_EQ(MTime(F), LocalSeconds(EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 6, 0)));
       }},
      {efImportXMP,
       [this](TEffectObject& E, const fs::path&) { E.SaveSettings->SetFileName((dir / "template.xmp").string()); },
       [](TImageItem&, const fs::path& F) {
         // %FileName stands for the name without its extension, so photo.jpg fills the title with
         // "photo". The title is a language alternative, which exiv2 lists with its lang qualifier
         // in front.
         const std::string listing = test::ToolOutput({"exiv2", "-px", F.string()});
         EXPECT_EQ(Exiv2Value(listing, "Xmp.photoshop.City"), "Oslo") << listing;
         EXPECT_EQ(Exiv2Value(listing, "Xmp.dc.title"), "lang=\"x-default\" photo") << listing;
       }},
      {efExportXMP, [](TEffectObject& E, const fs::path&) { E.RenameSettings->Mask = "%FileName.xmp"; },
       [](TImageItem&, const fs::path& F) {
         // Here the mask brings its own extension, and the sidecar lands beside the picture. The
         // second check makes sure it holds XMP tags and is not just an empty packet.
         const fs::path sidecar = F.parent_path() / "photo.xmp";
         EXPECT_EQ(ExifTag(sidecar, "FileType"), "XMP");
         EXPECT_FALSE(Trimmed(test::ToolOutput({"exiftool", "-XMP:all", sidecar.string()})).empty());
       }},
      {efConvertFile, [](TEffectObject& E, const fs::path&) { E.SaveSettings->OutputFormat = ".TIF"; },
       [](TImageItem& I, const fs::path& F) {
         // Only the item's name changes. The setting says .TIF, but the old extension is in lower
         // case, so the new one is too.
         EXPECT_EQ(I.GetFileName(), (F.parent_path() / "photo.tif").string());
         EXPECT_FALSE(fs::exists(I.GetFileName()));  // written by a later save
       }},
      {efSave,
       [](TEffectObject& E, const fs::path& F) {
         E.RenameSettings->Mask = "out/%FileName";
         E.SaveSettings->TargetFileName = F.string();
       },
       [](TImageItem& I, const fs::path& F) {
         // The settings name no output format, and the written file ends in .JPG although the
         // source ends in .jpg, so the exact spelling matters on a file system that tells letter
         // cases apart.
         const fs::path written = F.parent_path() / "out" / "photo.JPG";
         EXPECT_EQ(Trimmed(test::ToolOutput({"identify", "-format", "%m %w", written.string()})), "JPEG 100");
         // The path written is reported in Remark, while the item goes on naming its source.
         EXPECT_EQ(I.Remark, written.string());
         EXPECT_EQ(I.GetFileName(), F.string());
       }},
      {efLoad,
       [this](TEffectObject& E, const fs::path&) {
         // For this kind TargetFileName is the file to read from. The other picture is 360 wide
         // and the item's own 100, so the width tells which of them was loaded.
         E.SaveSettings->TargetFileName = Copy("exif-samples/xmp/BlueSquare.jpg", dir / "other.jpg").string();
         E.EffectValue2 = 256;  // a low byte of 0: no turn
       },
       [](TImageItem& I, const fs::path& F) {
         EXPECT_EQ(I.GetFileName(), F.string());
         EXPECT_EQ(I.GetPicture()->Width(), 360);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EffectNames()[c.Kind]);
    // A folder for each kind keeps one kind's files, such as the sidecar or the renamed picture,
    // out of the next kind's way.
    const fs::path folder = dir / ("kind" + std::to_string(c.Kind));
    const fs::path file = Copy("exif-samples/camera/Canon_40D.jpg", folder / "photo.jpg");
    TOwned<TImageItem> item = ItemFor(file);
    item->ReloadImage(false, false);
    ASSERT_EQ(item->GetPicture()->Width(), 100);
    TEffectProcessor processor(nullptr, true);
    int applied = 0;
    // The counter has to stay at 0: the file kinds must not report themselves as applied effects.
    processor.OnEffectApplied = [&](TImageItem*) { ++applied; };
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(c.Kind);
    c.Setup(*effect, file);
    effect->Apply(item.get(), &processor);
    EXPECT_EQ(processor.UndoStepCount(), 0);
    EXPECT_FALSE(processor.CanUndo());
    EXPECT_EQ(applied, 0);
    // The dialogs are shared by the whole loop, so this covers all kinds run so far.
    EXPECT_TRUE(Questions(dialogs).empty());
    c.Check(*item, file);
  }
}

// ---- RenameByMask ----

class RenameByMaskTest : public EffectFileRoutines {
protected:
  // a.jpg with its voice note a.wav, and b.jpg with b.wav, all different.
  void SetUp() override {
    // The fixture's own set-up has to come first; the snapshot at the end has to come last, as it
    // must hold all four files.
    EffectFileRoutines::SetUp();
    Copy("exif-samples/camera/Canon_40D.jpg", dir / "a.jpg");
    Copy("exif-samples/camera/Nikon_D70.jpg", dir / "b.jpg");
    test::WriteFileBytes(dir / "a.wav", "voice of a");
    test::WriteFileBytes(dir / "b.wav", "voice of b");
    before = Files(dir.path());
  }
  // Gives the digest from the snapshot, not the contents themselves. A name that was not there
  // makes at() throw, which fails the test.
  std::string Bytes(const char* Name) { return before.at(Name); }

  std::map<std::string, std::string> before;
  TEffectProcessor processor{nullptr, true};
  TOwned<TRenameSettings> settings = Make<TRenameSettings>();
};

// A.JPG and a.jpg differ in letter case alone, so the new name must not be taken for a foreign
// file that needs a question.
TEST_F(RenameByMaskTest, ALetterCaseChangeRenamesWithoutAsking) {
  settings->CaseSetting = csUpperCase;  // the mask's default gives a.jpg: A.JPG
  TOwned<TImageItem> item = ItemFor(dir / "a.jpg");
  processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
  EXPECT_TRUE(Questions(dialogs).empty());
  EXPECT_EQ(item->GetFileName(), (dir / "A.JPG").string());
  const auto after = Files(dir.path());
  // Still four files: nothing is left under the old names and no copy was made.
  EXPECT_EQ(after.size(), 4u);
  EXPECT_EQ(after.at("A.JPG"), Bytes("a.jpg"));
  // The voice note follows the picture's new base name but keeps its own extension in lower case.
  EXPECT_EQ(after.at("A.wav"), Bytes("a.wav"));
  EXPECT_EQ(item->GetImageName(), "A.JPG");
}

TEST_F(RenameByMaskTest, AnExistingNameIsAskedForAndReplacedOnlyAfterYes) {
  settings->Mask = "b";  // the picture's extension is added
  // With Unique on, a taken name would get a number instead, and no question would be asked.
  settings->Unique = false;
  TOwned<TImageItem> item = ItemFor(dir / "a.jpg");

  dialogs.Answers = {mrNo};
  processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
  // An ASSERT, because the next lines read the first question and the first call by index.
  ASSERT_EQ(Questions(dialogs).size(), 1u);
  EXPECT_EQ(Questions(dialogs)[0], "The specified file name " + (dir / "b.jpg").string() + " already exists. Overwrite?");
  EXPECT_EQ(dialogs.Calls[0].DlgType, mtConfirmation);
  EXPECT_TRUE(dialogs.Calls[0].Buttons == (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(Files(dir.path()), before);
  EXPECT_EQ(item->GetFileName(), (dir / "a.jpg").string());

  // The same rename again. The earlier No is not remembered, so a second question comes, this time
  // answered with Yes.
  dialogs.Answers = {mrYes};
  processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
  EXPECT_EQ(Questions(dialogs).size(), 2u);
  const auto after = Files(dir.path());
  // Two files remain of four: the picture and voice note of a under the names of b. The old b.jpg
  // and its note are both gone, so no note is left that belongs to a replaced picture.
  EXPECT_EQ(after, (std::map<std::string, std::string>{{"b.jpg", Bytes("a.jpg")}, {"b.wav", Bytes("a.wav")}}));
  EXPECT_EQ(item->GetFileName(), (dir / "b.jpg").string());
  EXPECT_EQ(processor.UndoStepCount(), 0);
}

TEST_F(RenameByMaskTest, AFailureAfterYesLeavesEveryFileAndTheNameAsTheyWere) {
  settings->Mask = "b.jpg";
  settings->Unique = false;
  TOwned<TImageItem> item = ItemFor(dir / "a.jpg");
  // The rename's own move of the picture fails once (after the old b.jpg
  // was set aside); putting b.jpg back works.
  const std::string target = (dir / "b.jpg").string();
  int failures = 0;
  // The hook returns an error number to make a step fail, or 0 to let it go on. The counter is
  // raised only for steps on the target, since && stops earlier for others: the first such step
  // sees 0 and fails with EIO, the second sees 1 and passes.
  SetFileStepFault([&](const std::string& File) { return File == target && failures++ == 0 ? EIO : 0; });
  dialogs.Answers = {mrYes};
  // Written out instead of EXPECT_THROW because the message is looked at as well: it has to name
  // the file that could not be renamed.
  try {
    processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ERenameError& e) {
    EXPECT_NE(std::string(e.what()).find("a.jpg"), std::string::npos) << e.what();
  }
  EXPECT_EQ(failures, 2);  // the failed move, then b.jpg put back
  // Covers the voice notes too: neither a.wav nor b.wav may have moved when the picture could not.
  EXPECT_EQ(Files(dir.path()), before);
  EXPECT_EQ(item->GetFileName(), (dir / "a.jpg").string());
  EXPECT_EQ(Questions(dialogs).size(), 1u);
}

TEST_F(RenameByMaskTest, UniqueNamesAndFailuresWithoutQuestion) {
  TOwned<TImageItem> item = ItemFor(dir / "a.jpg");
  // Unique is left at its default here, so the taken name b.jpg leads to b(1).jpg without a
  // question, and the voice note gets the same number as its picture.
  settings->Mask = "b.jpg";
  processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
  EXPECT_TRUE(Questions(dialogs).empty());
  EXPECT_EQ(item->GetFileName(), (dir / "b(1).jpg").string());
  auto after = Files(dir.path());
  EXPECT_EQ(after.size(), 4u);
  EXPECT_EQ(after.at("b(1).jpg"), Bytes("a.jpg"));
  EXPECT_EQ(after.at("b(1).wav"), Bytes("a.wav"));
  EXPECT_EQ(after.at("b.jpg"), Bytes("b.jpg"));

  // A rename that fails raises, and the item keeps the name of its file.
  const std::string current = item->GetFileName();
  settings->Mask = "c.jpg";
  // Every step fails now, unlike in the test before, where only the first one on the target did.
  SetFileStepFault([](const std::string&) { return EACCES; });
  EXPECT_THROW(processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr), ERenameError);
  // Has to go before the renames below, the last of which must really reach the file system.
  SetFileStepFault(nullptr);
  EXPECT_EQ(item->GetFileName(), current);
  EXPECT_EQ(Files(dir.path()), after);
  // So does a name of no picture type, before anything is touched.
  settings->Mask = "notes.txt";
  EXPECT_THROW(processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr), ERenameError);
  // A mask naming a folder renames within the picture's folder.
  settings->Mask = "../sub/d";
  // The folder part ../sub/ is dropped and the missing extension added, so d.jpg appears beside
  // the old name and no folder named sub is needed.
  processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
  EXPECT_EQ(item->GetFileName(), (dir / "d.jpg").string());
  EXPECT_TRUE(fs::exists(dir / "d.jpg"));
}

// ---- RedateFile ----

TEST_F(EffectFileRoutines, RedatesShiftSetOrDateTheFile) {
  const std::vector<std::string> sources = {"exif-samples/camera/Canon_40D.jpg", "exif-samples/camera/Nikon_D70.jpg",
                                            "exif-samples/camera/Pentax_K10D.jpg"};
  enum TStyle { kCumulative, kSingle, kFileDate };
  const double single = EncodeDate(2019, 12, 31) + EncodeTime(23, 59, 58, 0);
  const double fileDate = EncodeDate(2018, 6, 7), fileTime = EncodeTime(8, 9, 10, 0);
  for (TStyle style : {kCumulative, kSingle, kFileDate}) {
    SCOPED_TRACE(style);
    TOwned<TRedateSettings> settings = Make<TRedateSettings>();
    // All three styles start from a cumulative shift of one hour. The single date and the file
    // date must ignore it, which is why the final shift is expected to be 0 for them.
    settings->ExifShiftHours = 1;
    settings->ExifShiftCumulative = true;
    if (style == kSingle) {
      settings->ExifChangeStyle = csSingle;
      settings->ExifDateTime = single;
    }
    if (style == kFileDate) {
      // Both switches are needed: the first leaves the Exif dates alone, the second makes the file
      // take FileDate and FileTime rather than the date in its Exif.
      settings->ChangeExifDate = false;
      settings->FileDateAsExif = false;
      settings->FileDate = fileDate;
      settings->FileTime = fileTime;
    }
    TEffectProcessor processor(nullptr, true);
    // Passed to each call of a round and added to there, so the pictures of one round depend on
    // each other and on their order. A new round starts at 0.
    TDateTime shift = 0;
    for (size_t n = 0; n < sources.size(); ++n) {
      const fs::path file = Copy(sources[n], dir / std::to_string(style) / ("p" + std::to_string(n) + ".jpg"));
      // Has to be read before the redate, which overwrites it.
      const double taken = FromExifText(ExifTag(file, "DateTimeOriginal"));
      TOwned<TImageItem> item = ItemFor(file);
      processor.RedateFile(item.get(), settings.get(), shift);
      double expected = taken;
      // The first picture moves by one hour, the second by two, the third by three: n = 2 gives 3
      // / 24.0 of a day. The 24.0 matters, as whole numbers would divide to 0.
      if (style == kCumulative) expected = taken + (n + 1) / 24.0;
      if (style == kSingle) expected = single;
      EXPECT_EQ(ExifTag(file, "DateTimeOriginal"), DateTimeToExifText(expected)) << file;
      // ModifyDate is expected to take the new date of DateTimeOriginal, not its own old value
      // shifted. When only the file is dated, it must equal that of the untouched source.
      EXPECT_EQ(ExifTag(file, "ModifyDate"), style == kFileDate ? ExifTag(test::TestData(sources[n]), "ModifyDate")
                                                                 : DateTimeToExifText(expected));
      // The file's date is kept in steps of two seconds.
      const double stamp = style == kFileDate ? fileDate + fileTime : expected;
      // Taking off the remainder by 2 rounds down to an even second: a time ending in :41 is
      // expected as :40.
      EXPECT_EQ(MTime(file), LocalSeconds(stamp) - LocalSeconds(stamp) % 2) << file;
      EXPECT_NEAR(item->FileStamp, stamp, 2.0 / 86400);
    }
    // The shift after the last picture: three times one hour. The tolerance allows for adding up
    // fractions of a day.
    EXPECT_NEAR(shift, style == kCumulative ? 3 / 24.0 : 0.0, 1e-9);
  }
}

// ---- ConvertFile ----

TEST_F(EffectFileRoutines, ConvertGivesTheExtensionTheCaseOfTheOldOne) {
  TEffectProcessor processor(nullptr, true);
  TOwned<TSaveSettings> settings = Make<TSaveSettings>();
  settings->OutputFormat = ".jpg";
  const std::pair<const char*, const char*> cases[] = {
      {"A.TIF", "A.JPG"}, {"a.tif", "a.jpg"}, {"a.Tif", "a.jpg"}, {"b.TIF.tif", "b.TIF.jpg"}};
  // The items name files that do not exist, since only the name is worked on. An extension wholly
  // in capitals gives one in capitals; a mixed one such as .Tif gives the setting as written. Only
  // the last extension counts, so b.TIF.tif stays lower case.
  for (const auto& [from, to] : cases) {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName((dir / from).string());
    processor.ConvertFile(item.get(), settings.get());
    EXPECT_EQ(item->GetFileName(), (dir / to).string()) << from;
  }
  // Shows that a mixed old extension takes the setting's own spelling, .Png, and not a lower-case
  // form of it.
  settings->OutputFormat = ".Png";
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName((dir / "c.Jpg").string());
  processor.ConvertFile(item.get(), settings.get());
  EXPECT_EQ(item->GetFileName(), (dir / "c.Png").string());
  EXPECT_TRUE(Files(dir.path()).empty());
}

// ---- SaveFile ----

TEST_F(EffectFileRoutines, SaveFileWritesBelowThePictureAndPutsTheNameBack) {
  // The picture a.tif, saved by the mask sub/a.tif with the output ".JPG".
  const fs::path jpeg = Copy("exif-samples/camera/Canon_40D.jpg", dir / "source.jpg");
  test::ToolOutput({"convert", jpeg.string(), (dir / "a.tif").string()});
  TOwned<TImageItem> item = ItemFor(dir / "a.tif");
  TEffectProcessor processor(nullptr, true);
  TOwned<TSaveSettings> save = Make<TSaveSettings>();
  save->TargetFileName = (dir / "a.tif").string();
  TOwned<TRenameSettings> rename = Make<TRenameSettings>();
  // %FileExtension gives tif, yet the file is written as a.JPG: the output format, not the mask,
  // decides the extension in the end.
  rename->Mask = "sub/%FileName.%FileExtension";
  EXPECT_TRUE(processor.SaveFile(item.get(), save.get(), rename.get()));
  const fs::path written = dir / "sub" / "a.JPG";
  EXPECT_EQ(Trimmed(test::ToolOutput({"identify", "-format", "%m %wx%h", written.string()})), "JPEG 100x68");
  EXPECT_EQ(item->GetFileName(), (dir / "a.tif").string());
  EXPECT_EQ(item->Remark, written.string());
  EXPECT_TRUE(item->GetPicture()->IsEmpty());  // loaded for the save only

  // The mask giving the item's own name: nothing happens without AllowOverwrite.
  const fs::path own = Copy("exif-samples/camera/Canon_40D.jpg", dir / "own" / "photo.jpg");
  // Kept to show that the file is not touched; equal tags would not prove that, as a new encoding
  // could keep them.
  const std::string bytes = test::ReadFileBytes(own);
  TOwned<TImageItem> ownItem = ItemFor(own);
  ownItem->ReloadImage(false, false);
  // The outcome must be the same with Unique on: the save returns false and does not fall back to
  // a numbered copy, which the count of one file would show.
  for (bool unique : {false, true}) {
    rename->Mask = "%FileName.%FileExtension";
    rename->Unique = unique;
    TOwned<TSaveSettings> plain = Make<TSaveSettings>();
    plain->TargetFileName = own.string();
    EXPECT_FALSE(processor.SaveFile(ownItem.get(), plain.get(), rename.get()));
    EXPECT_EQ(test::ReadFileBytes(own), bytes);
    EXPECT_EQ(Files(own.parent_path()).size(), 1u);
    EXPECT_TRUE(ownItem->Remark.empty());
  }
}

TEST_F(EffectFileRoutines, SaveFileOverItsOwnSourceKeepsEveryValue) {
  for (const char* source : {"exif-samples/camera/Canon_40D.jpg", "exif-samples/gps/DSCN0021.jpg",
                             "exif-samples/xmp/BlueSquare.jpg"}) {
    SCOPED_TRACE(source);
    const fs::path file = Copy(source, dir / "photo.jpg");
    // Tags and bytes are taken before the save, as the file replaces itself and the source can't
    // be read afterwards.
    const std::set<std::string> before = Tags(file);
    const std::string bytes = test::ReadFileBytes(file);
    TOwned<TImageItem> item = ItemFor(file);
    TEffectProcessor processor(nullptr, true);
    TOwned<TSaveSettings> save = Make<TSaveSettings>();
    save->AllowOverwrite = true;
    save->TargetFileName = file.string();
    TOwned<TRenameSettings> rename = Make<TRenameSettings>();
    // With the mask left at its default the name is the item's own, and without numbering the save
    // goes to the source file itself.
    rename->Unique = false;
    ASSERT_TRUE(processor.SaveFile(item.get(), save.get(), rename.get()));
    // Guards the comparison below: if the save had left the file alone, equal tags would mean
    // nothing.
    EXPECT_NE(test::ReadFileBytes(file), bytes);  // written again
    const std::set<std::string> after = Tags(file);
    // The packet is written anew, as every save that keeps the metadata
    // writes it: without the digests of the old Exif, by a writer that names
    // itself in attributes of its own rather than as the toolkit, naming the
    // file's kind and (where the packet named none) the creator tool. A file
    // without a packet gets the one made from its Exif, IPTC and name.
    auto begins = [](const std::string& Tag, const std::string& Head) { return Tag.rfind(Head, 0) == 0; };
    // "[group] name: value" of a line of exiftool's.
    auto is = [&](const std::string& Tag, const std::string& Group, const std::string& Name, const std::string& Value) {
      // Splits at the first colon followed by a blank. For "[XMP-dc] Format : image/jpeg" the
      // group is cut off, the padding trimmed from Format, and the value compared by its
      // beginning, so an empty Value fits whatever the tag holds.
      const size_t colon = Tag.find(": ");
      return begins(Tag, Group) && colon != std::string::npos &&
             Trim(Tag.substr(Group.size(), colon - Group.size())) == Name && begins(Tag.substr(colon + 2), Value);
    };
    // Decides how strict the check for new tags is: a file that had XMP may gain just the format
    // and the creator tool, one without may gain whatever XMP tags the new packet holds.
    bool hadPacket = false;
    for (const std::string& tag : before) hadPacket = hadPacket || begins(tag, "[XMP-");
    // Collected first and reported together. A tag whose value changed is in both lists, the old
    // line under lost and the new one under new.
    std::string lost, added;
    for (const std::string& tag : before)
      if (!after.count(tag) && !begins(tag, "[XMP-x]") && !is(tag, "[XMP-exif]", "NativeDigest", "") &&
          !is(tag, "[XMP-tiff]", "NativeDigest", ""))
        lost += "\n  " + tag;
    for (const std::string& tag : after)
      if (!before.count(tag) && (hadPacket || !begins(tag, "[XMP-")) && !is(tag, "[XMP-dc]", "Format", "image/jpeg") &&
          !is(tag, "[XMP-xmp]", "CreatorTool", "Zelto V3 - Personal Image Manager ("))
        added += "\n  " + tag;
    EXPECT_TRUE(lost.empty() && added.empty()) << "lost:" << lost << "\nnew:" << added;
    EXPECT_EQ(Files(dir.path()).size(), 1u);
    // The next source starts in an empty folder again, so the count of one file also shows that no
    // temporary or backup file is left.
    fs::remove(file);
  }
}

TEST_F(EffectFileRoutines, SaveFileRefusesNamesOutsideThePictureFolder) {
  // The picture's folder is a level below the test's own, so a file written one level up would
  // still be inside dir and show in the comparison with the snapshot.
  const fs::path folder = dir / "pictures";
  const fs::path file = Copy("exif-samples/camera/Canon_40D.jpg", folder / "photo.jpg");
  fs::create_directories(dir / "outside");
  // A link inside the picture's folder that leads out of it: out/escaped looks like a name below
  // the folder, and only resolving the link shows that it is not. Its target lies below dir, so a
  // file written through it would be listed.
  fs::create_directory_symlink(dir / "outside", folder / "out");
  test::WriteFileBytes(folder / "blocker", "a file where a folder is asked for");
  const auto before = Files(dir.path());
  // The ways out that are tried: climbing up, climbing up after going down, full names with one
  // and two slashes, through the link, a full name in another folder of the test, and a plain file
  // in the place of a folder.
  const std::vector<std::string> masks = {"../escaped",   "sub/../../escaped", "//etc/escaped", "/etc/escaped",
                                         "out/escaped",  (dir / "outside" / "escaped").string(), "blocker/x"};
  for (const std::string& mask : masks) {
    SCOPED_TRACE(mask);
    TOwned<TImageItem> item = ItemFor(file);
    TEffectProcessor processor(nullptr, true);
    TOwned<TSaveSettings> save = Make<TSaveSettings>();
    save->TargetFileName = file.string();
    TOwned<TRenameSettings> rename = Make<TRenameSettings>();
    rename->Mask = mask;
    EXPECT_THROW(processor.SaveFile(item.get(), save.get(), rename.get()), EImageSaveError);
    EXPECT_EQ(Files(dir.path()), before);
    EXPECT_EQ(item->GetFileName(), file.string());
    // No path may be reported for a save that did not take place.
    EXPECT_TRUE(item->Remark.empty());
  }
  // A backslash in front says "below the folder"; a full name inside it is taken as it is.
  for (const std::string& mask : {std::string("\\inner\\a"), (folder / "inner" / "b").string()}) {
    TOwned<TImageItem> item = ItemFor(file);
    TEffectProcessor processor(nullptr, true);
    TOwned<TSaveSettings> save = Make<TSaveSettings>();
    TOwned<TRenameSettings> rename = Make<TRenameSettings>();
    rename->Mask = mask;
    // The first mask reads \inner\a once C++ has taken out the doubled backslashes; both
    // backslashes act as folder separators, so the file lands in pictures/inner, as the full
    // name's does.
    EXPECT_TRUE(processor.SaveFile(item.get(), save.get(), rename.get()));
    EXPECT_EQ(fs::path(item->Remark).parent_path(), folder / "inner");
    EXPECT_EQ(item->GetFileName(), file.string());
  }
}

// ---- SaveWithSettings ----

TEST_F(EffectFileRoutines, SaveWithSettingsFitsTheSizeAndRefreshesTheItem) {
  const fs::path file = Copy("exif-samples/gps/DSCN0021.jpg", dir / "big.jpg");
  TOwned<TImageItem> item = ItemFor(file);
  item->ReloadImage(false, false);
  TEffectProcessor processor(nullptr, true);
  // Gives the processor an undo step, so that its absence after the save means something.
  processor.AdjustBrightness(item.get(), 10);
  ASSERT_TRUE(processor.CanUndo());
  int changed = 0;
  processor.OnFileChanged = [&](TImageItem* Changed) {
    EXPECT_EQ(Changed, item.get());
    ++changed;
  };
  // Emptied on purpose: a thumbnail found after the save must have been made by it. The info text
  // is asked for next for the opposite reason, as InfoText has to be empty once the save has
  // changed the file.
  item->ThumbData.clear();
  item->GetInfoText();
  TOwned<TSaveSettings> save = Make<TSaveSettings>();
  save->JPGFileSized = true;
  // In bytes: 102400, the same limit the file's size is checked against below.
  save->JPGMaxFileSize = 100 * 1024;
  save->TargetFileName = file.string();
  save->SetFileName(file.string());
  ASSERT_TRUE(processor.SaveWithSettings(item.get(), save.get(), true));
  EXPECT_LE(fs::file_size(file), 100u * 1024);
  // Compared with the untouched test file, since the copy has just been overwritten.
  EXPECT_EQ(ExifTag(file, "Model"), ExifTag(test::TestData("exif-samples/gps/DSCN0021.jpg"), "Model"));
  EXPECT_EQ(ExifTag(file, "GPSLatitude"), ExifTag(test::TestData("exif-samples/gps/DSCN0021.jpg"), "GPSLatitude"));
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(processor.CanUndo());
  EXPECT_EQ(processor.UndoStepCount(), 0);
  EXPECT_TRUE(item->InfoText.empty());
  // The item must know the size of the file just written, not that of the larger one it was
  // created from.
  EXPECT_EQ(item->FileSize, fs::file_size(file));
  // The thumbnail rebuilt from the saved picture, as wide as the option asks.
  ASSERT_FALSE(item->ThumbData.empty());
  // Written to a file so that identify can measure it.
  test::WriteFileBytes(dir / "thumb.jpg", item->ThumbData);
  EXPECT_EQ(Trimmed(test::ToolOutput({"identify", "-format", "%w", (dir / "thumb.jpg").string()})),
            std::to_string(processor.GetOptions()->ThumbSize));
}

// ---- XMP ----

TEST_F(EffectFileRoutines, AnXMPTemplateIsFilledPerPictureAndExportedAsASidecar) {
  // A name with "&" and a quote: each value is filled in on its own.
  const fs::path file = Copy("exif-samples/camera/Canon_40D.jpg", dir / "Tom & Jerry's.jpg");
  test::WriteFileBytes(dir / "template.xmp", kTemplate);
  TOwned<TImageItem> item = ItemFor(file);
  TEffectProcessor processor(nullptr, true);
  std::vector<std::string> events;
  SetImageEventHandler([&](const std::string& Name, TImageItem&) { events.push_back(Name); });
  processor.ImportXMPFile(item.get(), (dir / "template.xmp").string(), nullptr, nullptr);
  // Exactly one event for the import, not one for each value filled in.
  EXPECT_EQ(events, std::vector<std::string>{"OnImageMetaUpdated"});
  const std::string listing = test::ToolOutput({"exiv2", "-px", file.string()});
  EXPECT_EQ(Exiv2Value(listing, "Xmp.dc.title"), "lang=\"x-default\" Tom & Jerry's") << listing;
  // The template's "&amp;" is read as a plain "&", and the one from the file's name appears beside
  // it. Put into the XML unescaped, the name's "&" would make the packet invalid.
  EXPECT_EQ(Exiv2Value(listing, "Xmp.photoshop.Headline"), "Tom & Jerry's & more") << listing;
  EXPECT_EQ(Exiv2Value(listing, "Xmp.photoshop.City"), "Oslo") << listing;
  EXPECT_EQ(ExifTag(file, "Model"), "Canon EOS 40D");  // the rest of the file as it was

  // The sidecar holds the picture's own XMP, as exiftool reads it.
  TOwned<TRenameSettings> rename = Make<TRenameSettings>();
  rename->Mask = "sidecars/%FileName.xmp";
  fs::create_directories(dir / "sidecars");
  processor.ExportXMPFile(item.get(), rename.get(), nullptr, nullptr);
  const fs::path sidecar = dir / "sidecars" / "Tom & Jerry's.xmp";
  // The toolkit line names the writer of the packet, not the picture's data, so it may differ
  // between the picture and the sidecar and is left out.
  auto xmpOf = [](const fs::path& File) {
    std::set<std::string> tags;
    std::istringstream lines(test::ToolOutput({"exiftool", "-XMP:all", "-a", "-G1", "-s", File.string()}));
    for (std::string line; std::getline(lines, line);)
      if (line.find("XMPToolkit") == std::string::npos) tags.insert(line);
    return tags;
  };
  const std::set<std::string> own = xmpOf(file), exported = xmpOf(sidecar);
  // Keeps the loop below from passing on an empty set.
  EXPECT_GE(own.size(), 4u);
  // Checked in one direction: what the picture has must be in the sidecar, which may hold more.
  for (const std::string& tag : own) EXPECT_TRUE(exported.count(tag)) << tag;
  EXPECT_EQ(processor.UndoStepCount(), 0);

  // Never over the picture itself or any file that is no sidecar, nor outside the folder.
  const auto before = Files(dir.path());
  for (const char* mask : {"%FileName.%FileExtension", "other.jpg", "../%FileName.xmp"}) {
    SCOPED_TRACE(mask);
    // Made anew for each mask so that one of them names a file that exists, and removed again
    // before the comparison, as the snapshot was taken without it.
    test::WriteFileBytes(dir / "other.jpg", "not a sidecar");
    rename->Mask = mask;
    EXPECT_THROW(processor.ExportXMPFile(item.get(), rename.get(), nullptr, nullptr), EXMPError);
    fs::remove(dir / "other.jpg");
    EXPECT_EQ(Files(dir.path()), before);
  }
}

// A value's character references reach the macros as UTF-8; a surrogate has
// no UTF-8 form and becomes U+FFFD, and what is no character reference
// (U+0000, past U+10FFFF) stays as written.
TEST(XMPTemplateValues, CharacterReferencesReachTheMacrosAsUtf8) {
  std::vector<std::string> seen;
  // The callback stands in for the macros and returns each value unchanged, so what is recorded is
  // the text just as the macros would get it, with %v not yet expanded.
  ExpandXMPTemplate("<a>%v &#x41;&#233;&#x1F600;&#xD800;&#0;&#x110000;</a>", [&](const std::string& Value) {
    seen.push_back(Value);
    return Value;
  });
  // One call for the whole text. U+0041 is A, U+00E9 the bytes C3 A9, U+1F600 the four bytes F0 9F
  // 98 80, and the surrogate D800 becomes EF BF BD, which is U+FFFD.
  EXPECT_EQ(seen, std::vector<std::string>{"%v A\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD&#0;&#x110000;"});
}

// ---- reloading and stripping ----

TEST_F(EffectFileRoutines, ReloadKeepsTheNameAndRemoveExifLeavesNone) {
  const fs::path file = Copy("exif-samples/camera/Canon_40D.jpg", dir / "photo.jpg");
  const fs::path other = Copy("exif-samples/xmp/BlueSquare.jpg", dir / "other.jpg");
  TOwned<TImageItem> item = ItemFor(file);
  // A display name unlike any file name, so that a reload which set it from a file would be
  // noticed.
  item->SetImageName("holiday");
  TEffectProcessor processor(nullptr, true);
  processor.ReloadFromFile(item.get(), other.string(), false, true);
  EXPECT_EQ(item->GetFileName(), file.string());
  EXPECT_EQ(item->GetImageName(), "holiday");
  EXPECT_EQ(item->GetPicture()->Width(), 360);
  // The size stays that of the item's own file, although the pixels now come from the other one.
  EXPECT_EQ(item->FileSize, fs::file_size(file));
  // A missing file raises nothing and leaves the loaded picture in place, hence the same width as
  // before.
  processor.ReloadFromFile(item.get(), (dir / "missing.jpg").string(), false, false);
  EXPECT_EQ(item->GetPicture()->Width(), 360);

  // Exif, GPS and IPTC: the Exif goes with the location, the IPTC stays.
  for (const char* source : {"exif-samples/camera/Canon_40D.jpg", "exif-samples/gps/DSCN0010.jpg",
                             "exiftool/IPTC.jpg"}) {
    SCOPED_TRACE(source);
    const fs::path stripped = Copy(source, dir / "stripped.jpg");
    // IPTC and size are recorded before the strip, because the file is changed in place. For a
    // source without IPTC both listings are empty and still have to agree.
    const std::string iptc = test::ToolOutput({"exiftool", "-IPTC:all", "-a", "-G1", "-s", stripped.string()});
    const std::string size = test::ToolOutput({"identify", "-format", "%wx%h", stripped.string()});
    TOwned<TImageItem> strippedItem = ItemFor(stripped);
    processor.RemoveExif(strippedItem.get());
    // The GPS tags belong to exiftool's EXIF group, so an empty answer covers the location too.
    EXPECT_EQ(Trimmed(test::ToolOutput({"exiftool", "-EXIF:all", stripped.string()})), "");
    EXPECT_EQ(test::ToolOutput({"exiftool", "-IPTC:all", "-a", "-G1", "-s", stripped.string()}), iptc);
    // The picture must keep its width and height when the Exif is taken out.
    EXPECT_EQ(test::ToolOutput({"identify", "-format", "%wx%h", stripped.string()}), size);
  }
}

}  // namespace
}  // namespace trovisk
