/*
 * Wraps pugixml documents behind small node handles and keeps what they hold writable as valid
 * XML. Names given by callers are checked and texts cleaned when set; a loaded document is cleaned
 * once from its root element down. A handle carries pugixml's internal node pointer, so it must
 * not be used after its document has been destroyed, loaded again or given a new document element.
 * Loading parses, checks and cleans a separate tree and only then puts it in place, and saving
 * writes UTF-8 and passes it through a last step for attribute values.
 */
#include "platform/XmlDocument.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <utility>

namespace trovisk {

namespace {

pugi::xml_node Node(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

std::string Str(std::string_view s) { return std::string(s); }

// Length of the UTF-8 sequence starting at s[i] and its code point; 0 when
// the bytes there are no valid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  // min is the smallest code point that needs this length. The bytes E2 82 AC start with 2, then
  // become 0x82 and 0x20AC; C0 80 would give 0, below 0x80, and is refused as a longer spelling of
  // a one-byte character.
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Replaces a node's name and value by their safe forms when they differ.
void Sanitize(pugi::xml_node n) {
  std::string name = XmlSafeText(n.name()), value = XmlSafeText(n.value());
  if (name != n.name()) n.set_name(name.c_str());
  if (value != n.value()) n.set_value(value.c_str());
}

// Expects a code point that DecodeUtf8 has accepted, so surrogates are already out.
bool AllowedInXml(char32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  return cp != 0xFFFE && cp != 0xFFFF;
}

// pugixml leaves ">" in attribute values as it is, which XML allows but
// readers that scan a tag for its end (exiftool's) do not: the value's ">"
// becomes "&gt;". The text is pugixml's own, so quotes inside values are
// escaped and comments, CDATA sections and processing instructions are the
// only other places a ">" can stand before the end of their markup.
std::string EscapeGreaterThanInAttributes(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '<') {
      out += Text[i++];
      continue;
    }
    std::string_view rest(Text.data() + i, Text.size() - i);
    const char* close = nullptr;
    if (rest.substr(0, 4) == "<!--") close = "-->";
    else if (rest.substr(0, 9) == "<![CDATA[") close = "]]>";
    else if (rest.substr(0, 2) == "<?") close = "?>";
    // These are copied whole, because a quote inside them would upset the quote tracking below.
    // One without its end is copied up to the end of the text.
    if (close) {
      const size_t end = Text.find(close, i);
      const size_t stop = end == std::string::npos ? Text.size() : end + std::strlen(close);
      out.append(Text, i, stop - i);
      i = stop;
      continue;
    }
    bool quoted = false;
    for (; i < Text.size(); ++i) {
      const char c = Text[i];
      // Works only while values stand in double quotes and a quote inside one is escaped. In a tag
      // with the value "a>b" the first ">" is replaced and the one after the closing quote ends
      // the tag.
      if (c == '"') quoted = !quoted;
      if (c == '>' && quoted) {
        out += "&gt;";
        continue;
      }
      out += c;
      if (c == '>') {
        ++i;
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::string XmlSafeText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    char32_t cp;
    size_t len = DecodeUtf8(Text, i, cp);
    if (len == 0) {
      // U+FFFD in UTF-8. Only one byte is skipped, so a sequence of three bytes cut after its
      // second gives two of these, and a valid character right after a bad byte is kept.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // A character that is valid UTF-8 but not allowed in XML, such as the byte 01, is dropped
    // without a replacement. Cleaning a cleaned text changes nothing.
    if (AllowedInXml(cp)) out.append(Text.substr(i, len));
    i += len;
  }
  return out;
}

namespace {

// XML 1.0's NameStartChar without ":" (namespaces give the colon its own role).
bool NameStart(char32_t c) {
  // The gaps matter: D7 and F7, for instance, are the signs for multiplication and division, not
  // letters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool NameChar(char32_t c) {
  return NameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name without colon.
bool IsLocalName(std::string_view Name) {
  if (Name.empty()) return false;
  for (size_t i = 0; i < Name.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(Name, i, cp);
    // cp is looked at only when len is not 0, as DecodeUtf8 may leave it unset. The first
    // character has the stricter rule, so "a1" passes and "1a" does not.
    if (len == 0 || !(i == 0 ? NameStart(cp) : NameChar(cp))) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool IsXmlName(std::string_view Name) {
  const size_t colon = Name.find(':');
  if (colon == std::string_view::npos) return IsLocalName(Name);
  // An empty half fails, so ":a" and "a:" are refused. So is "a:b:c": its second colon lands in
  // the right half, where no colon is allowed.
  return IsLocalName(Name.substr(0, colon)) && IsLocalName(Name.substr(colon + 1));
}

// ---- nodes --------------------------------------------------------------------

TXmlNodeType TXmlNode::Type() const {
  // A null handle counts as pugixml's null node and comes out as Other.
  switch (node_ ? Node(node_).type() : pugi::node_null) {
    case pugi::node_element: return TXmlNodeType::Element;
    case pugi::node_pcdata: return TXmlNodeType::Text;
    case pugi::node_cdata: return TXmlNodeType::CData;
    case pugi::node_comment: return TXmlNodeType::Comment;
    case pugi::node_pi: return TXmlNodeType::ProcessingInstruction;
    default: return TXmlNodeType::Other;
  }
}

std::string TXmlNode::Name() const {
  if (!node_) return {};
  switch (Type()) {
    case TXmlNodeType::Element:
    case TXmlNodeType::ProcessingInstruction: return Node(node_).name();
    case TXmlNodeType::Text: return "#text";
    case TXmlNodeType::CData: return "#cdata-section";
    case TXmlNodeType::Comment: return "#comment";
    default: return {};
  }
}

std::string TXmlNode::Value() const {
  if (!node_ || Type() == TXmlNodeType::Element) return {};
  return Node(node_).value();
}

std::string TXmlNode::Text() const {
  std::string r;
  if (!node_) return r;
  // Direct children only, joined in order: a text "ab", a child element and a text "cd" give
  // "abcd".
  for (pugi::xml_node c = Node(node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) r += c.value();
  return r;
}

void TXmlNode::SetText(std::string_view Text) {
  if (!node_) throw EXmlError("No XML element");
  pugi::xml_node n = Node(node_);
  for (pugi::xml_node c = n.first_child(); c;) {
    // Fetched before the removal, which frees c.
    pugi::xml_node next = c.next_sibling();
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) n.remove_child(c);
    c = next;
  }
  if (Text.empty()) return;
  std::string safe = XmlSafeText(Text);
  // the text comes before the child elements, as a writer expects to read it
  pugi::xml_node t = n.prepend_child(pugi::node_pcdata);
  t.set_value(safe.c_str());
}

TXmlNode TXmlNode::AddChild(std::string_view Name) {
  if (!node_) throw EXmlError("No XML element");
  if (!IsXmlName(Name)) throw EXmlError("Invalid XML element name \"" + XmlSafeText(Name) + "\"");
  return TXmlNode(Node(node_).append_child(Str(Name).c_str()).internal_object());
}

TXmlNode TXmlNode::FirstChild() const {
  if (!node_) return {};
  for (pugi::xml_node c = Node(node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return TXmlNode(c.internal_object());
  return {};
}

TXmlNode TXmlNode::NextSibling() const {
  if (!node_) return {};
  for (pugi::xml_node c = Node(node_).next_sibling(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return TXmlNode(c.internal_object());
  return {};
}

namespace {

// The child nodes a reader sees: elements, texts, CDATA and comments.
bool IsChildNode(pugi::xml_node c) {
  // Processing instructions are passed over, though Type and Name know them.
  switch (c.type()) {
    case pugi::node_element:
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment: return true;
    default: return false;
  }
}

}  // namespace

std::vector<TXmlNode> TXmlNode::ChildNodes() const {
  std::vector<TXmlNode> r;
  if (!node_) return r;
  for (pugi::xml_node c = Node(node_).first_child(); c; c = c.next_sibling())
    if (IsChildNode(c)) r.push_back(TXmlNode(c.internal_object()));
  return r;
}

bool TXmlNode::HasChildNodes() const { return !FirstChildNode().IsNull(); }

TXmlNode TXmlNode::FirstChildNode() const {
  if (!node_) return {};
  for (pugi::xml_node c = Node(node_).first_child(); c; c = c.next_sibling())
    if (IsChildNode(c)) return TXmlNode(c.internal_object());
  return {};
}

TXmlNode TXmlNode::Parent() const {
  if (!node_) return {};
  pugi::xml_node p = Node(node_).parent();
  // The document element's parent is the document itself, no element, so the result is null there
  // and a walk upwards ends.
  return p && p.type() == pugi::node_element ? TXmlNode(p.internal_object()) : TXmlNode();
}

TXmlNode TXmlNode::ChildNamed(std::string_view Name) const {
  // Compares the full name with its prefix and returns the first match. From a null handle
  // FirstChild is null too, so the loop does not run.
  for (TXmlNode c = FirstChild(); c; c = c.NextSibling())
    if (c.Name() == Name) return c;
  return {};
}

std::vector<TXmlNode> TXmlNode::Children() const {
  std::vector<TXmlNode> r;
  for (TXmlNode c = FirstChild(); c; c = c.NextSibling()) r.push_back(c);
  return r;
}

bool TXmlNode::HasAttribute(std::string_view Name) const {
  return node_ && Node(node_).attribute(Str(Name).c_str());
}

std::string TXmlNode::Attribute(std::string_view Name) const {
  if (!node_) return {};
  // A missing attribute gives "" like an empty one; HasAttribute tells them apart.
  return Node(node_).attribute(Str(Name).c_str()).value();
}

std::vector<TXmlAttribute> TXmlNode::Attributes() const {
  std::vector<TXmlAttribute> r;
  if (!node_) return r;
  for (pugi::xml_attribute a = Node(node_).first_attribute(); a; a = a.next_attribute())
    r.push_back({a.name(), a.value()});
  return r;
}

bool TXmlNode::HasAttributes() const { return node_ && Node(node_).first_attribute(); }

void TXmlNode::SetAttribute(std::string_view Name, std::string_view Value) {
  if (!node_) throw EXmlError("No XML element");
  if (!IsXmlName(Name)) throw EXmlError("Invalid XML attribute name \"" + XmlSafeText(Name) + "\"");
  pugi::xml_node n = Node(node_);
  std::string name = Str(Name);
  pugi::xml_attribute a = n.attribute(name.c_str());
  // An existing attribute keeps its place and gets the new value, so a name set twice does not
  // appear twice.
  if (!a) a = n.append_attribute(name.c_str());
  a.set_value(XmlSafeText(Value).c_str());
}

// ---- documents ------------------------------------------------------------------

struct TXmlDocument::Impl {
  pugi::xml_document doc;
};

TXmlDocument::TXmlDocument() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
TXmlDocument::~TXmlDocument() = default;

TXmlNode TXmlDocument::CreateDocumentElement(std::string_view Name) {
  // Checked before the reset, so a bad name leaves the old document untouched.
  if (!IsXmlName(Name)) throw EXmlError("Invalid XML element name \"" + XmlSafeText(Name) + "\"");
  impl_->doc.reset();
  return TXmlNode(impl_->doc.append_child(Str(Name).c_str()).internal_object());
}

TXmlNode TXmlDocument::DocumentElement() const {
  pugi::xml_node e = impl_->doc.document_element();
  return e ? TXmlNode(e.internal_object()) : TXmlNode();
}

void TXmlDocument::LoadFromString(std::string_view Text, int MaxDepth) {
  // A local tree: a document refused below leaves the current one and its handles as they were.
  pugi::xml_document doc;
  // The document type declaration is parsed only to be refused.
  pugi::xml_parse_result r =
      doc.load_buffer(Text.data(), Text.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype);
  if (!r) throw EXmlError(std::string("XML parse error: ") + r.description() + " at offset " + std::to_string(r.offset));
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype) throw EXmlError("XML documents with a document type declaration are not read");
  if (!doc.document_element()) throw EXmlError("XML document without an element");
  // Depth, walked without recursion.
  pugi::xml_node root = doc.document_element();
  pugi::xml_node n = root;
  int depth = 1;
  for (;;) {
    if (pugi::xml_node c = n.first_child()) {
      n = c;
      if (++depth > MaxDepth) throw EXmlError("XML elements nested too deeply");
      continue;
    }
    // Climbs from a finished branch to the nearest ancestor with a sibling still to visit, taking
    // depth back with it. The walk keeps within root, so nodes beside it are not counted.
    while (n != root && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n == root) break;
    n = n.next_sibling();
  }
  // What was read is made safe once, so readers and writers see valid text.
  for (pugi::xml_node m = root;;) {
    if (m.type() == pugi::node_element) {
      Sanitize(m);
      for (pugi::xml_attribute a = m.first_attribute(); a; a = a.next_attribute()) {
        std::string name = XmlSafeText(a.name()), value = XmlSafeText(a.value());
        if (name != a.name()) a.set_name(name.c_str());
        if (value != a.value()) a.set_value(value.c_str());
      }
    } else {
      Sanitize(m);
    }
    if (pugi::xml_node c = m.first_child()) {
      m = c;
      continue;
    }
    while (m != root && !m.next_sibling()) m = m.parent();
    if (m == root) break;
    m = m.next_sibling();
  }
  // From here on handles to the previous tree are no longer valid.
  impl_->doc = std::move(doc);
}

std::string TXmlDocument::SaveToString(std::string_view Indent) const {
  // Although the method is const, it changes the tree through impl_: a declaration is added or
  // rewritten. Two threads must therefore not save the same document at once.
  pugi::xml_document& doc = impl_->doc;
  pugi::xml_node decl = doc.first_child();
  if (!decl || decl.type() != pugi::node_declaration) decl = doc.prepend_child(pugi::node_declaration);
  // Removes what was loaded, such as another encoding: the output is UTF-8 whatever the source
  // said.
  decl.remove_attributes();
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  std::ostringstream out;
  // Every text was made safe when it was set or read, so the only control
  // characters left are TAB, LF and CR, which attribute values keep as
  // character references.
  doc.save(out, Str(Indent).c_str(), pugi::format_indent, pugi::encoding_utf8);
  return EscapeGreaterThanInAttributes(out.str());
}

std::string TXmlDocument::SaveEmbeddedToString() const {
  // Prints the element alone, with neither declaration nor added line breaks, so the result can
  // stand inside another XML text. Without a document element it is empty.
  std::ostringstream out;
  if (pugi::xml_node root = impl_->doc.document_element())
    root.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return EscapeGreaterThanInAttributes(out.str());
}

}  // namespace trovisk
