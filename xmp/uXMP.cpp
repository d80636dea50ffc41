/*
 * Reads XMP packets from files or lines into a parameter model, and finds, adds and types the
 * properties in it. LoadFromFile turns bytes into UTF-8 lines and passes them through
 * LoadFromStrings to ParseXMP, which checks, decodes and parses them before ReadDocument takes
 * over the XML document. Exceptions on that path end in Fail, which empties the model and leaves
 * the reason in ReadError. New properties go through AddPropertyTo, which reuses what the packet
 * holds and otherwise moves in copies of the definition and its parents.
 */
#include "xmp/uXMP.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "metadata/XMPTextDecoding.h"
#include "metadata/uztTif.h"
#include "xmp/uMapping.h"
#include "xmp/uXMPReader.h"

namespace trovisk {

namespace {

std::string JoinLines(const TStringList& Lines) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += Lines[i];
  }
  return text;
}

// Counts a line break for every line, the last included: lines of 3 and 4 bytes give 9, where
// JoinLines makes 8. ParseXMP can thus test the limit before joining anything.
size_t TextSize(const TStringList& Lines) {
  size_t total = 0;
  for (const std::string& line : Lines) total += line.size() + 1;
  return total;
}

const std::string kTooLarge =
    "The XMP packet is larger than " + std::to_string(XMPMaxPacketSize >> 20) + " MB and is not read.";

}  // namespace

TXMP::TXMP(bool UseDefinitions_)
    : Document(std::make_unique<TXmlDocument>()), Model(Make<TMacroParamModel>()), UseDefinitions(UseDefinitions_) {
  BuildDefaultMappingWhenEmpty();
}

TXMP::~TXMP() {
  Model.reset();
  Document.reset();
}

// Clearing drops whatever was read before the error, so a failed packet is empty and not half
// filled. ReadError is never left empty here.
void TXMP::Fail(const std::string& Reason) {
  Model->ClearClasses();
  ReadError = Reason.empty() ? std::string("The XMP packet could not be read.") : Reason;
}

bool TXMP::LoadFromStrings(TStringList& Lines, const std::string& NamespaceFilter) {
  FileName.clear();
  ParseXMP(Lines, NamespaceFilter);
  return true;
}

void TXMP::LoadFromFile(const std::string& FileName_) {
  try {
    std::ifstream in(FileName_, std::ios::binary);
    if (!in) throw EXMPError("The XMP file \"" + FileName_ + "\" cannot be read.");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1, which must be caught before the cast to unsigned below. The limit
    // is then tested before the buffer is allocated.
    if (size < 0) throw EXMPError("The XMP file \"" + FileName_ + "\" cannot be read.");
    if (static_cast<unsigned long long>(size) > XMPMaxPacketSize) throw EXMPError(kTooLarge);
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), size);
    // A read that comes up short sets the stream's fail state, so a truncated read is refused
    // instead of being parsed with zero bytes at its end.
    if (!in) throw EXMPError("The XMP file \"" + FileName_ + "\" cannot be read.");
    TStringList lines = XMPTextLines(XMPTextToUtf8(bytes));
    LoadFromStrings(lines, "");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

bool TXMP::LooksLikeXMP(TStringList& Lines) {
  if (Lines.empty()) return false;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  // An XML declaration directly before the "<x:xmp" line is removed from the caller's list, so
  // that the test below sees the packet's own first line.
  if (Lines.size() > 1 && lower(Lines[0]).find("<?xml") != std::string::npos &&
      Lines[1].substr(0, 50).find("<x:xmp") != std::string::npos)
    Lines.erase(Lines.begin());
  // The mark may stand anywhere in the first 50 characters, so a few leading blanks or a byte
  // order mark do no harm.
  const std::string head = Lines[0].substr(0, 50);
  return head.find("<?xpac") != std::string::npos || head.find("<x:xmp") != std::string::npos;
}

