#pragma once
// TXMP: the XMP packet of one picture in memory. Its properties are a tree of
// parameters (a TMacroParamModel): one namespace group per namespace (prefix
// as command and Id, URI as content), below it the properties by qualified
// name ("prefix:local"), structure fields in CustomParams, array items in
// ArrayContent, RDF qualifiers such as xml:lang in Qualifiers. A packet can
// be bound to the definitions (XMPDefinitionModel) or hold exactly what its
// text says.
//
// A simple value keeps the text it was read with in ParamValue beside its
// typed content (a dtFloat number, a dtDateTime date-time): a writer gives an
// unchanged value back exactly as read (XMPTextAsRead).

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/omPublicText.h"
#include "macro/uMacroParser.h"
#include "platform/XmlDocument.h"

namespace trovisk {

class TTif;

class EXMPError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Packets come from any file. A packet past one of these bounds is not read:
// the reason is kept on the packet and the packet stays empty.
// Bytes of a packet's text (the largest real packets, with bags of tens of
// thousands of document ancestors, are a few megabytes).
inline constexpr size_t XMPMaxPacketSize = 32u << 20;
// Nesting of elements; it also bounds the reader's recursion.
inline constexpr int XMPMaxDepth = 100;
// Parameters one read may create, the copies inside array items included
// (an item of a language alternative is eleven, about 30 KB; of a bag one,
// about 3 KB): two and a half times the largest bags met.
inline constexpr int XMPMaxParameters = 150000;

class TXMP : public TObject {
public:
  // Virtual operations, in slot order: PrepareForSave (saving into files),
  // BuildDocument (the writer), ParseXMP, LoadFromFile, the constructor and
  // ResetValues (property access); the writer's, the files' and the property
  // access's units add theirs.
  explicit TXMP(bool UseDefinitions_);
  ~TXMP() override;
  TXMP(const TXMP&) = delete;
  TXMP& operator=(const TXMP&) = delete;

  // The file the packet was last opened from; LoadFromStrings clears it.
  std::string FileName;
  // The XML document the packet is parsed from and written to; owned.
  std::unique_ptr<TXmlDocument> Document;
  // The properties; owned.
  TOwned<TMacroParamModel> Model;
  bool UseDefinitions;
  // Namespaces the definitions do not know are kept.
  bool KeepUnknownNamespaces = true;
  // Made from the picture's Exif and IPTC because the file held no packet.
  bool IsNew = false;
  // Compare a picture file's packet with its IPTC values when reading.
  bool CompareIPTC = false;
  // Embedding into a picture whose Exif was left behind (a save without its
  // source's Exif): the picture's Exif directory is written empty, with
  // nothing made or completed in it.
  bool NoNewExif = false;
  // Why the last read of a text failed (the packet then holds nothing of
  // it); empty after a good read. A packet whose read failed must never be
  // written over the one it came from.
  std::string ReadError;
  bool ReadFailed() const { return !ReadError.empty(); }

  // Clears FileName, then ParseXMP; always true. May delete Lines' first line.
  bool LoadFromStrings(TStringList& Lines, const std::string& NamespaceFilter);
  // The file's lines through LoadFromStrings without filter; errors are kept
  // as ReadError, never raised.
  virtual void LoadFromFile(const std::string& FileName_);
  // Lines that LooksLikeXMP accepts go into Document and are read
  // (ReadDocument). Nothing is raised: a failed read leaves the packet empty
  // with its reason in ReadError; refused lines leave it as it was.
  virtual void ParseXMP(TStringList& Lines, const std::string& NamespaceFilter);
  // Empties Model and reads Document's RDF into it ("Invalid XMP." when the
  // document element holds no rdf:RDF). Errors are kept as with ParseXMP.
  void ReadDocument(const std::string& NamespaceFilter);
  // True for lines that start as an XMP packet (an xpacket line or an x:xmp...
  // element in the first 50 characters); an XML declaration line before an
  // x:xmp... line is deleted.
  static bool LooksLikeXMP(TStringList& Lines);

  // The parameter of QualifiedName below the top-level group of
  // NamespaceURI, whatever prefix QualifiedName uses; none when absent.
  // EXMPError for a name without ":".
  static TMacroParam* FindParamInModel(const TMacroParamModel* Model, const std::string& NamespaceURI,
                                       const std::string& QualifiedName);
  TMacroParam* FindProperty(const std::string& NamespaceURI, const std::string& QualifiedName) const;
  TMacroParam* FindDefinition(const std::string& NamespaceURI, const std::string& QualifiedName) const;
  // The packet's property for a definition, added with its parents when
  // missing; a language alternative always has its default item.
  TMacroParam* AddProperty(TMacroParam* Definition, bool CopyGiven);

