#pragma once
// Macro expansion: the three registries of macros, the scanner that finds
// registered names in a text, the replacement passes for an image item,
// removal of "<_delete>" blocks, and list-based replacement.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/TObject.h"
#include "foundation/Variant.h"
#include "foundation/omPublicText.h"
#include "objectmodel/XOM.h"

namespace trovisk {
class TTif;
class TMacroParam;
class TMacroParamModel;
}  // namespace trovisk

namespace trovisk {

// The handler of one macro: the value of the pass and the macro as written in
// the text (in the writer's letter case); returns the replacement text.
using TMacroValueMethod = std::function<std::string(const Variant& AValue, const std::string& AMacroCommand)>;

class TMacroValues;

// One registered macro.
class TMacroValue : public TXOMObject {
  TROVISK_CLASS(TMacroValue, TXOMObject)
public:
  const std::string& GetMacroName() const { return MacroName_; }
  // Also sets _SortValue to the name's length.
  void SetMacroName(const std::string& Value);

  // Bound to its handler object; none at creation.
  TMacroValueMethod MacroHandler;
  std::string LogicalName;
  int32_t _SortValue = 0;
  // Its value is a folder of the item's own, kept whole in file-name mode.
  bool KeepsPath = false;
  // Its value is text of the user's own (a setting) or the marker of a
  // conditional block, which the passes after it expand. Any other value
  // comes from the picture and goes in as it is: no later pass expands it.
  bool Expands = false;

private:
  std::string MacroName_;
};

struct TFoundMacro {
  std::string Name;  // as written in the text
  TMacroValue* Value;
};

// A text on its way through the macro passes: the writer's own text, which
// the passes expand, and the values put in by earlier passes (the picture's
// metadata, its file, an answer to a prompt), which no pass scans again, so
// that a value holding "%FilePath" is only ever those characters.
struct TMacroPiece {
  std::string Text;
  bool Value = false;  // put in by a pass
};

class TMacroText {
public:
  TMacroText() = default;
  explicit TMacroText(std::string Text);

