#pragma once
// The image item: one picture file everywhere in the system, with its
// identity, medium, dates, sizes, thumbnail data and one loaded picture, and
// the list of image items. What the item does with that state (files and
// dates, loading, saving, renaming, export) comes in sources of its own
// beside this one.

#include <cstdint>
#include <set>
#include <stdexcept>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/EnDiGrph.h"
#include "imaging/ImageLibraryGraphics.h"
#include "macro/uMacroParser.h"
#include "model/uWallSched.h"
#include "model/uWallSchedFileSettings.h"
#include "objectmodel/uSchedule.h"

namespace trovisk {

class TXMP;

class TTif;
class TJpegGraphic;
class TResizeSettings;
class TResizeTransform;
class TRenameSettings;
class TImageCollection;
class TFrameDesign;
class THTMLResource;
class TImageCaptions;
class TZCSSettings;
class TEffectObjects;
class TOptions;

enum TMediumType { mtFixed, mtSwapable };
TROVISK_ENUM(TMediumType, "mtFixed", "mtSwapable")

class TImageItem;

// What TImageItem::SaveGraphicToFile is asked beyond its arguments, and what
// it tells back of the file it wrote.
struct TGraphicSaveExtras {
  // The picture stands upright, turned so from its source's orientation.
  bool Upright = false;
  // Told back: the JPEG quality written (the size search's, else the
  // graphic's own; 0 for another kind of file), and the bytes written.
  int Quality = 0;
  uint64_t Bytes = 0;
};

// Fills an image item from its catalog row (the catalog item's copy into the
// item), loading the thumbnail when asked. The catalog installs it; while
// none is installed an item read from a row keeps what the framework read.
using TCatalogRecordReader = std::function<void(TImageItem& Item, TDBXOMDataSet* Record, bool LoadThumbnail)>;
void SetCatalogRecordReader(TCatalogRecordReader Reader);

// A GUID that may name catalog cache files: 32 hexadecimal digits (the ones
// CreateGUIDText makes) or "{" 8-4-4-4-12 hexadecimal digits "}" (the fixed
// ones). GUIDs come from catalog rows and XMP packets too, so nothing else
// may reach a path.
bool IsCatalogCacheGUID(std::string_view GUID);
// The one name of an item's catalog cache file of Kind ("Thumbs", "Small",
// "Medium", "Large"): the catalog folder, Kind, the first
// CatalogThumbStorageLevel characters of the GUID as a sub-folder (none at
// level 0, the whole GUID when the level is longer), the GUID and ".thm".
// Empty, meaning no file, for a GUID IsCatalogCacheGUID refuses.
std::string CatalogCacheFile(const std::string& Kind, const std::string& GUID);

// The info text of an item from the open catalog: true when a catalog
// context exists, Text then being its info template expanded for the item.
// The catalog installs it; while none is installed (no catalog open) the
// info text is built from the file.
using TCatalogInfoTextSource = std::function<bool(TImageItem& Item, std::string& Text)>;
void SetCatalogInfoTextSource(TCatalogInfoTextSource Source);
TCatalogInfoTextSource CatalogInfoTextSource();

// The named events an item fires, each with the item as the object "Image".
inline constexpr char OnImageLoaded[] = "OnImageLoaded";
inline constexpr char OnImageUnLoaded[] = "OnImageUnLoaded";
inline constexpr char OnImageSaved[] = "OnImageSaved";
inline constexpr char OnImageRenamed[] = "OnImageRenamed";
inline constexpr char OnImageRedated[] = "OnImageRedated";

// Runs the event scripts of a named event with the item as "Image"; the
// event-script model installs it at start-up. Until then events go nowhere.
using TImageEventHandler = std::function<void(const std::string& EventName, TImageItem& Item)>;
void SetImageEventHandler(TImageEventHandler Handler);

// A rename to a kind of file that is not a picture or cannot be written.
class ERenameError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Test seam: asked before each file a rename, copy or delete writes or
// removes, with that file's name; a non-zero error number fails the step.
using TFileStepFault = std::function<int(const std::string& File)>;
void SetFileStepFault(TFileStepFault Fault);

// A save that could not be done: the message names the file and the reason.
class EImageSaveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The XMP packet a save carries from its source file to the file it writes.
class TSaveXMPPacket {
public:
  virtual ~TSaveXMPPacket() = default;
  virtual bool HasProperties() const = 0;
  // The bytes the packet takes embedded into the JPEG file FileName: its
  // whole segment. The completions of embedding stay in the packet, so the
  // packet written afterwards is this one.
  virtual uint32_t EmbeddedSize(const std::string& FileName) = 0;
  // Writes the packet into XMPFileName (a sidecar, or the picture file
  // itself), ImageFileName being the picture's metadata file; the picture's
  // own Exif and IPTC are not touched. Raises when nothing could be written.
  virtual void Save(const std::string& XMPFileName, const std::string& ImageFileName) = 0;
  // The picture the packet is saved with: the sizes and the orientation the
  // packet holds become those of the written picture, Width x Height pixels
  // under the orientation code Orientation.
  virtual void DescribePicture(int32_t Width, int32_t Height, int32_t Orientation) {
    (void)Width;
    (void)Height;
    (void)Orientation;
  }
  // The packet as the catalog stores it (a TXMP), or none.
  virtual TObject* CatalogPacket() { return nullptr; }
};
// The packet of a save's source: the catalog's, else the one the metadata
// hold, else the source's XMP file. None when the source's packet cannot be
// read: the metadata document then carries what the file holds as it is.
// The model unit installs it at start-up; while none is installed a save
// makes no packet.
using TSaveXMPSource =
    std::function<std::unique_ptr<TSaveXMPPacket>(const TImageItem& Source, const TTif& Metadata, bool KeepExif)>;
void SetSaveXMPSource(TSaveXMPSource Source);
// The Exif thumbnail of Picture as a JPEG stream, as a thumbnail update
// makes it from an item's picture: fitted into 160 x 160 pixels at 72 dots
// per inch.
std::string EncodeExifThumbnail(TDibGraphic& Picture);
// The packet from the source's files, read and written as TXMP packets.
TSaveXMPSource FileSaveXMPSource();
// A save's packet of a TXMP packet read elsewhere (the catalog's).
std::unique_ptr<TSaveXMPPacket> NewSaveXMPPacket(std::unique_ptr<TXMP> XMP);

// The files one rename, copy or delete has handled already, so that none is
// handled twice (companions that are pictures themselves, pictures that are
// each other's companions). A file is known by its identity on the disk
// (device and inode), never by a spelling of its name: names are
// case-sensitive here.
class TDoneFiles {
public:
  // The file (followed through links) is among those handled; false for a
  // file that does not exist.
  bool Contains(const std::string& FileName) const;
  // Notes the file; false when it does not exist.
  bool Add(const std::string& FileName);
  size_t Count() const { return Files_.size(); }

private:
  std::set<std::pair<uint64_t, uint64_t>> Files_;
};

// The names of the orientation codes 1 to 8 ("Normal" to "Clockwise 90°");
// empty for any other code.
std::string OrientationName(int32_t Code);
// The code of an orientation name; 0 for any other text.
int32_t OrientationCodeOfName(const std::string& Name);
// Codes 2, 4, 5 and 7 mirror the picture.
bool OrientationIsFlipped(int32_t Code);
// The change from the Old code to the New one: turned clockwise by Angle,
// then mirrored with Flip; false when there is nothing to do (the same code
// or one outside 1..8).
bool OrientationChange(int32_t Old, int32_t New, bool& Flip, int& Angle);
// Turns Item's picture so that, shown under Old, it shows the same under New
// (the turn and mirroring of OrientationChange).
void TurnByOrientationChange(TImageItem& Item, int32_t Old, int32_t New);

// The macros read the item through the macro image-item interface.
class TImageItem : public TZTIObject, public IMacroImageItem {
  TROVISK_CLASS(TImageItem, TZTIObject)
public:
  TImageItem();
  ~TImageItem() override;

