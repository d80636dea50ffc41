/*
 * Gives an options object its starting values, publishes its fields by name, and finds the options
 * that apply to a picture. AfterConstruction fills in texts, lists and owned objects, and
 * BeforeDestruction gives the owned objects up again. The memory figure behind the read-ahead
 * default comes from a process-wide provider under its own lock, so a replacement must be set
 * before the options are constructed to have an effect. The look-ups at the end build on each
 * other: thumb size asks for the options, which ask for the model, which is found by climbing from
 * the item through its lists.
 */
#include "model/uWallSchedOptions.h"

#include "model/uWallSchedImageModel.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

// Plain fields are published directly, and colours also carry the table of colour names. Two
// entries go through accessors instead: ThumbCacheSize, so that a value set by name is clamped
// too, and SMTPPassword, which passes the password's reference and not its text. A field added to
// the class has to be added here as well to be reachable by name.
TROVISK_PUBLISHED(TOptions,
  Published("ThumbSize", &TOptions::ThumbSize),
  Published("ThumbSpacing", &TOptions::ThumbSpacing),
  Published("ThumbSpacingY", &TOptions::ThumbSpacingY),
  Published("ThumbHeightRatioPlus", &TOptions::ThumbHeightRatioPlus),
  Published("ThumbHeightRatioMinus", &TOptions::ThumbHeightRatioMinus),
  Published("InnerThumbSpacing", &TOptions::InnerThumbSpacing),
  Published("MiniThumbSize", &TOptions::MiniThumbSize),
  Published("ThumbQuality", &TOptions::ThumbQuality),
  Published("MediumQuality", &TOptions::MediumQuality),
  Published("MediumImageWidth", &TOptions::MediumImageWidth),
  Published("UseMediumSizeCache", &TOptions::UseMediumSizeCache),
  Published("MediumSubText", &TOptions::MediumSubText),
  Published("StatusText", &TOptions::StatusText),
  Published("ThumbCacheSize", &TOptions::GetThumbCacheSize, &TOptions::SetThumbCacheSize),
  Published("ThumbBackColor", &TOptions::ThumbBackColor).WithIdents(ColorIdents()),
  Published("CollectionBackColor", &TOptions::CollectionBackColor).WithIdents(ColorIdents()),
  Published("ThumbBookmarkColor", &TOptions::ThumbBookmarkColor).WithIdents(ColorIdents()),
  Published("ThumbHighlightColor", &TOptions::ThumbHighlightColor).WithIdents(ColorIdents()),
  Published("ThumbHighlightTextColor", &TOptions::ThumbHighlightTextColor).WithIdents(ColorIdents()),
  Published("ThumbBorderColor", &TOptions::ThumbBorderColor).WithIdents(ColorIdents()),
  Published("ThumbTextColor", &TOptions::ThumbTextColor).WithIdents(ColorIdents()),
  Published("ThumbStarColor", &TOptions::ThumbStarColor).WithIdents(ColorIdents()),
  Published("ThumbStarColorNonLabel", &TOptions::ThumbStarColorNonLabel).WithIdents(ColorIdents()),
  Published("ThumbStarColorNonLabelSelected", &TOptions::ThumbStarColorNonLabelSelected).WithIdents(ColorIdents()),
  Published("MainVersionColor", &TOptions::MainVersionColor).WithIdents(ColorIdents()),
  Published("SubVersionColor", &TOptions::SubVersionColor).WithIdents(ColorIdents()),
  Published("ThumbShowCatalogInd", &TOptions::ThumbShowCatalogInd),
  Published("ThumbShowPaperclip", &TOptions::ThumbShowPaperclip),
  Published("ThumbShowMenuInd", &TOptions::ThumbShowMenuInd),
  Published("ThumbShowDateInd", &TOptions::ThumbShowDateInd),
  Published("ThumbShowSpeakerInd", &TOptions::ThumbShowSpeakerInd),
  Published("ThumbShowPreviewInd", &TOptions::ThumbShowPreviewInd),
  Published("ThumbShowVersionInd", &TOptions::ThumbShowVersionInd),
  Published("ThumbShowPreviewPaused", &TOptions::ThumbShowPreviewPaused),
  Published("ThumbShowOnlineInd", &TOptions::ThumbShowOnlineInd),
  Published("ThumbCreateExifOrientated", &TOptions::ThumbCreateExifOrientated),
  Published("ThumbShape", &TOptions::ThumbShape),
  Published("ThumbShapeSelected", &TOptions::ThumbShapeSelected),
  Published("ThumbFrame", &TOptions::ThumbFrame),
  Published("ThumbOuterFrame", &TOptions::ThumbOuterFrame),
  Published("ThumbShowInfoTip", &TOptions::ThumbShowInfoTip),
  Published("ThumbInfoTipText", &TOptions::ThumbInfoTipText),
  Published("ThumbSpotReading", &TOptions::ThumbSpotReading),
  Published("ThumbBufferToCatalog", &TOptions::ThumbBufferToCatalog),
  Published("ThumbCaptionField", &TOptions::ThumbCaptionField),
  Published("ThumbCustomCaptionField", &TOptions::ThumbCustomCaptionField),
  Published("ThumbCustomCaptionFieldSelected", &TOptions::ThumbCustomCaptionFieldSelected),
  Published("ThumbUpdateChecking", &TOptions::ThumbUpdateChecking),
  Published("ShowThumbInfoTextSelected", &TOptions::ShowThumbInfoTextSelected),
  Published("ThumbInfoTextSelected", &TOptions::ThumbInfoTextSelected),
  Published("ShowThumbInfoTextUnselected", &TOptions::ShowThumbInfoTextUnselected),
  Published("ThumbInfoTextUnselected", &TOptions::ThumbInfoTextUnselected),
  Published("ThumbInfoTrucated", &TOptions::ThumbInfoTrucated),
  Published("CachedPainting", &TOptions::CachedPainting),
  Published("UseAntiAliasing", &TOptions::UseAntiAliasing),
  Published("ImageProcessLimit", &TOptions::ImageProcessLimit),
  Published("JPGQuality", &TOptions::JPGQuality),
  Published("JPGSaveQuality", &TOptions::JPGSaveQuality),
  Published("TempLoc", &TOptions::TempLoc),
  Published("LeaveFootprint", &TOptions::LeaveFootprint),
  Published("JPGHotReading", &TOptions::JPGHotReading),
  Published("FastRAWLoading", &TOptions::FastRAWLoading),
  Published("AllowRAWMetaWriting", &TOptions::AllowRAWMetaWriting),
  Published("AutoRotate", &TOptions::AutoRotate),
  Published("RAWAutoRotate", &TOptions::RAWAutoRotate),
  Published("QuickRotate", &TOptions::QuickRotate),
  Published("DeleteToTrashBin", &TOptions::DeleteToTrashBin),
  Published("ConfirmDelete", &TOptions::ConfirmDelete),
  Published("SaveAsFileMask", &TOptions::SaveAsFileMask),
  Published("NonImageFormats", &TOptions::NonImageFormats),
  Published("CustomExtensions", &TOptions::CustomExtensions),
  Published("UseReadAhead", &TOptions::UseReadAhead),
  Published("RecursiveReadLevels", &TOptions::RecursiveReadLevels),
  Published("ImageViewerSharpening", &TOptions::ImageViewerSharpening),
  Published("ImageViewerSharpened", &TOptions::ImageViewerSharpened),
  Published("ImageOpenType", &TOptions::ImageOpenType),
  Published("ImageBackColor", &TOptions::ImageBackColor).WithIdents(ColorIdents()),
  Published("CenterImage", &TOptions::CenterImage),
  Published("SelectOnClick", &TOptions::SelectOnClick),
  Published("OpenLastFile", &TOptions::OpenLastFile),
  Published("ShowUpFolder", &TOptions::ShowUpFolder),
  Published("PreferedFolder", &TOptions::PreferedFolder),
  Published("PreferedRoot", &TOptions::PreferedRoot),
  Published("FavoriteFolders", &TOptions::FavoriteFolders),
  Published("MouseScroll", &TOptions::MouseScroll),
  Published("MouseScrollInvert", &TOptions::MouseScrollInvert),
  Published("PanelCtrlDown", &TOptions::PanelCtrlDown),
  Published("AutoSaveWorkspaceOnClose", &TOptions::AutoSaveWorkspaceOnClose),
  Published("UseFixedTabPanel", &TOptions::UseFixedTabPanel),
  Published("FixedTabPanelWidth", &TOptions::FixedTabPanelWidth),
  Published("DefaultSortOrder", &TOptions::DefaultSortOrder),
  Published("EditedAsAlbumDisplay", &TOptions::EditedAsAlbumDisplay),
  Published("MeasurementSystem", &TOptions::MeasurementSystem),
  Published("SlideShowSpeed", &TOptions::SlideShowSpeed),
  Published("SlideShowTimeCritical", &TOptions::SlideShowTimeCritical),
  Published("SlideShowBackground", &TOptions::SlideShowBackground).WithIdents(ColorIdents()),
  Published("SlideShowLoop", &TOptions::SlideShowLoop),
  Published("SlideShowEffect", &TOptions::SlideShowEffect),
  Published("SlideShowEffectTimeMs", &TOptions::SlideShowEffectTimeMs),
  Published("SlideShowEffectSetting", &TOptions::SlideShowEffectSetting),
  Published("SlideShowCaptions", &TOptions::SlideShowCaptions),
  Published("SlideShowCaptionsFont", &TOptions::SlideShowCaptionsFont),
  Published("SlideShowCaptionsColor", &TOptions::SlideShowCaptionsColor).WithIdents(ColorIdents()),
  Published("SlideShowCaptionsPosition", &TOptions::SlideShowCaptionsPosition),
  Published("SlideShowCaptionsType", &TOptions::SlideShowCaptionsType),
  Published("SlideShowCropToRatio", &TOptions::SlideShowCropToRatio),
  Published("SlideShowManual", &TOptions::SlideShowManual),
  Published("PersonalName", &TOptions::PersonalName),
  Published("PersonalInitials", &TOptions::PersonalInitials),
  Published("PersonalEMail", &TOptions::PersonalEMail),
  Published("PersonalWebSite", &TOptions::PersonalWebSite),
  Published("PersonalCompany", &TOptions::PersonalCompany),
  Published("PersonalPhone", &TOptions::PersonalPhone),
  Published("PersonalAddress", &TOptions::PersonalAddress),
  Published("PersonalNotes", &TOptions::PersonalNotes),
  Published("CatalogShowBestStar", &TOptions::CatalogShowBestStar),
  Published("CatalogShowSubs", &TOptions::CatalogShowSubs),
  Published("CatalogShowCount", &TOptions::CatalogShowCount),
  Published("CatalogShowQualified", &TOptions::CatalogShowQualified),
  Published("CatalogStoreAsIPTC", &TOptions::CatalogStoreAsIPTC),
  Published("CatalogAutoStoreExif", &TOptions::CatalogAutoStoreExif),
  Published("CatalogAutoStoreIPTC", &TOptions::CatalogAutoStoreIPTC),
  Published("CatalogAutoStoreXmp", &TOptions::CatalogAutoStoreXmp),
  Published("CatalogAutoStoreLabel", &TOptions::CatalogAutoStoreLabel),
  Published("CatalogAutoStoreExt", &TOptions::CatalogAutoStoreExt),
  Published("CatalogAutoTimeline", &TOptions::CatalogAutoTimeline),
  Published("CatalogAutoExifList", &TOptions::CatalogAutoExifList),
  Published("CatalogAutoIPTCList", &TOptions::CatalogAutoIPTCList),
  Published("CatalogAutoLabelList", &TOptions::CatalogAutoLabelList),
  Published("CatalogAutoExtList", &TOptions::CatalogAutoExtList),
  Published("CatalogAutoXmpList", &TOptions::CatalogAutoXmpList),
  Published("CatalogStoreMetaForOffline", &TOptions::CatalogStoreMetaForOffline),
  Published("CatalogCopyAsVersion", &TOptions::CatalogCopyAsVersion),
  Published("CatalogMetaCascadeStyle", &TOptions::CatalogMetaCascadeStyle),
  Published("CatalogFolders", &TOptions::CatalogFolders),
  Published("CatalogMapReplace", &TOptions::CatalogMapReplace),
  Published("CatalogLastUsedCount", &TOptions::CatalogLastUsedCount),
  Published("LabelRedCaption", &TOptions::LabelRedCaption),
  Published("LabelYellowCaption", &TOptions::LabelYellowCaption),
  Published("LabelGreenCaption", &TOptions::LabelGreenCaption),
  Published("LabelBlueCaption", &TOptions::LabelBlueCaption),
  Published("LabelPurpleCaption", &TOptions::LabelPurpleCaption),
  Published("StoreAsIPTC", &TOptions::StoreAsIPTC),
  Published("XMPSyncReadSettings", &TOptions::XMPSyncReadSettings),
  Published("XMPSyncWriteSettings", &TOptions::XMPSyncWriteSettings),
  Published("AutoQuickSync", &TOptions::AutoQuickSync),
  Published("CachedXMP", &TOptions::CachedXMP),
  Published("XMPRowStorage", &TOptions::XMPRowStorage),
  Published("UseMAPI", &TOptions::UseMAPI),
  Published("SMTPServerName", &TOptions::SMTPServerName),
  Published("SMTPPort", &TOptions::SMTPPort),
  Published("SMTPLogon", &TOptions::SMTPLogon),
  Published("SMTPUserName", &TOptions::SMTPUserName),
  Published("SMTPPassword", &TOptions::GetSMTPPasswordReference, &TOptions::SetSMTPPasswordReference),
  Published("UseMonitorZCS", &TOptions::UseMonitorZCS),
  Published("ZCSMonitorSettings", &TOptions::ZCSMonitorSettings),
  Published("UsePrinterZCS", &TOptions::UsePrinterZCS),
  Published("ZCSPrinterSettings", &TOptions::ZCSPrinterSettings))

