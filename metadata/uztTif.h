#pragma once
// The metadata document of one image file (TTif) with its TIFF directories,
// tags and values, the first-bytes dispatch of the read, the sidecar rule,
// and the process-wide lock and cache of parsed documents.
//
// Byte order: tag data is held in one internal form in which every component
// reads little-endian. Data from a Motorola file is converted per component
// of its own size (2, 4 or 8 bytes; each half of a rational); byte, ASCII and
// undefined data and the blob tags (maker note, XMP, IPTC, Photoshop
// resources, ICC profile, DNG private and source data) are never touched, so
// arrays keep their order and blobs their bytes, whatever order a value is
// written back in.
//
// Malformed files: every directory offset of a document is visited once (main
// chain, Exif, GPS, interoperability and sub-directories share one set), the
// nesting is limited, and every offset and size is checked in 64-bit against
// the stream before anything is read or allocated.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Variant.h"
#include "metadata/SafeRewrite.h"
#include "metadata/TagDictionary.h"
#include "metadata/TifByteOrder.h"
#include "metadata/TifStream.h"
#include "metadata/uIPTCTable.h"
#include "objectmodel/XOM.h"

namespace trovisk {

enum TTifTagDataFormat {
  tdfUnknown,
  tdfUnsignedByte,
  tdfAsciiString,
  tdfUnsignedShort,
  tdfUnsignedLong,
  tdfUnsignedRational,
  tdfSignedByte,
  tdfUndefined,
  tdfSignedShort,
  tdfSignedLong,
  tdfSignedRational,
  tdfSingleFloat,
  tdfDoubleFloat,
  tdfIFD,
};

TROVISK_ENUM(TTifTagDataFormat, "tdfUnknown", "tdfUnsignedByte", "tdfAsciiString", "tdfUnsignedShort",
             "tdfUnsignedLong", "tdfUnsignedRational", "tdfSignedByte", "tdfUndefined", "tdfSignedShort",
             "tdfSignedLong", "tdfSignedRational", "tdfSingleFloat", "tdfDoubleFloat", "tdfIFD")

enum TTifImageDataType { tidtStriped, tidtTiled };
TROVISK_ENUM(TTifImageDataType, "tidtStriped", "tidtTiled")
TROVISK_ENUM(TTifByteOrder, "tboUnknown", "tboIntel", "tboMotorola")

// Scope bits of the document's parts.
using TTifScope = int32_t;
constexpr TTifScope tsBase = 1, tsExif = 2, tsIPTC = 4, tsInterExif = 8, tsGps = 16, tsMakerNotes = 32, tsAll = 63;
// The directory names giving those bits, in bit order.
extern const char* const TifScopeNames[6];
TTifScope ScopeOfName(const std::string& Name);

// Bytes of one component (0 for unknown formats and type numbers past 13).
int TifComponentSize(int Format);
// Tags whose data is a blob that no byte-order conversion touches.
bool IsTifBlobTag(int32_t TagNumber);
// Converts data between a file's byte order and the internal form (the
// conversion is its own inverse). Only Motorola data changes.
void ConvertTifData(std::vector<uint8_t>& Bytes, int32_t TagNumber, int Format, TTifByteOrder ByteOrder);

// The value of IPTC dataset 1:90 that marks the texts of a record as UTF-8.
inline constexpr char IPTCCharacterSetUTF8[] = "\x1B%G";

class TTif;
class TJpgMarker;
class TDibGraphic;
class TTifTag;
class TTifTags;
class TTifIFD;
class TTifIFDs;

// Guards one read of a document against loops and runaway structures.
struct TTifReadGuard {
  static constexpr int MaxDepth = 8;
  static constexpr int MaxDirectories = 2048;
  std::set<int64_t> Visited;  // absolute stream positions of directories read
  int Depth = 0;
  int Directories = 0;
  int64_t DataBudget = -1;  // bytes of tag data still allowed; -1 unlimited
  // False when the position was read before or the directory limit is reached.
  bool Enter(int64_t Position);
};

class TTifTag : public TXOMObject {
  TROVISK_CLASS(TTifTag, TXOMObject)
public:
  TTifTag() = default;
  // A free tag handed on by value keeps its identity and bytes.
  TTifTag(TTifTag&& Source) noexcept;

