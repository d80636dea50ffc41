#pragma once
// The application options: the user's preferences for thumbnails, loading
// and saving pictures, the slide show, the personal data the option macros
// give, the catalog's storage rules, mail, colour management and XMP
// synchronisation. Only a few of them steer this system's code; the rest are
// kept and copied so that every client of a model sees the same preferences.
// Also the four image-item operations that read the options of the item's
// image model.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/TColor.h"
#include "objectmodel/Graphics.h"
#include "model/SecretReference.h"
#include "model/uCaptions.h"
#include "model/uWallSchedCompanions.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {

enum TTransitionEffectSetting : uint8_t { teNone, teOne, teOneRandom, teRandom };
TROVISK_ENUM(TTransitionEffectSetting, "teNone", "teOne", "teOneRandom", "teRandom")
enum TThumbCaptionField : uint8_t { tcfFileName, tcfImageName, tcfCustom, tcfNone };
TROVISK_ENUM(TThumbCaptionField, "tcfFileName", "tcfImageName", "tcfCustom", "tcfNone")
enum TCheckerMode : uint8_t { cmAdvanced, cmSimple };
TROVISK_ENUM(TCheckerMode, "cmAdvanced", "cmSimple")
enum TMouseScrollBehaviour : uint8_t { sbZoom, sbBrowse };
TROVISK_ENUM(TMouseScrollBehaviour, "sbZoom", "sbBrowse")
enum TCatalogMetaCascadeStyle : uint8_t { cmcsNone, cmcsRatingsLabels, cmcsRatings, cmcsLabels, cmcsAllMeta };
TROVISK_ENUM(TCatalogMetaCascadeStyle, "cmcsNone", "cmcsRatingsLabels", "cmcsRatings", "cmcsLabels", "cmcsAllMeta")
enum TImageOpenType : uint8_t { iotImageViewer, iotLightTable };
TROVISK_ENUM(TImageOpenType, "iotImageViewer", "iotLightTable")
enum TMeasurementSystem : uint8_t { msEnglish, msMetrics };
TROVISK_ENUM(TMeasurementSystem, "msEnglish", "msMetrics")
enum TCaptionType : uint8_t {
  ctCaption, ctDescription, ctCaptionDesc, ctXMPTitle, ctXMPHeadline, ctXMPDescription, ctExif, ctAll, ctNone
};
TROVISK_ENUM(TCaptionType, "ctCaption", "ctDescription", "ctCaptionDesc", "ctXMPTitle", "ctXMPHeadline",
             "ctXMPDescription", "ctExif", "ctAll", "ctNone")
// The keys a collection sorts by.
enum TCollectionSort : uint8_t {
  csNone, csIgnore, csImageName, csDate, csSize, csImageSize, csLocation, csPhotoDate, csRating, csLabel,
  csCataloged, csInSync, csFileExtension, csFileName, csScript
};
TROVISK_ENUM(TCollectionSort, "csNone", "csIgnore", "csImageName", "csDate", "csSize", "csImageSize",
             "csLocation", "csPhotoDate", "csRating", "csLabel", "csCataloged", "csInSync", "csFileExtension",
             "csFileName", "csScript")

// The machine's physical memory in bytes, which decides UseReadAhead; tests
// put in a size of their own (an empty function restores the machine's).
void SetPhysicalMemoryProvider(std::function<uint64_t()> Provider);
// Above this many bytes of physical memory pictures are read ahead.
inline constexpr uint64_t kReadAheadMemory = 402653184;  // 384 MiB

// The system's folder for temporary files: $TMPDIR when it names a folder,
// else /tmp. Unlike the program's private folder it outlives the process.
std::string SystemTempFolder();

class TOptions : public TZTIObject {
  TROVISK_CLASS(TOptions, TZTIObject)
public:
  // The defaults, owned objects first; UseReadAhead last, from the memory size.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  int32_t GetThumbCacheSize() const { return ThumbCacheSize_; }
  // Kept within 60..5000.
  void SetThumbCacheSize(int32_t Value);

  // The mail password. It is kept in the secret store (the Secret Service,
  // else a 0600 file in the settings folder); the options hold only a
  // reference naming the entry, and that reference is what models, copies,
  // XML and text forms see.
  std::string GetSMTPPassword() const;
  void SetSMTPPassword(const std::string& Value);
  // The published form: the reference. A plain password read from an older
  // model is taken as the password and becomes a reference when the options
  // are next written.
  std::string GetSMTPPasswordReference() const;
  void SetSMTPPasswordReference(const std::string& Value);