  // "ThumbData" (the thumbnail data, whole) and "MiniThumbData" (written
  // empty, ignored when read) after the inherited properties.
  void DefineProperties(TFiler& Filer) override;
  // Under the model lock with photo-date lookups suspended: identity and
  // every stored property, the catalog counts and flags of an image item
  // source, then a copy of its thumbnail data. Rating, label and the
  // catalogued flag stay.
  void AssignObject(const TPersistent* Source) override;
  // Under the same lock and suspension; an image item source also gives its
  // cached Exif summary.
  void AssignProperties(const TPersistent* Source, bool Deep) override;
  // The framework's read of the record, then the catalog's (when installed),
  // with the thumbnail when it is wanted or the item is among the first 101
  // of its list's view.
  void ReadRecord(TDBXOMDataSet* Record) override;

  // ---- published properties ----
  // The display name; empty reads as the file name without folder.
  std::string GetImageName() const;
  void SetImageName(const std::string& Value) { ImageName_ = Value; }
  const std::string& GetFileName() const { return FileName_; }
  // Stores the name and forgets the cached Exif summary.
  virtual void SetFileName(const std::string& Value);
  std::string GetFileNameOnly() const;
  // The folder with its trailing "/".
  std::string GetFileNamePath() const;
  // The extension with its dot.
  std::string GetFileNameExtension() const;
  bool GetHotItem() const { return HotItem_; }
  // True on an item read from its record in an image list clears it on every
  // other item of that list (through the list's view) first.
  void SetHotItem(bool Value);
  // The stored date, or when not suspended and not yet looked up, the date
  // the metadata give.
  double GetPhotoDate() const;
  double GetPhotoDate() override { return std::as_const(*this).GetPhotoDate(); }
  // The next read looks the date up again.
  void ClearPhotoDate() override { PhotoDate_ = 0; }
  void SetPhotoDate(double Value) { PhotoDate_ = Value; }
  double GetCleanExifPhotoDate() const { return PhotoDate_; }
  TMediumType GetMediumType() const { return MediumType_; }
  void SetMediumType(TMediumType Value);
  const std::string& GetMediumName() const { return MediumName_; }
  void SetMediumName(const std::string& Value);
  int32_t GetMediumSerial() const { return MediumSerial_; }
  void SetMediumSerial(int32_t Value);
  int32_t GetRating() const { return Rating_; }
  const std::string& GetLabel() const { return Label_; }
  bool GetCataloged() const { return Cataloged_; }
  bool GetInSync() const { return InSync_; }
  // A new random number from 1 to 9,999,998 on every read.
  int32_t GetRandomSeed() const;