namespace {

// The three long texts: HTML with image macros and a script block between
// "%code" and "%/code". No script runner exists here, so the blocks are kept
// and shown as text and never run.
const char* const kMediumSubText =
    "<b>%ImageExif</b>\r\n"
    "%code\r\n"
    "if Cataloged then\r\n"
    "begin\r\n"
    "  Cols := CatalogCollectionPaths(' > ');\r\n"
    "  if Cols.Count > 0 then\r\n"
    "    Result := Result + '<br>' + IntToStr(Cols.Count) + ' ' + _('Collections') + ': ' + Join(Cols, ', ');\r\n"
    "  Cats := CatalogAssignmentNames;\r\n"
    "  Cats.Sort;\r\n"
    "  if Cats.Count > 0 then\r\n"
    "    Result := Result + '<br>' + IntToStr(Cats.Count) + ' ' + _('Catalog assignments') + ': ' + Join(Cats, ', ');\r\n"
    "end;\r\n"
    "%/code";

// Unlike the other two long texts, this one has no image macros outside its script block, so with
// the block left unrun it holds no picture value to fill in.
const char* const kStatusText =
    "<P align=\"center\">\r\n"
    "%code\r\n"
    "Result := _('Source') + ': <b>' + ShortenText(FileName, 65, '...') + '</b>; ';\r\n"
    "Result := Result + _('Photo Date/Time') + ': <b>' + PhotoDateText + '</b>; ';\r\n"
    "if FileSize > 0 then\r\n"
    "  Result := Result + _('Size') + ': <b>' + FileSizeShort + '</b>; ';\r\n"
    "if Dimensions <> '0x0' then\r\n"
    "  Result := Result + _('Dimensions') + ': <b>' + Dimensions + '</b>; ';\r\n"
    "if ExifSummary <> '' then\r\n"
    "  Result := Result + '; <b><FONT color=\"#008000\">' + ExifSummary + '</FONT></b>'\r\n"
    "else\r\n"
    "  Result := Result + '; <i><FONT color=\"#FF0000\">' + _('No Exif info available') + '</FONT></i>';\r\n"
    "%/code\r\n"
    "</P>";

// The first lines use image macros and the block adds the catalogue details, so the macros' part
// works without the block. The doubled backslash is a single one in the text, between folder and
// file name.
const char* const kThumbInfoTipText =
    "Source<ind x=\"90\">: <b>%FilePath\\%FileName.%FileExtension</b>\r\n"
    "Photo Date/Time<ind x=\"90\">: <b>%ImagePhotoDate</b>\r\n"
    "Size<ind x=\"90\">: <b>%ImageFileSizeShort</b>\r\n"
    "Dimensions<ind x=\"90\">: <b>%ImageDimension</b>\r\n"
    "\r\n"
    "<b><FONT color=\"#008000\">%ImageExif</FONT></b>\r\n"
    "%code\r\n"
    "if Cataloged then\r\n"
    "begin\r\n"
    "  Result := Result + ListLines(_('Collections'), CatalogCollectionPaths(' > '));\r\n"
    "  Result := Result + ListLines(_('Versions'), VersionFileNames, VersionCount + 1);\r\n"
    "  Result := Result + ListLines(_('Catalog assignments'), CatalogAssignmentNames);\r\n"
    "end\r\n"
    "else if (not MediumLoaded) and CatalogThumbExists then\r\n"
    "  Result := CatalogItemHint + Result;\r\n"
    "%/code";

// The starting caption for both selected and unselected thumbs.
const char* const kCustomCaption = "%FileName.%FileExtension (%ImageFileSizeShort)";
const char* const kThumbInfoText = "<FONT size=\"7\">%FileName.%FileExtension<br>%ImageFileSizeShort</FONT>";
// Folder, name and extension come from the source picture, with "_edit_" and the system date parts
// put in before the extension. The proposed name therefore differs from the source's.
const char* const kSaveAsFileMask = "%FilePath\\%FileName_edit_#system:yy#system:mm#system:dd.%FileExtension";

// A static inside a function is built on first use, and the language makes that thread-safe. The
// lock is thus ready even when another unit calls in during start-up.
std::mutex& MemoryLock() {
  static std::mutex lock;
  return lock;
}
// Holds the replacement for the system's memory figure; empty means none. The reference handed out
// is unguarded, so callers must hold MemoryLock for as long as they use it.
std::function<uint64_t()>& MemoryProvider() {
  static std::function<uint64_t()> provider;
  return provider;
}

// The provider runs while the lock is held, so it cannot be replaced in the middle of a call. It
// must not itself call SetPhysicalMemoryProvider or construct a TOptions: both take the same
// non-recursive mutex and would deadlock.
uint64_t PhysicalMemory() {
  std::lock_guard guard(MemoryLock());
  return MemoryProvider() ? MemoryProvider()() : GetTotalPhysicalMemory();
}

}  // namespace