  int32_t ThumbSize = 160;
  int32_t ThumbSpacing = 20;
  int32_t ThumbSpacingY = 20;
  double ThumbHeightRatioPlus = 1.3;
  double ThumbHeightRatioMinus = 1.45;
  int32_t InnerThumbSpacing = 10;
  int32_t MiniThumbSize = 32;
  int32_t ThumbQuality = 85;
  int32_t MediumQuality = 85;
  int32_t MediumImageWidth = 640;
  bool UseMediumSizeCache = false;
  std::string MediumSubText;
  std::string StatusText;
  TColor ThumbBackColor = clBlack;
  TColor CollectionBackColor = clBlack;
  TColor ThumbBookmarkColor = clRed;
  TColor ThumbHighlightColor = clHighlight;
  TColor ThumbHighlightTextColor = clHighlightText;
  TColor ThumbBorderColor = 0xC0C0C0;
  TColor ThumbTextColor = 0xFFFFFF;
  TColor ThumbStarColor = 0x181818;
  TColor ThumbStarColorNonLabel = 0x7C7C7C;
  TColor ThumbStarColorNonLabelSelected = 0x181818;
  TColor MainVersionColor = 0x00FFFF;
  TColor SubVersionColor = 0x00FF00;
  bool ThumbShowCatalogInd = true;
  bool ThumbShowPaperclip = true;
  bool ThumbShowMenuInd = false;
  bool ThumbShowDateInd = true;
  bool ThumbShowSpeakerInd = true;
  bool ThumbShowPreviewInd = true;
  bool ThumbShowVersionInd = true;
  bool ThumbShowPreviewPaused = false;
  bool ThumbShowOnlineInd = true;
  bool ThumbCreateExifOrientated = true;
  TBorderStyle ThumbShape = bsNone;
  TBorderStyle ThumbShapeSelected = bsRectangle;
  bool ThumbFrame = true;
  bool ThumbOuterFrame = false;
  bool ThumbShowInfoTip = false;
  std::string ThumbInfoTipText;
  bool ThumbSpotReading = false;
  bool ThumbBufferToCatalog = true;
  TThumbCaptionField ThumbCaptionField = tcfFileName;
  std::string ThumbCustomCaptionField;
  std::string ThumbCustomCaptionFieldSelected;
  TCheckerMode ThumbUpdateChecking = cmSimple;
  bool ShowThumbInfoTextSelected = false;
  std::string ThumbInfoTextSelected;
  bool ShowThumbInfoTextUnselected = false;
  std::string ThumbInfoTextUnselected;
  bool ThumbInfoTrucated = true;
  bool CachedPainting = true;
  bool UseAntiAliasing = true;
  int32_t ImageProcessLimit = 300;
  int32_t JPGQuality = 85;
  int32_t JPGSaveQuality = 98;
  std::string TempLoc;
  bool LeaveFootprint = true;
  bool JPGHotReading = true;
  bool FastRAWLoading = true;
  bool AllowRAWMetaWriting = false;
  bool AutoRotate = true;
  bool RAWAutoRotate = true;
  bool QuickRotate = true;
  bool DeleteToTrashBin = true;
  bool ConfirmDelete = true;
  std::string SaveAsFileMask;
  TOwned<TStrings> NonImageFormats = Make<TStrings>();
  TOwned<TCustomPhantomExtentions> CustomExtensions;
  bool UseReadAhead = false;
  int32_t RecursiveReadLevels = 0;
  int32_t ImageViewerSharpening = 60;
  bool ImageViewerSharpened = false;
  TImageOpenType ImageOpenType = iotImageViewer;
  TColor ImageBackColor = clBlack;
  bool CenterImage = false;
  bool SelectOnClick = false;
  bool OpenLastFile = true;
  bool ShowUpFolder = true;
  std::string PreferedFolder;
  std::string PreferedRoot;
  TOwned<TStrings> FavoriteFolders = Make<TStrings>();
  TMouseScrollBehaviour MouseScroll = sbZoom;
  bool MouseScrollInvert = false;
  bool PanelCtrlDown = true;
  bool AutoSaveWorkspaceOnClose = true;
  bool UseFixedTabPanel = true;
  int32_t FixedTabPanelWidth = 280;
  TCollectionSort DefaultSortOrder = csImageName;
  bool EditedAsAlbumDisplay = true;
  TMeasurementSystem MeasurementSystem = msEnglish;
  int32_t SlideShowSpeed = 5;
  bool SlideShowTimeCritical = false;
  TColor SlideShowBackground = clBlack;
  bool SlideShowLoop = true;
  int32_t SlideShowEffect = 127;
  int32_t SlideShowEffectTimeMs = 2000;
  TTransitionEffectSetting SlideShowEffectSetting = teOne;
  bool SlideShowCaptions = true;
  TOwned<TFont> SlideShowCaptionsFont;
  TColor SlideShowCaptionsColor = 0x800000;
  TOffSetLocation SlideShowCaptionsPosition = olLowerCentered;
  TCaptionType SlideShowCaptionsType = ctCaption;
  bool SlideShowCropToRatio = false;
  bool SlideShowManual = false;
  std::string PersonalName;
  std::string PersonalInitials;
  std::string PersonalEMail;
  std::string PersonalWebSite;
  std::string PersonalCompany;
  std::string PersonalPhone;
  std::string PersonalAddress;
  TOwned<TStrings> PersonalNotes = Make<TStrings>();
  bool CatalogShowBestStar = true;
  bool CatalogShowSubs = false;
  bool CatalogShowCount = false;
  bool CatalogShowQualified = true;
  bool CatalogStoreAsIPTC = false;
  bool CatalogAutoStoreExif = false;
  bool CatalogAutoStoreIPTC = false;
  bool CatalogAutoStoreXmp = false;
  bool CatalogAutoStoreLabel = false;
  bool CatalogAutoStoreExt = false;
  bool CatalogAutoTimeline = false;
  TOwned<TStrings> CatalogAutoExifList = Make<TStrings>();
  TOwned<TStrings> CatalogAutoIPTCList = Make<TStrings>();
  TOwned<TStrings> CatalogAutoLabelList = Make<TStrings>();
  TOwned<TStrings> CatalogAutoExtList = Make<TStrings>();
  TOwned<TStrings> CatalogAutoXmpList = Make<TStrings>();
  bool CatalogStoreMetaForOffline = false;
  bool CatalogCopyAsVersion = true;
  TCatalogMetaCascadeStyle CatalogMetaCascadeStyle = cmcsNone;
  TOwned<TStrings> CatalogFolders = Make<TStrings>();
  bool CatalogMapReplace = true;
  int32_t CatalogLastUsedCount = 5;
  std::string LabelRedCaption = "Red";
  std::string LabelYellowCaption = "Yellow";
  std::string LabelGreenCaption = "Green";
  std::string LabelBlueCaption = "Blue";
  std::string LabelPurpleCaption = "Purple";
  bool StoreAsIPTC = true;
  TOwned<TXMPSyncReadSettings> XMPSyncReadSettings;
  TOwned<TXMPSyncWriteSettings> XMPSyncWriteSettings;
  bool AutoQuickSync = false;
  bool CachedXMP = false;
  bool XMPRowStorage = true;
  bool UseMAPI = true;
  std::string SMTPServerName;
  int32_t SMTPPort = 25;
  bool SMTPLogon = false;
  std::string SMTPUserName;
  bool UseMonitorZCS = false;
  TOwned<TZCSSettings> ZCSMonitorSettings;
  bool UsePrinterZCS = false;
  TOwned<TZCSSettings> ZCSPrinterSettings;

private:
  int32_t ThumbCacheSize_ = 810;
  // The mail password in the secret store.
  TSecretReference Password_{"SMTPPassword", "The mail password could not be stored"};
};

// The text with the option macros of Options replaced (%Blank, %ProgramName,
// %ProgramVersion, the personal data and %Today; longest names first, any
// letter case), and every trailing CR LF removed.
std::string ExpandOptionMacros(TOptions* Options, const std::string& Text);

class TImageModel;

// The image model that holds Item: up from its list through the collections
// and sub-folders holding it, their gallery, to the model. None when the
// item is in no list, the list has no model, or that model is not an image
// model.
TImageModel* GetImageModel(const TImageItem& Item);
// The options of the item's image model; none without one.
const TOptions* GetImageModelOptions(const TImageItem& Item);
// The ThumbSize of the options of the item's image model; 120 without one.
int32_t GetThumbSize(const TImageItem& Item);

}  // namespace trovisk
