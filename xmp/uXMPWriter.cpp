// The writer of TXMP: the parameter tree back into RDF/XML through the XML
// layer, the packet's lines and the wrapper an image file embeds them in.
#include <charconv>
#include <stdexcept>
#include <vector>

#include "foundation/omPublicDates.h"
#include "macro/uMacroParserTexts.h"
#include "objectmodel/Persistent.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace {

constexpr char kMetaNamespace[] = "adobe:ns:meta/";
// The writer's format version, kept on the document element.
constexpr char kWriterVersion[] = "1.1.4";
// Namespaces a tree can use without holding their URI anywhere: the
// definitions give xap:Identifier items an xmpidq:Scheme qualifier.
constexpr std::pair<const char*, const char*> kWellKnownNamespaces[] = {
    {"xmpidq", "http://ns.adobe.com/xmp/Identifier/qual/1.0/"},
};

std::string PrefixOf(const std::string& Name) {
  const size_t colon = Name.find(':');
  return colon == std::string::npos ? std::string() : Name.substr(0, colon);
}

bool Skipped(const TMacroParam* P) { return !P->ParamCommand.empty() && P->ParamCommand[0] == '#'; }

std::string ContentText(const Variant& V) {
  try {
    return V.AsString();
  } catch (const EVariantError&) {
    return {};
  }
}

// A number in XMP's own form ("+2.5", "-0.25", "1e3"), read the same way
// whatever the locale.
bool ReadPlainNumber(const std::string& Text, double& Value) {
  const std::string t = Trim(Text);
  const char* first = t.data();
  const char* last = t.data() + t.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
  if (first == last || *first == '+' || *first == '-') return false;
  auto [end, error] = std::from_chars(first, last, Value, std::chars_format::general);
  if (error != std::errc() || end != last) return false;
  if (negative) Value = -Value;
  return true;
}

// ---- values -------------------------------------------------------------------------