  const std::vector<TMacroPiece>& Pieces() const { return pieces_; }
  std::string Joined() const;
  // ContainsMacros of the writer's text (values do not count).
  bool ContainsMacros() const;
  // Whether the writer's text holds Part (case-sensitive).
  bool TextHolds(std::string_view Part) const;
  // Replaces every From in the writer's text, without regard to case, by To:
  // as a value, or as more text of the writer's own. With NameChar given,
  // an occurrence followed by a character it accepts is part of a longer
  // name and stays.
  void Replace(const std::string& From, const std::string& To, bool AsValue, bool (*NameChar)(char) = nullptr);
  // RemoveDeleteBlocks on the whole: the markers count in the writer's text
  // only; a value inside a block goes with it.
  void RemoveDeleteBlocks();

private:
  void Add(std::string Text, bool Value);
  std::vector<TMacroPiece> pieces_;
};

// The macros of one registry; the collection's lock is the registry lock.
class TMacroValues : public TXOMClassOf<TMacroValue> {
  TROVISK_CLASS(TMacroValues, TXOMClassOf<TMacroValue>)
public:
  explicit TMacroValues(std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(TMacroValue::ClassInfo(), std::move(Name), Flags, Owner) {}
  ~TMacroValues() override;

  TMacroValue* AddMacro(const std::string& MacroName, const std::string& LogicalName, int32_t SortValue,
                        TMacroValueMethod Handler);
  // Same length and equal without regard to case; the first such entry.
  TMacroValue* FindMacro(std::string_view MacroName) const;
  // In file-name mode every value is made safe as part of a file name
  // (MacroFileNameValue) unless its macro keeps a path.
  void ExpandMacros(const Variant& Value, const std::string& Text, std::string& Result,
                    const std::string& Prefix = {}, bool FileNameMode = false);
  void ExpandMacros(const Variant& Value, TMacroText& Text, const std::string& Prefix = {}, bool FileNameMode = false);

  // Longest registered name, so the scanner stops looking up a token that
  // has grown beyond every name.
  size_t LongestName() const;

protected:
  void ItemInserted(TOMObject* Item) override;
  void ItemRemoved(TOMObject* Item) override;

private:
  friend class TMacroValue;
  void IndexAdd(TMacroValue* Item);
  void IndexRemove(const TOMObject* Item);

  // Case-folded name -> entries of that name; entry -> its folded name
  // (never dereferenced: an entry may be half destroyed when it leaves).
  std::unordered_map<std::string, std::vector<TMacroValue*>> byName_;
  std::unordered_map<const TOMObject*, std::string> nameOf_;
  std::map<size_t, int> lengths_;  // name length -> number of entries
};

// The scanner: appends every registered name found in Text (with its entry)
// to Found; true when it added at least one.
bool FindMacroTokens(const std::string& Text, const TMacroValues& Values, std::vector<TFoundMacro>& Found,
                     const std::string& Prefix = {});

// True when Text holds a "%" anywhere, or "#system:" in any letter case.
bool ContainsMacros(const std::string& Text);

// Drops "<_delete>" ... "</_delete>" blocks (nested, any case; an unclosed one
// takes the rest). The remaining text followed by CR LF, or empty.
std::string RemoveDeleteBlocks(const std::string& Text);

// Replaces every occurrence of From in Text, without regard to case, by To.
std::string ReplaceTextIgnoreCase(const std::string& Text, const std::string& From, const std::string& To);

// Raised when a macro's value cannot be used where it is asked for.
class EMacroError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A value as part of a file name: "/" and "\\" become "_", so no value adds
// or climbs a folder; a value "." or ".." raises EMacroError. The markers of
// conditional blocks pass unchanged.
std::string MacroFileNameValue(const std::string& MacroName, const std::string& Value);

// The catalog engine's state that the catalog routines take first. The
// catalog subsystem derives its context from it; the macros only hold one.
// A persistent object, so that scripts may be given it by name ("Catalog").
class TCatalogContext : public TPersistent {};
// The catalog engine's current context: none while no catalog is open.
// Written only by the catalog unit's start-up and shut-down; read through
// ActiveCatalogContext.
extern TCatalogContext* CurrentCatalogContext;
// While one of these lives on a thread, ActiveCatalogContext gives none on
// that thread (other threads keep the context): a read of an item's values
// that must come from its file, not from the catalog. Nested ones count.
class TCatalogContextSuspension {
public:
  TCatalogContextSuspension();
  ~TCatalogContextSuspension();
  TCatalogContextSuspension(const TCatalogContextSuspension&) = delete;
  TCatalogContextSuspension& operator=(const TCatalogContextSuspension&) = delete;
};
// CurrentCatalogContext, or none while suspended on this thread.
TCatalogContext* ActiveCatalogContext();

// What the macros read of an image item. The image model's item class
// implements it; every read is silent (empty texts, 0, false on errors)
// unless said otherwise.
class IMacroImageItem {
public:
  // Forgets the cached photo date so the next read takes it from the metadata.
  virtual void ClearPhotoDate() = 0;
  virtual double GetPhotoDate() = 0;
  // The stored name, else the file name without folder.
  virtual std::string MacroImageName() = 0;
  virtual TStringList MacroImageDescription() = 0;
  // The full path of the picture file.
  virtual std::string MacroFileName() = 0;
  // Bytes of the file; may raise when it cannot be told.
  virtual uint32_t MacroFileSize() = 0;
  virtual double MacroFileStamp() = 0;
  // UDF1 to UDF5.
  virtual std::string MacroUDF(int Index) = 0;
  // The item's information text (it may expand macros itself).
  virtual std::string MacroInfoText() = 0;
  // The stored width "x" height, read from the metadata when unknown.
  virtual std::string MacroDimensionsText() = 0;
  virtual std::string MacroFileSizeText() = 0;
  // The loaded picture's size; false when no picture is loaded.
  virtual bool MacroPictureSize(int& Width, int& Height) = 0;
  virtual bool MacroIsOnline() = 0;
  virtual bool MacroIsDNG() = 0;
  virtual bool MacroHasWavFile() = 0;
  virtual std::string MacroMetadataFileName() = 0;
  virtual std::string MacroXMPFileName() = 0;
  virtual bool MacroCanWriteMetadata() = 0;

protected:
  ~IMacroImageItem() = default;
};

// Makes a free image item for a file (the "%exiftag:" pass reads through
// it); the image model installs it at start-up. Without one the file itself
// is read.
using TMacroImageItemFactory = std::function<TOwned<TPersistent>(const std::string& FileName)>;
void SetMacroImageItemFactory(TMacroImageItemFactory Factory);

// What the "%xmp:" macros use of an XMP packet; the XMP unit installs them
// at start-up and removes them at shut-down. Without them an "%xmp:" macro
// yields the empty text.
struct TMacroXMPOperations {
  // A new, empty packet that does not use the XMP definitions.
  std::function<std::unique_ptr<TObject>()> Create;
  // Reads the packet from MetaFileName (a sidecar, or a picture with its
  // packet or its Exif and IPTC), completed from ImageFileName; the packet
  // holds nothing of what could not be read. Never raises.
  std::function<void(TObject& XMP, const std::string& MetaFileName, const std::string& ImageFileName,
                     bool CanEmbed)>
      Open;
  // The file the packet was last opened from.
  std::function<std::string(const TObject& XMP)> FileName;
  // The packet's properties, grouped by namespace like XMPDefinitionModel.
  std::function<TMacroParamModel*(TObject& XMP)> Model;
  std::function<bool(const TObject& XMP)> HasProperties;
};
void SetMacroXMPOperations(TMacroXMPOperations Operations);

// What the "%xmp:" macros use of the catalog; the catalog installs them at
// its start-up and removes them at its shut-down. Item is the macro's image
// item; each works through Context and may raise.
struct TMacroCatalogOperations {
  // The stored value of the property Name ("dc:title") for the item's
  // entry; false when the item or the value is not in the catalog.
  std::function<bool(TCatalogContext& Context, TObject& Item, const std::string& Name, std::string& Value)>
      GetImageXMPValue;
  // The property's rows of the item's entry replaced by Param's value.
  std::function<bool(TCatalogContext& Context, TObject& Item, const TMacroParam& Param)> StoreImageXMPValue;
  // XMP (made by the XMP operations) filled for the item from the catalog,
  // the item catalogued when it has no entry; from the stored packet when
  // Options (the application options) say the XMP is cached.
  std::function<void(TCatalogContext& Context, TObject& Item, TObject& XMP, TObject* Options)> LoadImageXMP;
};
void SetMacroCatalogOperations(TMacroCatalogOperations Operations);

class TMacroHandler : public TObject {
public:
  // Clears the registry; descendants call it first and then add their macros.
  virtual void RegisterMacros(TMacroValues& Values);
};

// The image-item registry's handler: the fixed macros, the conditional
// pairs and the tag-dictionary families "%exif:", "%exifmakernote:",
// "%iptc:", "%gps:" (and "%xmp:" once XMP definitions exist). Its value is
// an object implementing IMacroImageItem.
class TImageItemMacroHandler : public TMacroHandler {
public:
  ~TImageItemMacroHandler() override;
  void RegisterMacros(TMacroValues& Values) override;
  // A new CachedTif for the item: read (errors ignored) only when online.
  virtual void LoadTif(TObject* Item);
  // A new CachedXMP for the item: with a catalog context and options, the
  // catalog's packet; else opened from its XMP file only when online; none
  // while the XMP unit has not installed its operations.
  virtual void LoadXMP(TObject* Item);

