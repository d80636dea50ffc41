// The application options: their stored form as Free Pascal's converter
// reads it, the cache-size bounds, read-ahead by memory size, the mail
// password kept out of every stored and shown form, and the option macros.
// (An item's look-up of its model's options is tested with the image model.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedOptions.h"
#include "objectmodel/ModelFile.h"
#include "platform/SecretStore.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// A model whose one published property is the options object, so that the component stream writes
// each option under the "Options." prefix the tests search for. The options are made together with
// the model, so whatever they read from global state or the environment has to be set up before
// Make<TOptionsTestModel>() runs.
class TOptionsTestModel : public TXOMModel {
  TROVISK_CLASS(TOptionsTestModel, TXOMModel)
public:
  TOwned<TOptions> Options = Make<TOptions>();
};
TROVISK_PUBLISHED(TOptionsTestModel, Published("Options", &TOptionsTestModel::Options))

// Secrets go to the 0600 file: no session bus is reachable.
struct NoSessionBus {
  // Members are made in this order before the constructor body and destroyed in reverse after the
  // destructor body, so the application name is set and cleared while the private home and the
  // missing bus are still in force.
  test::ScopedHome home;
  test::ScopedNoSessionBus bus;
  // The tests pass this same name to SecretFileName and LookupSecret; if it changes here, it must
  // change there too.
  NoSessionBus() { SetStoreApplication("TroviskOptionsTest"); }
  ~NoSessionBus() { SetStoreApplication(""); }
};

// The published names in the order the options declare them.
const std::vector<std::string> kOptionsOwnProperties{
    "ThumbSize", "ThumbSpacing", "ThumbSpacingY", "ThumbHeightRatioPlus", "ThumbHeightRatioMinus",
    "InnerThumbSpacing", "MiniThumbSize", "ThumbQuality", "MediumQuality", "MediumImageWidth", "UseMediumSizeCache",
    "MediumSubText", "StatusText", "ThumbCacheSize", "ThumbBackColor", "CollectionBackColor", "ThumbBookmarkColor",
    "ThumbHighlightColor", "ThumbHighlightTextColor", "ThumbBorderColor", "ThumbTextColor", "ThumbStarColor",
    "ThumbStarColorNonLabel", "ThumbStarColorNonLabelSelected", "MainVersionColor", "SubVersionColor",
    "ThumbShowCatalogInd", "ThumbShowPaperclip", "ThumbShowMenuInd", "ThumbShowDateInd", "ThumbShowSpeakerInd",
    "ThumbShowPreviewInd", "ThumbShowVersionInd", "ThumbShowPreviewPaused", "ThumbShowOnlineInd",
    "ThumbCreateExifOrientated", "ThumbShape", "ThumbShapeSelected", "ThumbFrame", "ThumbOuterFrame",
    "ThumbShowInfoTip", "ThumbInfoTipText", "ThumbSpotReading", "ThumbBufferToCatalog", "ThumbCaptionField",
    "ThumbCustomCaptionField", "ThumbCustomCaptionFieldSelected", "ThumbUpdateChecking",
    "ShowThumbInfoTextSelected", "ThumbInfoTextSelected", "ShowThumbInfoTextUnselected", "ThumbInfoTextUnselected",
    "ThumbInfoTrucated", "CachedPainting", "UseAntiAliasing", "ImageProcessLimit", "JPGQuality", "JPGSaveQuality",
    "TempLoc", "LeaveFootprint", "JPGHotReading", "FastRAWLoading", "AllowRAWMetaWriting", "AutoRotate",
    "RAWAutoRotate", "QuickRotate", "DeleteToTrashBin", "ConfirmDelete", "SaveAsFileMask", "NonImageFormats",
    "CustomExtensions", "UseReadAhead", "RecursiveReadLevels", "ImageViewerSharpening", "ImageViewerSharpened",
    "ImageOpenType", "ImageBackColor", "CenterImage", "SelectOnClick", "OpenLastFile", "ShowUpFolder",
    "PreferedFolder", "PreferedRoot", "FavoriteFolders", "MouseScroll", "MouseScrollInvert", "PanelCtrlDown",
    "AutoSaveWorkspaceOnClose", "UseFixedTabPanel", "FixedTabPanelWidth", "DefaultSortOrder",
    "EditedAsAlbumDisplay", "MeasurementSystem", "SlideShowSpeed", "SlideShowTimeCritical", "SlideShowBackground",
    "SlideShowLoop", "SlideShowEffect", "SlideShowEffectTimeMs", "SlideShowEffectSetting", "SlideShowCaptions",
    "SlideShowCaptionsFont", "SlideShowCaptionsColor", "SlideShowCaptionsPosition", "SlideShowCaptionsType",
    "SlideShowCropToRatio", "SlideShowManual", "PersonalName", "PersonalInitials", "PersonalEMail",
    "PersonalWebSite", "PersonalCompany", "PersonalPhone", "PersonalAddress", "PersonalNotes",
    "CatalogShowBestStar", "CatalogShowSubs", "CatalogShowCount", "CatalogShowQualified", "CatalogStoreAsIPTC",
    "CatalogAutoStoreExif", "CatalogAutoStoreIPTC", "CatalogAutoStoreXmp", "CatalogAutoStoreLabel",
    "CatalogAutoStoreExt", "CatalogAutoTimeline", "CatalogAutoExifList", "CatalogAutoIPTCList",
    "CatalogAutoLabelList", "CatalogAutoExtList", "CatalogAutoXmpList", "CatalogStoreMetaForOffline",
    "CatalogCopyAsVersion", "CatalogMetaCascadeStyle", "CatalogFolders", "CatalogMapReplace",
    "CatalogLastUsedCount", "LabelRedCaption", "LabelYellowCaption", "LabelGreenCaption", "LabelBlueCaption",
    "LabelPurpleCaption", "StoreAsIPTC", "XMPSyncReadSettings", "XMPSyncWriteSettings", "AutoQuickSync",
    "CachedXMP", "XMPRowStorage", "UseMAPI", "SMTPServerName", "SMTPPort", "SMTPLogon", "SMTPUserName",
    "SMTPPassword", "UseMonitorZCS", "ZCSMonitorSettings", "UsePrinterZCS", "ZCSPrinterSettings"};