// False for a date-time with no moment to write (Null, 0, no text, or beyond
// the calendar): 1899-12-30 would stand in the packet for a date nobody set.
bool DateTimeText(const TMacroParam& P, std::string& Text) {
  if (XMPTextAsRead(P, Text)) return true;
  const Variant& c = P.ParamContent;
  if (c.IsEmptyOrNull()) return false;
  if (c.IsString()) {
    // A text the reading could not take as a day ("2006") stays as it is.
    Text = c.StringRef();
    return !Trim(Text).empty();
  }
  if (!c.IsNumeric() && !c.IsDate()) {
    Text = ContentText(c);
    return !Text.empty();
  }
  const double value = c.AsDouble();
  if (value == 0) return false;
  try {
    Text = DateTimeToISO8601(value);
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

std::string FloatText(const Variant& c) {
  if (c.IsEmptyOrNull()) return {};
  if (c.IsString()) {
    // A text that is no number ("8.5in", a rational) is written as it was read.
    double value;
    return ReadPlainNumber(c.StringRef(), value) ? FloatToXMPText(value) : c.StringRef();
  }
  if (c.IsNumeric() || c.IsDate()) return FloatToXMPText(c.AsDouble());
  return ContentText(c);
}

// The text of P's value; false when P is left out.
bool WrittenText(TXMP& X, TMacroParam& P, std::string& Text) {
  if (P.DataType == dtFloat) {
    Text = FloatText(P.ParamContent);
    return true;
  }
  if (P.DataType == dtDateTime) return DateTimeText(P, Text);
  const Variant& c = P.ParamContent;
  if (c.IsDate()) {
    if (c.AsDouble() == 0) return false;
    try {
      Text = DateTimeToISO8601(c.AsDouble());
    } catch (const std::invalid_argument&) {
      return false;
    }
  } else if (c.IsFloat()) {
    Text = FloatToXMPText(c.AsDouble());
  } else {
    Text = ContentText(c);
    return true;
  }
  // Without definitions the value becomes the text it was written as.
  if (!X.UseDefinitions) P.ParamContent = Variant(Text);
  return true;
}

// ---- namespaces ---------------------------------------------------------------------

using TNamespaces = std::map<std::string, std::string>;

// Every declaration of a document, the first of each prefix.
void LearnDeclarations(const TXmlNode& N, TNamespaces& Out) {
  for (const TXmlAttribute& a : N.Attributes())
    if (a.Name.rfind("xmlns:", 0) == 0 && !a.Value.empty()) Out.emplace(a.Name.substr(6), a.Value);
  for (const TXmlNode& c : N.Children()) LearnDeclarations(c, Out);
}

// The URI each group and each structure with a namespace of a tree ties to its Id.
void LearnTree(const TMacroParams* List, TNamespaces& Out) {
  for (int i = 0; i < List->Count(); ++i) {
    const TMacroParam* p = List->GetItem(i);
    if ((p->ParamType == ptGroup || p->ParamType == ptStructure) && !p->Id.empty() && p->ParamContent.IsString() &&
        !Trim(p->ParamContent.StringRef()).empty())
      Out.emplace(p->Id, p->ParamContent.StringRef());
    for (const TMacroParams* below : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get()})
      LearnTree(below, Out);
  }
}

// The names one group's Description holds, by prefix in order of first use.
class TPrefixUses {
public:
  void Property(const TMacroParam* P) {
    if (Skipped(P)) return;
    Use(P->ParamCommand);
    if (!P->IsArray())
      for (int i = 0; i < P->Qualifiers->Count(); ++i) Use(P->Qualifiers->GetItem(i)->ParamCommand);
    if (P->ParamType == ptStructure)
      for (int i = 0; i < P->CustomParams->Count(); ++i) Property(P->CustomParams->GetItem(i));
    if (P->IsArray())
      for (int i = 0; i < P->ArrayContent->Count(); ++i) Item(P->ArrayContent->GetItem(i));
    for (int i = 0; i < P->SubParams->Count(); ++i) Property(P->SubParams->GetItem(i));
  }
  struct TUse {
    std::string Prefix;
    std::string Name;  // the first name of that prefix, for an error
  };
  const std::vector<TUse>& Uses() const { return uses_; }

private:
  void Item(const TMacroParam* I) {
    for (int i = 0; i < I->Qualifiers->Count(); ++i) Use(I->Qualifiers->GetItem(i)->ParamCommand);
    if (I->ParamType == ptStructure)
      for (int i = 0; i < I->CustomParams->Count(); ++i) Property(I->CustomParams->GetItem(i));
    if (I->IsArray())
      for (int i = 0; i < I->ArrayContent->Count(); ++i) Item(I->ArrayContent->GetItem(i));
  }
  void Use(const std::string& Name) {
    if (!Name.empty() && Name[0] == '#') return;
    const std::string prefix = PrefixOf(Name);
    // xml is bound by XML itself, rdf on rdf:RDF; xmlns:q is a declaration.
    if (prefix.empty() || prefix == "xml" || prefix == "xmlns" || prefix == "rdf") return;
    for (const TUse& known : uses_)
      if (known.Prefix == prefix) return;
    uses_.push_back({prefix, Name});
  }
  std::vector<TUse> uses_;
};

// ---- the tree -----------------------------------------------------------------------

class TPacketWriter {
public:
  TPacketWriter(TXMP& X, TNamespaces Namespaces) : x_(X), namespaces_(std::move(Namespaces)) {}

  void Group(TXmlNode& RDF, TMacroParam* G) {
    TXmlNode d = RDF.AddChild("rdf:Description");
    std::string uri = ContentText(G->ParamContent);
    if (Trim(uri).empty()) uri = UriOf(G->Id, G->Id + ":");
    d.SetAttribute("xmlns:" + G->Id, uri);
    TPrefixUses uses;
    for (int i = 0; i < G->SubParams->Count(); ++i) uses.Property(G->SubParams->GetItem(i));
    for (const TPrefixUses::TUse& use : uses.Uses())
      if (use.Prefix != G->Id) d.SetAttribute("xmlns:" + use.Prefix, UriOf(use.Prefix, use.Name));
    d.SetAttribute("rdf:about", "");
    for (int i = 0; i < G->SubParams->Count(); ++i) {
      TMacroParam* p = G->SubParams->GetItem(i);
      if (Skipped(p)) continue;
      if (p->ParamType == ptVariable && p->Qualifiers->Count() == 0) {
        std::string text;
        if (WrittenText(x_, *p, text)) d.SetAttribute(p->ParamCommand, text);
      } else {
        Element(d, p);
      }
    }
  }

private:
  std::string UriOf(const std::string& Prefix, const std::string& Name) {
    if (auto it = namespaces_.find(Prefix); it != namespaces_.end()) return it->second;
    throw EXMPError("The namespace of the XMP prefix \"" + XmlSafeText(Prefix) + "\" (in \"" + XmlSafeText(Name) +
                    "\") is not known");
  }

  // P's value (its text, its fields or its items) into E with its
  // qualifiers. xml:lang is an attribute of E. RDF allows no other property
  // attribute beside a text or a content, so a value with other qualifiers
  // takes the general form: E a resource whose rdf:value holds the value,
  // the qualifiers beside it; a value that is nothing but qualifiers stays
  // an empty element carrying them, as it was read. A qualifier without a
  // text says nothing and is left out.
  void Value(TXmlNode& E, TMacroParam* P, const std::string& Text, bool WithQualifiers, bool Property) {
    std::vector<std::pair<std::string, std::string>> general;
    if (WithQualifiers)
      for (int i = 0; i < P->Qualifiers->Count(); ++i) {
        TMacroParam* q = P->Qualifiers->GetItem(i);
        std::string text;
        if (Skipped(q) || !WrittenText(x_, *q, text)) continue;
        if (q->ParamCommand == "xml:lang") E.SetAttribute(q->ParamCommand, text);
        else if (!text.empty()) general.emplace_back(q->ParamCommand, text);
      }
    const bool simple = !P->IsArray() && P->ParamType != ptStructure;
    if (general.empty()) {
      Inner(E, P, Text, Property);
    } else if (simple && Text.empty()) {
      for (const auto& [name, text] : general) E.SetAttribute(name, text);
    } else {
      E.SetAttribute("rdf:parseType", "Resource");
      TXmlNode value = E.AddChild("rdf:value");
      Inner(value, P, Text, Property);
      for (const auto& [name, text] : general) E.AddChild(name).SetText(text);
    }
  }

  void Inner(TXmlNode& E, TMacroParam* P, const std::string& Text, bool Property) {
    if (P->ParamType == ptStructure) {
      Fields(E, P, Property);
    } else if (P->IsArray()) {
      TXmlNode c = E.AddChild(Container(P->ParamType));
      Items(c, P);
    } else {
      E.SetText(Text);
    }
  }

  // The fields of a structure: into an rdf:Description of its namespace when
  // it has one, else into the element itself as a resource.
  void Fields(TXmlNode& E, TMacroParam* P, bool Property) {
    TXmlNode into = E;
    if (!ContentText(P->ParamContent).empty()) {
      into = E.AddChild("rdf:Description");
      std::string uri = Trim(ContentText(P->ParamContent)).empty() ? std::string() : ContentText(P->ParamContent);
      if (uri.empty() && Property && XMPDefinitionModel)
        if (const TMacroParam* g = XMPDefinitionModel->Params->FindById(P->Id, false)) uri = ContentText(g->ParamContent);
      if (!uri.empty()) into.SetAttribute("xmlns:" + P->Id, uri);
      into.SetAttribute("rdf:about", "");
    } else {
      E.SetAttribute("rdf:parseType", "Resource");
    }
    for (int i = 0; i < P->CustomParams->Count(); ++i) Element(into, P->CustomParams->GetItem(i));
  }

  // A property or a field as an element under N.
  void Element(TXmlNode& N, TMacroParam* P) {
    if (Skipped(P)) return;
    std::string text;
    const bool simple = !P->IsArray() && P->ParamType != ptStructure;
    if (simple && !WrittenText(x_, *P, text)) return;
    TXmlNode e = N.AddChild(P->ParamCommand);
    // An array's qualifiers (the Language of an alternative) are its items'.
    Value(e, P, text, !P->IsArray(), true);
    for (int i = 0; i < P->SubParams->Count(); ++i) Element(e, P->SubParams->GetItem(i));
  }

  static const char* Container(TMacroParamType Kind) {
    return Kind == ptSequence ? "rdf:Seq" : Kind == ptBag ? "rdf:Bag" : "rdf:Alt";
  }

  // The items of an array, an array in an array keeping its own.
  void Items(TXmlNode& C, TMacroParam* P) {
    for (int i = 0; i < P->ArrayContent->Count(); ++i) {
      TMacroParam* item = P->ArrayContent->GetItem(i);
      std::string text;
      if (!item->IsArray() && item->ParamType != ptStructure && !WrittenText(x_, *item, text)) continue;
      TXmlNode l = C.AddChild("rdf:li");
      Value(l, item, text, true, false);
    }
  }

  TXMP& x_;
  TNamespaces namespaces_;
};

// A language alternative without items gets its default one, through the
// whole tree but inside alternatives.
void AddDefaultItems(TMacroParams* List) {
  for (int i = 0; i < List->Count(); ++i) {
    TMacroParam* p = List->GetItem(i);
    if (p->ParamType == ptAlternative) {
      if (p->ArrayContent->Count() == 0) p->AddArrayElement(Variant(std::string()));
      continue;
    }
    for (TMacroParams* below : {p->CustomParams.get(), p->ArrayContent.get(), p->Qualifiers.get(), p->SubParams.get()})
      AddDefaultItems(below);
  }
}

}  // namespace