  TOwned<TStrings> ImageDescription = Make<TStrings>();
  double FileStamp = 0;
  uint32_t FileSize = 0;
  std::string ImageSize;
  TOwned<TSchedule> Schedule = Make<TSchedule>();
  std::string Remark;
  bool Expired = false;
  std::string UDF1, UDF2, UDF3, UDF4, UDF5;
  std::string UserGUID;
  bool EmbedsWav = false;

  // ---- unpublished state ----
  // The thumbnail as a JPEG file image.
  std::string ThumbData;
  // The loaded picture, empty until one is loaded; the item owns whatever
  // graphic it holds.
  TDibGraphic* GetPicture() const { return Picture_.get(); }
  void SetPicture(std::unique_ptr<TDibGraphic> Value);
  // Hands the picture over to the caller; the item keeps a new empty one.
  std::unique_ptr<TDibGraphic> TakePicture();
  // Takes Other's picture with what Other knows of it (that it stands in
  // for its file, that it was turned upright); Other keeps a new empty one.
  void TakePictureOf(TImageItem& Other);
  // True while the picture the item loaded last only stands in for its file
  // (missing, unreadable or too large to decode); a new picture clears it.
  bool PictureIsStandIn() const { return PictureIsStandIn_; }
  // True while the picture the item loaded last decoded only in part (a
  // damaged or cut-off file: the rows past the damage are filler); it is
  // shown as far as it goes, and a new picture clears it.
  bool PictureIsPartial() const { return PictureIsPartial_; }
  // True while the loaded picture was turned upright by its orientation
  // (ApplyOrientation); loading, unloading or replacing the picture clears it.
  bool PictureIsUpright() const { return PictureUpright_; }
  // Caches, empty until computed.
  std::string InfoText;
  std::string ExifSummary;
  // From the catalog or the background reader.
  int32_t VersionCount = 0;
  bool IsVersion = false;
  int32_t CategoryCount = 0;
  bool Bookmark = false;
  // Read the thumbnail with the next database record.
  bool ThumbnailWanted = false;
  // Fires EventName (one of the names above) through the event scripts.
  void FireImageEvent(const std::string& EventName);
  // What the catalog and the reader set (the published read-only values).
  void SetCatalogValues(int32_t Rating, const std::string& Label, bool Cataloged, bool InSync);

