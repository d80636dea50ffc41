#pragma once
// The XML document layer: a small DOM over pugixml for the program's own
// documents (model exports, XMP packets). Reading refuses document type
// declarations, so no DTD, internal subset or external entity is ever
// processed; only the five predefined entities and character references are
// understood. Texts are UTF-8; what cannot stand in XML 1.0 (control
// characters other than TAB, LF and CR, broken UTF-8) never reaches the output.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace trovisk {

class EXmlError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class TXmlNodeType { Element, Text, CData, Comment, ProcessingInstruction, Other };

// One attribute as written: its qualified name and its value.
struct TXmlAttribute {
  std::string Name;
  std::string Value;
};

// A node of a document (an element, or a text, CDATA or comment node among an
// element's child nodes); a null node (IsNull) stands for "none". Nodes are
// small handles: they stay valid while their document lives and they are not
// removed.
class TXmlNode {
public:
  TXmlNode() = default;
  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }

  TXmlNodeType Type() const;
  bool IsElement() const { return node_ && Type() == TXmlNodeType::Element; }
  // An element's qualified name as written; "#text", "#cdata-section" and
  // "#comment" for the other kinds of child node.
  std::string Name() const;
  // The element's text: the text and CDATA nodes directly below it.
  std::string Text() const;
  // Replaces the element's text (an empty text leaves no text node).
  void SetText(std::string_view Text);

  TXmlNode AddChild(std::string_view Name);
  TXmlNode FirstChild() const;  // first child element
  TXmlNode NextSibling() const;  // next sibling element
  TXmlNode ChildNamed(std::string_view Name) const;
  std::vector<TXmlNode> Children() const;  // child elements
  // Every child node in document order: elements, texts (whitespace-only
  // texts are not kept), CDATA sections and comments.
  std::vector<TXmlNode> ChildNodes() const;
  bool HasChildNodes() const;
  TXmlNode FirstChildNode() const;  // first child node of any kind
  // The element this node is in; null for the document element.
  TXmlNode Parent() const;
  // The value of a text, CDATA or comment node.
  std::string Value() const;

  bool HasAttribute(std::string_view Name) const;
  std::string Attribute(std::string_view Name) const;  // "" when absent
  void SetAttribute(std::string_view Name, std::string_view Value);
  // The element's attributes in document order (namespace declarations
  // included, as plain attributes).
  std::vector<TXmlAttribute> Attributes() const;
  bool HasAttributes() const;

  friend bool operator==(const TXmlNode& a, const TXmlNode& b) { return a.node_ == b.node_; }
  // The node's identity while its document lives (for maps of nodes).
  const void* Key() const { return node_; }

private:
  friend class TXmlDocument;
  explicit TXmlNode(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class TXmlDocument {
public:
  TXmlDocument();
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  // Empties the document and gives it a root element of that name.
  TXmlNode CreateDocumentElement(std::string_view Name);
  TXmlNode DocumentElement() const;

  // Parses Text (UTF-8); raises EXmlError for malformed text, a document type
  // declaration, or nesting deeper than MaxDepth elements, and leaves the
  // document as it was then. Names, texts and attribute values read are made
  // safe (XmlSafeText) at once.
  void LoadFromString(std::string_view Text, int MaxDepth = 256);

  // The document as text: the declaration version 1.0, encoding UTF-8, then
  // the elements, nested ones indented by Indent; lines end in LF.
  std::string SaveToString(std::string_view Indent = "  ") const;
  // The elements alone: no declaration, no indentation and no line breaks
  // but those inside texts. This is the text embedded in another file (an
  // XMP packet between its wrapper lines), where a declaration would make
  // the whole malformed.
  std::string SaveEmbeddedToString() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Text made safe for XML 1.0: broken UTF-8 becomes U+FFFD, and characters XML
// does not allow (control characters other than TAB, LF and CR, U+FFFE,
// U+FFFF) are dropped. Writing keeps TAB, LF and CR of attribute values as
// character references, so a reader gets them back as they were.
std::string XmlSafeText(std::string_view Text);

// True when Name is an XML element or attribute name that namespaces can
// read: letters (any Unicode letter XML 1.0 allows), digits, "_", "-", "."
// and at most one ":" between a prefix and a local name, neither starting
// with a digit, "-" or ".".
bool IsXmlName(std::string_view Name);

}  // namespace trovisk