// Walks the registered properties of the class, drops the names that TZTIObject has as well, and
// compares the rest with the list above. A property that is added, removed or moved needs the list
// changed, and the count too unless it was only moved.
TEST(Options, PublishedPropertiesInTheirOrder) {
  auto options = Make<TOptions>();
  std::vector<std::string> own;
  // Properties() also yields inherited entries, which the name look-up in the base class filters
  // out.
  for (const TPropInfo* p : options->ClassType()->Properties())
    if (!TZTIObject::ClassInfo().FindProperty(p->Name)) own.push_back(p->Name);
  EXPECT_EQ(own.size(), 158u);
  EXPECT_EQ(own, kOptionsOwnProperties);
}

// What Free Pascal's converter shows of a new options object, in order. The
// three long texts, the companion rules and the empty values are checked
// apart.
const std::vector<std::pair<std::string, std::string>> kStoredDefaults{
    {"ThumbSize", "160"}, {"ThumbSpacing", "20"}, {"ThumbSpacingY", "20"},
    {"ThumbHeightRatioPlus", " 1.30000000000000004441E+0000"}, {"ThumbHeightRatioMinus", " 1.44999999999999995559E+0000"},
    {"InnerThumbSpacing", "10"}, {"MiniThumbSize", "32"}, {"ThumbQuality", "85"}, {"MediumQuality", "85"},
    {"MediumImageWidth", "640"}, {"UseMediumSizeCache", "False"}, {"ThumbCacheSize", "810"},
    {"ThumbBackColor", "clBlack"}, {"CollectionBackColor", "clBlack"}, {"ThumbBookmarkColor", "clRed"},
    {"ThumbHighlightColor", "clHighlight"}, {"ThumbHighlightTextColor", "clHighlightText"},
    {"ThumbBorderColor", "clSilver"}, {"ThumbTextColor", "clWhite"}, {"ThumbStarColor", "1579032"},
    {"ThumbStarColorNonLabel", "8158332"}, {"ThumbStarColorNonLabelSelected", "1579032"},
    {"MainVersionColor", "clYellow"}, {"SubVersionColor", "clLime"}, {"ThumbShowCatalogInd", "True"},
    {"ThumbShowPaperclip", "True"}, {"ThumbShowMenuInd", "False"}, {"ThumbShowDateInd", "True"},
    {"ThumbShowSpeakerInd", "True"}, {"ThumbShowPreviewInd", "True"}, {"ThumbShowVersionInd", "True"},
    {"ThumbShowPreviewPaused", "False"}, {"ThumbShowOnlineInd", "True"}, {"ThumbCreateExifOrientated", "True"},
    {"ThumbShape", "bsNone"}, {"ThumbShapeSelected", "bsRectangle"}, {"ThumbFrame", "True"},
    {"ThumbOuterFrame", "False"}, {"ThumbShowInfoTip", "False"}, {"ThumbSpotReading", "False"},
    {"ThumbBufferToCatalog", "True"}, {"ThumbCaptionField", "tcfFileName"},
    {"ThumbCustomCaptionField", "'%FileName.%FileExtension (%ImageFileSizeShort)'"},
    {"ThumbCustomCaptionFieldSelected", "'%FileName.%FileExtension (%ImageFileSizeShort)'"},
    {"ThumbUpdateChecking", "cmSimple"}, {"ShowThumbInfoTextSelected", "False"},
    {"ThumbInfoTextSelected", "'<FONT size=\"7\">%FileName.%FileExtension<br>%ImageFileSizeShort</FONT>'"},
    {"ShowThumbInfoTextUnselected", "False"},
    {"ThumbInfoTextUnselected", "'<FONT size=\"7\">%FileName.%FileExtension<br>%ImageFileSizeShort</FONT>'"},
    {"ThumbInfoTrucated", "True"}, {"CachedPainting", "True"}, {"UseAntiAliasing", "True"},
    {"ImageProcessLimit", "300"}, {"JPGQuality", "85"}, {"JPGSaveQuality", "98"}, {"TempLoc", "'/tmp'"},
    {"LeaveFootprint", "True"}, {"JPGHotReading", "True"}, {"FastRAWLoading", "True"},
    {"AllowRAWMetaWriting", "False"}, {"AutoRotate", "True"}, {"RAWAutoRotate", "True"}, {"QuickRotate", "True"},
    {"DeleteToTrashBin", "True"}, {"ConfirmDelete", "True"},
    {"SaveAsFileMask", "'%FilePath\\%FileName_edit_#system:yy#system:mm#system:dd.%FileExtension'"},
    {"NonImageFormats.Strings", "(\n    '.MOV'\n    '.AVI'\n    '.MPG'\n    '.MPEG'\n    '.WMV'\n  )"},
    {"UseReadAhead", "True"}, {"RecursiveReadLevels", "1"}, {"ImageViewerSharpening", "60"},
    {"ImageViewerSharpened", "False"}, {"ImageOpenType", "iotImageViewer"}, {"ImageBackColor", "clBlack"},
    {"CenterImage", "False"}, {"SelectOnClick", "False"}, {"OpenLastFile", "True"}, {"ShowUpFolder", "True"},
    {"MouseScroll", "sbZoom"}, {"MouseScrollInvert", "False"}, {"PanelCtrlDown", "True"},
    {"AutoSaveWorkspaceOnClose", "True"}, {"UseFixedTabPanel", "True"}, {"FixedTabPanelWidth", "280"},
    {"DefaultSortOrder", "csImageName"}, {"EditedAsAlbumDisplay", "True"}, {"MeasurementSystem", "msEnglish"},
    {"SlideShowSpeed", "5"}, {"SlideShowTimeCritical", "False"}, {"SlideShowBackground", "clBlack"},
    {"SlideShowLoop", "True"}, {"SlideShowEffect", "127"}, {"SlideShowEffectTimeMs", "2000"},
    {"SlideShowEffectSetting", "teOne"}, {"SlideShowCaptions", "True"},
    {"SlideShowCaptionsFont.Color", "clWhite"}, {"SlideShowCaptionsFont.Height", "-7"},
    {"SlideShowCaptionsFont.Name", "'Arial'"}, {"SlideShowCaptionsFont.Style", "[fsBold]"},
    {"SlideShowCaptionsColor", "clNavy"}, {"SlideShowCaptionsPosition", "olLowerCentered"},
    {"SlideShowCaptionsType", "ctCaption"}, {"SlideShowCropToRatio", "False"}, {"SlideShowManual", "False"},
    {"CatalogShowBestStar", "True"}, {"CatalogShowSubs", "False"}, {"CatalogShowCount", "False"},
    {"CatalogShowQualified", "True"}, {"CatalogStoreAsIPTC", "False"}, {"CatalogAutoStoreExif", "False"},
    {"CatalogAutoStoreIPTC", "False"}, {"CatalogAutoStoreXmp", "False"}, {"CatalogAutoStoreLabel", "False"},
    {"CatalogAutoStoreExt", "False"}, {"CatalogAutoTimeline", "False"},
    {"CatalogAutoExifList.Strings", "(\n    'Model'\n    'ISOSpeedRatings'\n  )"},
    {"CatalogAutoIPTCList.Strings", "(\n    'City'\n  )"},
    {"CatalogAutoExtList.Strings", "(\n    '.JPG'\n    '.TIF'\n  )"},
    {"CatalogStoreMetaForOffline", "False"}, {"CatalogCopyAsVersion", "True"},
    {"CatalogMetaCascadeStyle", "cmcsNone"}, {"CatalogMapReplace", "True"}, {"CatalogLastUsedCount", "5"},
    {"LabelRedCaption", "'Red'"}, {"LabelYellowCaption", "'Yellow'"}, {"LabelGreenCaption", "'Green'"},
    {"LabelBlueCaption", "'Blue'"}, {"LabelPurpleCaption", "'Purple'"}, {"StoreAsIPTC", "True"},
    {"XMPSyncReadSettings.StoreCategoryGUID", "'none'"}, {"XMPSyncWriteSettings.StoreCategoryGUID", "'none'"},
    {"AutoQuickSync", "False"}, {"CachedXMP", "False"}, {"XMPRowStorage", "True"}, {"UseMAPI", "True"},
    {"SMTPPort", "25"}, {"SMTPLogon", "False"}, {"UseMonitorZCS", "False"},
    {"ZCSMonitorSettings.Intent", "iiPerceptual"}, {"UsePrinterZCS", "False"},
    {"ZCSPrinterSettings.Intent", "iiPerceptual"}};