// An empty function brings back the system's own figure. The call waits for a provider that is
// still running, and options constructed earlier keep the UseReadAhead they were given.
void SetPhysicalMemoryProvider(std::function<uint64_t()> Provider) {
  std::lock_guard guard(MemoryLock());
  MemoryProvider() = std::move(Provider);
}

std::string SystemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  struct stat st{};
  // The variable counts only when it is an absolute path to an existing directory. Unset, empty,
  // relative, missing or naming a plain file, it gives way to "/tmp". The null test has to come
  // first, since the later ones read through the pointer.
  if (tmp && *tmp == '/' && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Trailing slashes are cut so that callers can append "/name" to the result: "/var/tmp//"
    // becomes "/var/tmp". The size test leaves the root folder "/" as it is.
    std::string folder = tmp;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return "/tmp";
}

// Runs after the inherited step and sets what needs more than a simple initial value: owned
// objects, long texts, lists, and values that depend on the machine. A model file read later can
// replace the published ones.
void TOptions::AfterConstruction() {
  TZTIObject::AfterConstruction();
  XMPSyncReadSettings = Make<TXMPSyncReadSettings>();
  XMPSyncReadSettings->StoreCategoryGUID = "none";
  XMPSyncWriteSettings = Make<TXMPSyncWriteSettings>();
  XMPSyncWriteSettings->StoreCategoryGUID = "none";

  MediumSubText = kMediumSubText;
  StatusText = kStatusText;
  ThumbInfoTipText = kThumbInfoTipText;
  // Selected and unselected thumbs start with equal texts but keep them in separate fields, so
  // changing one leaves the other alone.
  ThumbCustomCaptionField = ThumbCustomCaptionFieldSelected = kCustomCaption;
  ThumbInfoTextSelected = ThumbInfoTextUnselected = kThumbInfoText;
  // Taken once, at construction; a later change of TMPDIR does not reach options that already
  // exist.
  TempLoc = SystemTempFolder();

  SlideShowCaptionsFont = Make<TFont>();
  SlideShowCaptionsFont->Name = "Arial";
  SlideShowCaptionsFont->SetSize(5);
  SlideShowCaptionsFont->Color = clWhite;
  SlideShowCaptionsFont->Style = {fsBold};

  // This list and the catalogue lists below are filled here but not made here, so they must
  // already exist when this method runs.
  NonImageFormats->Lines = {".MOV", ".AVI", ".MPG", ".MPEG", ".WMV"};
  CatalogAutoExifList->Lines = {"Model", "ISOSpeedRatings"};
  CatalogAutoIPTCList->Lines = {"City"};
  {
    // The extension list is shared by the process, so it is copied under the model lock. The block
    // ends that lock right after the copy, and the PhysicalMemory call further down, which takes a
    // lock of its own, runs without holding this one.
    std::lock_guard guard(ModelLock());
    CatalogAutoExtList->Lines = GraphicExtensions;
  }

  ZCSMonitorSettings = Make<TZCSSettings>();
  ZCSPrinterSettings = Make<TZCSSettings>();
  CustomExtensions = Make<TCustomPhantomExtentions>("CustomExtensions");
  // A newly made object gets its default entries by this separate call, which therefore has to
  // follow Make.
  CustomExtensions->SetDefaults();

  RecursiveReadLevels = 1;
  SaveAsFileMask = kSaveAsFileMask;
  MediumImageWidth = 640;
  // The comparison is strict: a machine with exactly kReadAheadMemory starts without read-ahead.
  // The field is published, so this is a starting value and not a fixed rule.
  UseReadAhead = PhysicalMemory() > kReadAheadMemory;
}