void TXMP::ParseXMP(TStringList& Lines, const std::string& NamespaceFilter) {
  try {
    if (TextSize(Lines) > XMPMaxPacketSize) throw EXMPError(kTooLarge);
    // A packet in UTF-16 or UTF-32 is read as the same text in UTF-8; the
    // caller's lines stay as given then.
    TStringList decoded;
    TStringList* lines = &Lines;
    std::string joined = JoinLines(Lines);
    if (const TXMPTextEncoding encoding = DetectXMPTextEncoding(joined); encoding != TXMPTextEncoding::Utf8) {
      // Lines split from a little-endian packet lost the zero bytes that
      // ended its last character ("<?xpacket end='w'?>" its ">").
      const size_t unit =
          encoding == TXMPTextEncoding::Utf16LE ? 2 : encoding == TXMPTextEncoding::Utf32LE ? 4 : 1;
      // Pads to a whole character: 101 bytes of UTF-16LE get 1 zero byte, 97 bytes of UTF-32LE get
      // 3, and an even UTF-16LE length gets none. For the other encodings unit is 1 and nothing is
      // added.
      joined.append((unit - joined.size() % unit) % unit, '\0');
      decoded = XMPTextLines(XMPTextToUtf8(joined));
      lines = &decoded;
    } else if (std::string text = XMPTextToUtf8(joined); text != joined) {
      // 8-bit text that is no UTF-8 (an old packet in the Windows code page).
      decoded = XMPTextLines(std::move(text));
      lines = &decoded;
    }
    if (!LooksLikeXMP(*lines)) {
      // Not a packet: what the packet holds stays, but it holds nothing of this text.
      ReadError = "The text is not an XMP packet.";
      return;
    }
    // Joined afresh, because LooksLikeXMP may have removed the declaration line and the lines may
    // be the decoded ones.
    Document->LoadFromString(JoinLines(*lines), XMPMaxDepth);
    ReadDocument(NamespaceFilter);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

TMacroParam* TXMP::FindParamInModel(const TMacroParamModel* Model, const std::string& NamespaceURI,
                                    const std::string& QualifiedName) {
  // Tested before the model, so a name without a colon throws even when there is no model to
  // search.
  const size_t colon = QualifiedName.find(':');
  if (colon == std::string::npos)
    throw EXMPError("The specified tag does not contain the mandatory \":\" separator");
  if (!Model) return nullptr;
  // A packet can hold one namespace in groups of two prefixes ("xmp" and
  // "xap" from two writers): the property is looked for in each.
  const Variant uri(NamespaceURI);
  for (int i = 0; i < Model->Params->Count(); ++i) {
    TMacroParam* group = Model->Params->GetItem(i);
    if (!(group->ParamContent == uri)) continue;
    // Looking for "xmp:Rating" in a group whose Id is "xap" searches it for "xap:Rating".
    const std::string name = ReplaceAllText(QualifiedName, QualifiedName.substr(0, colon + 1), group->Id + ":");
    if (TMacroParam* p = group->SubParams->FindByCommand(name, true)) return p;
  }
  return nullptr;
}

TMacroParam* TXMP::FindProperty(const std::string& NamespaceURI, const std::string& QualifiedName) const {
  return FindParamInModel(Model.get(), NamespaceURI, QualifiedName);
}

TMacroParam* TXMP::FindDefinition(const std::string& NamespaceURI, const std::string& QualifiedName) const {
  return FindParamInModel(XMPDefinitionModel, NamespaceURI, QualifiedName);
}

TMacroParam* TXMP::AddProperty(TMacroParam* Definition, bool CopyGiven) {
  return AddPropertyTo(Definition, CopyGiven, nullptr);
}

TMacroParam* TXMP::AddPropertyTo(TMacroParam* Definition, bool CopyGiven, TReader* Reader) {
  if (!Definition) return nullptr;
  // A language alternative always has its default item.
  auto withDefaultItem = [Reader](TMacroParam* p) {
    // Applied on each path that returns a property, found or new; the Reader is told of the added
    // item just as of any other.
    if (p && p->ParamType == ptAlternative && p->ArrayContent->Count() == 0) {
      TMacroParam* item = p->AddArrayElement(Variant::Null());
      if (Reader && item) Reader->Appended(p->ArrayContent.get(), item);
    }
    return p;
  };
  const std::string& command = Definition->ParamCommand;
  TMacroParams* top = Model->Params.get();

  // Searched in three steps: the group of the definition's Id, then the whole packet, and only
  // then is something new made. With a Reader the look-ups go through it, so it must hear of every
  // append and refresh.
  TMacroParam* group = Reader ? Reader->GroupById(Definition->Id) : top->FindById(Definition->Id, false);
  if (group) {
    TMacroParam* p = Reader ? Reader->Find(group->SubParams.get(), command, true)
                            : group->SubParams->FindByCommand(command, true);
    if (p) {
      if (Reader) Reader->BeforeRefresh(p);
      p->AssignDefinition(Definition);
      if (Reader) Reader->AfterRefresh(p);
      return withDefaultItem(p);
    }
  }
  // A property found outside its group is returned without taking the definition.
  if (TMacroParam* p = Reader ? Reader->Find(top, command, true) : top->FindByCommand(command, true))
    return withDefaultItem(p);

  // The property and copies of its parents up to the namespace group.
  auto chain = Make<TMacroParams>(TMacroParam::ClassInfo(), nullptr, uint8_t{0}, nullptr, std::string());
  // Plain pointers from the property up to its group. They stay usable while MoveTo takes entries
  // out of chain, where positions would shift.
  std::vector<TMacroParam*> entries;
  TMacroParam* first = chain->Add();
  if (CopyGiven || !UseDefinitions) {
    first->AssignAll(Definition);
  } else {
    TMacroParam* def = XMPDefinitionModel ? XMPDefinitionModel->FindByCommand(command, true) : nullptr;
    // The model's definition gives the base and the given one's values are merged over it; without
    // a match the given one serves as both.
    first->AssignAll(def ? def : Definition);
    first->MergeValues(Definition, false, false);
  }
  entries.push_back(first);
  for (TMacroParam* up = Definition->GetParentParam(); up; up = up->GetParentParam()) {
    TMacroParam* copy = chain->Add();
    copy->AssignAll(up);
    entries.push_back(copy);
  }
  // From the group down: each level is found in the packet or moved into it.
  TMacroParams* list = top;
  TMacroParam* reached = nullptr;
  // For "dc:title" the entries are "dc:title", "dc". Walked backwards, "dc" is found or moved into
  // the top list, then "dc:title" into its SubParams. Copies of levels the packet already has stay
  // in chain and go with it.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    TMacroParam* entry = *it;
    TMacroParam* found =
        Reader ? Reader->Find(list, entry->ParamCommand, false) : list->FindByCommand(entry->ParamCommand, false);
    if (!found) {
      entry->MoveTo(list);
      if (Reader) Reader->Appended(list, entry);
      found = entry;
    }
    reached = found;
    list = found->SubParams.get();
  }
  return withDefaultItem(reached);
}

void TXMP::ValueFromXMPText(TMacroParam* Property, const std::string& Text) {
  // Reset first, so a text kept from an earlier value cannot outlive it when the property is
  // neither number nor date.
  Property->ParamValue = Variant::Null();
  if (Text.empty()) {
    Property->ParamContent = Variant::Null();
    return;
  }
  Variant value{Text};
  if (Property->DataType == dtFloat) {
    // A text that is no number (a width of "8.5in") stays as read.
    try {
      // "2.8" gives the number 2.8 in ParamContent and the text "2.8" in ParamValue; "8.5in"
      // throws and leaves the text in both.
      value = Variant(XMPTextToFloat(Text));
    } catch (const std::exception&) {
    }
    Property->ParamValue = Variant(Text);
  } else if (Property->DataType == dtDateTime) {
    // Only a text that holds a day becomes a date-time; the text keeps its
    // zone and precision beside it.
    double date;
    if (TryISO8601ToDateTime(Text, date)) value = Variant::FromDate(date);
    Property->ParamValue = Variant(Text);
  }
  Property->ParamContent = value;
}

// Repeats the conversion on the kept text and compares it with the present content. A property
// read as "2.80" and still holding 2.8 gives back "2.80"; once it holds 4 the result is false and
// Text is untouched.
bool XMPTextAsRead(const TMacroParam& Property, std::string& Text) {
  if (!Property.ParamValue.IsString()) return false;
  auto probe = Make<TMacroParam>();
  probe->DataType = Property.DataType;
  TXMP::ValueFromXMPText(probe.get(), Property.ParamValue.StringRef());
  // The types are compared as well, so a text "2" and a number 2 cannot pass as the same value.
  if (probe->ParamContent.Type() != Property.ParamContent.Type() || !(probe->ParamContent == Property.ParamContent))
    return false;
  Text = Property.ParamValue.StringRef();
  return true;
}

}  // namespace trovisk
