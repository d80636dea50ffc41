#pragma once
// The reader of TXMP (inside the unit): the RDF of a packet's document into
// its parameter tree. Its lookups find what the parameter model's searches
// find (first match in the same order), through indexes kept current as the
// reader adds, so that no lookup rescans an element's attributes or a list's
// parameters per attribute or per element.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xmp/uXMP.h"

namespace trovisk {

// For the tests and the fuzz target: every lookup of the reader is made once
// more by the parameter model's own search, and a difference aborts.
extern bool XMPReaderChecksLookups;

class TXMP::TReader {
public:
  TReader(TXMP& Packet, std::string NamespaceFilter);
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  // Reads every rdf:Description child of RDF.
  void Read(const TXmlNode& RDF);

  // ---- lookups and their upkeep (used by AddProperty during a read) ----
  // The top-level group of Id (FindById, not recursive).
  TMacroParam* GroupById(const std::string& Id);
  // TMacroParams::FindByCommand on List.
  TMacroParam* Find(TMacroParams* List, const std::string& Command, bool Recursive);
  // P was appended to List (directly or with what it holds).
  void Appended(TMacroParams* List, TMacroParam* P);
  // P's definition is about to be refreshed (its SubParams emptied, its
  // fields, vocabulary and qualifiers merged), and was.
  void BeforeRefresh(TMacroParam* P);
  void AfterRefresh(TMacroParam* P);

private:
  // Which list a search descends into below each parameter.
  enum TWalk { wkCustom, wkSubOrCustom, wkSub, wkCount };
  struct TIndex;
  struct TDeclarations;

  TIndex& IndexOf(const TMacroParams* List, TWalk Walk, bool Definitions = false);
  TMacroParam* Lookup(const TMacroParams* List, TWalk Walk, const std::string& Key, bool Definitions = false);
  void Rebuild(TIndex& Index, const TMacroParams* List);
  void Insert(TIndex& Index, TMacroParam* P, std::vector<int>& Path);
  void InsertAbove(TMacroParams* List, TMacroParam* P);
  void Forget(TMacroParams* List);
  void ForgetBelow(TMacroParam* P);
  void ForgetSubParams(TMacroParam* P);
  void DirtyAbove(const TMacroParams* List);
  int PositionOf(const TMacroParam* P);
  void Count(int Parameters);

  // Namespaces declared on an element, read once per element.
  const TDeclarations& DeclarationsOf(const TXmlNode& Element);
  bool LookupOwn(const TXmlNode& Element, std::string Prefix, std::string& URI, std::string& Declared);
  // Where the packet's reading looks a prefix up: Element, then Outer, then
  // (for a named prefix) Element's ancestors nearest first.
  bool LookupNamespace(const TXmlNode& Element, const std::string& Prefix, std::string& URI, std::string& Declared,
                       const TXmlNode& Outer = TXmlNode());

  TMacroParam* PacketGroupByContent(const std::string& URI);
  TMacroParam* DefinitionGroupByContent(const std::string& URI);
  // P's content becomes URI (a group of the packet is then found by it).
  void SetContent(TMacroParam* P, const std::string& URI);
  TMacroParam* AddGroup(const std::string& Name, const std::string& Prefix, TMacroParamDataType DataType,
                        const std::string& URI);
  TMacroParam* AddTo(TMacroParams* List, const std::string& Name, const std::string& Command, const std::string& Id,
                     TMacroParamType Kind, const Variant& Content);
  void AddLanguageQualifier(TMacroParam* P);
  TMacroParam* AddItem(TMacroParam* Array);
  void Empty(TMacroParams* List);

  // The steps of the reading.
  void ReadDescription(const TXmlNode& D);
  void ReadAttributeProperties(const TXmlNode& E, TMacroParam* Parent, const TXmlNode& Outer);
  std::string SwitchNamespace(const TXmlNode& C);
  void ReadProperty(const TXmlNode& C, TMacroParam* P, const std::string& S, TMacroParam* T, int Depth);
  void ReadStructure(TMacroParam* T, const TXmlNode& N, TMacroParam* P, int Depth);
  void ReadItems(TMacroParam* T, const TXmlNode& Container, const std::string& S, int Depth);

  TXMP& x_;
  std::string filter_;
  TMacroParams* top_;
  int created_ = 0;
  std::string refreshId_;  // P's Id and size before a refresh
  int refreshSize_ = 0;
  // The Description being read and the two variables that live for it.
  TXmlNode d_;
  bool hasAbout_ = false;  // its attribute "rdf:about" (or a bare "about")
  std::string about_;
  TMacroParam* group_ = nullptr;
  std::string prefix_;
  std::string prefixURI_;  // the namespace prefix_ names

  std::unordered_map<const TMacroParams*, std::array<std::unique_ptr<TIndex>, wkCount>> indexes_;
  std::unordered_map<const TMacroParams*, std::array<std::unique_ptr<TIndex>, wkCount>> definitionIndexes_;
  std::unordered_map<const TMacroParam*, int> positions_;
  std::unordered_map<std::string, TMacroParam*> groupsById_;
  // Each content's groups by their place at the top (the search takes the first).
  std::unordered_map<std::string, std::map<int, TMacroParam*>> groupsByContent_;
  std::unordered_map<std::string, TMacroParam*> definitionGroupsByContent_;
  bool definitionGroupsRead_ = false;
  std::unordered_map<const void*, std::unique_ptr<TDeclarations>> declarations_;
};

}  // namespace trovisk