// The inherited step runs first, while the owned objects are still there. Afterwards they are
// gone, and code that follows must not reach through these members. Plain values and strings need
// no step here, as they end with the object. A new owned member belongs in this list too.
void TOptions::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  SlideShowCaptionsFont.reset();
  PersonalNotes.reset();
  CatalogAutoExifList.reset();
  CatalogAutoIPTCList.reset();
  CatalogAutoLabelList.reset();
  CatalogAutoExtList.reset();
  CatalogAutoXmpList.reset();
  ZCSMonitorSettings.reset();
  ZCSPrinterSettings.reset();
  CatalogFolders.reset();
  FavoriteFolders.reset();
  NonImageFormats.reset();
  CustomExtensions.reset();
  XMPSyncReadSettings.reset();
  XMPSyncWriteSettings.reset();
}

// Keeps the size within 60 to 5000: 10 becomes 60, 9000 becomes 5000, and 300 stays. Out-of-range
// values are corrected silently, so a caller that needs the effective size must read it back.
void TOptions::SetThumbCacheSize(int32_t Value) {
  ThumbCacheSize_ = Value;
  if (ThumbCacheSize_ < 60) ThumbCacheSize_ = 60;
  if (ThumbCacheSize_ > 5000) ThumbCacheSize_ = 5000;
}