  // The metadata document of the last item whose metadata a macro needed.
  TOwned<TTif> CachedTif;
  // The XMP packet of the last item whose XMP a macro needed, and what its
  // XMP file was when the packet was read: a packet is read again once the
  // file's modification time or size changed (a save in the XMP panel).
  std::unique_ptr<TObject> CachedXMP;
  struct TFileStamp {
    bool Exists = false;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  TFileStamp CachedXMPStamp;
  static TFileStamp StampOf(const std::string& FileName);
  std::string NumberText;
  TCatalogContext* CatalogContext = nullptr;
  TObject* Options = nullptr;
  bool XMPMacrosRegistered = false;

  // CachedTif made for Item's metadata file when stale; never null after.
  TTif& TifFor(TObject* Item, IMacroImageItem& Image);
  // The display text of the property Name ("dc:title") of namespace Prefix
  // in the item's packet (CachedXMP, read anew when stale); empty when the
  // packet lacks it.
  std::string XMPValueText(TObject* Item, IMacroImageItem& Image, const std::string& Prefix, const std::string& Name);
};

// The XMP definitions (namespace groups with their properties); the XMP
// subsystem sets it once they are read. None until then.
extern TMacroParamModel* XMPDefinitionModel;

// "%Blank", "%ProgramName", "%ProgramVersion", the personal data and "%Today".
// Its value is the options object; the personal data are read by property
// name, so any object that publishes them serves.
class TOptionsMacroHandler : public TMacroHandler {
public:
  void RegisterMacros(TMacroValues& Values) override;
};

// "%dddd" ... "%am" and the same twenty as "#system:dddd" ... "#system:am".
// Its value is a date-time; names of days and months follow the format settings.
class TDateTimeMacroHandler : public TMacroHandler {
public:
  void RegisterMacros(TMacroValues& Values) override;
  // The last value decoded and its parts; a value is decoded again only when
  // it changes.
  double LastValue = -1.0;
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;

private:
  // Brings the parts up to Value; false when it is no date of the years 1 to 9999.
  bool Decode(const Variant& Value);
};

class TMacroParser : public TObject {
public:
  // Expands the image-item, options, photo-date and current-date macros of
  // Text for Item. Item travels to the handlers as an object reference.
  // In file-name mode every value (but "%FilePath") is made safe as part of
  // a file name (MacroFileNameValue).
  // Values put in go in as they are: no later pass expands what a value
  // holds (Exif, IPTC and XMP texts, file names, answers).
  void ExpandImageItemMacros(TObject* Item, TObject* Options, std::string& Result, const std::string& NumberText,
                             const std::string& Text, TCatalogContext* CatalogContext = nullptr,
                             bool FileNameMode = false);
  // The same on a text whose earlier passes (the prompts, "%exiftag:") put
  // values in already.
  void ExpandImageItemMacros(TObject* Item, TObject* Options, TMacroText& Text, const std::string& NumberText,
                             TCatalogContext* CatalogContext = nullptr, bool FileNameMode = false);
  // Replaces every "%exiftag:" + hexadecimal tag number of Lines by the
  // plain value of that tag of FileName's metadata (EmptyDataValue when it
  // has none), a number written only where no further hexadecimal digit
  // follows. Inserted values are never scanned again.
  static void ExpandExifTagMacros(TStringList& Lines, const std::string& FileName, const std::string& LineBreak,
                                  bool FileNameMode = false);
  static void ExpandExifTagMacros(TMacroText& Text, const std::string& FileName, const std::string& LineBreak,
                                  bool FileNameMode = false);
  void ReplaceMacroList(const std::string& Text, const std::vector<std::string>& Names, std::string& Result,
                        const std::vector<std::string>& Values);

