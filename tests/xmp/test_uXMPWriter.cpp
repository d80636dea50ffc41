// The packet writer: the shapes of the tree as RDF/XML, the wrapper and the
// length, the prefixes every Description declares, dates and numbers, texts
// XML must escape, and the names and prefixes that stop a write.
#include <gtest/gtest.h>

#include "common/ExiftoolReading.h"
#include "foundation/LocaleScope.h"
#include "foundation/omPublicDates.h"
#include "macro/MacroTestSupport.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"

namespace trovisk {
namespace {

// Uses double quotes as the writer does, and ends with the open tag's bracket. A packet without
// properties has a self-closing rdf:RDF, so this text is not found in it.
const char kRDF[] = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";

// Builds a packet to be read, with single quotes where the writer uses double ones, so text that
// was merely passed through would not match an expected result. RdfAttributes follows the
// namespace declaration directly and must bring its own leading space.
std::string Packet(const std::string& Body, const std::string& RdfAttributes = "") {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'" +
         RdfAttributes + ">\n" + Body + "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// What the writer puts inside rdf:RDF.
std::string Body(TXMP& X) {
  TStringList lines;
  X.SaveToStrings(lines);
  const std::string text = test::JoinedLines(lines);
  const size_t start = text.find(kRDF);
  const size_t end = text.rfind("</rdf:RDF>");
  // Without both tags the whole text is returned, so that a failing comparison shows what was
  // written instead of an empty string.
  if (start == std::string::npos || end == std::string::npos) return text;
  // sizeof counts the closing NUL of the array, hence the minus one in both places.
  return text.substr(start + sizeof kRDF - 1, end - start - (sizeof kRDF - 1));
}

// Reads a packet body and writes it again in one go. The read error is checked here, so a shape
// that fails to match can be told from one that was never read properly. UseDefinitions is off by
// default, and the shapes then come from the packet alone.
std::string Written(const std::string& PacketBody, bool UseDefinitions = false) {
  TXMP x(UseDefinitions);
  test::ReadPacketText(x, Packet(PacketBody));
  EXPECT_EQ(x.ReadError, "");
  return Body(x);
}

struct ShapeCase {
  const char* name;
  const char* read;     // the Description(s) read
  const char* written;  // what the writer makes of them
};

TEST(XMPWriter, ShapesOfTheTree) {
  // The comparison is of exact text, so each case also fixes the order of namespace declarations,
  // rdf:about and attributes. Most inputs lack rdf:about and the writer adds it empty.
  const ShapeCase cases[] = {
      {"simple properties: attributes after the declaration and rdf:about",
       "<rdf:Description xmlns:a='urn:a'><a:x>1</a:x><a:y>2</a:y></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" rdf:about=\"\" a:x=\"1\" a:y=\"2\"/>"},
      {"a simple value with a language: an element with its text",
       "<rdf:Description xmlns:a='urn:a'><a:t xml:lang='en'>hi</a:t></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" rdf:about=\"\"><a:t xml:lang=\"en\">hi</a:t></rdf:Description>"},
      {"a language alternative without items gets its default item",
       "<rdf:Description xmlns:a='urn:a'><a:t><rdf:Alt/></a:t></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" rdf:about=\"\"><a:t><rdf:Alt><rdf:li xml:lang=\"x-default\"/>"
       "</rdf:Alt></a:t></rdf:Description>"},
      {"a structure with its namespace: an rdf:Description declaring it",
       "<rdf:Description xmlns:a='urn:a'><a:P><rdf:Description xmlns:s='urn:s'><s:f>1</s:f></rdf:Description>"
       "</a:P></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" xmlns:s=\"urn:s\" rdf:about=\"\"><a:P><rdf:Description xmlns:s=\"urn:s\" "
       "rdf:about=\"\"><s:f>1</s:f></rdf:Description></a:P></rdf:Description>"},
      {"structures without a namespace are resources; their fields' prefix is declared",
       "<rdf:Description xmlns:a='urn:a' xmlns:e='urn:e'><a:H><rdf:Seq><rdf:li rdf:parseType='Resource'>"
       "<e:act>saved</e:act></rdf:li></rdf:Seq></a:H></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" xmlns:e=\"urn:e\" rdf:about=\"\"><a:H><rdf:Seq><rdf:li "
       "rdf:parseType=\"Resource\"><e:act>saved</e:act></rdf:li></rdf:Seq></a:H></rdf:Description>"},
      {"arrays in arrays keep their items",
       "<rdf:Description xmlns:a='urn:a'><a:M><rdf:Seq><rdf:li><rdf:Bag><rdf:li>x</rdf:li><rdf:li>y</rdf:li>"
       "</rdf:Bag></rdf:li></rdf:Seq></a:M></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" rdf:about=\"\"><a:M><rdf:Seq><rdf:li><rdf:Bag><rdf:li>x</rdf:li>"
       "<rdf:li>y</rdf:li></rdf:Bag></rdf:li></rdf:Seq></a:M></rdf:Description>"},
      {"an item that is only qualifiers stays an element carrying them",
       "<rdf:Description xmlns:a='urn:a' xmlns:e='urn:e'><a:H><rdf:Seq><rdf:li e:act='saved' e:when='x'/>"
       "</rdf:Seq></a:H></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" xmlns:e=\"urn:e\" rdf:about=\"\"><a:H><rdf:Seq><rdf:li e:act=\"saved\" "
       "e:when=\"x\"/></rdf:Seq></a:H></rdf:Description>"},
      {"a value with another qualifier takes RDF's general form",
       "<rdf:Description xmlns:a='urn:a' xmlns:q='urn:q'><a:t xml:lang='en' q:kind='k'>hi</a:t></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" xmlns:q=\"urn:q\" rdf:about=\"\"><a:t xml:lang=\"en\" "
       "rdf:parseType=\"Resource\"><rdf:value>hi</rdf:value><q:kind>k</q:kind></a:t></rdf:Description>"},
      {"each namespace its own Description, in the tree's order",
       "<rdf:Description xmlns:a='urn:a' xmlns:b='urn:b'><a:x>1</a:x><b:y>2</b:y></rdf:Description>",
       "<rdf:Description xmlns:a=\"urn:a\" rdf:about=\"\" a:x=\"1\"/><rdf:Description xmlns:b=\"urn:b\" "
       "rdf:about=\"\" b:y=\"2\"/>"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(c.read), c.written);
  }
}

TEST(XMPWriter, TheDocumentElementAndAnEmptyPacket) {
  // A zone with half an hour in its offset and no summer time: the expected suffix is the same on
  // any day the test runs, and a writer that dropped the minutes would fail.
  test::ZoneScope zone("Asia/Kolkata");
  TXMP x(false);
  TStringList lines{"kept"};
  x.SaveToStrings(lines);
  ASSERT_EQ(lines.size(), 2u) << "appended, on one line";
  EXPECT_EQ(lines[0], "kept");
  const std::string& text = lines[1];
  const std::string head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:qebxmp=\"1.1.4\" x:DateChanged=\"";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  // The moment of the write with its zone: the offset of now.
  const std::string changed = text.substr(head.size(), 25);
  // The value has 25 characters, 19 for the date and time and 6 for the offset, so position 19 is
  // where the sign stands.
  EXPECT_EQ(changed.substr(19), "+05:30");
  // Date-times count in days, so 60.0 / 86400 is one minute: room for the time between the write
  // and this line.
  EXPECT_NEAR(ISO8601ToDateTime(changed), NowLocalDateTime(), 60.0 / 86400);
  EXPECT_EQ(text.substr(head.size() + 25),
            "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>");
  // The packet reads itself back.
  TXMP again(false);
  // Leaves out the line "kept", which was in the list before the write and is no part of the
  // packet.
  TStringList copy(lines.begin() + 1, lines.end());
  again.LoadFromStrings(copy, "");
  EXPECT_EQ(again.ReadError, "");
  EXPECT_FALSE(again.HasProperties());
}

// ---- numbers, the length and the wrapper ---------------------------------------------

TEST(XMPWriter, FloatsWithASignAndTwoDecimalsAtMost) {
  struct Case {
    Variant content;
    const char* text;
  };
  // The rows show the rules. A value that is not negative gets a plus sign, and zeros at the end
  // are dropped, so 3 gives "+3". Halves go away from zero: -0.125 gives "-0.13". 1.005 gives
  // "+1.01" although the nearest double lies just below it, so plain rounding of the binary value
  // would not do. Text that is no number, such as "28/10", passes unchanged, and null gives an
  // empty text.
  const Case cases[] = {
      {Variant(1.5), "+1.5"},       {Variant(-0.25), "-0.25"},     {Variant(1.005), "+1.01"},
      {Variant(int32_t{3}), "+3"},  {Variant("2.5"), "+2.5"},      {Variant("-0.125"), "-0.13"},
      {Variant("8.5in"), "8.5in"},  {Variant("28/10"), "28/10"},   {Variant::Null(), ""},
  };
  // The texts must be the same under each locale: a decimal comma taken from the locale would make
  // the number unreadable to others.
  for (const char* locale : test::kLocales) {
    test::LocaleScope scope(locale);
    for (const Case& c : cases) {
      TXMP x(true);
      auto p = Make<TMacroParam>();
      // The parameter's type decides, not the content's: the text "2.5" is formatted as a number
      // because the parameter is a float.
      p->DataType = dtFloat;
      p->ParamContent = c.content;
      EXPECT_EQ(x.ValueToXMPText(p.get()), c.text) << locale << " " << c.content.AsString();
    }
  }
}

TEST(XMPWriter, LengthMadeEvenAndOneWrapperAtATime) {
  // Each line counted with the CR LF a text file ends it with.
  TStringList odd{"abc", "de"};
  // With two characters for each line end the length is 3 + 2 + 2 + 2 = 9. The line with one space
  // adds 1 + 2 = 3 and makes it 12.
  TXMP::AlignPacketLength(odd, true);
  EXPECT_EQ(odd, (TStringList{"abc", "de", " "}));
  TStringList even{"abcd", "ef"};
  // Here the length is 4 + 2 + 2 + 2 = 10, already even, so no line is added.
  TXMP::AlignPacketLength(even, true);
  EXPECT_EQ(even.size(), 2u);
  // With false the same ten do get the extra line, which makes 13.
  TXMP::AlignPacketLength(even, false);
  EXPECT_EQ(even.size(), 3u);

  TXMP x(false);
  test::ReadPacketText(x, Packet("<rdf:Description xmlns:a='urn:a' a:x='1'/>"));
  TStringList lines;
  x.SaveToStrings(lines);
  TXMP::AddPacketWrapper(lines);
  // At least the header, the packet's line and the trailer; a line of padding may stand between
  // the last two.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), XMPPacketHeader);
  EXPECT_EQ(lines.back(), XMPPacketTrailer);
  const TStringList once = lines;
  // Wrapped again, with blank lines after the trailer: still one wrapper.
  lines.push_back("");
  lines.push_back("   ");
  TXMP::AddPacketWrapper(lines);
  EXPECT_EQ(lines, once);
  size_t length = 0;
  // Counts from the second line to the last but one, leaving out the two wrapper lines, with two
  // characters for each line end as in AlignPacketLength.
  for (size_t i = 1; i + 1 < lines.size(); ++i) length += lines[i].size() + 2;
  EXPECT_EQ(length % 2, 0u) << "the packet between its wrapper lines";
  // An empty list is left empty: there is nothing to wrap, so no header or trailer is added.
  TStringList none;
  TXMP::AddPacketWrapper(none);
  EXPECT_TRUE(none.empty());
}

// ---- dates -------------------------------------------------------------------------------

struct DefinedPacket {
  // Runs after both members are built, so x exists before the definitions do. That works only as
  // long as x looks them up when a property is set or written, not while it is being constructed.
  DefinedPacket() { BuildXmpDefinitionModel(false); }
  // Declared before x and so destroyed after it: the definition model outlives the packet that
  // uses it.
  test::ScopedDefinitionModel defs;
  TXMP x{true};
};

// A date-time is a number of days, with the time of day as its fraction: hour 12 adds 0.5.
// Dividing by 24.0 and not 24 keeps the fraction.
TDateTime At(int Year, int Month, int Day, int Hour) { return EncodeDate(Year, Month, Day) + Hour / 24.0; }

// A date-time of the definitions' History item (a field) and of dc:date
// (an item).
TMacroParam* HistoryField(TXMP& X, const char* Field) {
  // Asking for the property again must not add a second history item, so the first one is reused
  // if there is one and added only to an empty array. Several calls then fill the fields of the
  // same item.
  TMacroParam* history = X.AddDefinedProperty("xapMM:History");
  EXPECT_NE(history, nullptr);
  TMacroParam* item = history->ArrayContent->Count() > 0 ? history->ArrayContent->GetItem(0)
                                                         : history->AddArrayElement(Variant::Null());
  TMacroParam* field = item->CustomParams->FindByCommand(Field, false);
  // An ASSERT cannot be used in a function that returns a value, so a missing field is reported
  // here and the null pointer still goes to the caller.
  EXPECT_NE(field, nullptr) << Field;
  return field;
}

TEST(XMPWriterDates, TheZoneOfEachMomentWithItsMinutes) {
  struct Zone {
    const char* name;
    const char* winter;
    const char* summer;
  };
  // St. John's has a negative offset with half an hour in it, Berlin changes by an hour in summer,
  // and Kolkata has no summer time and must give the same suffix in both columns.
  const Zone zones[] = {{"Europe/Berlin", "+01:00", "+02:00"},
                        {"America/St_Johns", "-03:30", "-02:30"},
                        {"Asia/Kolkata", "+05:30", "+05:30"}};
  test::TempDir dir;
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.name);
    test::ZoneScope zone(z.name);
    DefinedPacket p;
    // The offset must belong to the date written, not to the day of the run. January and July in
    // the same packet show this: one of them would be wrong if the present offset were used for
    // both.
    ASSERT_NE(p.x.SetPropertyValue(XMPNamespaceXap, "xap:CreateDate", Variant::FromDate(At(2021, 1, 15, 12))), nullptr);
    ASSERT_NE(p.x.SetPropertyValue(XMPNamespaceXap, "xap:ModifyDate", Variant::FromDate(At(2021, 7, 15, 12))), nullptr);
    HistoryField(p.x, "stEvt:when")->ParamContent = Variant::FromDate(At(2021, 7, 1, 8));
    ASSERT_NE(p.x.SetPropertyValue(XMPNamespaceDC, "dc:date", Variant::FromDate(At(2021, 1, 2, 3))), nullptr);
    // The difference of the two addresses is the zone's index, which gives each zone a file of its
    // own: 0.xmp, 1.xmp and 2.xmp.
    const test::fs::path file = dir / (std::to_string(&z - zones) + ".xmp");
    test::WritePacketFile(p.x, file);
    const std::string text = test::ReadFileBytes(file);
    const test::Reading exiftool = test::ExiftoolXmpReading(file);
    EXPECT_EQ(test::ReadValue(exiftool, "XMP-xmp:CreateDate"), std::string("2021:01:15 12:00:00") + z.winter) << text;
    EXPECT_EQ(test::ReadValue(exiftool, "XMP-xmp:ModifyDate"), std::string("2021:07:15 12:00:00") + z.summer);
    // (exiftool gives a list of one item as that item)
    EXPECT_EQ(test::ReadValue(exiftool, "XMP-xmpMM:HistoryWhen"), std::string("2021:07:01 08:00:00") + z.summer);
    EXPECT_EQ(test::ReadValue(exiftool, "XMP-dc:Date"), std::string("2021:01:02 03:00:00") + z.winter);
    // The moment of the write in the same zone.
    const size_t changed = text.find("x:DateChanged=\"");
    ASSERT_NE(changed, std::string::npos);
    // 15 is the length of the text searched for, up to and including the opening quote, and 19
    // that of the date and time. The six characters after them are the offset, which here is that
    // of the present moment.
    EXPECT_EQ(text.substr(changed + 15 + 19, 6), GetTimeZoneSuffix());
  }
}

TEST(XMPWriterDates, AnUnsetDateIsLeftOut) {
  test::ZoneScope zone("Europe/Berlin");
  DefinedPacket p;
  // Four ways for a date to be unset: null, the number zero, an empty text, and day zero as a
  // date. None may come out as a real date.
  p.x.SetPropertyValue(XMPNamespaceXap, "xap:CreateDate", Variant::Null());
  p.x.SetPropertyValue(XMPNamespaceXap, "xap:ModifyDate", Variant(0.0));
  p.x.SetPropertyValue(XMPNamespaceXap, "xap:MetadataDate", Variant(""));
  p.x.SetPropertyValue(XMPNamespaceXap, "xap:CreatorTool", Variant::FromDate(0));  // a date in a text
  HistoryField(p.x, "stEvt:when")->ParamContent = Variant::Null();
  // The array's first item is day zero and the second a real date. Only the empty item may go, so
  // the result has to be a sequence with one rdf:li.
  TMacroParam* dates = p.x.SetPropertyValue(XMPNamespaceDC, "dc:date", Variant::FromDate(0));
  ASSERT_NE(dates, nullptr);
  dates->AddArrayElement(Variant::FromDate(At(2020, 2, 3, 4)));
  const std::string text = test::WrappedPacket(p.x);
  // Day zero of this date type is 30 December 1899, so that year in the output would mean an unset
  // date had been formatted after all.
  EXPECT_EQ(text.find("1899"), std::string::npos) << text;
  for (const char* gone : {"xap:CreateDate", "xap:ModifyDate", "xap:MetadataDate", "xap:CreatorTool", "stEvt:when"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // The history item loses its only date but is not removed itself: its structure is still
  // written.
  EXPECT_NE(text.find("<rdf:li><rdf:Description xmlns:stEvt="), std::string::npos) << "the item stays";
  EXPECT_NE(text.find("<dc:date><rdf:Seq><rdf:li>2020-02-03T04:00:00+01:00</rdf:li></rdf:Seq></dc:date>"),
            std::string::npos)
      << text;
}

TEST(XMPWriterDates, ADateReadAndUnchangedIsWrittenAsRead) {
  // None of the dates read has this zone's offset, so a date that was parsed and formatted again
  // in local time could not match its original text.
  test::ZoneScope zone("America/St_Johns");
  DefinedPacket p;
  // The dates differ in precision as well as in zone: a year alone, a year and month, and a time
  // with a fraction of a second. Formatting them from a date-time would fill in or drop parts.
  test::ReadPacketText(p.x, Packet(std::string("<rdf:Description xmlns:xap='") + XMPNamespaceXap +
                                   "' xap:CreateDate='2006-05-04T13:45:10+09:00' xap:ModifyDate='2006' "
                                   "xap:MetadataDate='2006-05' xap:Nickname='x'/><rdf:Description xmlns:photoshop='" +
                                   XMPNamespacePhotoshop +
                                   "' photoshop:DateCreated='2006-05-04T13:45:10.25Z'/>"));
  ASSERT_EQ(p.x.ReadError, "");
  TMacroParam* created = p.x.FindProperty(XMPNamespaceXap, "xap:CreateDate");
  ASSERT_NE(created, nullptr);
  // Makes sure that the property holds a date and not just the text, since keeping a text
  // unchanged would prove little.
  ASSERT_TRUE(created->ParamContent.IsDate()) << "read as a date-time";
  std::string text = Body(p.x);
  for (const char* kept : {"xap:CreateDate=\"2006-05-04T13:45:10+09:00\"", "xap:ModifyDate=\"2006\"",
                           "xap:MetadataDate=\"2006-05\"", "photoshop:DateCreated=\"2006-05-04T13:45:10.25Z\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  // A changed date is the moment set, in the local zone.
  p.x.SetPropertyValue(XMPNamespaceXap, "xap:CreateDate", Variant::FromDate(At(2006, 5, 4, 13)));
  text = Body(p.x);
  // St. John's is on summer time in May, so 13:00 gets -02:30. The offset +09:00 that was read is
  // not carried over to the new value.
  EXPECT_NE(text.find("xap:CreateDate=\"2006-05-04T13:00:00-02:30\""), std::string::npos) << text;
}

TEST(XMPWriter, WithoutDefinitionsADoubleIsANumberAndADateADate) {
  test::ZoneScope zone("Asia/Kolkata");
  TXMP x(false);
  // Without definitions both properties are read as plain texts. The contents set below therefore
  // carry the only type the writer can go by.
  test::ReadPacketText(x, Packet("<rdf:Description xmlns:a='urn:a' a:n='1' a:d='2'/>"));
  TMacroParam* n = x.FindProperty("urn:a", "a:n");
  TMacroParam* d = x.FindProperty("urn:a", "a:d");
  ASSERT_TRUE(n && d);
  n->ParamContent = Variant(2.5);
  d->ParamContent = Variant::FromDate(At(2021, 3, 4, 5));
  // The number gets its sign as a defined float would. The expected text also fixes the order of
  // the attributes: a:d comes first, although a:n was read first.
  EXPECT_EQ(Body(x), "<rdf:Description xmlns:a=\"urn:a\" rdf:about=\"\" a:d=\"2021-03-04T05:00:00+05:30\" a:n=\"+2.5\"/>");
  // The values became the texts written.
  EXPECT_TRUE(n->ParamContent == Variant("+2.5"));
  // Writing changes the model: the number and the date are replaced by their texts, so code that
  // reads these values after a save no longer finds the original types.
  EXPECT_TRUE(d->ParamContent == Variant("2021-03-04T05:00:00+05:30"));
}

// ---- prefixes and names --------------------------------------------------------------------

TEST(XMPWriterPrefixes, EveryPrefixIsDeclaredOnTheDescriptionThatUsesIt) {
  test::TempDir dir;
  DefinedPacket p;
  // From the definitions alone: a qualifier and fields of another namespace.
  TMacroParam* ids = p.x.SetPropertyValue(XMPNamespaceXap, "xap:Identifier", Variant("978-3-16-148410-0"));
  ASSERT_NE(ids, nullptr);
  // The qualifier was never set by the test: it comes with the new array item from the
  // definitions, and its prefix is not that of the property it belongs to.
  TMacroParam* scheme = ids->ArrayContent->GetItem(0)->Qualifiers->FindByCommand("xmpidq:Scheme", false);
  ASSERT_NE(scheme, nullptr);
  scheme->ParamContent = Variant("ISBN");
  HistoryField(p.x, "stEvt:action")->ParamContent = Variant("saved");
  // From a text merged in: a resource whose fields' prefix rdf:RDF declared,
  // and an attribute property filed under another namespace's group.
  TStringList merged = test::SplitLines(
      Packet("<rdf:Description xmlns:a='urn:a'><a:H><rdf:Seq><rdf:li rdf:parseType='Resource'><e:act>saved</e:act>"
             "</rdf:li></rdf:Seq></a:H></rdf:Description>",
             " xmlns:e='urn:e'"));
  // The prefix e is declared on rdf:RDF of the merged text and not on its Description. The
  // writer's own rdf:RDF declares only rdf, so the declaration has to be carried to the
  // Description that uses it.
  p.x.MergeFromStrings(merged, false);
  TMacroParam* group = p.x.Model->Params->FindByContent(Variant("urn:a"), false);
  ASSERT_NE(group, nullptr);
  group->SubParams->AddParam("B", "b:y", etDefault, dtString, "", ptVariable, Variant("2"));
  // Nothing in the group itself tells what b stands for, since b:y was filed under urn:a. The
  // writer can learn the namespace only from this table.
  p.x.KnownNamespaces["b"] = "urn:b";

  const test::fs::path file = dir / "declared.xmp";
  test::WritePacketFile(p.x, file);
  // xmllint reads the file as XML on its own, apart from what the two metadata tools below make of
  // its properties.
  EXPECT_TRUE(test::XmllintAccepts(file));
  const std::string text = test::ReadFileBytes(file);
  EXPECT_NE(text.find("<rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
                      "xmlns:xmpidq=\"http://ns.adobe.com/xmp/Identifier/qual/1.0/\" rdf:about=\"\">"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<rdf:Description xmlns:a=\"urn:a\" xmlns:e=\"urn:e\" xmlns:b=\"urn:b\" rdf:about=\"\" "
                      "b:y=\"2\">"),
            std::string::npos)
      << text;
  // exiv2 drops a whole packet with one undeclared prefix.
  const test::Reading exiv2 = test::Exiv2XmpReading(file);
  // The reading has the type, the length and then the value: the identifier has 17 characters,
  // "ISBN" 4 and "saved" 5.
  EXPECT_EQ(test::ReadValue(exiv2, "Xmp.xmp.Identifier[1]"), "XmpText 17 978-3-16-148410-0");
  EXPECT_EQ(test::ReadValue(exiv2, "Xmp.xmp.Identifier[1]/?xmpidq:Scheme"), "XmpText 4 ISBN");
  EXPECT_EQ(test::ReadValue(exiv2, "Xmp.xmpMM.History[1]/stEvt:action"), "XmpText 5 saved");
}

TEST(XMPWriterPrefixes, APrefixOfNoKnownNamespaceStopsTheWrite) {
  TXMP x(false);
  test::ReadPacketText(x, Packet("<rdf:Description xmlns:a='urn:a' a:x='1'/>"));
  // Taken before the faulty qualifier is added, to show later that a write that stops has not left
  // a half-built document behind.
  const std::string before = x.Document->SaveEmbeddedToString();
  // No namespace was read, defined or registered for zz, so the writer cannot declare it. A packet
  // with an undeclared prefix would be unreadable as a whole, which is why the write stops with an
  // error.
  x.FindProperty("urn:a", "a:x")->Qualifiers->AddParam("Q", "zz:q", etDefault, dtString, "", ptVariable,
                                                        Variant("v"));
  TStringList lines{"kept"};
  try {
    x.SaveToStrings(lines);
    // Reached only if no exception came; without this line the test would pass on a write that
    // went through.
    ADD_FAILURE() << "written";
  } catch (const EXMPError& e) {
    EXPECT_STREQ(e.what(), "The namespace of the XMP prefix \"zz\" (in \"zz:q\") is not known");
  }
  // The caller's list must not have received part of a packet before the exception.
  EXPECT_EQ(lines, TStringList{"kept"});
  EXPECT_EQ(x.Document->SaveEmbeddedToString(), before) << "the document stays as it was";
}

TEST(XMPWriter, ANameThatIsNoXmlNameStopsTheWriteNamingIt) {
  // Each name breaks a different rule: a space inside, a local part that starts with a digit, a
  // second colon, and a character reserved for markup.
  for (const char* bad : {"a:two words", "a:1st", "a:b:c", "a:x<y"}) {
    TXMP x(false);
    test::ReadPacketText(x, Packet("<rdf:Description xmlns:a='urn:a'><a:t xml:lang='en'>t</a:t></rdf:Description>"));
    // A bag is written as an element, so the bad name reaches the check for element names that the
    // expected message comes from. A simple property could have become an attribute.
    x.Model->Params->GetItem(0)->SubParams->AddParam("Bad", bad, etDefault, dtString, "a", ptBag, Variant::Null());
    TStringList lines{"kept"};
    try {
      x.SaveToStrings(lines);
      ADD_FAILURE() << bad;
    } catch (const EXmlError& e) {
      // The message shows the name as XmlSafeText gives it, so the expected text has to go through
      // the same function.
      EXPECT_EQ(e.what(), "Invalid XML element name \"" + XmlSafeText(bad) + "\"");
    }
    EXPECT_EQ(lines, TStringList{"kept"});
  }
}

// ---- texts -----------------------------------------------------------------------------------

struct TextCase {
  const char* name;
  std::string set;
  std::string attribute;  // what a reader gets of an attribute value
  std::string element;    // and of an element's text
};

// The columns differ for CR LF only. An XML reader turns a literal CR LF in element text into LF,
// and literal tabs and line breaks in an attribute into spaces, so an attribute that comes back
// unchanged must have had them escaped. U+0001 is not allowed in XML 1.0 and is left out. Its
// literal is split because the b would otherwise be read as a further hex digit.
const TextCase kTexts[] = {
    {"ampersand", "a&b", "a&b", "a&b"},
    {"less than", "a<b", "a<b", "a<b"},
    {"greater than", "a>b", "a>b", "a>b"},
    {"double quote", "a\"b", "a\"b", "a\"b"},
    {"single quote", "a'b", "a'b", "a'b"},
    {"tab", "a\tb", "a\tb", "a\tb"},
    {"line feed", "a\nb", "a\nb", "a\nb"},
    {"CR LF", "a\r\nb", "a\r\nb", "a\nb"},
    {"e acute", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"emoji", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
    {"U+0001", "a\x01" "b", "ab", "ab"},
};

// The same text in an attribute property, an element, a language item, a
// qualifier and a structure field; a number and a date beside them.
void SetEverywhere(TXMP& X, const std::string& Text) {
  // A simple value without qualifiers is written as an attribute, so this is the one property
  // compared with the attribute column of kTexts.
  X.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Headline", Variant(Text));
  TMacroParam* instructions = X.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Instructions", Variant(Text));
  // The language keeps this value from becoming an attribute. It is written as an element with
  // text, which gives the same kind of property in its other form.
  instructions->AddQualifier("Language", "xml:lang", etDefault, dtString, ptVariable, Variant("en"));
  X.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(Text));
  TMacroParam* ids = X.SetPropertyValue(XMPNamespaceXap, "xap:Identifier", Variant("id"));
  ids->ArrayContent->GetItem(0)->Qualifiers->FindByCommand("xmpidq:Scheme", false)->ParamContent = Variant(Text);
  TMacroParam* contact = X.AddDefinedProperty("Iptc4xmpCore:CreatorContactInfo");
  // The structure's fields come from the definitions, so the city is looked up and filled, not
  // added. This needs the definitions to be built, as DefinedPacket does.
  contact->CustomParams->FindByCommand("Iptc4xmpCore:CiAdrCity", false)->ParamContent = Variant(Text);
  X.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Urgency", Variant(2.75));
  // Half an hour is added to hour 12, so the readers must report 12:30.
  X.SetPropertyValue(XMPNamespaceXap, "xap:CreateDate", Variant::FromDate(At(2021, 7, 15, 12) + 0.5 / 24));
}

// The text without the moment of the write.
std::string WithoutDateChanged(std::string Text) {
  const size_t at = Text.find("x:DateChanged=\"");
  // Starts looking for the closing quote 15 characters on, just behind the opening one, and erases
  // up to and including it. If the attribute is missing the text is returned unchanged.
  if (at != std::string::npos) Text.erase(at, Text.find('"', at + 15) - at + 1);
  return Text;
}

TEST(XMPWriterTexts, ExiftoolAndExiv2ReadEachTextAsSetWhateverTheLocale) {
  test::TempDir dir;
  test::ZoneScope zone("Europe/Berlin");
  std::vector<test::fs::path> files;
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.name);
    std::string bytes[2];
    // The packet is built from nothing under each locale, so setting the values and writing them
    // are both covered, not just the last step. The moment of the write is taken out because the
    // two runs may fall into different seconds.
    for (int l = 0; l < 2; ++l) {
      test::LocaleScope locale(test::kLocales[l]);
      DefinedPacket p;
      SetEverywhere(p.x, c.set);
      bytes[l] = WithoutDateChanged(test::WrappedPacket(p.x));
    }
    EXPECT_EQ(bytes[0], bytes[1]) << "the same bytes under " << test::kLocales[1];
    files.push_back(dir / ("text" + std::to_string(files.size()) + ".xmp"));
    // Only the first locale's bytes go to the readers: the comparison above has shown the second
    // to be the same.
    test::WriteFileBytes(files.back(), bytes[0]);
    EXPECT_TRUE(test::XmllintAccepts(files.back()));
  }
  // exiftool's JSON gives each value exactly.
  const auto readings = test::ReadWithExiftool(files);
  // files was filled in the order of kTexts, so one index finds both the file and the texts
  // expected from it.
  for (size_t i = 0; i < files.size(); ++i) {
    const TextCase& c = kTexts[i];
    SCOPED_TRACE(c.name);
    // Stops here if exiftool gave no result for the file, since at() would throw on a missing key.
    ASSERT_TRUE(readings.count(files[i].string()));
    const test::TExiftoolReading& exiftool = readings.at(files[i].string());
    // A missing tag gives "(none)" and not an error. The texts from exiftool keep their JSON form
    // with quotes and escapes, which is why the expected side goes through JsonText or is written
    // with its quotes.
    auto tag = [&](const std::string& key) {
      auto it = exiftool.find(key + "#1");
      return it == exiftool.end() ? std::string("(none)") : it->second.Value;
    };
    EXPECT_EQ(tag("XMP-photoshop:Headline"), test::JsonText(c.attribute));
    EXPECT_EQ(tag("XMP-photoshop:Instructions"), test::JsonText(c.element));
    EXPECT_EQ(tag("XMP-dc:Title"), test::JsonText(c.element));
    EXPECT_EQ(tag("XMP-xmp:IdentifierScheme"), test::JsonText(c.element));
    EXPECT_EQ(tag("XMP-iptcCore:CreatorCity"), test::JsonText(c.element));
    EXPECT_EQ(tag("XMP-photoshop:Urgency"), "\"+2.75\"");
    EXPECT_EQ(tag("XMP-xmp:CreateDate"), "\"2021:07:15 12:30:00+02:00\"");

    const test::Reading exiv2 = test::Exiv2XmpReading(files[i]);
    auto value = [&](const char* key) {
      const std::string v = test::ReadValue(exiv2, key);
      // Cuts behind the second space: "XmpText 4 ISBN" leaves "ISBN". Spaces in the value itself
      // are kept, since only the first two are looked for.
      return v.substr(v.find(' ', v.find(' ') + 1) + 1);  // after the type and the count
    };
    EXPECT_EQ(value("Xmp.photoshop.Headline"), c.attribute);
    EXPECT_EQ(value("Xmp.photoshop.Instructions"), c.element);
    // exiv2 puts the language before the text of an alternative. The title was set without one, so
    // it must have been filed as the default item.
    EXPECT_EQ(value("Xmp.dc.title"), "lang=\"x-default\" " + c.element);
    EXPECT_EQ(value("Xmp.xmp.Identifier[1]/?xmpidq:Scheme"), c.element);
    EXPECT_EQ(value("Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity"), c.element);
    EXPECT_EQ(value("Xmp.photoshop.Urgency"), "+2.75");
  }
}

}  // namespace
}  // namespace trovisk