  int32_t TagNumber = 0;
  TTifTagDataFormat DataFormat = tdfUnknown;
  int32_t Components = 0;
  TTifMemoryStream Data;    // value bytes in the internal form; streamed as "DataStream"
  int32_t ValueOffset = -1; // where the value lies in its file; -1 inside the entry
  std::string DataFileName; // when set, the value stays in this file at ValueOffset
  // Where such a value lies in DataFileName, the structure's base included;
  // -1 when the read did not know (then ValueOffset is used).
  int64_t DataFilePosition = -1;
  // Set by a read that did not load the value (filtered out, or not inside
  // the file); such a tag is written with the components it holds.
  bool DataNotLoaded = false;
  // Set while a structure is written for a value already written at
  // ValueOffset (a maker note kept at its old place); never stored.
  bool Placed = false;

  // The list the tag belongs to (none for a free tag).
  TTifTags* Owner() const;
  // Components × component size, never negative.
  int64_t Size() const;
  // The bytes of the value as far as they exist: the loaded data, or those
  // of the file the value was left in (only blobs are left there, so their
  // order is the same). False when a value left in its file cannot be read.
  bool ValueBytes(std::vector<uint8_t>& Bytes) const;
  // Bytes the value takes when written.
  int64_t ValueSize() const { return DataFileName.empty() ? Data.Size() : Size(); }
  TTifScope Scope() const;
  using TXOMObject::Assign;
  void Assign(const TTifTag& Source) { AssignObject(&Source); }
  // Identity and published properties, then the value bytes and where they lie.
  void AssignObject(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;

  std::string TagName() const;
  std::string TagDescription() const;
  std::string TagValue() const;
  std::string RawTagValue() const;
  void GetValue(Variant& Value) const;
  Variant GetValue() const;
  void SetValue(const Variant& Value);
  bool IsRepeatable() const;
  // Component Index as an unsigned number by the declared format (bytes,
  // shorts, longs; a rational's numerator); 0 when there is no such component.
  uint64_t GetComponent(int64_t Index) const;
  int64_t ComponentCount() const;

  void ReadFromStream(const std::string& FileName, TTifStream& EntryStream, const TTifTags* Filter,
                      int32_t MaxTagDataSize, bool FullDng, TTifStream* ValueStream, int64_t Base,
                      TTifByteOrder ByteOrder, TTifReadGuard* Guard = nullptr);
  // A tag whose bytes were never loaded (filtered out, or not in the file)
  // is written with the components it holds, never padded.
  void WriteData(TTifStream* Stream, TTifByteOrder ByteOrder);
  void WriteEntry(TTifStream* Stream, TTifByteOrder ByteOrder);

private:
  void CutToLoadedData();
};

class TTifTags : public TXOMClassOf<TTifTag> {
  TROVISK_CLASS(TTifTags, TXOMClassOf<TTifTag>)
public:
  explicit TTifTags(TTifIFD* OwnerIFD_ = nullptr) : TXOMClassOf("Tags"), OwnerIFD(OwnerIFD_) {}
  TTifIFD* OwnerIFD;
  std::string SourceFileName;

  // Frees Tag when it belongs to this list.
  void Remove(TTifTag* Tag);
  // The items as copies of Source's (and its SourceFileName).
  void Assign(const TPersistent& Source) override;