  // ---- files, medium, dates and texts (uWallSchedImageItemFiles.cpp) ----
  // Every read here is silent: unreadable metadata, missing files and errors
  // give empty texts, 0 dates or false.
  // The medium holding the file is present (never in offline mode).
  bool IsOnline() const;
  // The file whose metadata stand for the item: a ".THM" beside a non-JPEG
  // file when it holds metadata; offline, the cached thumbnail.
  std::string GetMetadataFileName() const;
  // The catalog's cache files of the item (CatalogCacheFile): empty for a
  // GUID that names none.
  std::string GetCachedThumbFileName() const;
  std::string GetCachedMediumFileName() const;
  // A new metadata document of the metadata file, read with at most
  // SizeLimit bytes of tag data at once (-1: no limit) and only the tags of
  // TagFilter (none: all; the Exif pointer is always added). A full read, or
  // a limited one whose full read is cached, comes from the metadata cache.
  void OpenMetadata(std::unique_ptr<TTif>& Tif, int32_t SizeLimit = -1,
                    const std::vector<int32_t>* TagFilter = nullptr) const;
  static void CloseMetadata(std::unique_ptr<TTif>& Tif);
  // Re-reads medium type, label and serial (only when online); the cached
  // info text stays.
  void RefreshMediumInfo();
  // Size, stamp, dimensions and (unless QuickOnly) photo date from the file.
  void RefreshFileInfo(bool QuickOnly);
  // Where the item's XMP is read (embedded, or the ".xmp" sidecar) and where
  // it can be written (the sidecar, else beside the cached thumbnail; empty
  // when the item has no cached thumbnail name).
  std::string GetXMPFileName() const;
  std::string GetWritableXMPFileName() const;
  // The file whose last write is FileStamp.
  std::string GetStampFileName() const;
  // Online, the metadata file writable, and a kind that holds its metadata inside.
  bool CanWriteMetadata() const;
  // Width "x" height, read from the metadata when unknown (always for RAW files).
  std::string GetDimensionsText();
  // The text of one named Exif or TIFF value; empty offline or on any error.
  std::string GetExifValue(const std::string& Name) const;
  // The one-line camera summary, cached.
  std::string GetExifSummary();
  bool HasExif() const;
  std::string GetFileSizeText() const;
  // The rich text shown about the item (cached). Outside texts in it (the
  // file name, the summary, the medium name) are HTML-escaped.
  std::string GetInfoText();
  // Stores the cached text; an empty one also clears ImageSize.
  void SetInfoText(const std::string& Text);
  // A voice note ".WAV" lies beside the file.
  bool HasWavFile() const;
  // Every field-mapping row for MetaField (any letter case; and NameSpace
  // when given) sets its image-item property from Value, unless OnlyIfEmpty
  // and that property already holds a text.
  void SetMappedField(const std::string& NameSpace, const std::string& MetaField, const std::string& Value,
                      bool OnlyIfEmpty);
  // Every XMP field-mapping row whose property the packet holds sets its
  // field from the property's value text (a language alternative's default
  // item); later rows win. Fields without a property stay as they are.
  void ReadMappedFieldsFromXMP(const TXMP* XMP);
  void SetRating(int32_t Value) { Rating_ = Value; }
  // Drops every metadata-cache entry of the metadata file.
  void DropCachedMetadata() const;
  // The collection whose list holds the item; none for a free item.
  TImageCollection* GetCollection() const;
  // File kinds, by the extension of FileName (any letter case).
  bool IsJpegFile() const;
  bool IsRawFile() const;
  bool IsPlainTiff() const;
  bool IsNef() const;
  bool IsDNG() const;
  bool IsSaveable() const;
  bool IsNonImage() const;

  // ---- names from masks (uWallSchedImageItemMacros.cpp) ----
  // Mask with its macros expanded for this item: the "%user:" prompts (with
  // Answers, asking for what they lack), "%exiftag:" when the file is
  // reachable, then the image-item, options and date macros with the running
  // number of Settings (defaults when none), trailing line breaks dropped and
  // Settings' letter case applied. A mask without macros is the result as it
  // is. In file-name mode (masks that name files) no value adds or climbs a
  // folder; caption texts go without it, so "1/250" keeps its slash.
  void BuildNewName(const std::string& Mask, TCatalogContext* Context, TObject* Options, const TRenameSettings* Settings,
                    TStringList* Answers, std::string& Result, bool FileNameMode = true);

