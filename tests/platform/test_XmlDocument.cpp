// The XML document layer: what it writes is read back by xmllint, and what it
// reads never brings in a document type declaration.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/XmlDocument.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Evaluates an expression with xmllint, a reader independent of the code under test. The newline
// that ends the tool's output is taken off, so results compare with the bare value.
std::string XPath(const fs::path& file, const std::string& expr) {
  EXPECT_TRUE(HaveTool("xmllint"));
  CommandResult r = RunCommand({"xmllint", "--xpath", expr, file.string()});
  if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

TEST(XmlDocument, WritesAnIndentedUtf8DocumentXmllintReads) {
  TXmlDocument doc;
  TXmlNode root = doc.CreateDocumentElement("Root");
  TXmlNode a = root.AddChild("A");
  a.SetText("caf\xC3\xA9 & <tea>");
  TXmlNode b = root.AddChild("B");
  b.AddChild("C").SetText("x");
  b.SetAttribute("kind", "\"q\"");
  root.AddChild("Empty");
  std::string text = doc.SaveToString();
  // rfind with position 0 only matches at the start, so this checks how the text begins. Each
  // level indents by two spaces, which puts C, two levels down, at four.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n  <A>", 0), 0u) << text;
  EXPECT_NE(text.find("\n    <C>x</C>\n"), std::string::npos) << text;

  TempDir dir;
  WriteFileBytes(dir / "a.xml", text);
  EXPECT_EQ(XPath(dir / "a.xml", "string(/Root/A)"), "caf\xC3\xA9 & <tea>");
  EXPECT_EQ(XPath(dir / "a.xml", "string(/Root/B/@kind)"), "\"q\"");
  // Indentation must not put whitespace inside an empty element, where it would count as text.
  EXPECT_EQ(XPath(dir / "a.xml", "count(/Root/Empty/text())"), "0");
}

TEST(XmlDocument, TextThatXmlCannotHoldIsMadeSafe) {
  TXmlDocument doc;
  TXmlNode root = doc.CreateDocumentElement("R");
  // The literal is split because a hex escape would swallow a following "b" or "c" as another
  // digit. It has 11 bytes, so the length 12 takes in the closing NUL as well, and that has to
  // vanish like \x01 and \x1F. The broken bytes \xFF and \xC3 each become U+FFFD instead.
  root.AddChild("T").SetText(std::string("a\x01" "b\x1F" "c\tTab\xFF\xC3", 12));
  // This is well-formed UTF-8 for a character XML does not allow, so it is dropped and not
  // replaced.
  root.AddChild("U").SetText("\xEF\xBF\xBE!");  // U+FFFE
  TempDir dir;
  WriteFileBytes(dir / "s.xml", doc.SaveToString());
  CommandResult lint = RunCommand({"xmllint", "--noout", (dir / "s.xml").string()});
  EXPECT_EQ(lint.exitCode, 0);
  EXPECT_EQ(XPath(dir / "s.xml", "string(/R/T)"), "abc\tTab\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(XPath(dir / "s.xml", "string(/R/U)"), "!");
  EXPECT_EQ(XmlSafeText("plain"), "plain");
}

TEST(XmlDocument, ControlCharactersReadInNeverReachTheOutput) {
  TXmlDocument doc;
  // a control character, and a broken byte that must not join the next one
  doc.LoadFromString("<a><b>x&#1;y</b>\v    <c a=\"\xD9\x16\x96\">\xD9\x16\x96</c></a>");
  // The vertical tab is gone and the four spaces after it stay.
  EXPECT_EQ(doc.DocumentElement().Text(), "    ");
  // If \x16 were removed first, \xD9 and \x96 would meet and form a valid two-byte character. Two
  // replacement characters show that each broken byte was judged where it stood.
  EXPECT_EQ(doc.DocumentElement().ChildNamed("c").Text(), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(doc.DocumentElement().ChildNamed("c").Attribute("a"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string saved = doc.SaveToString();
  EXPECT_EQ(saved.find('\v'), std::string::npos);
  EXPECT_EQ(saved.find('\x01'), std::string::npos);
  TXmlDocument again;
  again.LoadFromString(saved);
  EXPECT_EQ(again.DocumentElement().ChildNamed("b").Text(), "xy");
  // In the saved text nothing but whitespace stands between b and c, and on reading that is no
  // text, unlike the first load, where the vertical tab stood with the spaces.
  EXPECT_EQ(again.DocumentElement().Text(), "");
  EXPECT_EQ(again.DocumentElement().ChildNamed("c").Text(), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(XmlDocument, ElementNamesAreChecked) {
  TXmlDocument doc;
  // The refused name must leave the document usable, since the next line creates the root in it.
  EXPECT_THROW(doc.CreateDocumentElement("1abc"), EXmlError);
  TXmlNode root = doc.CreateDocumentElement("ok");
  // Names namespaces can read: one colon at most, between two names.
  for (const char* bad : {"", "a b", "<x>", "-a", "a/b", "a:b:c", ":a", "a:", "xmlns:", "a:1b", "\xC3\x28"})
    EXPECT_THROW(root.AddChild(bad), EXmlError) << bad;
  EXPECT_THROW(root.SetAttribute("x y", "v"), EXmlError);
  try {
    root.AddChild("a:two words");
    ADD_FAILURE();
  } catch (const EXmlError& e) {
    // The message quotes the whole name, prefix included, not just the part that is wrong.
    EXPECT_STREQ(e.what(), "Invalid XML element name \"a:two words\"");
  }
  // Letters outside ASCII are allowed, and digits, dots, dashes and the middle dot \xC2\xB7 are
  // too once a name has begun.
  for (const char* good : {"rdf:Description", "_a.b-c9", "a:Gr\xC3\xB6\xC3\x9F\xC3\xA9", "\xE6\x97\xA5:x\xC2\xB7"})
    EXPECT_TRUE(IsXmlName(good)) << good;
}

TEST(XmlDocument, TheEmbeddedFormHasNoDeclarationAndReadersGetEveryCharacterBack) {
  TXmlDocument doc;
  TXmlNode root = doc.CreateDocumentElement("r");
  TXmlNode e = root.AddChild("e");
  // A parser turns a literal tab or line break in an attribute into a space, so these must be
  // written as character references to survive. The single quotes can stay because the value is
  // enclosed in double ones.
  e.SetAttribute("a", "tab\there\nLF\r\nCRLF & <less> \"quoted\" 'single'");
  e.SetText("text & <less> \"q\" 'single' >");
  root.AddChild("empty");
  // The embedded form below must leave that node out even though it is now part of the document.
  doc.SaveToString();  // leaves a declaration node behind
  const std::string embedded = doc.SaveEmbeddedToString();
  EXPECT_EQ(embedded,
            "<r><e a=\"tab&#09;here&#10;LF&#13;&#10;CRLF &amp; &lt;less&gt; &quot;quoted&quot; 'single'\">"
            "text &amp; &lt;less&gt; \"q\" 'single' &gt;</e><empty/></r>");
  TempDir dir;
  // Both forms have to give xmllint the same values.
  for (const std::string& text : {embedded, doc.SaveToString()}) {
    WriteFileBytes(dir / "e.xml", text);
    EXPECT_EQ(XPath(dir / "e.xml", "string(/r/e/@a)"), "tab\there\nLF\r\nCRLF & <less> \"quoted\" 'single'");
    EXPECT_EQ(XPath(dir / "e.xml", "string(/r/e)"), "text & <less> \"q\" 'single' >");
  }
  // A ">" in a comment or CDATA of a document read stays as it is.
  TXmlDocument read;
  read.LoadFromString("<r a=\"1>2\"><![CDATA[x>y]]></r>");
  // The ">" in the attribute is escaped, while the one in CDATA is not, since an escape there
  // would be read as plain characters.
  EXPECT_EQ(read.SaveEmbeddedToString(), "<r a=\"1&gt;2\"><![CDATA[x>y]]></r>");
}

TEST(XmlDocument, ReadsElementsTextsAndAttributes) {
  TXmlDocument doc;
  doc.LoadFromString("<?xml version=\"1.0\"?><a x=\"1\">t<b>one</b><!-- c --><b>two &amp; &#169;</b><![CDATA[<z>]]></a>");
  TXmlNode a = doc.DocumentElement();
  EXPECT_EQ(a.Name(), "a");
  EXPECT_EQ(a.Attribute("x"), "1");
  EXPECT_FALSE(a.HasAttribute("y"));
  // Joins the element's own text and CDATA, "t" and "<z>"; the text of the b children is not
  // included.
  EXPECT_EQ(a.Text(), "t<z>");
  std::vector<TXmlNode> kids = a.Children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[1].Text(), "two & \xC2\xA9");
  // With two children named b the first is returned, and two handles to the same node compare
  // equal.
  EXPECT_EQ(a.ChildNamed("b"), kids[0]);
  // A missing child gives a null node and no exception.
  EXPECT_TRUE(a.ChildNamed("q").IsNull());
}

TEST(XmlDocument, ChildNodesAttributesInOrderAndParents) {
  TXmlDocument doc;
  doc.LoadFromString("<r z=\"1\" xmlns:a=\"urn:a\" a:m=\"&lt;2&gt;\">\n  <a:e>x</a:e>\n  mixed<![CDATA[&amp;]]><!-- c -->"
                     "<f/></r>");
  TXmlNode r = doc.DocumentElement();
  // Namespace declarations are listed like other attributes, in document order and with their
  // prefixes.
  std::vector<TXmlAttribute> attrs = r.Attributes();
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0].Name, "z");
  EXPECT_EQ(attrs[1].Name, "xmlns:a");
  EXPECT_EQ(attrs[1].Value, "urn:a");
  EXPECT_EQ(attrs[2].Name, "a:m");
  EXPECT_EQ(attrs[2].Value, "<2>");
  EXPECT_TRUE(r.HasAttributes());
  // Whitespace between elements is no node; text and CDATA are, comments are not read.
  std::vector<TXmlNode> nodes = r.ChildNodes();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].Name(), "a:e");
  EXPECT_TRUE(nodes[0].IsElement());
  EXPECT_EQ(nodes[1].Type(), TXmlNodeType::Text);
  EXPECT_EQ(nodes[1].Name(), "#text");
  EXPECT_EQ(nodes[1].Value(), "\n  mixed");
  EXPECT_EQ(nodes[2].Name(), "#cdata-section");
  // Inside CDATA "&amp;" is five plain characters, so nothing is decoded.
  EXPECT_EQ(nodes[2].Value(), "&amp;");
  EXPECT_EQ(nodes[3].Name(), "f");
  EXPECT_EQ(r.FirstChildNode(), nodes[0]);
  EXPECT_EQ(nodes[0].FirstChildNode().Value(), "x");
  EXPECT_FALSE(nodes[3].HasChildNodes());
  EXPECT_FALSE(nodes[3].HasAttributes());
  EXPECT_EQ(nodes[0].Parent(), r);
  EXPECT_EQ(nodes[1].Parent(), r);
  // The root's parent is null; the document itself is not handed out as a node.
  EXPECT_TRUE(r.Parent().IsNull());
  EXPECT_EQ(r.Text(), "\n  mixed&amp;");
}

TEST(XmlDocument, RefusesDocumentTypesMalformedTextAndDeepNesting) {
  const char* refused[] = {
      // entity expansion ("billion laughs")
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><l>&b;</l>",
      // external entity
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r>&e;</r>",
      "<!DOCTYPE r SYSTEM \"http://example.invalid/r.dtd\"><r/>",
      "<r><a></r>",
      "",
      "just text",
  };
  for (const char* text : refused) {
    TXmlDocument doc;
    // Gives each refused text a document to destroy, so that a load that cleared it before failing
    // would show.
    doc.CreateDocumentElement("kept");
    EXPECT_THROW(doc.LoadFromString(text), EXmlError) << text;
    EXPECT_EQ(doc.DocumentElement().Name(), "kept") << "a failed load keeps the document";
  }
  // an entity nobody declared stays text
  TXmlDocument plain;
  // Differs from the refused texts in having no document type; the reference is kept with its "&"
  // and ";".
  plain.LoadFromString("<r>&undefined;</r>");
  EXPECT_EQ(plain.DocumentElement().Text(), "&undefined;");
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<d>";
  for (int i = 0; i < 300; ++i) deep += "</d>";
  TXmlDocument doc;
  // 300 levels exceed the default limit. Passing 300 admits the same text, so the limit counts the
  // deepest level allowed, and the document can still be loaded after the refusal.
  EXPECT_THROW(doc.LoadFromString(deep), EXmlError);
  EXPECT_NO_THROW(doc.LoadFromString(deep, 300));
}

}  // namespace