  TTifTag* FindTag(int32_t TagNumber) const;
  // One empty tag per dictionary row (used as a tag filter).
  void AddFromTable(TTagTable Table, int High);
  // Stable sort by tag number.
  void SortByTagNumber();
  void WriteValues(TTif* Tif, TTifStream* Stream, int64_t Base, TTifIFD* MakerNotesIFD, TTifByteOrder ByteOrder);
  void WriteEntries(TTifStream* Stream, TTifByteOrder ByteOrder);
};

class TTifIFDs;

class TTifIFD : public TXOMObject {
  TROVISK_CLASS(TTifIFD, TXOMObject)
public:
  // Name: "Exif", "InterExif", "MakerNotes", "Gps", "IPTC"; empty in the main chain.
  explicit TTifIFD(std::string Name_ = {});
  ~TTifIFD() override;

private:
  TOwned<TTifTags> tags_;

public:
  TTifTags& Tags;          // the owned list of tags
  std::string IFDType;     // maker-note type "1" to "5"
  std::string CameraMake;  // the make a maker-note directory was parsed for
  TOwned<TTifIFDs> SubIFDs;
  TTifImageDataType ImageDataType = tidtStriped;
  TTifMemoryStream Thumbnail;   // streamed as "ThumbDataStream"
  // An uncompressed thumbnail of a JPEG's Exif block: the bytes of the strips
  // tags 273 and 279 describe, one after the other in strip order. Written
  // back with the directory, tag 273 then pointing at their new places.
  // Streamed as "ThumbStripsStream".
  TTifMemoryStream ThumbnailStrips;
  TOwned<TTifTags> StripList;   // only while the directory is written
  // Maker notes: what the directory and the note's bytes were when they last
  // agreed (read, or rebuilt); equal to MakerNoteState of both while neither
  // was changed. Streamed as "MakerNoteState".
  std::string MakerNoteState;
  // The IPTC directory: the coded character set of its record (dataset 1:90
  // as its bytes; IPTCCharacterSetUTF8 marks UTF-8), empty when the record
  // names none (its texts are then Windows-1252). Written into 1:90 with the
  // datasets.
  std::string CharacterSet;

  TTifIFDs* Owner() const;
  TTifScope Scope() const { return ScopeOfName(Name); }
  void Clear();
  using TXOMObject::Assign;
  void Assign(const TTifIFD& Source) { AssignObject(&Source); }
  // Identity and published properties (tags and sub-directories copied
  // deeply), then the thumbnail bytes.
  void AssignObject(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;
  TTifTag* FindTag(int32_t TagNumber) const { return Tags.FindTag(TagNumber); }
  // The formatted value of the tags with that number that the dictionary knows.
  void GetTagText(int32_t TagNumber, std::string& Text) const;

  // Reads the directory at EntryStream's position; the result is the offset of
  // the next directory (0 when none or not read).
  int64_t ReadFromStream(const std::string& FileName, TTifStream& EntryStream, const TTifTags* Filter,
                         int32_t MaxTagDataSize, bool FullDng, TTifStream* ValueStream, bool SkipThumbnail,
                         int64_t Base, TTifByteOrder ByteOrder, TTifReadGuard* Guard = nullptr);
  void WriteToStream(TTif* Tif, TTifStream* Stream, bool WithImageData, int64_t Base, TTifIFD* MakerNotesIFD,
                     TTifByteOrder ByteOrder, int64_t& NextPointerPos, int64_t& Start);
  void BuildStripList(const std::string& FileName);
  // Tif, when given, keeps the chunks clear of its reserved range.
  void WriteStrips(TTifStream* Stream, TTifByteOrder ByteOrder, const TTif* Tif = nullptr);
  // Writes ThumbnailStrips at the stream's position, one strip after the
  // other, and points tag 273 at them (uztTifStrips.cpp).
  void WriteThumbnailStrips(TTifStream* Stream, const TTif* Tif);
};

class TTifIFDs : public TXOMClassOf<TTifIFD> {
  TROVISK_CLASS(TTifIFDs, TXOMClassOf<TTifIFD>)
public:
  explicit TTifIFDs(std::string Name = "IFDs", uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}
  // The first tag found in the directories in collection order.
  TTifTag* FindTag(int32_t TagNumber) const;
};

class TTif : public TXOMObject {
  TROVISK_CLASS(TTif, TXOMObject)
public:
  TTif();
  ~TTif() override;

private:
  TOwned<TStrings> xmpLines_;

public:
  std::string FileName;
  TTifByteOrder ByteOrder = tboUnknown;
  TOwned<TTifIFDs> IFDs;
  TOwned<TTifIFD> ExifIFD, ExifInterIFD, ExifMarkerNotesIFD, GPSIFD, IPTCIFD;
  TOwned<TIPTCResources> IPTCResources;
  std::vector<std::string>& XMPData;  // the XMP packet as lines (the owned string list's lines)
  std::string ImgDimensions;
  bool FullDng = false;
  int32_t MaxTagDataSize = -1;
  const TTifTags* TagFilter = nullptr;  // belongs to the caller
  bool UseCache = true;
  TTifMemoryStream Comment;  // bytes of the JPEG comment; streamed as "JpgCommentStream"
  // The segments of a JPEG file that the document does not parse but that
  // describe the picture (a camera's picture info, vendor blocks, print
  // settings ...), as they stood in the file (marker, length and payload),
  // so that a new picture made from it gets them too. Streamed as
  // "JpgSegmentsStream".
  TTifMemoryStream JpgSegments;
  // A JPEG file's IIM trailer behind its image data (an image browser's
  // datasets, ending with "cbipcbbl"), as it stood; streamed as
  // "JpgTrailerStream".
  TTifMemoryStream JpgTrailer;