  // ---- what the macros read (uWallSchedImageItemMacros.cpp) ----
  std::string MacroImageName() override;
  TStringList MacroImageDescription() override;
  std::string MacroFileName() override;
  uint32_t MacroFileSize() override;
  double MacroFileStamp() override;
  std::string MacroUDF(int Index) override;
  std::string MacroInfoText() override;
  std::string MacroDimensionsText() override;
  std::string MacroFileSizeText() override;
  bool MacroPictureSize(int& Width, int& Height) override;
  bool MacroIsOnline() override;
  bool MacroIsDNG() override;
  bool MacroHasWavFile() override;
  std::string MacroMetadataFileName() override;
  std::string MacroXMPFileName() override;
  bool MacroCanWriteMetadata() override;
  // ---- loading and thumbnails (uWallSchedImageItemLoad.cpp) ----
  // Replaces the picture by a new graphic of the class registered for Name's
  // extension (a ".tif" from an EOS-1DS: the RAW class), else a plain bitmap.
  void CreateGraphicForFile(const std::string& Name);
  // Decodes the file unless a picture is loaded. Size (-1: full size) is the
  // least size wanted; Quick lets JPEGs decode at 1/2, 1/4 or 1/8 when that
  // still covers it. Only the quick JPEG decoding raises.
  virtual void LoadImage(bool Quick, bool PreviewOnly, bool AutoRotate, int32_t Size);
  virtual void ReloadImage(bool Quick, bool PreviewOnly);
  // The picture of a JPEG file resized by Transform while it is decoded:
  // the same picture, item and events as ReloadImage(false, true) and
  // Transform.Apply after it, without the picture at full size ever held.
  // Sized is told the file's picture size before it is decoded (it may set
  // the transform's size). False, with nothing loaded, where that road does
  // not go (LoadJpegResized; another kind of file, one too large to load, a
  // picture loaded already) or where it would not give the same picture: a
  // file whose orientation turns the picture at loading. The caller then
  // loads the usual way.
  bool LoadImageResized(TResizeTransform& Transform, const std::function<void(int Width, int Height)>& Sized);
  // The orientation code of the file's metadata as RotateByOrientation
  // reads it (tiff:Orientation of the packet, else the Exif tag); 0 when
  // they give none.
  int32_t StoredOrientationCode();
  // Frees the picture's pixels (the graphic and its class stay).
  virtual void UnloadImage();
  // Up to Attempts reads of Name into Graphic. False (with the "missing"
  // picture) only when the file does not exist; a picture that could not be
  // read shows "invalid size".
  bool LoadGraphicFromFile(TDibGraphic& Graphic, const std::string& Name, int Attempts);
  virtual bool LoadFile(const std::string& Name, bool Load, int32_t ThumbSize, int32_t ThumbQuality, bool Quick,
                        bool AutoRotate, int32_t MediumSize, int32_t MediumQuality, std::string* MediumStream);
  virtual bool LoadImageSized(TResizeSettings* Thumb, TResizeSettings* Medium, std::string* MediumStream,
                              int32_t ThumbQuality, int32_t MediumQuality, bool AutoRotate, bool Quick,
                              bool UpdateExif);
  // True when the thumbnail came from the embedded one or a ".thm" file.
  virtual bool LoadThumbnail(std::string& Stream, const TResizeSettings& Settings, int32_t Quality, bool AutoRotate,
                             bool UseEmbedded, bool UpdateExif);
  virtual void EncodeThumbnail(TGraphic& Graphic, const TResizeSettings& Settings, std::string& Stream,
                               int32_t Quality, bool Square, bool AutoRotate);
  virtual bool CreateThumbnail(const std::string& Name, bool Load, int32_t ThumbSize, int32_t MediumSize, bool Quick,
                               bool PreviewOnly, bool AutoRotate, bool UseCache, bool KeepSource,
                               std::string* MediumStream);
  // The current thumbnail: the ".THM" companion, a NEF's picture, else the
  // one in the metadata.
  bool GetThumbnailGraphic(TJpegGraphic& JpegGraphic);
  // Stores Graphic as the file's thumbnail (the ".THM", else in IFD1).
  void WriteThumbnail(TDibGraphic* Graphic);
  void UpdateExifThumbnail(bool FromPicture);

  // ---- orientation (uWallSchedImageItemOrientation.cpp) ----
  // Opens the metadata (the orientation and XMP tags only) and applies the
  // orientation they hold.
  void RotateByOrientation(bool Write, int32_t Quality, bool CallerPicture, bool CCWNames);
  // Turns the picture upright by the orientation of Tif: tiff:Orientation,
  // else the Exif tag. Flipped codes are mirrored first. With CCWNames the
  // names read as the turn that sets the picture upright (code 6 turns by
  // +90, clockwise). A picture loaded here is unloaded again unless
  // CallerPicture; with CallerPicture only a picture the caller holds turns.
  // With Write, a JPEG file is turned upright on disk instead: one lossless
  // transform by its code (edge blocks trimmed), every other marker kept,
  // the code set to 1 in Exif and XMP, the Exif image sizes following and
  // the Exif thumbnail turned with the picture.
  void ApplyOrientation(TTif& Tif, bool Write, int32_t Quality, bool CallerPicture, bool CCWNames);
  // The file's thumbnail, shown under Old, turned to show the same under
  // New, and the item's thumbnail data made from it (shown upright).
  void ApplyOrientationChange(int32_t Old, int32_t New);
  // Sets Item's stored code after a turn: with Relative, Angle is the turn
  // the picture was given (clockwise); without, how the picture now stands.
  // The Exif tag and tiff:Orientation of the packet (XMP, else the file's)
  // follow; the file's metadata are written when they can be, else the
  // packet goes into the writable XMP file. An angle with a fraction
  // changes nothing. With UpdateThumbnail the thumbnails follow. The new
  // code is the result (-1 when the metadata could not be read).
  int32_t AutoRotateByOrientation(TImageItem* Item, bool Relative, bool UpdateThumbnail, double Angle, TXMP* XMP);
  // Sets the file's stored code to 1 in Exif and tiff:Orientation, and the
  // Exif image sizes to those given above 0. False when nothing was written.
  // A picture turned upright and saved with its source's metadata stands
  // upright so.
  bool WriteUprightCode(int32_t Width, int32_t Height);