  // ---- writing (uXMPWriter) ----
  // Rebuilds Document from Model: the x:xmpmeta element, rdf:RDF and one
  // rdf:Description for each namespace group, each declaring every prefix
  // its properties, fields and qualifiers use. Language alternatives without
  // items first get their default item (the packet changes). A name that is
  // no XML name raises the XML layer's error naming it, a prefix of no known
  // namespace EXMPError; Document then stays as it was.
  virtual void BuildDocument();
  // BuildDocument, then the document's text (no declaration, on one line
  // but for line breaks inside values) appended to Lines; nothing is
  // appended when the build fails.
  void SaveToStrings(TStringList& Lines);
  // Adds a line holding one blank when the length of Lines' text, each line
  // ended by CR LF as text files store it, has the wrong parity: odd when
  // Even is set, even when not.
  static void AlignPacketLength(TStringList& Lines, bool Even);
  // The packet lines as an image file embeds them: an old wrapper removed
  // (its opening line, blank lines at the end and its closing line), the
  // length made even and the xpacket wrapper lines added.
  static void AddPacketWrapper(TStringList& Lines);
  // The text written for a property's value. A date-time that is unset
  // (Null, 0 or no text) gives an empty text; the writer leaves such a
  // property, field, item or qualifier out. A date-time read and unchanged
  // since is given back as it was read, zone and precision included.
  // Without definitions a date-time or floating-point content is replaced in
  // Property by its text.
  std::string ValueToXMPText(TMacroParam* Property);
  // Prefixes and namespace URIs the packet met in texts it was read from or
  // merged in: the writer declares a prefix that the tree does not tie to a
  // URI with these.
  std::map<std::string, std::string> KnownNamespaces;
  // Adds the prefixes Source declares (the first declaration of each) to
  // KnownNamespaces; with Replace they replace what was known of them.
  void LearnNamespaces(const TXmlDocument& Source, bool Replace);

  // ---- property access (uXMPAccess) ----
  // The property's content, or its first item's for an array; Null when the
  // packet has no such property or the array has no items. The definitions
  // are not consulted.
  void GetPropertyValue(const std::string& NamespaceURI, const std::string& QualifiedName, Variant& Value) const;
  // Stores Value in the property (an array's first item, added when there is
  // none), which is made from its definition when the packet lacks it. An
  // empty NamespaceURI looks QualifiedName up in the definitions by name
  // alone. None, and nothing changes, when neither knows the property.
  TMacroParam* SetPropertyValue(const std::string& NamespaceURI, const std::string& QualifiedName,
                                const Variant& Value);
  // Makes the definition named Name present: a namespace by its prefix
  // ("dc") or a property by its qualified name ("dc:title"). A property the
  // packet holds keeps its values; a new one has none (the definitions keep
  // theirs). None when the definitions do not know Name.
  TMacroParam* AddDefinedProperty(const std::string& Name);
  // Merges each parameter of Params and what lies below it into the packet:
  // a missing one is added (AddProperty with CopyGiven), a present one takes
  // its values (marked edited; appended where HonourAppend and the source
  // says so). SkipEmpty skips empty parameters and namespace groups whose
  // properties are all empty. Rebuild rebuilds Document afterwards.
  void MergeParams(const TMacroParams* Params, bool CopyGiven, bool Rebuild, bool SkipEmpty, bool HonourAppend);
  // Merges another packet's groups; always false (no caller may read success
  // from it).
  bool MergeFrom(const TXMP* Source, bool SkipEmpty, bool HonourAppend);
  // Reads Lines into a packet that keeps every namespace and takes every
  // value as text, and merges it; always false. May delete Lines' first line.
  bool MergeFromStrings(TStringList& Lines, bool SkipEmpty);
  // Switching the definitions off also keeps unknown namespaces from then on.
  void SetUseDefinitions(bool Value);
  bool HasProperties() const;
  // Every simple value back to its definition's default (Null without one),
  // every array emptied, structures field by field; edit states cleared.
  virtual void ResetValues();

