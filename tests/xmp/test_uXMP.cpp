// The packet reader on small packets made for one shape each, the edge cases
// of the reading, the lookups and AddProperty, and the binding to a small
// definition model.
#include <gtest/gtest.h>

#include <map>

#include "metadata/uztTif.h"
#include "platform/Dialogs.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"

namespace trovisk {
namespace {

// Feeds small packets to TXMP and compares the resulting parameter tree as text. PacketOf wraps a
// body into a complete packet, Lines splits it, Load reads it, and Dump prints the groups with
// their properties, fields, items and qualifiers. The reader tests use TXMP(false), which reads
// without definitions; the binding tests build a small definition model first and read with
// TXMP(true). Whether a text was accepted is told by ReadError and by the tree, and in some cases
// by a recorded dialog.
const char kXap[] = "http://ns.adobe.com/xap/1.0/";

// RdfAttributes is put straight behind the rdf namespace declaration, so a caller has to begin it
// with a space, as in " xmlns:a='urn:a'". The packet ends in "?>" without a line end, which the
// encoding test depends on.
std::string PacketOf(const std::string& Body, const std::string& RdfAttributes = "") {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'" +
         RdfAttributes + ">\n" + Body + "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

TStringList Lines(const std::string& Text) {
  TStringList lines;
  size_t start = 0;
  // The loop runs one step past the last character so that the end of the text closes the last
  // line. "a\nb" gives two lines, an empty text gives one empty line, and a final line end gives
  // an empty last line.
  for (size_t i = 0; i <= Text.size(); ++i)
    if (i == Text.size() || Text[i] == '\n') {
      lines.push_back(Text.substr(start, i - start));
      start = i + 1;
    }
  return lines;
}

void Load(TXMP& x, const std::string& Text, const std::string& Filter = "") {
  test::CheckedLookups checked;
  TStringList lines = Lines(Text);
  // LoadFromStrings is expected to return true even for texts that are not accepted as a packet:
  // tests below pass such texts through here. Callers therefore check ReadError or the tree. The
  // lines are a local copy, so changes the reader makes to them are not seen outside.
  EXPECT_TRUE(x.LoadFromStrings(lines, Filter));
}

// Each name begins with a space so that it can be added directly after the Id. Simple values and
// groups give an empty text, which leaves no gap in the line.
const char* Kind(TMacroParamType t) {
  switch (t) {
    case ptStructure: return " Struct";
    case ptSequence: return " Seq";
    case ptBag: return " Bag";
    case ptAlternative: return " Alt";
    case ptGroup: return "";
    default: return "";
  }
}

// One line a parameter: command (Id), kind, value and qualifiers; fields
// below with ".", items with "-".
void DumpParam(const TMacroParam& p, const std::string& indent, const std::string& mark, std::string& out) {
  // Items of an array print no command of their own, just the mark and the Id, as in "- (a)". An
  // empty Id shows as "()", which is how attribute properties read without definitions appear.
  out += indent + mark + (mark == "-" ? std::string() : p.ParamCommand) + " (" + p.Id + ")" + Kind(p.ParamType);
  // The content of a structure is a namespace URI. It is left out when empty, so a structure
  // inside an array prints as "- (a) Struct".
  if (p.ParamType == ptStructure && !p.ParamContent.AsString().empty()) out += " " + p.ParamContent.AsString();
  if (p.ParamType == ptVariable || p.ParamType == ptConstant)
    if (!p.ParamContent.IsNull()) out += " = \"" + p.ParamContent.AsString() + "\"";
  for (int i = 0; i < p.Qualifiers->Count(); ++i) {
    const TMacroParam* q = p.Qualifiers->GetItem(i);
    out += " @" + q->ParamCommand + "=\"" + q->ParamContent.AsString() + "\"";
  }
  out += "\n";
  // The order is fixed: fields, then items, then sub-parameters, each two spaces deeper. An
  // expected tree has to follow this order and not that of the packet.
  for (int i = 0; i < p.CustomParams->Count(); ++i) DumpParam(*p.CustomParams->GetItem(i), indent + "  ", ".", out);
  for (int i = 0; i < p.ArrayContent->Count(); ++i) DumpParam(*p.ArrayContent->GetItem(i), indent + "  ", "-", out);
  for (int i = 0; i < p.SubParams->Count(); ++i) DumpParam(*p.SubParams->GetItem(i), indent + "  ", "", out);
}

std::string Dump(const TXMP& x) {
  std::string out;
  for (int g = 0; g < x.Model->Params->Count(); ++g) {
    const TMacroParam* group = x.Model->Params->GetItem(g);
    // A group's content is its namespace URI, so the heading reads command, Id and URI, as in "a
    // (a) urn:a". A group without a URI leaves a space at the end of the line, which the expected
    // trees contain too.
    out += group->ParamCommand + " (" + group->Id + ") " + group->ParamContent.AsString() + "\n";
    for (int i = 0; i < group->SubParams->Count(); ++i) DumpParam(*group->SubParams->GetItem(i), "  ", "", out);
  }
  return out;
}

// name appears in the failure trace, packet is the text to read, and tree is the exact output of
// Dump, line ends included.
struct PacketShapeCase {
  const char* name;
  std::string packet;
  const char* tree;
};

TEST(XMPReader, ShapesOfProperties) {
  // The less plain results: a property structure takes its Id and URI from its fields, so a:P
  // prints "(s) Struct urn:s". A language on an item also shows on the arrays around it. A group
  // declared with an empty URI takes the URI of its structure, urn:s, so the later c:y with that
  // URI joins it as a:y. In the last case the entity outside CDATA becomes "&" while the one
  // inside stays as typed, which gives "&-&amp;-&".
  const PacketShapeCase cases[] = {
      {"parse-type structure in its own namespace",
       PacketOf("<rdf:Description rdf:about='' xmlns:a='urn:a' xmlns:s='urn:s'>"
              "<a:P rdf:parseType='Resource'><s:f>1</s:f><s:g>2</s:g></a:P></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:P (s) Struct urn:s\n"
       "    .s:f (a) = \"1\"\n"
       "    .s:g (a) = \"2\"\n"},
      {"rdf:Description as the structure",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:P><rdf:Description xmlns:s='urn:s'><s:f>1</s:f>"
              "</rdf:Description></a:P></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:P (s) Struct urn:s\n"
       "    .s:f (a) = \"1\"\n"},
      {"attribute structure",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:F a:on='True' a:mode='2'/></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:F (a) Struct urn:a\n"
       "    .a:on (a) = \"True\"\n"
       "    .a:mode (a) = \"2\"\n"},
      {"arrays of arrays",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:M><rdf:Seq><rdf:li><rdf:Bag><rdf:li>x</rdf:li><rdf:li>y</rdf:li>"
              "</rdf:Bag></rdf:li><rdf:li><rdf:Bag><rdf:li>z</rdf:li></rdf:Bag></rdf:li></rdf:Seq></a:M>"
              "</rdf:Description>"),
       "a (a) urn:a\n"
       "  a:M (a) Seq\n"
       "    - (a) Bag\n"
       "      - (a) = \"x\"\n"
       "      - (a) = \"y\"\n"
       "    - (a) Bag\n"
       "      - (a) = \"z\"\n"},
      {"parse-type structure with attribute fields",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:S rdf:parseType='Resource' a:x='1' a:y=''><a:z>2</a:z></a:S>"
              "</rdf:Description>"),
       "a (a) urn:a\n"
       "  a:S (a) Struct urn:a\n"
       "    .a:x (a) = \"1\"\n"
       "    .a:y (a) = \"\"\n"
       "    .a:z (a) = \"2\"\n"},
      {"a sequence of language alternatives (one Language qualifier)",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:L><rdf:Seq><rdf:li><rdf:Alt><rdf:li xml:lang='x-default'>one"
              "</rdf:li></rdf:Alt></rdf:li><rdf:li><rdf:Alt><rdf:li xml:lang='x-default'>two</rdf:li>"
              "<rdf:li xml:lang='de'>zwei</rdf:li></rdf:Alt></rdf:li></rdf:Seq></a:L></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:L (a) Seq @xml:lang=\"x-default\"\n"
       "    - (a) Alt @xml:lang=\"x-default\"\n"
       "      - (a) = \"one\" @xml:lang=\"x-default\"\n"
       "    - (a) Alt @xml:lang=\"x-default\"\n"
       "      - (a) = \"two\" @xml:lang=\"x-default\"\n"
       "      - (a) = \"zwei\" @xml:lang=\"de\"\n"},
      {"structures in structures",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:S rdf:parseType='Resource'><a:in rdf:parseType='Resource'>"
              "<a:v>1</a:v></a:in><a:w>2</a:w></a:S></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:S (a) Struct urn:a\n"
       "    .a:in (a) Struct urn:a\n"
       "      .a:v (a) = \"1\"\n"
       "    .a:w (a) = \"2\"\n"},
      {"array of structures",
       PacketOf("<rdf:Description xmlns:a='urn:a' xmlns:e='urn:e'><a:H><rdf:Seq>"
              "<rdf:li rdf:parseType='Resource'><e:act>saved</e:act></rdf:li>"
              "<rdf:li rdf:parseType='Resource'><e:act>edited</e:act></rdf:li></rdf:Seq></a:H></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:H (a) Seq\n"
       "    - (a) Struct\n"
       "      .e:act (a) = \"saved\"\n"
       "    - (a) Struct\n"
       "      .e:act (a) = \"edited\"\n"},
      {"attribute qualifiers",
       PacketOf("<rdf:Description xmlns:a='urn:a' xmlns:q='urn:q'><a:T q:kind='k' xml:lang='en'>text</a:T>"
              "</rdf:Description>"),
       "a (a) urn:a\n"
       "  a:T (a) = \"text\" @q:kind=\"k\" @xml:lang=\"en\"\n"},
      {"an element of another namespace goes to its own group",
       PacketOf("<rdf:Description xmlns:a='urn:a' xmlns:b='urn:b'><a:x>1</a:x><b:y>2</b:y><a:z>3</a:z>"
              "</rdf:Description>"),
       "a (a) urn:a\n"
       "  a:x (a) = \"1\"\n"
       "  a:z (a) = \"3\"\n"
       "b (b) urn:b\n"
       "  b:y (b) = \"2\"\n"},
      {"a group declared without URI takes its structure's, and the next without URI is another",
       PacketOf("<rdf:Description xmlns:a=''><a:S><rdf:Description xmlns:s='urn:s'><s:f>1</s:f></rdf:Description>"
              "</a:S></rdf:Description><rdf:Description xmlns:b=''><b:x>2</b:x></rdf:Description>"
              "<rdf:Description xmlns:c='urn:s'><c:y>3</c:y></rdf:Description>"),
       "a (a) urn:s\n"
       "  a:S (s) Struct urn:s\n"
       "    .s:f (a) = \"1\"\n"
       "  a:y (a) = \"3\"\n"
       "b (b) \n"
       "  b:x (b) = \"2\"\n"},
      {"a value given as a URI resource",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:u rdf:resource='uuid:1234'/></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:u (a) = \"uuid:1234\"\n"},
      {"namespaces declared on a property are neither qualifiers nor fields",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:T xmlns:q='urn:q' q:kind='k'>text</a:T>"
              "<a:P rdf:parseType='Resource' xmlns:s='urn:s'><s:f>1</s:f></a:P>"
              "</rdf:Description>"),
       "a (a) urn:a\n"
       "  a:T (a) = \"text\" @q:kind=\"k\"\n"
       "  a:P (s) Struct urn:s\n"
       "    .s:f (a) = \"1\"\n"},
      {"text and CDATA joined",
       PacketOf("<rdf:Description xmlns:a='urn:a'><a:s>&amp;-<![CDATA[&amp;]]>-&amp;</a:s></rdf:Description>"),
       "a (a) urn:a\n"
       "  a:s (a) = \"&-&amp;-&\"\n"},
  };
  for (const PacketShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXMP x(false);
    Load(x, c.packet);
    // Checked before the tree because a read that gives up leaves a tree difference that would not
    // say why.
    EXPECT_EQ(x.ReadError, "");
    EXPECT_EQ(Dump(x), c.tree);
  }
}

// Adds to the shape case a namespace filter, empty for none, and the number of dialogs the read is
// expected to show.
struct EdgeCase {
  const char* name;
  std::string text;
  const char* filter;
  const char* tree;
  size_t dialogs;  // "Invalid XMP." shown
};

// The reading's edge cases, each a packet and the tree it gives.
TEST(XMPReader, EdgeCasesOfTheReading) {
  // The packet stands on a single line without the xpacket header, so the case that puts an XML
  // declaration in front can have that line dropped and still leave a complete document.
  const std::string wrapped = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                              "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                              "<rdf:Description xmlns:a='urn:a' a:x='1'/></rdf:RDF></x:xmpmeta>";
  // Attributes are read from last to first, so a:x followed by b:y makes group b before group a,
  // and they carry an empty Id where elements carry that of their group. A property joins the
  // group of its namespace URI and takes that group's prefix: xmp:Rating becomes xap:Rating
  // because the xap group came first. The filter "URN:B" matches urn:b in another letter case and
  // drops the element a:x but not the attribute a:attr.
  const EdgeCase cases[] = {
      {"an XML declaration line before the wrapper's line is dropped, the packet read",
       "<?xml version='1.0'?>\n" + wrapped, "", "a (a) urn:a\n  a:x () = \"1\"\n", 0},
      {"a packet stored under the older document element x:xmpdata is read",
       "<x:xmpdata xmlns:x='adobe:ns:meta/' x:qebxmp='1.1.4' x:DateChanged='2006-05-04T13:45:10+02:00'><rdf:RDF "
       "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description xmlns:a='urn:a' rdf:about='' "
       "a:x='1'/></rdf:RDF></x:xmpdata>",
       "", "a (a) urn:a\n  a:x () = \"1\"\n", 0},
      {"a packet that begins with rdf:RDF is not read and says nothing",
       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description xmlns:a='urn:a' "
       "a:x='1'/></rdf:RDF>", "", "", 0},
      {"a wrapper without rdf:RDF says \"Invalid XMP.\"",
       "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description xmlns:a='urn:a' a:x='1'/></x:xmpmeta>", "", "", 1},
      {"language alternative (the Language qualifier without definitions)",
       PacketOf("<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
              "<rdf:li xml:lang='x-default'>Hi</rdf:li><rdf:li xml:lang='de'>Hallo</rdf:li></rdf:Alt></dc:title>"
              "</rdf:Description>"),
       "",
       "dc (dc) http://purl.org/dc/elements/1.1/\n"
       "  dc:title (dc) Alt @xml:lang=\"x-default\"\n"
       "    - (dc) = \"Hi\" @xml:lang=\"x-default\"\n"
       "    - (dc) = \"Hallo\" @xml:lang=\"de\"\n", 0},
      {"prefixes declared on rdf:RDF are found for elements and attributes",
       PacketOf("<rdf:Description rdf:about=''><a:E>v</a:E></rdf:Description><rdf:Description a:attr='w'/>",
              " xmlns:a='urn:a'"),
       "",
       "a (a) urn:a\n"
       "  a:E (a) = \"v\"\n"
       "  a:attr () = \"w\"\n", 0},
      {"prefixes declared on the wrapper are found too",
       "<x:xmpmeta xmlns:x='adobe:ns:meta/' xmlns:a='urn:a'><rdf:RDF "
       "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description><a:E>v</a:E>"
       "</rdf:Description></rdf:RDF></x:xmpmeta>",
       "",
       "a (a) urn:a\n"
       "  a:E (a) = \"v\"\n", 0},
      {"attribute properties under the groups of their own prefixes, last to first",
       PacketOf("<rdf:Description xmlns:a='urn:a' xmlns:b='urn:b' a:x='1' b:y='2'/>"),
       "",
       "b (b) urn:b\n"
       "  b:y () = \"2\"\n"
       "a (a) urn:a\n"
       "  a:x () = \"1\"\n", 0},
      {"a Rating written with prefix xmp in the group of Id xap",
       PacketOf(std::string("<rdf:Description xmlns:xap='") + kXap + "' xap:CreatorTool='t'/>"
              "<rdf:Description xmlns:xmp='" + kXap + "'><xmp:Rating>3</xmp:Rating></rdf:Description>"),
       "",
       "xap (xap) http://ns.adobe.com/xap/1.0/\n"
       "  xap:CreatorTool () = \"t\"\n"
       "  xap:Rating (xap) = \"3\"\n", 0},
      {"with a namespace filter, element properties of other namespaces are skipped, attributes of all read",
       PacketOf("<rdf:Description xmlns:a='urn:a' xmlns:b='urn:b' a:attr='1'><a:x>1</a:x></rdf:Description>"
              "<rdf:Description xmlns:b='urn:b'><b:y>2</b:y></rdf:Description>"),
       "URN:B", "a (a) urn:a\n  a:attr () = \"1\"\nb (b) urn:b\n  b:y (b) = \"2\"\n", 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case makes the count of calls start from zero, and no real dialog is
    // opened.
    TScriptedDialogs dialogs;
    ScopedDialogs installed(dialogs);
    TXMP x(false);
    Load(x, c.text, c.filter);
    EXPECT_EQ(Dump(x), c.tree);
    // An assert, because the next check reads the first call and must not run when there is none.
    ASSERT_EQ(dialogs.Calls.size(), c.dialogs);
    if (c.dialogs) {
      EXPECT_EQ(dialogs.Calls[0].Text, "Invalid XMP.");
    }
  }
}

// The about of a Description (RDF writes it "rdf:about", early packets a
// bare "about") is the Description of the groups its elements make; one
// Description's about is not another's.
TEST(XMPReader, TheAboutOfEachDescriptionGoesToTheGroupsItMakes) {
  const char kDc[] = "http://purl.org/dc/elements/1.1/";
  // The same packet is read with both spellings of the attribute, and the result must not differ.
  for (const char* about : {"rdf:about", "about"}) {
    SCOPED_TRACE(about);
    TXMP x(false);
    Load(x, PacketOf(std::string("<rdf:Description ") + about + "='uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b' "
                     "xmlns:dc='" + kDc + "' xmlns:b='urn:b'><dc:format>image/jpeg</dc:format><b:y>2</b:y>"
                     "</rdf:Description><rdf:Description rdf:about='' xmlns:c='urn:c'><c:z>3</c:z>"
                     "</rdf:Description>"));
    // Keyed by the group Id, so the order in which the groups were made does not matter. The first
    // Description makes two groups, dc and b, and both must have its about; the group c must have
    // the empty one of the second Description.
    std::map<std::string, std::string> descriptions;
    for (int g = 0; g < x.Model->Params->Count(); ++g)
      descriptions[x.Model->Params->GetItem(g)->Id] = x.Model->Params->GetItem(g)->Description;
    EXPECT_EQ(descriptions, (std::map<std::string, std::string>{{"dc", "uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b"},
                                                                 {"b", "uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b"},
                                                                 {"c", ""}}));
  }
}

TEST(XMPReader, EdgeCasesOfTheSniffAndTheDocument) {
  // One recorder serves all the blocks of this test, so the number of calls adds up from block to
  // block.
  TScriptedDialogs dialogs;
  ScopedDialogs installed(dialogs);
  const std::string body = "<rdf:Description xmlns:a='urn:a' a:x='1'/>";
  {
    // An XML declaration before the wrapper is dropped from the caller's lines.
    TXMP x(false);
    TStringList lines = Lines("<?xml version='1.0'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                              "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" + body +
                              "</rdf:RDF></x:xmpmeta>");
    x.FileName = "was.xmp";
    // Called directly and not through Load, because the test has to see what happens to the
    // caller's own lines: two lines go in and one is left. FileName is emptied as well, since the
    // packet no longer comes from that file.
    x.LoadFromStrings(lines, "");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(x.FileName, "");
    EXPECT_EQ(Dump(x), "a (a) urn:a\n  a:x () = \"1\"\n");
  }
  {
    // A packet starting with rdf:RDF is not read, silently; what was read stays.
    TXMP x(false);
    Load(x, PacketOf(body));
    // The text is turned down before anything is cleared, so the tree from the good read is still
    // there. ReadError is the sign that the second read did not take place, as no dialog is shown.
    Load(x, "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" + body + "</rdf:RDF>");
    EXPECT_EQ(Dump(x), "a (a) urn:a\n  a:x () = \"1\"\n");
    EXPECT_EQ(x.ReadError, "The text is not an XMP packet.");
    EXPECT_TRUE(x.ReadFailed());
    EXPECT_TRUE(dialogs.Calls.empty());
    // An empty list of lines has no first line to look at and has to give false.
    TStringList none;
    EXPECT_FALSE(TXMP::LooksLikeXMP(none));
  }
  {
    // A wrapper without rdf:RDF says so and holds nothing.
    TXMP x(false);
    Load(x, PacketOf(body));
    // Here the wrapper is accepted and the fault is found inside it, so unlike the block above the
    // earlier properties are gone and the user is told.
    Load(x, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description/></x:xmpmeta>");
    ASSERT_EQ(dialogs.Calls.size(), 1u);
    EXPECT_EQ(dialogs.Calls[0].Text, "Invalid XMP.");
    EXPECT_EQ(dialogs.Calls[0].DlgType, mtInformation);
    EXPECT_EQ(x.Model->Params->Count(), 0);
    EXPECT_EQ(x.ReadError, "Invalid XMP.");
    // An rdf:RDF of another namespace is none either.
    Load(x, "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='urn:other'>" + body + "</rdf:RDF></x:xmpmeta>");
    // The element has the right prefix but the URI urn:other, so the namespace decides and not the
    // prefix. This is the second dialog of the test.
    EXPECT_EQ(dialogs.Calls.size(), 2u);
    // A good read clears the reason.
    Load(x, PacketOf(body));
    // ReadError belongs to the last read alone; a good read must not leave the earlier message
    // behind.
    EXPECT_EQ(x.ReadError, "");
    EXPECT_FALSE(x.ReadFailed());
  }
}

TEST(XMPReader, PacketsInUtf16AndUtf32AsLinesOfAPictureFile) {
  // A picture file's packet comes as lines split from its bytes, which drops
  // the zero bytes after the last ">" of a little-endian packet; every
  // encoding, with its mark or without, reads as the same text in UTF-8.
  ASSERT_TRUE(test::HaveTool("iconv"));
  test::TempDir dir;
  const std::string text = PacketOf("<rdf:Description xmlns:a='urn:a' a:x='caf\xC3\xA9'/>");
  // With ">" as the very last character, the zero bytes that follow it in little-endian text are
  // the last bytes of the file, which is the case to be covered.
  ASSERT_EQ(text.substr(text.size() - 2), "?>");
  test::WriteFileBytes(dir / "utf8.xmp", text);
  // The names ending in BE or LE give text without a byte order mark; plain UTF-16 and UTF-32 let
  // iconv write one. With both widths and both orders the reader has to work out the encoding by
  // itself.
  for (const char* encoding : {"UTF-16BE", "UTF-16LE", "UTF-32BE", "UTF-32LE", "UTF-16", "UTF-32"}) {
    SCOPED_TRACE(encoding);
    const test::CommandResult r = test::RunCommand({"iconv", "-f", "UTF-8", "-t", encoding, (dir / "utf8.xmp").string()});
    ASSERT_EQ(r.exitCode, 0);
    // The output of iconv goes through the same splitting into lines as the bytes of a picture,
    // not through Lines, which knows nothing of wider characters.
    TStringList lines = XMPTextLines(r.output);
    TXMP x(false);
    x.LoadFromStrings(lines, "");
    EXPECT_EQ(x.ReadError, "");
    // The accented letter takes two bytes in UTF-8, so a packet that merely had its zero bytes
    // removed would not give this text.
    EXPECT_EQ(Dump(x), "a (a) urn:a\n  a:x () = \"caf\xC3\xA9\"\n");
  }
}

TEST(XMPLookups, FindByNamespaceWhateverThePrefix) {
  TXMP x(false);
  Load(x, PacketOf(std::string("<rdf:Description xmlns:xmp='") + kXap + "'><xmp:Rating>3</xmp:Rating>"
                 "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType='Resource'><xmp:format>JPEG</xmp:format></rdf:li>"
                 "</rdf:Alt></xmp:Thumbnails></rdf:Description>"));
  // The property is asked for as xap:Rating though the packet wrote xmp:Rating. The URI selects
  // the group and the name after the colon selects the property, so the prefix in the query does
  // not count.
  TMacroParam* rating = x.FindProperty(kXap, "xap:Rating");
  ASSERT_NE(rating, nullptr);
  EXPECT_EQ(rating->ParamCommand, "xmp:Rating");
  EXPECT_EQ(x.FindProperty(kXap, "other:rating"), rating) << "any prefix, any letter case";
  EXPECT_EQ(x.FindProperty("urn:none", "xmp:Rating"), nullptr);
  // A missing namespace and a missing property both give null; a query without a colon is a
  // mistake of the caller and throws instead.
  EXPECT_EQ(x.FindProperty(kXap, "xmp:Missing"), nullptr);
  try {
    x.FindProperty(kXap, "Rating");
    // Reached only when nothing was thrown. The try block is used in place of EXPECT_THROW so that
    // the message can be compared too.
    ADD_FAILURE() << "no separator error";
  } catch (const EXMPError& e) {
    EXPECT_STREQ(e.what(), "The specified tag does not contain the mandatory \":\" separator");
  }
  EXPECT_THROW(x.FindDefinition(kXap, "Rating"), EXMPError);
  EXPECT_EQ(x.FindDefinition(kXap, "xap:Rating"), nullptr);  // no definitions here
}

TEST(XMPLookups, AddPropertyAddsTheGroupFirstAndFindsItAgain) {
  test::ScopedDefinitionModel defs;
  BuildXmpDefinitionModel(false);
  // The two parameters passed to AddProperty come from the definitions, not from a packet; they
  // are the pattern for what is added.
  TMacroParam* title = defs.model().FindParam("dc", "dc:title", false);
  TMacroParam* flash = defs.model().FindParam("exif", "exif:Flash", false);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(flash, nullptr);

  // Adding has to work in the same way for a packet that was made without definitions, because the
  // pattern brings the definition along.
  for (bool useDefinitions : {true, false}) {
    SCOPED_TRACE(useDefinitions);
    TXMP x(useDefinitions);
    TMacroParam* added = x.AddProperty(title, true);
    ASSERT_NE(added, nullptr);
    // The packet was empty, so adding dc:title first had to make the group dc, named as in the
    // definitions.
    ASSERT_EQ(x.Model->Params->Count(), 1);
    EXPECT_EQ(x.Model->Params->GetItem(0)->ParamCommand, "dc");
    EXPECT_EQ(x.Model->Params->GetItem(0)->ParamName, "Dublin Core Schema");
    EXPECT_EQ(added->ParamCommand, "dc:title");
    EXPECT_EQ(added->ArrayContent->Count(), 1) << "the default item";
    // A second call returns the parameter that is already there and adds neither a property nor a
    // group, so callers can use it as find or add.
    EXPECT_EQ(x.AddProperty(title, true), added);
    EXPECT_EQ(x.Model->Params->Count(), 1);
    EXPECT_EQ(x.FindProperty(XMPNamespaceDC, "dc:title"), added);
    // A structure with its fields; a field of it found through its structure.
    TMacroParam* f = x.AddProperty(flash, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CustomParams->Count(), 5);
    // The group exif joins dc, which makes two; all five fields of the structure came with it.
    EXPECT_EQ(x.Model->Params->Count(), 2);
    // A field handed in on its own is looked up inside its structure in the packet, so the
    // existing field is returned and no separate property is made.
    EXPECT_EQ(x.AddProperty(flash->CustomParams->GetItem(0), true), f->CustomParams->GetItem(0));
    EXPECT_EQ(x.AddProperty(nullptr, true), nullptr);
  }
}

// ---- binding to definitions ----------------------------------------------------------

struct SmallDefinitions {
  SmallDefinitions() {
    // The last argument is the content of the group, its namespace URI. It is the same urn:t that
    // the packets below declare.
    TMacroParam* g = defs.model().Params->AddParam("Test Schema", "t", etDefault, dtString, "t", ptGroup, Variant("urn:t"));
    // The three properties cover a number, a date with time and a language alternative. defs comes
    // first among the members, so the model exists before this body adds to it.
    width = g->SubParams->AddParam("Width", "t:Width", etDefault, dtFloat, "t", ptVariable, Variant(int32_t{0}));
    when = g->SubParams->AddParam("When", "t:When", etDefault, dtDateTime, "t", ptVariable, Variant(""));
    title = g->SubParams->AddParam("Title", "t:Title", etMemo, dtString, "t", ptAlternative, Variant(""));
    // The qualifier makes the alternative one of languages, as in the packets that give an item an
    // xml:lang.
    title->AddLanguageQualifier();
  }
  test::ScopedDefinitionModel defs;
  TMacroParam* width;
  TMacroParam* when;
  TMacroParam* title;
};

TEST(XMPBinding, AttributePropertiesTakeTheirDefinitions) {
  SmallDefinitions small;
  TXMP x(true);
  Load(x, PacketOf("<rdf:Description xmlns:t='urn:t' t:Width='8.5' t:When='2020-01-02T03:04:05.25+01:00' "
                 "t:Year='2004' t:Bad='x'><t:Title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li></rdf:Alt>"
                 "</t:Title></rdf:Description>"));
  EXPECT_EQ(x.ReadError, "");
  ASSERT_EQ(x.Model->Params->Count(), 1);
  const TMacroParam* group = x.Model->Params->GetItem(0);
  EXPECT_EQ(group->ParamName, "Test Schema") << "the definition's group";
  TMacroParam* width = x.FindProperty("urn:t", "t:Width");
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->DataType, dtFloat);
  // The attribute text "8.5" becomes a real number because the definition says dtFloat; without a
  // definition it would be kept as text.
  EXPECT_EQ(width->ParamContent.Type(), VarType::Double);
  EXPECT_DOUBLE_EQ(width->ParamContent.AsDouble(), 8.5);
  TMacroParam* when = x.FindProperty("urn:t", "t:When");
  ASSERT_NE(when, nullptr);
  ASSERT_TRUE(when->ParamContent.IsDate());
  // Dates count days from 30 December 1899, so 2 January 2020 is 43832. The time is 10800 + 240 +
  // 5.25 = 11045.25 seconds, divided by 86400. The zone +01:00 is not subtracted; the clock time
  // of the text is what the value holds.
  EXPECT_NEAR(when->ParamContent.AsDouble(), 43832 + (3 * 3600 + 4 * 60 + 5.25) / 86400.0, 1e-9);
  // The text as read stays beside the date: its zone and its fraction.
  std::string text;
  ASSERT_TRUE(XMPTextAsRead(*when, text));
  EXPECT_EQ(text, "2020-01-02T03:04:05.25+01:00");
  // A changed value no longer reads as its text.
  when->ParamContent = Variant::FromDate(1.0);
  // The text belongs to the value that was read. Once the content is replaced the function returns
  // false, so that an old text is not taken for the new value.
  EXPECT_FALSE(XMPTextAsRead(*when, text));
  // A property the definitions do not know is plain text; the element
  // property keeps the generic form, its item its language.
  TMacroParam* bad = x.FindProperty("urn:t", "t:Bad");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->ParamContent.AsString(), "x");
  TMacroParam* title = x.FindProperty("urn:t", "t:Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->ParamType, ptAlternative);
  // The definition says etMemo, yet the property read from an element has etDefault: the read
  // alone does not give it the shape of its definition.
  EXPECT_EQ(title->EditType, etDefault);
  ASSERT_EQ(title->ArrayContent->Count(), 1);
  EXPECT_EQ(title->ArrayContent->GetItem(0)->ParamContent.AsString(), "T");
  TMacroParam* lang = title->ArrayContent->GetItem(0)->Qualifiers->FindByCommand("xml:lang", false);
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(lang->ParamContent.AsString(), "x-default");
}

TEST(XMPBinding, AValueItsTypeCannotReadStaysTextAndTheReadGoesOn) {
  SmallDefinitions small;
  TXMP x(true);
  // Added to the definitions before the packet is read, because the types are applied during the
  // read.
  small.defs.model().Params->GetItem(0)->SubParams->AddParam("Year", "t:Year", etDefault, dtDateTime, "t", ptVariable,
                                                              Variant(""));
  Load(x, PacketOf("<rdf:Description xmlns:t='urn:t' t:Width='8.5in' t:Year='2004' t:Other='kept'/>"));
  EXPECT_EQ(x.ReadError, "");
  TMacroParam* width = x.FindProperty("urn:t", "t:Width");
  ASSERT_NE(width, nullptr);
  // The whole text is kept. Reading as far as the number goes would give 8.5 and lose the unit.
  EXPECT_TRUE(width->ParamContent == Variant("8.5in"));
  // A year alone is no date-time (it would claim 1 January).
  TMacroParam* year = x.FindProperty("urn:t", "t:Year");
  ASSERT_NE(year, nullptr);
  EXPECT_TRUE(year->ParamContent.IsString());
  // A value that does not fit its type must not end the read, so the property with no definition
  // has to be there as well.
  EXPECT_NE(x.FindProperty("urn:t", "t:Other"), nullptr);
  std::string text;
  // The text as read is available for values that stayed text too, not just for dates.
  EXPECT_TRUE(XMPTextAsRead(*width, text));
  EXPECT_EQ(text, "8.5in");
}

TEST(XMPBinding, ANamespaceDeclaredOnAStructureIsNoneOfItsValues) {
  SmallDefinitions small;
  TXMP x(true);
  Load(x, PacketOf("<rdf:Description xmlns:t='urn:t'><t:S rdf:parseType='Resource' xmlns:s='urn:s'><s:f>1</s:f>"
                 "</t:S></rdf:Description>"));
  EXPECT_EQ(x.ReadError, "");
  // The declaration xmlns:s stands among the attributes of the structure, where other attributes
  // become fields. It must not turn up as one.
  EXPECT_EQ(Dump(x).find("xmlns"), std::string::npos) << Dump(x);
  x.BuildDocument();
  // The search includes the "<", so it finds an element made from the declaration but not the
  // xmlns attributes that a written document needs.
  EXPECT_EQ(x.Document->SaveEmbeddedToString().find("<xmlns"), std::string::npos);
}

TEST(XMPBinding, UnknownNamespacesDroppedOnlyWhenAsked) {
  SmallDefinitions small;
  const std::string packet = PacketOf("<rdf:Description xmlns:u='urn:u'><u:e>1</u:e></rdf:Description>"
                                    "<rdf:Description xmlns:t='urn:t'><t:e>2</t:e></rdf:Description>");
  TXMP keep(true);
  Load(keep, packet);
  // By default both groups are kept, although the definitions know urn:t alone.
  EXPECT_EQ(keep.Model->Params->Count(), 2);
  TXMP drop(true);
  // Set between construction and Load, as it is the read that leaves out the groups.
  drop.KeepUnknownNamespaces = false;
  Load(drop, packet);
  // What counts is the namespace and not the property: t:e has no definition either, but its group
  // is known and stays.
  ASSERT_EQ(drop.Model->Params->Count(), 1);
  EXPECT_EQ(drop.Model->Params->GetItem(0)->ParamCommand, "t");
}

}  // namespace
}  // namespace trovisk