// Gives the password text itself, for code that has to log on. The published SMTPPassword property
// does not use this pair.
std::string TOptions::GetSMTPPassword() const { return Password_.Get(); }
void TOptions::SetSMTPPassword(const std::string& Value) { Password_.Set(Value); }
// The reference is what the property list reads and writes under the name SMTPPassword. Both pairs
// work on the same Password_ member, so setting either one affects what the other returns.
std::string TOptions::GetSMTPPasswordReference() const { return Password_.GetReference(); }
void TOptions::SetSMTPPasswordReference(const std::string& Value) { Password_.SetReference(Value); }

std::string ExpandOptionMacros(TOptions* Options, const std::string& Text) {
  // Two parallel lists: the value at an index belongs to the macro name at that index. They are
  // filled anew from the given options on each call, so a changed option shows at once.
  TStringList names, values;
  TMacroParser::GetOptionMacroValues(names, values, Options);
  std::string result;
  TMacroParser parser;
  // The result is an output argument standing between the names and the values; the input text is
  // left untouched.
  parser.ReplaceMacroList(Text, names, result, values);
  while (result.size() >= 2 && result.compare(result.size() - 2, 2, "\r\n") == 0) result.resize(result.size() - 2);
  // By now whole CR LF pairs have been cut from the end, however many there were: "Hello\r\n\r\n"
  // gives "Hello", and a text of nothing but such pairs gives an empty one. A lone "\n" at the end
  // stays.
  return result;
}