  TTifIFD* Exif() const { return ExifIFD.get(); }
  TTifIFD* IPTC() const { return IPTCIFD.get(); }
  TTifIFD* MakerNotes() const { return ExifMarkerNotesIFD.get(); }
  TTifIFD* GPS() const { return GPSIFD.get(); }

  void Clear();
  // Copies every part of Source (a deep copy of all directories), then the
  // comment bytes.
  void AssignObject(const TPersistent* Source) override;
  void AssignObject(const TTif& Source) { AssignObject(static_cast<const TPersistent*>(&Source)); }
  void DefineProperties(TFiler& Filer) override;
  // Sets the published object property Name to the object Value refers to;
  // the document takes that object over and frees its own.
  void SetObjectProperty(const std::string& Name, const Variant& Value);
  TStrings* XMPLines() const { return xmpLines_.get(); }

  // Reads FileName. A missing file leaves the document cleared and gives
  // false. Errors are raised unless IgnoreErrors; then the document keeps
  // what was read and the result is false.
  bool LoadMetadata(bool IgnoreErrors = true, bool Quick = false);
  // Reads one TIFF structure standing at Stream's position.
  void ReadTif(TTifStream& Stream, int64_t Base, bool Quick, bool CheckMagic, TTifStream* ValueStream = nullptr);
  // The maker note of tag 37500 or 50740 (Tag none: looked up in Exif).
  void ReadMakerNotes(TTifTag* Tag, TTifStream* ValueStream, int64_t Base);

  bool IsJpegFile() const;
  bool IsRawFile() const;
  bool IsTiffFile() const;
  bool IsDngFile() const;

  void GetCacheKey(std::string& Key) const;
  bool LoadFromCache();
  void StoreInCache();
  // Drops every cache entry whose key begins with Name (empty: FileName).
  void RemoveFromCache(const std::string& Name = {});

  // Readers of the other containers, filled in by their own units.
  void ReadJpeg(TTifStream& Stream, bool Quick);
  void ReadCRW();
  void ReadPSD(TTifStream& Stream);
  void ReadPSP(TTifStream& Stream);
  void ReadX3F(TTifStream& Stream);

  // Tag look-up and value texts (uztTifLookup.cpp).
  TTifTag* FindTag(int32_t TagNumber, TTifScope Scope) const;
  void GetTagValue(int32_t TagNumber, TTifScope Scope, Variant& Value) const;
  void GetTagText(int32_t TagNumber, TTifScope Scope, std::string& Text);
  void GetTagTextByName(const std::string& Name, TTifScope Scope, std::string& Text);
  void GetMake(std::string& Text);
  void GetModel(std::string& Text);
  void GetMakerNoteSubValue(int32_t ArrayTag, const TTagEntry& Entry, std::string& Text);
  void GetJpgComment(std::string& Text) const;
  const TTifMemoryStream* GetThumbnailStream() const;
  void GetICCProfile(TTifMemoryStream& Stream) const;
  bool HasExif() const;
  bool HasGPS() const;
  bool HasIPTC() const;
  // Whether a picture made anew from this document gets metadata of it: its
  // Exif or IPTC, and what a JPEG without an Exif directory may carry too (a
  // scanner's or an editor's IFD0 values, GPS, a comment, segments kept
  // unparsed).
  bool HasMetadataToCarry() const;
  bool HasXMP() const;
  bool HasMetadata() const;
  bool HasThumbnail() const;
  bool HasICCProfile() const;