  // ---- saving (uWallSchedImageItemSave.cpp) ----
  // Every file is written whole to a temporary file beside it and renamed
  // over the old one, so a failed save leaves the old file as it was.
  // Graphic as Target in the kind its extension names, with the Exif
  // (KeepExif) and the IPTC and XMP (KeepIPTC) of Source's metadata file.
  // Quality -1 means 90; a TargetSize above 1 makes a JPEG fit it, under
  // the name TargetSizeFileName gives Target: a JPEG that cannot reach the
  // size is not written, Target stays as it was, and the result is false.
  // Up to 1 + Retries attempts. False also for an empty Target; raises
  // EImageSaveError for a kind that is never written and after the last
  // failed attempt, ERiduruzoError for a kind without a writer. Fires
  // "OnImageSaved" after a success.
  // With Extras: an Upright picture (one turned upright from its source's
  // orientation) is written saying it stands so, the orientation set in the
  // Exif and the packet before the one write; the quality and the bytes of
  // the file written are told back.
  bool SaveGraphicToFile(TDibGraphic& Graphic, const std::string& Source, const std::string& Target, bool KeepExif,
                         bool KeepIPTC, int32_t Quality, uint32_t TargetSize, int Retries, bool NotifyShell,
                         TTiffCompression Compression, TGraphicSaveExtras* Extras = nullptr);
  // Output as Target with what Tif keeps of its metadata (Exif and GPS go
  // without KeepExif, IPTC and XMP without KeepIPTC) and, with KeepIPTC, the
  // packet XMP in Target's XMP file: embedded in place of the document's
  // own, written with the picture in one replacement of Target, else beside
  // it. A JPEG fits TargetSize where it can, the embedded packet included.
  // Raises "Can not write Exif to this file type %s" for an output that is
  // neither JPEG nor TIFF, before anything is written.
  void WriteExifToFile(TTif& Tif, TSaveXMPPacket* XMP, TDibGraphic& Output, const std::string& Target,
                       bool UpdateSize, bool KeepExif, bool KeepIPTC, uint32_t TargetSize);
  // While a catalog is open, the entry of the file Target (a save has just
  // written XMP into it or beside it) takes the packet and the file's stamp.
  // A file without an entry is not catalogued by its save.
  void StoreSavedPacket(TSaveXMPPacket& XMP, const std::string& Target);
  // Graphic as Name without metadata: a JPEG fitted to TargetSize (above 1)
  // where it can, else in the graphic's own way; the JPEG quality written to
  // Quality, when not null.
  void SaveJpegFile(TDibGraphic& Graphic, const std::string& Name, uint32_t TargetSize, int* Quality = nullptr);
  // The item's picture (loaded for the save when needed) as its own
  // FileName; a read-only file is replaced only when the user agrees, a
  // missing folder is made. Quality under 1 is the image model's
  // JPGSaveQuality (90 without a model). After the save, the Exif thumbnail
  // (KeepExif), file facts and colour-space tag follow the new file. False
  // after a refusal the user was told of; raises EImageSaveError for a
  // picture that only stands in for an unreadable file, and for the errors
  // of SaveGraphicToFile.
  virtual bool SaveImageAs(const std::string& Source, const std::string& Profile, int32_t Quality,
                           uint32_t TargetSize, bool KeepExif, bool KeepIPTC, bool NotifyShell,
                           TTiffCompression Compression);
  // SaveImageAs over the item's own file, which is also the metadata source.
  virtual bool SaveImage(int32_t Quality, uint32_t TargetSize, const std::string& Profile, bool KeepExif,
                         bool KeepIPTC, bool NotifyShell, TTiffCompression Compression);
  // The picture as Target, with this file's metadata: false at once for an
  // empty or unsupported name. The picture is reloaded first with Reload or
  // when it is empty, and then unloaded again at the end.
  virtual bool SaveCopyAs(const std::string& Target, bool Reload, const std::string& Profile, int32_t Quality,
                          uint32_t TargetSize, bool KeepExif, bool KeepIPTC, TTiffCompression Compression);
  // Folder + the file's name with ".jpg" after it unless it ends so, made
  // safe; with Unique, the first free "(n)" name, which is then taken (made
  // empty) for the caller.
  void BuildOutputName(const std::string& Folder, bool Unique, std::string& Name) const;
  // The Exif ColorSpace of the file from Profile's name (1 for sRGB, 65535
  // for Adobe RGB, else 1; kept for Quality -1), and with Embed the profile
  // itself embedded. Nothing for a blank Profile or a file whose metadata
  // cannot be written.
  void SetColorSpaceTag(const std::string& Profile, bool Embed, int32_t Quality);
  // Removes the first kind of metadata the file has, of Exif, IPTC, XMP and
  // GPS in that order; true when one was removed.
  bool StripMetadata();
  // Without confirmation, the file and its companions deleted (into the
  // trash with Recycle) through DeleteFilesNow, when the medium is there and
  // the file exists; why it failed is in LastFileError.
  virtual void DeleteFile(bool Recycle);