  // Asks for every "%user:<name>" of Lines (each name once, in any letter
  // case) and puts the answer in; an empty answer gives EmptyDataValue.
  // Answers (may be null) holds "name:value" lines kept between texts: a name
  // found there is not asked again, a new one is appended. With LineBreak not
  // empty, line breaks in an answer become LineBreak. An answer is put in as
  // it is and never scanned again.
  // In file-name mode the answers put in are made safe as part of a file
  // name (MacroFileNameValue); the answers kept stay as typed.
  static void ExpandUserMacros(TStringList& Lines, TStringList* Answers, const std::string& LineBreak,
                               bool FileNameMode = false);
  static void ExpandUserMacros(TMacroText& Text, TStringList* Answers, const std::string& LineBreak,
                               bool FileNameMode = false);
  // The same for "%ask:<name>": a typed answer has every "'" doubled, an
  // empty answer stays empty.
  static void ExpandAskMacros(TStringList& Lines, TStringList* Answers, const std::string& LineBreak);
  // The non-blank lines joined by "<br>", with double quotes and apostrophes
  // outside tags written as "&quot;" and "&rsquo;".
  static std::string TextToHTMLLine(const std::string& Text);
  // Appends the twelve options macros and their values in the HTML form (the
  // notes as one line, "&nbsp;" when empty) unless Names holds
  // "%PersonalName" already. Without Options a fresh default one is used.
  static void GetOptionMacroValues(TStringList& Names, TStringList& Values, TObject* Options);
};

// The name after the first "%user:" (or "%ask:") of the text of Lines: the
// ASCII letters that follow it; empty when there is none.
void ExtractUserMacro(const TStringList& Lines, std::string& Name);
void ExtractAskMacro(const TStringList& Lines, std::string& Name);
// The hexadecimal digits after the first "%exiftag:" (any letter case) of the
// text of Lines; empty when there is none.
void ExtractExifTagMacro(const TStringList& Lines, std::string& Name);
// Index of the first line of Answers beginning with Name and ":" (any letter case); -1 when none.
int FindMacroAnswer(const TStringList& Answers, const std::string& Name);

// The registries and their handlers, alive between InitMacroRegistries and
// DoneMacroRegistries.
extern TMacroValues* ImageItemMacros;
extern TMacroValues* OptionsMacros;
extern TMacroValues* DateTimeMacros;
extern TImageItemMacroHandler* ImageItemMacroHandler;
extern TOptionsMacroHandler* OptionsMacroHandler;
extern TDateTimeMacroHandler* DateTimeMacroHandler;
// Placeholder for a value that is asked for and stays empty.
extern std::string EmptyDataValue;

void InitMacroRegistries();
void DoneMacroRegistries();

}  // namespace trovisk

// The rest of the unit: its text conversions and the parameter model.
#include "macro/uMacroParserTexts.h"
#include "macro/uMacroParserParams.h"