  // Camera facts and listings (CameraFacts.cpp).
  void GetISO(std::string& Text);
  void GetLensInfo(std::string& Text);
  void GetExposureTime(std::string& Text);
  void GetDateTakenText(std::string& Text);
  double GetDateTaken();
  void GetImageDimensions(std::string& Text);
  void GetSummary(const std::string& Separator, bool WithLabels, std::string& Text);
  void ListTags(std::vector<std::string>& Strings, TTifScope Scope);
  void ListIFDTags(TTagTable Table, const TTifIFD& Directory, std::vector<std::string>& Strings);
  void ListMakerNoteTags(std::vector<std::string>& Strings);
  void ListIPTCTags(std::vector<std::string>& Strings);

  // JPEG segments and Photoshop resources (uztTifJpeg.cpp, uztTifContainers.cpp).
  void ReadExifSegment(const TJpgMarker& Marker, bool Quick);
  void ReadPhotoshopSegment(const TJpgMarker& Marker);
  void ReadCommentSegment(const TJpgMarker& Marker);
  void ReadXMPSegment(const TJpgMarker& Marker);
  void ReadICCSegment(const TJpgMarker& Marker);
  void ApplyResources();
  void ApplyX3FProperties(const std::vector<std::pair<std::string, std::string>>& Properties);
  // The JPEG header last read had a bad segment length or ran past the end
  // of the file: reading kept what it could, but it must not be rewritten.
  bool JpegMalformed = false;
  // Reading gave the Exif directory the empty user comment every JPEG's
  // directory gets, the file holding none.
  bool UserCommentSupplied = false;

  // Document edits (uztTifEdits.cpp).
  void EnsureExifPointer();
  // Stored as tag 34675 when at least 12 bytes long.
  void SetICCProfile(const std::vector<uint8_t>& Profile);
  void ReplaceTagData(int32_t TagNumber, const std::vector<uint8_t>& Bytes);
  bool DeleteTag(int32_t TagNumber, TTifScope Scope);
  // Also marks the document (ExifRemoved), so that the Exif directory its
  // JPEG writer must still point at stays empty.
  bool RemoveExif();
  // Set by RemoveExif until the document is cleared or read again.
  bool ExifRemoved = false;
  bool RemoveGPS();
  bool RemoveIPTC();
  bool RemoveXMP();
  // Frees every tag of more than Limit bytes of data.
  void DropLargeTags(int64_t Limit);

  // Set by LoadMetadata when the document holds less than the file: an error
  // was ignored, the load was quick, filtered or size-limited. Such a
  // document is never written back.
  bool LoadedPartly = false;

  // Whether the structure writer puts a maker note whose bytes are written
  // as they are back at its old offset (see WriteTiffStructure).
  bool KeepMakerNotePlace = true;
  // At, or the first word boundary behind the range of Stream that such a
  // note takes while a structure is written around it, when Size bytes from
  // At would overlap that range.
  int64_t ClearOfReserved(const TTifStream& Stream, int64_t At, int64_t Size) const;