  // ---- export (uWallSchedImageItemExport.cpp) ----
  // Each writes a JPEG into Folder (as BuildOutputName names it) from copies
  // of the picture: the item's own picture, thumbnail and file stay as they
  // were. The target's file is written whole beside it and then takes its
  // place, so an existing file there is replaced only by a finished export
  // and a link there is replaced, not followed; the item's own file is never
  // a target (EImageSaveError, nothing touched). Output is the file written
  // and Dimensions its width "x" height; without a result they are empty
  // and "0x0". Errors of decoding, effects and saving reach the caller.
  // The thumbnail (EncodeThumbnail at Settings, a Width under 1 meaning the
  // model's thumbnail size; Square crops it) centred on a canvas of its size
  // or the Resource picture's where larger, filled with Background and
  // covered by the Resource picture; Overlay drawn transparently 5 pixels
  // from the bottom-right corner; Design framing the canvas when it has
  // layers. Quality 100 for JPEG files, else Quality. Nothing without a
  // folder.
  virtual void ExportThumbnail(const std::string& Folder, int32_t Quality, TFrameDesign* Design,
                               std::string& Dimensions, TResizeSettings* Settings, THTMLResource* Resource,
                               bool Square, bool Unique, bool AutoRotate, TColor Background, TDibGraphic* Overlay,
                               std::string& Output);
  // The picture (loaded on a copy of the item when the item holds none)
  // resized by ResizeSettings (Width -1: within 480 by 480; -2: its own
  // size), then in this order: the colour profiles converted by
  // ProfileSettings, sharpened by 30 with Sharpen, turned upright by its
  // orientation with AutoRotate (not for RAW files), framed by Design,
  // Resource's picture drawn at Position, X and Y (DrawOverlay) and the
  // Captions drawn. Saved as a JPEG of Options' JPGQuality (90 without
  // options), with the source's Exif and XMP when KeepMetadata (a picture
  // turned here then says it stands upright). Nothing without a folder; the
  // folder is made. A picture that could not be read is never exported.
  virtual void ExportImage(const std::string& Folder, TFrameDesign* Design, std::string& Dimensions,
                           TResizeSettings* ResizeSettings, THTMLResource* Resource, int32_t X, int32_t Y,
                           int32_t Position, bool KeepMetadata, bool AutoRotate, TImageCaptions* Captions,
                           TZCSSettings* ProfileSettings, TEffectObjects* Effects, TStringList* ResultList,
                           TOptions* Options, bool Sharpen, std::string& Output);

  // ---- rename, copy and delete with companions (uWallSchedImageItemFileOps.cpp) ----
  // Each acts on the picture and on the companions the unit's companion
  // rules (CompanionRules) name for it, found in any letter case, a
  // companion that is a picture itself with its own companions. Every name
  // is checked before a file is touched: a new name stays in the picture's
  // folder, a companion in the picture's folder or below. No operation
  // leaves its work half done: what it did is undone when a later step fails.
  // Why the last of them gave false (or did not finish); empty after a success.
  std::string LastFileError;
  // Renames the file and its companions to NewName (in the picture's folder)
  // and fires "OnImageRenamed"; FileName stays (the caller sets it). True at
  // once for NewName equal to FileName. Never replaces a file: a target that
  // exists refuses the rename with nothing moved. Another extension converts
  // the picture (decoded, saved as NewName with its metadata, the old file
  // deleted once the new one decodes). Raises ERenameError for a target
  // that is not a picture type, or one that cannot be written; false for
  // everything else (offline, missing, done, refused, failed).
  bool RenameFile(const std::string& NewName, TDoneFiles& Done);
  bool RenameFileTo(const std::string& NewName);
  // Copies the file to NewName (replacing a file there: through the
  // desktop's file operation with UseShell, which asks unless Silent, else
  // at once) and the companions beside the copy, each replacing its
  // namesake in one step. False offline, for a missing file, a file done,
  // NewName being the file itself, or a failure (the copies made are then
  // removed and replaced files come back).
  bool CopyFile(const std::string& NewName, bool Silent, bool UseShell, TDoneFiles& Done);
  bool CopyFileTo(const std::string& NewName, bool Silent, bool UseShell);
  // CopyFile, not silent and through the desktop's file operation, when
  // NewName is given and the file exists.
  virtual void CopyFileTo(const std::string& NewName);
  // Deletes the file (asking first when Confirm) and its companions, into
  // the trash with Recycle. Every file is checked first (its folder
  // writable, a trash that takes it); one that cannot go refuses the delete
  // naming it. True when the picture file was deleted; a companion that
  // could not go is named in LastFileError. Remark holds "InDel" meanwhile.
  bool DeleteFiles(bool Confirm, bool Recycle, TDoneFiles& Done);
  bool DeleteFilesNow(bool Confirm, bool Recycle);

