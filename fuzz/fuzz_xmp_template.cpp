// XMP templates with macros: whatever the bytes, the expansion ends, and for
// a template that reads as XML, values filled in with markup characters
// leave a document that still reads, with the same elements and attributes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "metadata/XMPTextDecoding.h"
#include "model/uEffectProcessor.h"
#include "platform/XmlDocument.h"

namespace {

// Element and attribute names of a document, in document order.
std::string Shape(const trovisk::TXmlNode& n, int depth) {
  if (depth > 300) std::abort();
  std::string r = "<" + n.Name();
  for (const trovisk::TXmlAttribute& a : n.Attributes()) r += " " + a.Name;
  r += ">";
  for (const trovisk::TXmlNode& c : n.Children()) r += Shape(c, depth + 1);
  return r + "</>";
}

// What a hostile value could bring: every character of markup.
std::string Hostile(const std::string& Value) { return "<x a=\"'&amp;]]></y>" + Value + "&#;<!--"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Templates are expanded as UTF-8, as the import reads them.
  const std::string text = trovisk::XMPTextToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string expanded = trovisk::ExpandXMPTemplate(text, Hostile);
  trovisk::TXmlDocument doc;
  try {
    doc.LoadFromString(text, 64);
  } catch (const trovisk::EXmlError&) {
    return 0;
  }
  const std::string shape = Shape(doc.DocumentElement(), 0);
  trovisk::TXmlDocument filled;
  try {
    filled.LoadFromString(expanded, 64);
  } catch (const trovisk::EXmlError&) {
    std::abort();
  }
  if (Shape(filled.DocumentElement(), 0) != shape) std::abort();
  return 0;
}
