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
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/omPublicText.h"
#include "macro/uMacroParser.h"
#include "platform/XmlDocument.h"

namespace trovisk {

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

// The text a simple value was read with, when its content is still what
// that text reads as (the value was not changed since it was read).
bool XMPTextAsRead(const TMacroParam& Property, std::string& Text);

}  // namespace trovisk