std::string TXMP::ValueToXMPText(TMacroParam* Property) {
  std::string text;
  if (!Property || !WrittenText(*this, *Property, text)) return {};
  return text;
}

void TXMP::LearnNamespaces(const TXmlDocument& Source, bool Replace) {
  const TXmlNode root = Source.DocumentElement();
  if (!root) return;
  TNamespaces declared;
  LearnDeclarations(root, declared);
  for (auto& [prefix, uri] : declared)
    if (Replace) KnownNamespaces[prefix] = uri;
    else KnownNamespaces.emplace(prefix, uri);
}

void TXMP::BuildDocument() {
  // What the document last read or written declared is remembered before it
  // goes: the tree keeps the URIs of its groups and structures only.
  LearnNamespaces(*Document, true);
  AddDefaultItems(Model->Params.get());

  TNamespaces namespaces;
  LearnTree(Model->Params.get(), namespaces);
  namespaces.insert(KnownNamespaces.begin(), KnownNamespaces.end());
  if (XMPDefinitionModel) LearnTree(XMPDefinitionModel->Params.get(), namespaces);
  for (const auto& [prefix, uri] : kWellKnownNamespaces) namespaces.emplace(prefix, uri);

  auto document = std::make_unique<TXmlDocument>();
  TXmlNode root = document->CreateDocumentElement("x:xmpmeta");
  root.SetAttribute("xmlns:x", kMetaNamespace);
  root.SetAttribute("x:qebxmp", kWriterVersion);
  root.SetAttribute("x:DateChanged", DateTimeToISO8601(NowLocalDateTime()));
  TXmlNode rdf = root.AddChild("rdf:RDF");
  rdf.SetAttribute("xmlns:rdf", XMPNamespaceRDF);
  TPacketWriter writer(*this, std::move(namespaces));
  for (int i = 0; i < Model->Params->Count(); ++i) writer.Group(rdf, Model->Params->GetItem(i));
  Document = std::move(document);
}

void TXMP::SaveToStrings(TStringList& Lines) {
  BuildDocument();
  TStrings text;
  text.SetText(Document->SaveEmbeddedToString());
  Lines.insert(Lines.end(), text.Lines.begin(), text.Lines.end());
}

void TXMP::AlignPacketLength(TStringList& Lines, bool Even) {
  size_t length = 0;
  for (const std::string& line : Lines) length += line.size() + 2;
  if ((length % 2 == 0) != Even) Lines.push_back(" ");
}

void TXMP::AddPacketWrapper(TStringList& Lines) {
  if (Lines.empty()) return;
  auto isWrapperLine = [](const std::string& Line) { return SameText(Line.substr(0, 9), "<?xpacket"); };
  if (isWrapperLine(Lines.front())) Lines.erase(Lines.begin());
  while (!Lines.empty() && Trim(Lines.back()).empty()) Lines.pop_back();
  if (!Lines.empty() && isWrapperLine(Lines.back())) Lines.pop_back();
  AlignPacketLength(Lines, true);
  if (!Lines.empty() && isWrapperLine(Lines.front())) return;
  Lines.insert(Lines.begin(), XMPPacketHeader);
  Lines.push_back(XMPPacketTrailer);
}

}  // namespace trovisk
