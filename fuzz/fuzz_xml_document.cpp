// The XML document reader on arbitrary bytes: it must never crash, and what it
// accepts must write out as a document that reads back with the same elements
// and texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/XmlDocument.h"

namespace {

// Elements, attributes and texts of a document, in document order.
std::string Shape(const trovisk::TXmlNode& n, int depth) {
  if (depth > 300) std::abort();
  // Texts without whitespace: a text that is whitespace once its control
  // characters are left out reads back as no text at all.
  std::string text;
  for (char c : trovisk::XmlSafeText(n.Text()))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') text += c;
  std::string r = "<" + n.Name() + ">" + text;
  for (const trovisk::TXmlNode& c : n.Children()) r += Shape(c, depth + 1);
  return r + "</>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  trovisk::TXmlDocument doc;
  try {
    doc.LoadFromString(text, 64);
  } catch (const trovisk::EXmlError&) {
    return 0;
  }
  trovisk::TXmlNode root = doc.DocumentElement();
  std::string shape = Shape(root, 0);
  for (const trovisk::TXmlNode& c : root.Children()) (void)c.Attribute("a");
  std::string saved = doc.SaveToString();
  trovisk::TXmlDocument again;
  try {
    again.LoadFromString(saved, 64);
  } catch (const trovisk::EXmlError&) {
    std::abort();
  }
  if (Shape(again.DocumentElement(), 0) != shape) std::abort();
  return 0;
}