// Finds the model by climbing from the item's list to the collection that owns it, then through
// parent collections up to the gallery. The result is null when the chain breaks or ends at a
// model of another class, so callers must test it. Ownership stays with the model's owner.
TImageModel* GetImageModel(const TImageItem& Item) {
  const TOMClass* list = Item.Collection();
  const auto* items = dynamic_cast<const TImageItems*>(list);
  const TImageCollection* collection = items ? items->OwnerCollection : nullptr;
  // A list that is not a collection's item list can still know its model directly. An item in no
  // list ends here with null, since casting a null pointer gives null.
  if (!collection) return list ? dynamic_cast<TImageModel*>(list->GetModel()) : nullptr;
  // Collections hold one another (sub-folders), so the climb ends.
  for (;;) {
    // A collection that stands in no list, or in a list of another kind, cannot be followed
    // further.
    const auto* lists = dynamic_cast<const TImageCollections*>(collection->Collection());
    if (!lists) return nullptr;
    // The nearest list that knows a model decides. If that model is not an image model the answer
    // is null, and the climb does not go on to look for another.
    if (TOMModel* model = lists->GetModel()) return dynamic_cast<TImageModel*>(model);
    // A list owned by a collection holds its sub-folders, so the parent is next. For an item in
    // "June" inside "2023", the first round looks at the list holding "June" and the second at the
    // one holding "2023".
    if (lists->OwnerCollection) {
      collection = lists->OwnerCollection;
      continue;
    }
    // At the top the list belongs to a gallery, and the model is taken from the list that holds
    // the gallery. Without a gallery, or with one that stands in no list, there is no model to
    // give.
    const TOMClass* galleries = lists->OwnerGallery ? lists->OwnerGallery->Collection() : nullptr;
    return galleries ? dynamic_cast<TImageModel*>(galleries->GetModel()) : nullptr;
  }
}

// Null both when no model is found and when the model has no options, as after its
// BeforeDestruction. The pointer belongs to the model and must not outlive it.
const TOptions* GetImageModelOptions(const TImageItem& Item) {
  const TImageModel* model = GetImageModel(Item);
  return model ? model->Options.get() : nullptr;
}

int32_t GetThumbSize(const TImageItem& Item) {
  const TOptions* options = GetImageModelOptions(Item);
  // An item outside an image model still gets a usable size, 120, so callers need no test of their
  // own.
  return options ? options->ThumbSize : 120;
}

}  // namespace trovisk