  // ---- picture files and sidecars (uXMPFiles) ----
  // MetaFileName is a sidecar when its extension is ".xmp" in any case, else
  // the picture file itself. A sidecar is found and saved over whatever the
  // case of its name. CanEmbed: the picture's own metadata may be read in
  // full and written.
  // Reads the sidecar or the picture's packet (or makes one from the
  // picture's Exif and IPTC, then IsNew), then completes it from the
  // picture. True when a stored packet was read.
  bool Open(const std::string& MetaFileName, const std::string& ImageFileName, bool CanEmbed);
  // Writes the sidecar (then, with CanEmbed, the picture's Exif and IPTC)
  // or embeds the packet into the picture. False when nothing was written
  // (a missing or read-only file, a missing folder); a write that fails and
  // a packet whose read failed raise, the files left as they were.
  bool Save(const std::string& MetaFileName, const std::string& ImageFileName, bool CanEmbed);
  // The packet embedded in a picture file; without one, made from its Exif
  // and IPTC (IsNew, false). ReadAllTags off reads the packet alone.
  bool ReadFromImageFile(const std::string& FileName_, bool ReadAllTags);
  // Embeds the packet into an existing, writable picture file through its
  // metadata document (with SyncExifIPTC also the values into its Exif and
  // IPTC). True only when the file was rewritten; a refusal of the rewrite
  // raises and leaves the file byte for byte as it was.
  bool WriteToImageFile(const std::string& FileName_, bool SyncExifIPTC);
  // The lines the packet is embedded with into FileName_ (a picture of its
  // kind), wrapper included, after the completions and fix-ups of every
  // embedding (dc:format, an empty date created, PrepareForSave), which stay
  // in the packet: embedding it afterwards writes these very lines.
  TStringList EmbeddedLines(const std::string& FileName_);
  // Empties the packet and reads the sidecar; true when it exists and was read.
  bool LoadSidecar(const std::string& FileName_);
  // Writes the packet as a sidecar: UTF-8, indented, CR LF lines, in the
  // xpacket wrapper, through a temporary file renamed over the target.
  // False when its folder does not exist.
  bool SaveSidecar(const std::string& FileName_);
  // Writes the packet's values into the picture's Exif and IPTC; false when
  // the file is missing or read-only.
  bool SyncImageFile(const std::string& FileName_);
  // Fills in the date created and the technical namespaces from the picture
  // when they are missing.
  void CompleteFromImageFile(const std::string& ImageFileName);
  // The fix-ups before every save: digests and binary Exif properties
  // removed, the urgency made the rating, the creator tool filled in.
  virtual void PrepareForSave();
  // A "tiff", "exif" or "aux" namespace group is present.
  bool HasTechnicalGroups() const;
  // Removes the "tiff", "exif", "aux" and "zcs" groups and photoshop:DateCreated.
  void RemoveTechnicalGroups();

  // ---- Exif, TIFF, GPS and IPTC (uXMPTif, uXMPTifExport) ----
  // Fills the packet from a metadata document: the main chain's mapped tags
  // (ImportBasic), the Exif directory's, the lens, the ISO and the GPS
  // values (ImportExif), the descriptive texts, the IPTC datasets and the
  // date created (ImportIPTC), then the keywords (always). Mapped tags are
  // the rows of MetaMappingModel. A tag that cannot be imported is skipped.
  // The document is not changed.
  void ImportFromTif(TTif& Tif, bool ImportBasic, bool ImportExif, bool ImportIPTC);
  void ImportBasicAndExif(TTif& Tif) { ImportFromTif(Tif, true, true, false); }
  void ImportIPTC(TTif& Tif) { ImportFromTif(Tif, false, false, true); }
  // Reads the file's metadata (errors ignored) into a new document and imports it.
  void ImportFromImageFile(const std::string& FileName_, bool ImportBasic, bool ImportExif, bool ImportIPTC);
  // Always true.
  bool ImportBasicAndExifFromFile(const std::string& FileName_);
  bool ImportIPTCFromFile(const std::string& FileName_);
  // Writes the packet's values into the document: the mapped IPTC datasets,
  // the IPTC date and time, urgency and program, the descriptive Exif texts
  // and the dates. False when an error stopped it (what was written stays).
  bool ExportToTif(TTif& Tif);

  // Property's content from an XMP text by its data type (dtFloat a number,
  // dtDateTime a date-time; a text its type cannot read stays text; no
  // characters give Null); ParamValue keeps the text as read.
  static void ValueFromXMPText(TMacroParam* Property, const std::string& Text);

private:
  class TReader;
  friend class TReader;
  // Adds a property's chain into Model; Note is told of every parameter
  // moved in (the reader keeps its lookups current through it).
  TMacroParam* AddPropertyTo(TMacroParam* Definition, bool CopyGiven, TReader* Reader);
  void Fail(const std::string& Reason);
};

// The wrapper lines of an embedded packet (the opening line's begin value is
// the UTF-8 byte-order mark).
inline constexpr char XMPPacketHeader[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
inline constexpr char XMPPacketTrailer[] = "<?xpacket end=\"w\"?>";

// The text a simple value was read with, when its content is still what
// that text reads as (the value was not changed since it was read).
bool XMPTextAsRead(const TMacroParam& Property, std::string& Text);

}  // namespace trovisk