  // ---- redating (uWallSchedImageItemRedate.cpp) ----
  // Writes Date into the Exif dates Kinds names (306, 36867, 36868, added
  // when missing), photoshop:DateCreated of the XMP packet and the IPTC date
  // and time created where the file has them, then stores it as the photo
  // date and fires "OnImageRedated". False (the file as it was) when Kinds
  // is empty, the metadata cannot be written or any step fails; never raises.
  bool Redate(TDateTimeEditTypes Kinds, double Date);

protected:
  // The metadata's photo date, else (online) the file's last write; 0 when
  // neither can be read.
  virtual double LookupPhotoDate() const;

  std::string ImageName_;
  std::string FileName_;
  bool HotItem_ = false;
  mutable double PhotoDate_ = -1.0;
  TMediumType MediumType_ = mtFixed;
  std::string MediumName_;
  int32_t MediumSerial_ = 0;
  int32_t Rating_ = -1;
  std::string Label_;
  bool Cataloged_ = false;
  bool InSync_ = false;
  std::unique_ptr<TDibGraphic> Picture_;
  bool PictureIsStandIn_ = false;
  bool PictureIsPartial_ = false;
  bool PictureUpright_ = false;

private:
  // Turns the JPEG file of Code upright in one lossless transform, its code
  // set to 1 and the sizes and Exif thumbnail following.
  void WriteUprightJpeg(int32_t Code);
  // Saves the turned picture of a file of any other kind over that file
  // with its metadata (Quality -1: the image model's JPEG quality, else
  // 90), its code then set to 1 as above. Nothing is written when the
  // save fails.
  void WriteUprightPicture(int32_t Code, int32_t Quality);
};

// Graphic placed on Item's picture (W by H; the graphic w by h) at offsets
// X, Y: 1 bottom-left, 2 top-right, 3 bottom-right, 4 centred, 5 top-centre,
// 6 bottom-centre, any other value top-left; screen-blended (its colour at
// the bottom-left pixel transparent) with Screen, else drawn as it is.
void DrawOverlay(TImageItem* Item, TGraphic* Graphic, int32_t Position, int32_t X, int32_t Y, bool Screen);
// The resource's picture drawn as DrawOverlay does without Screen; nothing
// without an item or resource, or when its data decode to no picture.
void DrawResourceOverlay(TImageItem* Item, THTMLResource* Resource, int32_t Position, int32_t X, int32_t Y);

// Lets the "%exiftag:" pass make free image items; called at model start-up.
void InstallImageItemMacroFactory();

class TImageItems : public TXOMClassOf<TImageItem, TZTIClass> {
  TROVISK_CLASS(TImageItems, TXOMClassOf<TImageItem, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;

  // Gives "_Sort" its caption.
  void DefineProps() override;
  // Ascending by ImageName.
  virtual void SortByName();
  // The raw collection index, for the framework's walks over every item.
  using TXOMClassOf::GetItem;
  using TXOMClassOf::SetItem;
  // Through the list's view, filled from its record when it has one; an
  // object of another class raises EInvalidCast.
  virtual TImageItem* GetItem(int Index);
  virtual void SetItem(int Index, TImageItem* Item);
  // The number of items whose picture is loaded.
  virtual int GetLoadedCount();
  // The first item (in view order) whose FileName equals FileName, both taken
  // through MapUNCToDrivePath; names compare exactly (case counts here).
  TImageItem* FindByFileName(const std::string& FileName);

  // The published "_Sort": this list's SortByName.
  TPublishedMethod GetSort() const;

  // The image collection that owns the list (none for a free list); not owned.
  TImageCollection* OwnerCollection = nullptr;
};

}  // namespace trovisk