// Writes a model with default options, turns the stream into text with Free Pascal's converter and
// searches that text for the expected lines. It then goes the other way, from text to binary and
// from binary into a second model, and compares the bytes at both ends.
TEST(Options, StoredFormAsFreePascalReadsIt) {
  NoSessionBus env;
  // With TMPDIR unset the options fall back to /tmp, which is the TempLoc value in the table; a
  // TMPDIR from the surrounding shell would change that line.
  test::ScopedEnv tmp{"TMPDIR", std::nullopt};
  const std::vector<std::string> extensions = GraphicExtensions;
  // The default CatalogAutoExtList is filled from this global list while the options are made. Two
  // known entries give the '.JPG' and '.TIF' lines of the table, whatever formats are registered
  // in this process.
  GraphicExtensions = {".JPG", ".TIF"};
  auto model = Make<TOptionsTestModel>();
  // Put back as soon as the model exists, as other code in the process shares the list. The second
  // model below is therefore made with the normal list and must take the two entries from the
  // stream.
  GraphicExtensions = extensions;
  const std::string binary = WriteComponentStream(*model);
  const std::string text = test::PascalObjectBinaryToText(binary);

  // Offset of the previous hit. Each search starts there, so a line that is present but stands
  // before its predecessor in the table is reported as missing.
  size_t last = 0;
  for (const auto& [name, value] : kStoredDefaults) {
    // The line breaks at both ends make this a match of a whole line: "ThumbSpacing = 20" cannot
    // be satisfied by a stored value of 200.
    const std::string line = "\n  Options." + name + " = " + value + "\n";
    const size_t at = text.find(line, last);
    ASSERT_NE(at, std::string::npos) << line << "after offset " << last << " in\n" << text;
    // Moves to the start of the hit, not past it, because neighbouring lines share a line break.
    // "\n  Options.ThumbSize = 160\n" is 27 characters long and the ThumbSpacing line begins with
    // its last one, at offset 26; skipping all 27 would miss it.
    last = at;
  }
  // Texts spanning lines, and the companion rules: the seven fixed ones first.
  EXPECT_NE(text.find("Options.MediumSubText = '<b>%ImageExif</b>'#13#10'%code'#13#10"), std::string::npos);
  // In Pascal's text form a line break stands outside the quotes as #13#10, so one value is a
  // chain of quoted pieces. Only the beginning and the end of this long text are checked.
  EXPECT_NE(text.find("Options.StatusText = '<P align=\"center\">'#13#10'%code'#13#10"), std::string::npos);
  EXPECT_NE(text.find("'%/code'#13#10'</P>'\n"), std::string::npos);
  EXPECT_NE(text.find("Options.ThumbInfoTipText = 'Source<ind x=\"90\">: <b>%FilePath\\%FileName.%FileExtension</b>'"),
            std::string::npos);
  // The position in the text from which the companion rules are searched. It only moves forward,
  // so the seven extensions must appear in the order of the loop.
  size_t rules = text.find("Options.CustomExtensions = <");
  ASSERT_NE(rules, std::string::npos);
  for (const char* companion : {".THM", ".WAV", ".MP3", ".XML", ".XMP", ".EXIF", ".ZTRAW"}) {
    rules = text.find(std::string("PhantomExtension = '") + companion + "'", rules);
    ASSERT_NE(rules, std::string::npos) << companion;
  }
  // One rule with all three parts in a row, including the line breaks and the indent of the
  // collection items: the phantom name is built from macros and the path is relative to the
  // image's folder.
  EXPECT_NE(text.find("FileExtension = '.SR2'\n      PhantomExtension = '%FileName.%FileExtension.rws'\n"
                      "      PhantomPath = '.\\.RWSettings'"),
            std::string::npos);
  // Empty texts and lists are not written.
  for (const char* empty : {"PreferedFolder", "PreferedRoot", "FavoriteFolders", "PersonalName", "PersonalNotes",
                            "CatalogAutoLabelList", "CatalogAutoXmpList", "CatalogFolders", "SMTPServerName",
                            "SMTPUserName", "SMTPPassword"})
    EXPECT_EQ(text.find(std::string("Options.") + empty + " "), std::string::npos) << empty;

  // Free Pascal's binary of that text is ours, and it reads back whole.
  EXPECT_EQ(test::PascalObjectTextToBinary(text), binary);
  // The target is first moved away from the defaults. A freshly made model already has ThumbSize
  // 160, so without this the checks would pass even if nothing were read.
  auto back = Make<TOptionsTestModel>();
  back->Options->ThumbSize = 1;
  back->Options->NonImageFormats->Lines = {".X"};
  // One rule on top of the default ones. The count of 23 after reading shows that the stored
  // collection replaces the present one and is not appended to it.
  back->Options->CustomExtensions->AddRule(".Y", ".Z", ".");
  ReadComponentStream(binary, *back);
  EXPECT_EQ(back->Options->ThumbSize, 160);
  EXPECT_EQ(back->Options->NonImageFormats->Lines, model->Options->NonImageFormats->Lines);
  EXPECT_EQ(back->Options->CustomExtensions->Count(), 23);
  // The table shows the font stored with Height -7; the size of 5 is worked out from that height
  // after reading.
  EXPECT_EQ(back->Options->SlideShowCaptionsFont->GetSize(), 5);
  // Writing the second model again must give the same bytes, which also covers the properties that
  // have no check of their own here.
  EXPECT_EQ(WriteComponentStream(*back), binary);
}