  // Writing back (uztTifWrite.cpp). SaveMetadata gives true when the file
  // was rewritten and raises ETifError when it could not be.
  bool SaveMetadata();
  void WriteTiffHeader(TTifStream& Stream, TTifByteOrder ByteOrder);
  void WriteTiffStructure(TTifStream& Stream, TTifByteOrder ByteOrder, bool WithXMPAndIPTC, bool WithImageData);
  void WriteMetadataBlock(TTifStream& Stream, TTifByteOrder ByteOrder, bool WithXMPAndIPTC);
  void WriteTiff(TTifStream& Source, TTifStream& Dest, TTifByteOrder ByteOrder);
  void WritePsd(TTifStream& Source, TTifStream& Dest);
  void BuildResources(bool WithXMP);
  // The text every save writes into tag 305 (setting "Metadata"/"SoftwareText").
  static std::string SoftwareText();
  // Test seam: passed to SafeRewriteFile by every save (empty: no faults).
  static void SetSaveFault(SafeRewriteFault Fault);

  // Rewriting a JPEG file's metadata segments (uztTifJpegWrite.cpp).
  void WriteJpg(TTifStream& Source, TTifStream& Dest);
  void RemoveImageDataTags();

  // Saving a picture as a new file with this document's metadata
  // (uztTifSave.cpp). SaveGraphic gives the name of the file written, and
  // sets SavedQuality to the JPEG quality it was encoded at: the one the size
  // search settled on, else the graphic's own (0 for another kind of file).
  std::string SaveGraphic(TDibGraphic& Graphic, const std::string& FileName, uint32_t TargetSize, int32_t Dpi,
                   bool UpdateSize);
  int SavedQuality = 0;
  void WriteMetadataTo(const std::string& FileName);
  void CopyMetadataTo(TTif& Target);
  void CopyTagTo(TTif& Target, int32_t TagNumber, TTifTags* TargetTags);

private:
  // The range of Stream no directory or value may take (see ClearOfReserved).
  struct TReservedRange {
    const TTifStream* Stream = nullptr;
    int64_t From = 0, To = 0;
  } Reserved;
  void ReadContainer(TTifStream& Stream, bool Quick, bool& Stop);
  // Exchanges the objects of every writable object property with Other's.
  void ExchangeObjectProperties(TTif& Other);
  TTifReadGuard* guard_ = nullptr;  // the guard of the read in progress
};

class TTifs : public TXOMClassOf<TTif> {
  TROVISK_CLASS(TTifs, TXOMClassOf<TTif>)
public:
  explicit TTifs(std::string Name = "Tifs", uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}
};

// The model a document is streamed in when it is cached.
class TTifModel : public TXOMModel {
  TROVISK_CLASS(TTifModel, TXOMModel)
public:
  explicit TTifModel(TComponent* Owner = nullptr);
  ~TTifModel() override;
  TOwned<TTifs> Tifs;
};

// The dictionary row of a tag number for a scope (maker notes: the Nikon and
// Canon tables only).
bool FindTagEntryInScope(int32_t TagNumber, TTagEntry& Entry, TTifScope Scope);
// Whether Tag holds just the empty user comment reading supplies.
bool IsSuppliedUserComment(const TTifTag& Tag);
// A tag's value as text through a dictionary row.
void FormatTagValue(const TTifTag& Tag, const TTagEntry& Entry, std::string& Text);
// Rebuilds the data of tag 37500 from the maker-note directory before the tag
// is written at OuterStream's position (MakerNotes.cpp).
void BuildMakerNoteData(TTifTag* MakerNoteTag, TTifIFD* MakerNotesIFD, TTifStream* OuterStream,
                        TTifByteOrder ByteOrder, TTif* Tif);

// A file name's extension in lower case, with its dot ("" when none).
std::string LowerFileExtension(const std::string& FileName);
// The same in upper case (".NEF").
std::string UpperFileExtension(const std::string& FileName);
// An XMP packet's text as lines: trailing NULs dropped, "\r\n" taken as "\n".
std::vector<std::string> XMPTextLines(std::string Text);

// The one lock around every metadata load and save of the process.
std::recursive_mutex& MetadataLock();
// Removes every cache entry whose key begins with FileName (case-sensitive).
void RemoveMetadataFromCache(const std::string& FileName);
// Number of documents held by the cache, and its capacity (5000).
int MetadataCacheCount();
void ClearMetadataCache();
void GetICCProfileName(const std::string& FileName, std::string& Name);

}  // namespace trovisk
