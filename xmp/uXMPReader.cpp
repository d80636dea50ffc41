/*
 * Reads the RDF part of a parsed XML packet into the packet's parameter model: groups for
 * namespaces, and below them values, structures and arrays. ReadDocument empties the model, finds
 * the RDF element and gives it to a TReader, whose ReadProperty, ReadStructure and ReadItems call
 * one another down the element tree. The reader answers its searches from hash indexes that must
 * give what the model's own searches would give. Changes to the model therefore have to be
 * reported: Appended after an addition, Forget before a list is emptied, BeforeRefresh and
 * AfterRefresh around a merge. The current Description, group and prefix are kept as members, so
 * properties have to be read in document order.
 */
#include "xmp/uXMPReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/omPublicDialogs.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

// When set, an indexed lookup is repeated with the model's own search, and a difference ends the
// program in CheckLookup. This gives up the time the indexes save.
bool XMPReaderChecksLookups = false;

namespace {

// Names compare as the parameter model's searches compare them (ASCII
// letters without regard to case).
std::string Folded(std::string_view s) {
  // The indexes are hash maps, which need equal keys rather than a comparison: "dc:Title" and
  // "DC:TITLE" both become "DC:TITLE". Bytes outside a to z stay as they are, so UTF-8 text is not
  // damaged.
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

bool Same(std::string_view a, std::string_view b) { return SameText(a, b); }

bool StartsSame(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && SameText(s.substr(0, head.size()), head);
}

// The text of a name before its first ":"; empty when there is none.
std::string PrefixOf(const std::string& Name) {
  const size_t colon = Name.find(':');
  // The first colon counts, so "a:b:c" gives "a". A name that starts with a colon gives an empty
  // prefix, just like a name without one.
  return colon == std::string::npos ? std::string() : Name.substr(0, colon);
}

bool IsStructure(const TMacroParam* P) { return P->ParamType == ptStructure; }

// Unset, null and the empty string all count as no content; a value of another type counts as
// content even when it is zero.
bool IsEmptyContent(const Variant& V) { return V.IsEmptyOrNull() || (V.IsString() && V.StringRef().empty()); }

// The attribute of that name (compared without regard to case).
bool FindAttribute(const TXmlNode& N, std::string_view Name, std::string& Value) {
  for (const TXmlAttribute& a : N.Attributes())
    if (Same(a.Name, Name)) {
      Value = a.Value;
      return true;
    }
  return false;
}

// Only the first child decides. An element without children, or with any other first child, is not
// an array.
TMacroParamType GetArrayKind(const TXmlNode& N) {
  const TXmlNode first = N.FirstChildNode();
  if (!first) return ptNone;
  const std::string name = first.Name();
  if (Same(name, "rdf:Seq")) return ptSequence;
  if (Same(name, "rdf:Alt")) return ptAlternative;
  if (Same(name, "rdf:Bag")) return ptBag;
  return ptNone;
}

// An attribute of RDF or a namespace declaration: neither is a value.
bool IsSyntaxAttribute(const std::string& Name) {
  return StartsSame(Name, "rdf:") || StartsSame(Name, "xmlns:") || Same(Name, "xmlns");
}

// A null node gives false, so callers may pass a first child or a parent that does not exist.
bool IsParseTypeResource(const TXmlNode& N) {
  std::string value;
  return N && FindAttribute(N, "rdf:parseType", value) && Same(value, "Resource");
}

// An element with children is a structure only if the first is rdf:Description. Without children
// it is one when all its attributes carry the wanted prefix: an xapMM:DerivedFrom holding only
// stRef: attributes passes for Prefix "stRef", but not for an empty Prefix, which asks for
// "xapMM". A single rdf: or xmlns: attribute is enough to fail the test for such a prefix.
bool IsAttributeStructure(const TXmlNode& N, const std::string& Prefix) {
  if (!N) return false;
  if (const TXmlNode first = N.FirstChildNode()) return Same(first.Name(), "rdf:Description");
  const std::string name = N.Name();
  if (StartsSame(name, "rdf:") || name.find(':') == std::string::npos) return false;
  const std::vector<TXmlAttribute> attributes = N.Attributes();
  if (attributes.empty()) return false;
  const std::string wanted = Prefix.empty() ? PrefixOf(name) : Prefix;
  for (const TXmlAttribute& a : attributes)
    if (PrefixOf(a.Name) != wanted) return false;
  return true;
}

// Parameters in P and below it (what a read of P made).
int SizeOf(const TMacroParam* P) {
  // P counts itself, so a parameter with two plain fields gives 3.
  int n = 1;
  for (const TMacroParams* list :
       {P->SubParams.get(), P->CustomParams.get(), P->ArrayContent.get(), P->ValidValues.get(), P->Qualifiers.get()})
    for (int i = 0; i < list->Count(); ++i) n += SizeOf(list->GetItem(i));
  return n;
}

// The document's depth is bounded when it is read; each level of it is a
// few steps of the reading.
void CheckDepth(int Depth) {
  // Depth counts calls, not elements: an array property at 0 calls ReadItems at 1, which reads an
  // item through ReadStructure at 2, whose fields are properties at 3.
  if (Depth > 4 * XMPMaxDepth) throw EXMPError("XML elements nested too deeply");
}

// A lookup through the indexes that found another parameter than the
// parameter model's own search finds.
void CheckLookup(const TMacroParam* Indexed, const TMacroParam* Searched, const char* What, const std::string& Key) {
  // The parameters themselves are compared, so finding a second parameter of the same name counts
  // as a difference.
  if (Indexed == Searched) return;
  std::fprintf(stderr, "XMP reader: %s of \"%s\" found %s, the search %s\n", What, Key.c_str(),
               Indexed ? Indexed->ParamCommand.c_str() : "none", Searched ? Searched->ParamCommand.c_str() : "none");
  std::abort();
}

const std::string kTooManyValues =
    "The XMP packet holds more than " + std::to_string(XMPMaxParameters) + " values and is not read.";

}  // namespace

// ---- the lookups ------------------------------------------------------------------

// The first parameter of each key in a search's order: a list's items in
// turn, each followed by what the search finds below it. Paths (positions
// from the list down) order the entries, so a parameter added anywhere is
// ranked where the search would meet it.
struct TXMP::TReader::TIndex {
  struct Entry {
    TMacroParam* Param;
    std::vector<int> Path;
  };
  TWalk Walk = wkCustom;
  // A new index starts dirty and is filled when it is first asked for. InsertAbove passes over
  // dirty indexes, because Rebuild will meet the new parameter anyway.
  bool Dirty = true;
  std::unordered_map<std::string, Entry> First;
};

// The xmlns: declarations of one element, collected once by DeclarationsOf.
struct TXMP::TReader::TDeclarations {
  std::unordered_map<std::string, std::string> Last;  // prefix: its last declaration in document order
  bool HasFirst = false;
  std::string FirstPrefix, FirstURI;  // the earliest declaration
};

namespace {

// Gives the list a search goes down into from P. The numbers are values of TWalk, so that
// enumeration and these cases must change together.
const TMacroParams* Below(const TMacroParam* P, int Walk) {
  switch (Walk) {
    case 0: return P->CustomParams.get();
    // A single sub-parameter hides the fields from this walk, which is why Appended treats the
    // first one specially.
    case 1: return P->SubParams->Count() > 0 ? P->SubParams.get() : P->CustomParams.get();
    default: return P->SubParams.get();
  }
}

}  // namespace

// The reader keeps a plain pointer to the model's top list, so the packet and its parameter list
// must outlive it.
TXMP::TReader::TReader(TXMP& Packet, std::string NamespaceFilter)
    : x_(Packet), filter_(std::move(NamespaceFilter)), top_(Packet.Model->Params.get()) {}

// Defined here because the owning pointers to TIndex and TDeclarations need the complete types,
// which only this file has.
TXMP::TReader::~TReader() = default;

// Reaching the limit exactly is allowed. Parameters that are emptied later are not taken off, so
// the limit bounds the work done and not just the final size; only AfterRefresh may pass a
// negative number.
void TXMP::TReader::Count(int Parameters) {
  created_ += Parameters;
  if (created_ > XMPMaxParameters) throw EXMPError(kTooManyValues);
}

// The remembered position stays right only while lists grow at their end or are emptied as a
// whole. Inserting or removing in the middle would make the paths of the indexes wrong.
int TXMP::TReader::PositionOf(const TMacroParam* P) {
  auto it = positions_.find(P);
  if (it != positions_.end()) return it->second;
  const int index = P->Index();
  positions_[P] = index;
  return index;
}

TXMP::TReader::TIndex& TXMP::TReader::IndexOf(const TMacroParams* List, TWalk Walk, bool Definitions) {
  // A list has one slot for each walk. Definition lists have a map of their own, which InsertAbove
  // and DirtyAbove do not touch, so a definition index stays as first built for the life of the
  // reader.
  auto& slots = (Definitions ? definitionIndexes_ : indexes_)[List];
  if (!slots[Walk]) {
    slots[Walk] = std::make_unique<TIndex>();
    slots[Walk]->Walk = Walk;
  }
  TIndex& index = *slots[Walk];
  if (index.Dirty) Rebuild(index, List);
  return index;
}

void TXMP::TReader::Rebuild(TIndex& Index, const TMacroParams* List) {
  Index.First.clear();
  std::vector<int> path;
  for (int i = 0; i < List->Count(); ++i) {
    path.assign(1, i);
    Insert(Index, List->GetItem(i), path);
  }
  Index.Dirty = false;
}

// Enters P and what the walk finds below it. Path must be P's positions from the indexed list
// down; it is extended for each child and restored afterwards.
void TXMP::TReader::Insert(TIndex& Index, TMacroParam* P, std::vector<int>& Path) {
  const std::string& key = Index.Walk == wkSub ? P->Id : P->ParamCommand;
  if (!key.empty()) {
    auto [it, added] = Index.First.try_emplace(Folded(key), TIndex::Entry{P, Path});
    // Paths compare number by number, so a parameter added at {0, 3} replaces an entry at {1}: the
    // search goes through the first item's contents before it reaches the second item.
    if (!added && it->second.Param != P && Path < it->second.Path) it->second = TIndex::Entry{P, Path};
  }
  const TMacroParams* below = Below(P, Index.Walk);
  for (int i = 0; i < below->Count(); ++i) {
    TMacroParam* child = below->GetItem(i);
    positions_[child] = i;
    Path.push_back(i);
    Insert(Index, child, Path);
    Path.pop_back();
  }
}

// The key is an Id for wkSub and a command for the other walks. An empty key finds nothing, and
// Insert likewise leaves out parameters with an empty key.
TMacroParam* TXMP::TReader::Lookup(const TMacroParams* List, TWalk Walk, const std::string& Key, bool Definitions) {
  if (Key.empty()) return nullptr;
  TIndex& index = IndexOf(List, Walk, Definitions);
  auto it = index.First.find(Folded(Key));
  TMacroParam* found = it == index.First.end() ? nullptr : it->second.Param;
  if (XMPReaderChecksLookups)
    CheckLookup(found, Walk == wkSub ? List->FindById(Key, true) : List->FindByCommand(Key, Walk == wkSubOrCustom),
                "Lookup", Key);
  return found;
}

// Looks at the packet's top groups only, where Lookup with wkSub also goes below them.
TMacroParam* TXMP::TReader::GroupById(const std::string& Id) {
  if (Id.empty()) return nullptr;
  auto it = groupsById_.find(Folded(Id));
  TMacroParam* found = it == groupsById_.end() ? nullptr : it->second;
  if (XMPReaderChecksLookups) CheckLookup(found, top_->FindById(Id, false), "GroupById", Id);
  return found;
}

// The two values of Recursive stand for the two modes of FindByCommand, paired as in the check
// inside Lookup.
TMacroParam* TXMP::TReader::Find(TMacroParams* List, const std::string& Command, bool Recursive) {
  return Lookup(List, Recursive ? wkSubOrCustom : wkCustom, Command);
}

void TXMP::TReader::InsertAbove(TMacroParams* List, TMacroParam* P) {
  // Up from List to the top: every index of a list on the way whose search
  // descends through the lists passed takes P and what it holds.
  std::vector<int> path{PositionOf(P)};
  // One bit for each walk. A bit is cleared once the way up passes a list which that walk does not
  // enter, since no index further up can reach P by it.
  unsigned walks = (1u << wkCount) - 1;
  const TMacroParams* list = List;
  while (list && walks) {
    if (auto it = indexes_.find(list); it != indexes_.end())
      for (int w = 0; w < wkCount; ++w)
        if ((walks & (1u << w)) && it->second[w] && !it->second[w]->Dirty) {
          // The path is gathered from P upwards but stored from the top down: P at position 2
          // below a parameter at position 5 is gathered as {2, 5} and entered as {5, 2}.
          std::vector<int> full(path.rbegin(), path.rend());
          Insert(*it->second[w], P, full);
        }
    const TMacroParam* owner = list->OwnerParam;
    if (!owner) break;
    // No walk enters array items, vocabulary or qualifiers, so for a P in one of those lists all
    // bits go at the first owner and the loop ends.
    for (int w = 0; w < wkCount; ++w)
      if (Below(owner, w) != list) walks &= ~(1u << w);
    path.push_back(PositionOf(owner));
    list = dynamic_cast<const TMacroParams*>(owner->Collection());
  }
}

// An index keeps only the first parameter of a key, so after a removal it cannot tell which one
// comes next. The indexes on the way up are therefore rebuilt at their next use, whatever their
// walk.
void TXMP::TReader::DirtyAbove(const TMacroParams* List) {
  for (const TMacroParams* list = List; list;) {
    if (auto it = indexes_.find(list); it != indexes_.end())
      for (auto& index : it->second)
        if (index) index->Dirty = true;
    const TMacroParam* owner = list->OwnerParam;
    if (!owner) break;
    list = dynamic_cast<const TMacroParams*>(owner->Collection());
  }
}

// Positions and indexes are kept by address. If they outlived their parameter, a new one created
// at the same address would inherit them.
void TXMP::TReader::ForgetBelow(TMacroParam* P) {
  positions_.erase(P);
  for (TMacroParams* list :
       {P->SubParams.get(), P->CustomParams.get(), P->ArrayContent.get(), P->ValidValues.get(), P->Qualifiers.get()}) {
    indexes_.erase(list);
    for (int i = 0; i < list->Count(); ++i) ForgetBelow(list->GetItem(i));
  }
}

void TXMP::TReader::Forget(TMacroParams* List) {
  // The list is about to be emptied: nothing may point into it afterwards.
  if (List->Count() == 0) return;
  for (int i = 0; i < List->Count(); ++i) ForgetBelow(List->GetItem(i));
  // This starts with List itself, so its own indexes are marked as well as those above it.
  DirtyAbove(List);
}

// To be called once for each parameter added, when P is already the last item of List and has its
// command, Id and content. P may bring contents of its own; these are counted and indexed with it.
void TXMP::TReader::Appended(TMacroParams* List, TMacroParam* P) {
  Count(SizeOf(P));
  positions_[P] = List->Count() - 1;
  if (List == top_) {
    // The first group of an Id keeps the entry. Groups of equal content are all kept, by position,
    // so that PacketGroupByContent can return the first and SetContent can take one out.
    groupsById_.try_emplace(Folded(P->Id), P);
    if (P->ParamContent.IsString()) groupsByContent_[P->ParamContent.StringRef()].emplace(positions_[P], P);
  }
  // A first sub-parameter turns the recursive search of its owner from the
  // owner's fields to its sub-parameters: the fields leave the lookups above.
  // An owner without fields (a namespace group) loses nothing, and P enters
  // them below as any other parameter does.
  if (const TMacroParam* owner = List->OwnerParam;
      owner && List == owner->SubParams.get() && List->Count() == 1 && owner->CustomParams->Count() > 0)
    DirtyAbove(dynamic_cast<const TMacroParams*>(owner->Collection()));
  InsertAbove(List, P);
}

void TXMP::TReader::ForgetSubParams(TMacroParam* P) {
  Forget(P->SubParams.get());
  for (TMacroParams* list : {P->CustomParams.get(), P->ValidValues.get(), P->Qualifiers.get()})
    for (int i = 0; i < list->Count(); ++i) ForgetSubParams(list->GetItem(i));
}

// Must be followed by AfterRefresh for the same P before another refresh begins, as there is room
// for one remembered Id and size.
void TXMP::TReader::BeforeRefresh(TMacroParam* P) {
  // The refresh empties the sub-parameters of P and of what it merges into.
  ForgetSubParams(P);
  refreshId_ = P->Id;
  refreshSize_ = SizeOf(P);
}

void TXMP::TReader::AfterRefresh(TMacroParam* P) {
  const int size = SizeOf(P);
  // Only the difference is counted: a P that held 5 parameters before the merge and holds 9 after
  // it adds 4.
  Count(size - refreshSize_);
  // Fields, vocabulary and qualifiers were merged in without being told:
  // the lookups inside P start afresh.
  for (TMacroParams* list : {P->CustomParams.get(), P->ValidValues.get(), P->Qualifiers.get()}) {
    indexes_.erase(list);
    for (int i = 0; i < list->Count(); ++i) ForgetBelow(list->GetItem(i));
  }
  // Those above only when P gained or lost parameters or changed its Id; a
  // refresh by the same definition again changes neither.
  if (size != refreshSize_ || P->Id != refreshId_)
    if (auto* list = dynamic_cast<TMacroParams*>(P->Collection())) DirtyAbove(list);
}

// ---- namespaces -------------------------------------------------------------------

const TXMP::TReader::TDeclarations& TXMP::TReader::DeclarationsOf(const TXmlNode& Element) {
  // The declarations are held by pointer, so a returned reference stays good when the map grows.
  auto& slot = declarations_[Element.Key()];
  if (!slot) {
    slot = std::make_unique<TDeclarations>();
    for (const TXmlAttribute& a : Element.Attributes())
      if (StartsSame(a.Name, "xmlns:")) {
        // Drops the six characters of "xmlns:", so "xmlns:dc" gives "dc". The default declaration,
        // plain "xmlns", is not collected.
        const std::string prefix = a.Name.substr(6);
        slot->Last[prefix] = a.Value;
        if (!slot->HasFirst) {
          slot->HasFirst = true;
          slot->FirstPrefix = prefix;
          slot->FirstURI = a.Value;
        }
      }
  }
  return *slot;
}

// Looks at this element only. An empty Prefix asks for its first declaration, and Declared then
// tells which prefix that was. On failure URI and Declared are left as they were.
bool TXMP::TReader::LookupOwn(const TXmlNode& Element, std::string Prefix, std::string& URI, std::string& Declared) {
  if (!Element.IsElement()) return false;
  const TDeclarations& d = DeclarationsOf(Element);
  if (Prefix.empty()) {
    // The earliest declaration in document order.
    if (!d.HasFirst) return false;
    URI = d.FirstURI;
    Declared = d.FirstPrefix;
    return true;
  }
  auto it = d.Last.find(Prefix);
  if (it == d.Last.end()) return false;
  URI = it->second;
  Declared = Prefix;
  return true;
}

bool TXMP::TReader::LookupNamespace(const TXmlNode& Element, const std::string& Prefix, std::string& URI,
                                    std::string& Declared, const TXmlNode& Outer) {
  URI.clear();
  Declared.clear();
  // "rdf" is treated like no prefix: the answer is the first declaration on Element, or else on
  // Outer. The ancestors are searched only for a named prefix.
  const std::string prefix = Prefix == "rdf" ? std::string() : Prefix;
  if (LookupOwn(Element, prefix, URI, Declared)) return true;
  if (Outer && LookupOwn(Outer, prefix, URI, Declared)) return true;
  if (prefix.empty()) return false;
  // A prefix declared on rdf:RDF, on the wrapper or on any other ancestor,
  // nearest first, as XML scopes it.
  for (TXmlNode up = Element.Parent(); up; up = up.Parent())
    if (LookupOwn(up, prefix, URI, Declared)) return true;
  return false;
}

// ---- groups and parameters ----------------------------------------------------------

TMacroParam* TXMP::TReader::PacketGroupByContent(const std::string& URI) {
  auto it = groupsByContent_.find(URI);
  // SetContent may have moved the last group away from this URI, which leaves an empty entry
  // behind.
  TMacroParam* found = it == groupsByContent_.end() || it->second.empty() ? nullptr : it->second.begin()->second;
  if (XMPReaderChecksLookups) CheckLookup(found, top_->FindByContent(Variant(URI), false), "PacketGroupByContent", URI);
  return found;
}

// The content of a packet group has to be changed through this method, or PacketGroupByContent
// would go on finding it under the old URI. For other parameters it is a plain assignment.
void TXMP::TReader::SetContent(TMacroParam* P, const std::string& URI) {
  // A namespace group of the packet is found by its content.
  if (P->Collection() == top_) {
    // The old content is the key of the old entry, so that entry is removed before the content is
    // overwritten.
    if (P->ParamContent.IsString())
      if (auto it = groupsByContent_.find(P->ParamContent.StringRef()); it != groupsByContent_.end())
        it->second.erase(PositionOf(P));
    groupsByContent_[URI].emplace(PositionOf(P), P);
  }
  P->ParamContent = Variant(URI);
}

TMacroParam* TXMP::TReader::DefinitionGroupByContent(const std::string& URI) {
  if (!XMPDefinitionModel) return nullptr;
  // The groups are gathered at the first call, and the first group of a URI is kept. Definition
  // groups added later are not seen by this reader.
  if (!definitionGroupsRead_) {
    const TMacroParams* groups = XMPDefinitionModel->Params.get();
    for (int i = 0; i < groups->Count(); ++i)
      if (TMacroParam* g = groups->GetItem(i); g->ParamContent.IsString())
        definitionGroupsByContent_.try_emplace(g->ParamContent.StringRef(), g);
    definitionGroupsRead_ = true;
  }
  auto it = definitionGroupsByContent_.find(URI);
  TMacroParam* found = it == definitionGroupsByContent_.end() ? nullptr : it->second;
  if (XMPReaderChecksLookups)
    CheckLookup(found, XMPDefinitionModel->Params->FindByContent(Variant(URI), false), "DefinitionGroupByContent", URI);
  return found;
}

TMacroParam* TXMP::TReader::AddGroup(const std::string& Name, const std::string& Prefix, TMacroParamDataType DataType,
                                     const std::string& URI) {
  // The prefix serves as both command and Id; GroupById finds the group by the latter.
  TMacroParam* g = top_->AddParam(Name, Prefix, etDefault, DataType, Prefix, ptGroup, Variant(URI));
  Appended(top_, g);
  return g;
}

TMacroParam* TXMP::TReader::AddTo(TMacroParams* List, const std::string& Name, const std::string& Command,
                                  const std::string& Id, TMacroParamType Kind, const Variant& Content) {
  TMacroParam* p = List->AddParam(Name, Command, etDefault, dtString, Id, Kind, Content);
  Appended(List, p);
  return p;
}

void TXMP::TReader::AddLanguageQualifier(TMacroParam* P) {
  P->AddLanguageQualifier();
  // Takes the last qualifier to be the one just made.
  Appended(P->Qualifiers.get(), P->Qualifiers->GetItem(P->Qualifiers->Count() - 1));
}

TMacroParam* TXMP::TReader::AddItem(TMacroParam* Array) {
  // No element may come back; nothing is registered then, and the callers skip the item.
  TMacroParam* item = Array->AddArrayElement(Variant::Null());
  if (item) Appended(Array->ArrayContent.get(), item);
  return item;
}

void TXMP::TReader::Empty(TMacroParams* List) {
  // Forget walks the items, so it has to come before they are destroyed.
  Forget(List);
  List->Clear();
}

// ---- reading ------------------------------------------------------------------------

void TXMP::TReader::Read(const TXmlNode& RDF) {
  for (const TXmlNode& d : RDF.Children())
    if (Same(d.Name(), "rdf:Description")) ReadDescription(d);
}

void TXMP::TReader::ReadDescription(const TXmlNode& D) {
  // Stays the outer Description while nested structures are read; their prefixes are looked up
  // through it.
  d_ = D;
  // Read once: every group the Description makes takes it.
  // RDF writes it qualified ("rdf:about"); early packets wrote it bare.
  const char* about = D.HasAttribute("rdf:about") ? "rdf:about" : "about";
  hasAbout_ = D.HasAttribute(about);
  about_ = hasAbout_ ? D.Attribute(about) : std::string();
  group_ = nullptr;
  prefix_.clear();
  prefixURI_.clear();
  ReadAttributeProperties(D, nullptr, TXmlNode());

  // The Description's namespace: the one of its first child's prefix.
  const TXmlNode first = D.FirstChildNode();
  // Without a child the name stays empty, and LookupNamespace answers with the Description's first
  // declaration.
  std::string name = first ? first.Name() : std::string();
  if (name.find(':') != std::string::npos) name = PrefixOf(name);
  std::string uri, declared;
  LookupNamespace(D, name, uri, declared);
  if (Trim(declared).empty()) return;
  // The filter judges the Description's child elements by this one namespace; its attributes have
  // already been read.
  if (!filter_.empty() && !Same(uri, filter_)) return;
  TMacroParam* definition = nullptr;
  if (x_.UseDefinitions) {
    definition = DefinitionGroupByContent(uri);
    if (!definition && !x_.KeepUnknownNamespaces) return;
  }
  prefix_ = declared;
  prefixURI_ = uri;
  group_ = PacketGroupByContent(uri);
  if (!group_) {
    group_ = AddGroup(definition ? definition->ParamName : uri, declared, dtUnknown, uri);
    if (hasAbout_) group_->Description = about_;
  }
  for (const TXmlNode& c : D.Children()) {
    // A statement of its own, because SwitchNamespace may change group_, which the next call
    // passes as an argument.
    const std::string s = SwitchNamespace(c);
    ReadProperty(c, group_, s, nullptr, 0);
  }
}

// With a Parent, the attributes become fields or sub-parameters of it. Without one, E must be an
// rdf:Description, and each attribute goes to the group of its own prefix, which is made if
// needed.
void TXMP::TReader::ReadAttributeProperties(const TXmlNode& E, TMacroParam* Parent, const TXmlNode& Outer) {
  if (!E || (!Parent && !Same(E.Name(), "rdf:Description"))) return;
  const std::vector<TXmlAttribute> attributes = E.Attributes();
  // Goes from the last attribute to the first, so parameters added to the same list stand in
  // reverse document order.
  for (auto a = attributes.rbegin(); a != attributes.rend(); ++a) {
    if (StartsSame(a->Name, "rdf:") || StartsSame(a->Name, "xmlns:")) continue;
    const std::string prefix = PrefixOf(a->Name);
    // An attribute without a prefix, such as a bare "about", has no namespace to belong to and is
    // not a property.
    if (prefix.empty()) continue;
    std::string uri, declared;
    LookupNamespace(E, prefix, uri, declared, Outer);
    if (uri.empty() || declared.empty()) continue;

    TMacroParam* target = Parent;
    if (!target) {
      target = GroupById(declared);
      if (!target) target = Lookup(top_, wkSub, declared);
      if (!target) {
        TMacroParam* definition =
            XMPDefinitionModel ? Lookup(XMPDefinitionModel->Params.get(), wkSub, declared, true) : nullptr;
        target = definition ? x_.AddPropertyTo(definition, true, this) : AddGroup(uri, declared, dtString, uri);
      }
    }
    TMacroParams* own = IsStructure(target) ? target->CustomParams.get() : target->SubParams.get();
    TMacroParam* property = nullptr;
    if (x_.UseDefinitions) {
      property = Lookup(own, wkCustom, a->Name);
      if (!property) property = Lookup(target->CustomParams.get(), wkCustom, a->Name);
      if (!property && XMPDefinitionModel)
        if (TMacroParam* definition = Lookup(XMPDefinitionModel->Params.get(), wkSubOrCustom, a->Name, true))
          property = x_.AddPropertyTo(definition, true, this);
    }
    if (property) {
      ValueFromXMPText(property, a->Value);
    } else if (TMacroParam* field = Parent ? Lookup(own, wkCustom, a->Name) : nullptr) {
      // The attributes of a parse-type structure are read as its fields
      // before they are read as its attribute properties: one field each.
      field->ParamContent = Variant(a->Value);
    } else {
      // With no definition to give a type, the attribute's text is kept as a string.
      AddTo(own, a->Name, a->Name, "", ptVariable, Variant(a->Value));
    }
  }
}

// Makes group_ the group for child C, creating it if needed, and returns the prefix of C's fields
// when C is a structure of another namespace. For an xapMM:DerivedFrom with only stRef:
// attributes, x is "stRef": the result is "stRef" and the group is that of xapMM. For a dc:title
// holding an rdf:Alt, x falls back to "dc" and the result is empty.
std::string TXMP::TReader::SwitchNamespace(const TXmlNode& C) {
  std::string x;
  if (C.HasChildNodes()) {
    for (const TXmlNode& n : C.ChildNodes())
      if (n.Type() != TXmlNodeType::Text && !PrefixOf(n.Name()).empty()) {
        x = PrefixOf(n.Name());
        break;
      }
  } else if (C.HasAttributes()) {
    x = PrefixOf(C.Attributes().front().Name);
  }
  if (x.empty() || Same(x, "rdf")) x = PrefixOf(C.Name());

  if (x.empty() || x == "rdf" || Same(x, prefix_)) return {};
  std::string uri, declared;
  LookupNamespace(d_, x, uri, declared);
  if (uri.empty() || declared.empty()) return {};
  if (group_ && Same(uri, group_->ParamContent.AsString())) return {};
  prefix_ = declared;
  prefixURI_ = uri;
  std::string s;
  if (IsAttributeStructure(C, x) || IsParseTypeResource(C)) {
    // A structure stays in the group of its own namespace; its fields are
    // recognised by their prefix.
    s = x;
    // Only uri is wanted here: it becomes the namespace of the element itself and selects the
    // group below, while prefix_ and prefixURI_ keep that of the fields.
    std::string own;
    LookupNamespace(d_, PrefixOf(C.Name()), uri, own);
  }
  TMacroParam* definition = nullptr;
  if (x_.UseDefinitions) {
    definition = DefinitionGroupByContent(uri);
    if (!definition && !x_.KeepUnknownNamespaces) return s;
  }
  if (TMacroParam* existing = PacketGroupByContent(uri)) {
    group_ = existing;
    return s;
  }
  TMacroParam* g;
  if (definition) {
    g = top_->Add();
    g->AssignAll(definition);
    // The copied definition brings its properties along, which are not values of this packet. They
    // are cleared before Appended, so they are neither counted nor indexed.
    g->SubParams->Clear();
    Appended(top_, g);
  } else {
    g = AddGroup(uri, prefix_, dtUnknown, uri);
  }
  if (hasAbout_) g->Description = about_;
  group_ = g;
  return s;
}

// With T null, a parameter is made below P, among the fields of a structure or else the
// sub-parameters. With T given, that parameter is filled again. S, if not empty, is the prefix
// SwitchNamespace found and becomes the Id.
void TXMP::TReader::ReadProperty(const TXmlNode& C, TMacroParam* P, const std::string& S, TMacroParam* T,
                                 int Depth) {
  CheckDepth(Depth);
  if (!C || !C.IsElement()) return;
  if (!T) {
    const std::string name = C.Name();
    if (name == "#comment") return;
    TMacroParamType kind = GetArrayKind(C);
    if (kind == ptNone)
      kind = IsParseTypeResource(C) || IsAttributeStructure(C, S) ? ptStructure : ptVariable;
    const std::string n = !S.empty() ? S : (group_ ? group_->Id : std::string());
    // The current prefix is written as the group's own (xmp:Rating in the
    // group of Id xap is xap:Rating) only while it names the group's
    // namespace: the fields of a structure of another namespace keep theirs.
    const bool groupPrefix = !prefix_.empty() && group_ && Same(prefixURI_, group_->ParamContent.AsString());
    const std::string command = groupPrefix ? ReplaceAllText(name, prefix_ + ":", n + ":") : name;
    T = AddTo(IsStructure(P) ? P->CustomParams.get() : P->SubParams.get(), name, command, n, kind, Variant::Null());
    if (!x_.UseDefinitions && kind == ptAlternative) AddLanguageQualifier(T);
  }
  // T may already hold values, as when a field occurs twice in a structure. Its old sub-parameters
  // and items are dropped, so the later element replaces them.
  Empty(T->SubParams.get());
  Empty(T->ArrayContent.get());

  if (IsStructure(T)) {
    if (IsEmptyContent(T->ParamContent)) {
      std::string uri, declared;
      if (LookupNamespace(d_, T->Id, uri, declared)) T->ParamContent = Variant(uri);
    }
    ReadStructure(T, C, P, Depth + 1);
  } else if (T->IsArray()) {
    // The first child is the rdf:Seq, rdf:Alt or rdf:Bag, whose rdf:li are the items.
    ReadItems(T, C.FirstChildNode(), S, Depth + 1);
  } else {
    // A value may be a URI given as the element's rdf:resource; it is kept
    // as its text.
    std::string text = C.Text(), resource;
    if (text.empty() && !C.FirstChildNode() && FindAttribute(C, "rdf:resource", resource)) text = resource;
    ValueFromXMPText(T, text);
    for (const TXmlAttribute& a : C.Attributes()) {
      if (IsSyntaxAttribute(a.Name)) continue;
      // An existing qualifier is filled first, then an existing field; only an attribute unknown
      // to both, such as a first xml:lang, makes a new qualifier.
      TMacroParam* q = Lookup(T->Qualifiers.get(), wkSubOrCustom, a.Name);
      if (!q) q = Lookup(T->CustomParams.get(), wkCustom, a.Name);
      if (!q) q = AddTo(T->Qualifiers.get(), a.Name, a.Name, a.Name, ptVariable, Variant::Null());
      ValueFromXMPText(q, a.Value);
    }
  }
}

// Fills T from N by T's kind: arrays go to ReadItems, plain values back to ReadProperty with T
// given, and structures are read here. ReadProperty returns here only for structures, so the two
// cannot call each other without end. N may be null, for instance for an empty rdf:li.
void TXMP::TReader::ReadStructure(TMacroParam* T, const TXmlNode& N, TMacroParam* P, int Depth) {
  CheckDepth(Depth);
  // Decides what attributes mean: qualifiers or known fields when definitions are used or an
  // alternative is involved, as for the xml:lang of its items; otherwise only those with the
  // prefix of T's Id count, as fields.
  const bool qualified = x_.UseDefinitions || (P && P->ParamType == ptAlternative) || T->ParamType == ptAlternative;
  if (N) {
    for (const TXmlAttribute& a : N.Attributes()) {
      if (IsSyntaxAttribute(a.Name)) continue;
      if (qualified) {
        // Looked up before adding, because a plain item passes through ReadProperty next, which
        // visits the same attributes and must meet this qualifier again.
        TMacroParam* q = Lookup(T->Qualifiers.get(), wkSubOrCustom, a.Name);
        if (!q) q = Lookup(T->CustomParams.get(), wkCustom, a.Name);
        if (!q)
          q = AddTo(IsStructure(T) ? T->CustomParams.get() : T->Qualifiers.get(), a.Name, a.Name, a.Name, ptVariable,
                    Variant::Null());
        ValueFromXMPText(q, a.Value);
      } else if (IsStructure(T) && Same(PrefixOf(a.Name), T->Id)) {
        AddTo(T->CustomParams.get(), a.Name, a.Name, T->Id, ptVariable, Variant(a.Value));
      }
    }
  }
  if (T->IsArray()) {
    ReadItems(T, N, "", Depth + 1);
    return;
  }
  if (!IsStructure(T) && !IsParseTypeResource(N)) {
    ReadProperty(N, P, "", T, Depth + 1);
    return;
  }
  T->ParamType = ptStructure;
  const bool parseType = IsParseTypeResource(N) || IsParseTypeResource(N.Parent());
  TXmlNode r;
  if (parseType) {
    // With rdf:parseType="Resource" the element holds the fields directly, with no rdf:Description
    // between.
    r = IsParseTypeResource(N) ? N : N.FirstChildNode();
  } else {
    r = N && Same(N.Name(), "rdf:Description") ? N : N.FirstChildNode();
    // A structure written only as attributes has no Description and ends here; its fields can come
    // only from the attribute loop above.
    if (!r || !Same(r.Name(), "rdf:Description")) return;
  }

  std::string fieldPrefix, fieldURI;
  TMacroParam* owner = T->GetParentParam();
  if (T->Id == "zcs") {
    fieldPrefix = "zcs";
  } else if (!parseType) {
    // The first namespace declared on the Description, or the one of the
    // parent's prefix.
    if (!LookupOwn(r, "", fieldURI, fieldPrefix) || fieldPrefix.empty())
      LookupNamespace(d_, P ? P->Id : std::string(), fieldURI, fieldPrefix);
    if (!fieldPrefix.empty()) {
      // The owner may be a packet group, which is indexed by its content, so this goes through
      // SetContent.
      if (owner && IsEmptyContent(owner->ParamContent)) SetContent(owner, fieldURI);
      T->ParamContent = Variant(fieldURI);
      T->Id = fieldPrefix;
    }
  }
  if (r.IsElement()) ReadAttributeProperties(r, T, d_);
  if (!parseType) {
    if (fieldPrefix.empty()) return;
    const bool ownsNamespace = (owner && Same(fieldURI, owner->ParamContent.AsString())) ||
                               Same(fieldURI, T->ParamContent.AsString());
    if (!ownsNamespace) return;
  }
  for (const TXmlNode& f : r.Children()) {
    // T takes over the namespace of each field whose lookup succeeds, so the last such field
    // decides. The outer Description's declarations are tried before those of r. A T of Id "zcs"
    // or without content is left alone.
    if (!IsEmptyContent(T->ParamContent) && T->Id != "zcs") {
      std::string uri, declared;
      const std::string prefix = PrefixOf(f.Name());
      if (LookupOwn(d_, prefix, uri, declared) || LookupNamespace(r, prefix, uri, declared)) {
        if (!uri.empty() && !declared.empty()) {
          T->ParamContent = Variant(uri);
          T->Id = declared;
        }
      }
    }
    // A field that is already there is filled again; otherwise the null result makes ReadProperty
    // add one to T.
    ReadProperty(f, T, "", Lookup(T->CustomParams.get(), wkSubOrCustom, f.Name()), Depth + 1);
  }
}

void TXMP::TReader::ReadItems(TMacroParam* T, const TXmlNode& Container, const std::string& S, int Depth) {
  CheckDepth(Depth);
  if (!Container) return;
  for (const TXmlNode& l : Container.Children()) {
    if (!Same(l.Name(), "rdf:li")) continue;
    // The item kind is set before AddItem, because new items are made after it. It stays on T and
    // so also holds for later rdf:li that do not set another.
    if (IsAttributeStructure(l, S) || IsParseTypeResource(l)) T->ArrayElementParamType = ptStructure;
    if (const TMacroParamType kind = GetArrayKind(l); kind != ptNone) {
      T->ArrayElementParamType = kind;
      // Several items may hold alternatives, but the array gets the language qualifier once.
      if (!x_.UseDefinitions && kind == ptAlternative && !T->Qualifiers->FindByCommand("xml:lang", false))
        AddLanguageQualifier(T);
    }
    const TMacroParamType itemKind = T->ArrayElementParamType;
    if (itemKind == ptStructure || IsParseTypeResource(l)) {
      if (TMacroParam* item = AddItem(T)) ReadStructure(item, IsParseTypeResource(l) ? l : l.FirstChildNode(), T, Depth + 1);
    } else if (IsArrayParamType(itemKind)) {
      // Each array inside the rdf:li becomes an item, which ReadStructure hands back to ReadItems
      // with the inner container.
      for (const TXmlNode& nested : l.ChildNodes())
        if (TMacroParam* item = AddItem(T)) {
          // The copy took the outer array's item kind; its own items are
          // values until their elements say otherwise, or they would be read
          // as empty arrays and lost.
          item->ArrayElementParamType = ptVariable;
          ReadStructure(item, nested, T, Depth + 1);
        }
    } else if (TMacroParam* item = AddItem(T)) {
      // For a plain value, ReadStructure turns attributes such as xml:lang into qualifiers where
      // they apply, then has ReadProperty read the text.
      ReadStructure(item, l, T, Depth + 1);
    }
  }
}

// ---- the packet's reading -------------------------------------------------------------

namespace {

// The namespace a prefix stands for at an element, as XML scopes it.
std::string ScopedNamespace(const TXmlNode& Element, const std::string& Prefix) {
  // Without a prefix the default declaration is looked for. The nearest element that declares it
  // wins, and an undeclared prefix gives an empty string.
  const std::string attribute = Prefix.empty() ? std::string("xmlns") : "xmlns:" + Prefix;
  for (TXmlNode n = Element; n; n = n.Parent())
    if (n.HasAttribute(attribute)) return n.Attribute(attribute);
  return {};
}

}  // namespace

void TXMP::ReadDocument(const std::string& NamespaceFilter) {
  Model->ClearClasses();
  ReadError.clear();
  try {
    const TXmlNode root = Document->DocumentElement();
    // A document without a root element leaves the model empty and sets no error here.
    if (!root) return;
    TXmlNode rdf;
    for (const TXmlNode& c : root.Children()) {
      const std::string name = c.Name();
      const size_t colon = name.find(':');
      const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
      // The element is known by its local name and by the namespace its prefix stands for, so an
      // RDF element of another namespace is passed over. Only direct children of the document
      // element are tried.
      if (local == "RDF" && ScopedNamespace(c, colon == std::string::npos ? "" : name.substr(0, colon)) ==
                                XMPNamespaceRDF) {
        rdf = c;
        break;
      }
    }
    if (!rdf) {
      ShowMessageBox(Variant("Invalid XMP."), {mbOK}, mtInformation);
      Fail("Invalid XMP.");
      return;
    }
    // The reader lives for this one read: its indexes point into the model and would not notice
    // changes made afterwards.
    TReader reader(*this, NamespaceFilter);
    reader.Read(rdf);
  } catch (const std::exception& e) {
    // The depth and count limits throw from deep inside the recursion; a std::exception from there
    // becomes the packet's failure instead of reaching the caller.
    Fail(e.what());
  }
}

}  // namespace trovisk