// Sends values through the setter, through the property registry and through a model stream. Each
// way must keep the value between 60 and 5000, and a value outside is moved to the nearer bound
// instead of being refused.
TEST(Options, ThumbCacheSizeKeptWithinItsBounds) {
  auto options = Make<TOptions>();
  EXPECT_EQ(options->GetThumbCacheSize(), 810);
  // Pairs of given and kept value on both sides of each bound: 59 becomes 60 while 60 stays, and
  // 5001 becomes 5000 while 5000 stays. A negative number has no special meaning and ends at 60.
  for (auto [given, kept] : std::vector<std::pair<int, int>>{
           {10, 60}, {59, 60}, {60, 60}, {810, 810}, {5000, 5000}, {5001, 5000}, {6000, 5000}, {-1, 60}}) {
    options->SetThumbCacheSize(given);
    EXPECT_EQ(options->GetThumbCacheSize(), kept) << given;
    SetPropValue(*options, "ThumbCacheSize", Variant(given));
    EXPECT_EQ(GetPropValue(*options, "ThumbCacheSize").AsInteger(), kept) << given;
  }
  // A model file's value goes through the same bounds.
  auto model = Make<TOptionsTestModel>();
  // A value within the bounds that differs from the default of 810, so that it can be found in the
  // text form and replaced there.
  model->Options->SetThumbCacheSize(300);
  std::string text = ObjectBinaryToText(WriteComponentStream(*model));
  const size_t at = text.find("ThumbCacheSize = 300");
  ASSERT_NE(at, std::string::npos);
  // 20 is the length of "ThumbCacheSize = 300": 14 for the name, 3 for the equals sign with its
  // spaces and 3 for the digits. If the value set above gets another number of digits, this length
  // has to follow.
  text.replace(at, 20, "ThumbCacheSize = 9000");
  ReadComponentStream(ObjectTextToBinary(text), *model);
  EXPECT_EQ(model->Options->GetThumbCacheSize(), 5000);
}

// The default of UseReadAhead depends on the memory size at the moment the options are made. 384
// MiB are 402653184 bytes, and the comparison is strict: exactly that much still gives false, one
// byte more gives true.
TEST(Options, ReadAheadAboveThreeHundredEightyFourMebibytes) {
  for (auto [memory, readAhead] : std::vector<std::pair<uint64_t, bool>>{
           {256ull << 20, false}, {402653183, false}, {402653184, false}, {402653185, true}, {4294967295ull, true}}) {
    // The capture makes a copy under the same name, as C++17 does not let a lambda capture a
    // structured binding directly. The provider has to be in place before the options are made on
    // the next line.
    SetPhysicalMemoryProvider([memory = memory] { return memory; });
    EXPECT_EQ(Make<TOptions>()->UseReadAhead, readAhead) << memory;
  }
  // The provider holds for the whole process and would otherwise still report the last size of the
  // table to later tests. After this the expectation follows the machine's own memory.
  SetPhysicalMemoryProvider(nullptr);
  EXPECT_EQ(Make<TOptions>()->UseReadAhead, GetTotalPhysicalMemory() > kReadAheadMemory);
}

// TempLoc is taken from TMPDIR when the options are made, without the trailing slash. Only an
// absolute path to an existing folder counts; otherwise the options use /tmp.
TEST(Options, TemporaryFolderOfTheSystem) {
  test::TempDir dir;
  {
    // The added slash must not appear in TempLoc, which is compared with the bare folder path.
    test::ScopedEnv tmp{"TMPDIR", dir.path().string() + "/"};
    EXPECT_EQ(Make<TOptions>()->TempLoc, dir.path().string());
  }
  // In turn: the variable unset, set but empty, naming a folder that does not exist, and naming a
  // relative path.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>("/no/such/folder"),
                                           std::optional<std::string>("relative")}) {
    test::ScopedEnv tmp{"TMPDIR", value};
    EXPECT_EQ(Make<TOptions>()->TempLoc, "/tmp");
  }
  // Here TMPDIR has its outer value again. TempLoc names the system's folder without a slash at
  // the end, and even with the slash added it is not the folder that GetTempDir returns.
  EXPECT_NE(Make<TOptions>()->TempLoc + "/", GetTempDir());
}

// Searches raw bytes. The length comes from the string and not from a terminating zero, so zero
// bytes within a binary stream do not end the search early.
bool Holds(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

// Follows one password through setting, writing, reading back, copying, changing and clearing.
// GetSMTPPassword gives the password itself, while the published property, and with it each stored
// form, gives only a reference to an entry in the secret store.
TEST(OptionsPassword, NeverStoredOrShownInTheClear) {
  NoSessionBus env;
  // The equals sign and the space must survive the way through the secrets file unchanged.
  const std::string password = "s3cr=t pa55";
  auto model = Make<TOptionsTestModel>();
  model->Options->SMTPServerName = "mail.example.org";
  model->Options->SetSMTPPassword(password);
  EXPECT_EQ(model->Options->GetSMTPPassword(), password);

  const std::string binary = WriteComponentStream(*model);
  const std::string text = ObjectBinaryToText(binary);
  EXPECT_FALSE(Holds(binary, password));
  EXPECT_FALSE(Holds(text, password));
  // The uncompressed stream is checked above as well, since compression could hide the text by
  // itself.
  EXPECT_FALSE(Holds(CompressModelStream(binary), password));
  EXPECT_FALSE(Holds(model->Options->GetPropertyText(), password));
  EXPECT_FALSE(Holds(GetPropValue(*model->Options, "SMTPPassword").AsString(), password));
  // The stored value is the prefix "secret:" followed by the key of the entry in the store.
  EXPECT_TRUE(Holds(text, "Options.SMTPPassword = 'secret:"));

  // The entry lies in the settings folder's secrets file, mode 0600.
  const std::string file = SecretFileName("TroviskOptionsTest");
  // The mask 0777 keeps the permission bits and drops the file type that st_mode also carries.
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Read back, the reference finds the password; a copy reads it too.
  auto back = Make<TOptionsTestModel>();
  // The stream holds the reference alone, so this works because the secrets file in the private
  // home of env is still there.
  ReadComponentStream(binary, *back);
  EXPECT_EQ(back->Options->GetSMTPPassword(), password);
  auto copy = Make<TOptions>();
  copy->AssignObject(back->Options.get());
  EXPECT_EQ(copy->GetSMTPPassword(), password);
  EXPECT_EQ(copy->SMTPServerName, "mail.example.org");
  // The owned objects are copied, not shared.
  EXPECT_EQ(copy->CustomExtensions->Count(), 23);
  EXPECT_EQ(copy->NonImageFormats->Lines, back->Options->NonImageFormats->Lines);
  EXPECT_NE(copy->SlideShowCaptionsFont.get(), back->Options->SlideShowCaptionsFont.get());
  EXPECT_EQ(copy->SlideShowCaptionsFont->GetSize(), 5);
  EXPECT_EQ(copy->XMPSyncWriteSettings->StoreCategoryGUID, "none");
  // A new password of the copy leaves the original's alone.
  copy->SetSMTPPassword("other");
  // The copy could read the password through what it was given by AssignObject, but setting a new
  // one gives it a reference of its own. Overwriting the common entry instead would change the
  // password of the object it was copied from.
  EXPECT_NE(GetPropValue(*copy, "SMTPPassword").AsString(), GetPropValue(*back->Options, "SMTPPassword").AsString());
  EXPECT_EQ(copy->GetSMTPPassword(), "other");
  EXPECT_EQ(back->Options->GetSMTPPassword(), password);

  // Clearing it writes nothing and removes the entry.
  const std::string reference = GetPropValue(*model->Options, "SMTPPassword").AsString();
  // The reference has to be fetched before this call, because an empty password leaves no
  // reference in the property to look up afterwards.
  model->Options->SetSMTPPassword("");
  EXPECT_FALSE(Holds(ObjectBinaryToText(WriteComponentStream(*model)), "SMTPPassword"));
  // substr(7) cuts off "secret:", which is seven characters long, and leaves the bare key that the
  // store knows.
  EXPECT_EQ(LookupSecret("TroviskOptionsTest", reference.substr(7)), std::nullopt);
}

// Makes the text of an older model by adding a plain password line to a current one. Reading it
// must yield the password, and the next writing must hold only a reference.
TEST(OptionsPassword, PlainValueOfAnOlderModelMovesIntoTheStore) {
  NoSessionBus env;
  auto model = Make<TOptionsTestModel>();
  std::string text = ObjectBinaryToText(WriteComponentStream(*model));
  const size_t at = text.find("  Options.SMTPLogon");
  ASSERT_NE(at, std::string::npos);
  // A new model has no password line, so this one is the only one. It stands before SMTPLogon
  // although the property is declared after it; the reader goes by name and not by position.
  text.insert(at, "  Options.SMTPPassword = 'old-plain'\n");

  auto old = Make<TOptionsTestModel>();
  ReadComponentStream(ObjectTextToBinary(text), *old);
  EXPECT_EQ(old->Options->GetSMTPPassword(), "old-plain");
  // From here on the stream has to do without the plain text; the third model proves that the
  // reference written in its place leads back to the same password.
  const std::string saved = WriteComponentStream(*old);
  EXPECT_FALSE(Holds(saved, "old-plain"));
  EXPECT_TRUE(Holds(saved, "secret:"));
  auto again = Make<TOptionsTestModel>();
  ReadComponentStream(saved, *again);
  EXPECT_EQ(again->Options->GetSMTPPassword(), "old-plain");
  // The value has moved and is not lost: the bytes are found in the secrets file of the private
  // home.
  EXPECT_TRUE(Holds(test::ReadFileBytes(SecretFileName("TroviskOptionsTest")), "old-plain"));
}

// Runs texts through the macro expansion with known personal data, then once without an options
// object.
TEST(OptionMacros, ExpandedWithTrailingLineBreaksRemoved) {
  auto options = Make<TOptions>();
  options->PersonalName = "Ann Example";
  options->PersonalInitials = "AE";
  // Two lines, because the expansion joins the notes with <br>: "first" and "second" become
  // "first<br>second".
  options->PersonalNotes->Lines = {"first", "second"};
  // The rows show that macro names match in any letter case, that %Blank expands to nothing, and
  // that the CR LF pairs at the end are removed however many there are. Pairs inside the text
  // stay, and so does a single LF at the end.
  for (auto [given, expanded] : std::vector<std::pair<std::string, std::string>>{
           {"By %personalname (%PersonalInitials)\r\n\r\n", "By Ann Example (AE)"},
           {"%PersonalName%Blank!", "Ann Example!"},
           {"%ProgramName", "Trovisk"},
           {"%PersonalNotes", "first<br>second"},
           {"plain text\r\n", "plain text"},
           {"line\r\nbreaks\r\n\r\n\r\n", "line\r\nbreaks"},
           {"ends in LF\n", "ends in LF\n"},
           {"", ""}}) {
    EXPECT_EQ(ExpandOptionMacros(options.get(), given), expanded) << given;
  }
  // Without options, a fresh default one made by class name.
  EXPECT_EQ(ExpandOptionMacros(nullptr, "[%PersonalName][%PersonalNotes]\r\n"), "[][&nbsp;]");
}

}  // namespace
}  // namespace trovisk
