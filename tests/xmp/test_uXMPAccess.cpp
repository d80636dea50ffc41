// Property access: values read and set by namespace and name, properties made
// present from the definitions, merges, resets, and the shared definitions
// left as they were built whatever the packets do.
#include <gtest/gtest.h>

#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"

namespace trovisk {
namespace {

std::string AccessPacket(const std::string& Body) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
         Body + "</rdf:RDF></x:xmpmeta>";
}

struct Defined {
  Defined() { BuildXmpDefinitionModel(false); }
  test::ScopedDefinitionModel defs;
};

std::string DefinitionsText() {
  std::string text;
  XMPDefinitionModel->GetXMLText(text);
  return text;
}

TEST(XMPAccess, SetPropertyValueMakesThePropertyFromItsDefinition) {
  Defined d;
  TXMP x(true);
  EXPECT_FALSE(x.HasProperties());
  TMacroParam* title = x.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant("Harbour"));
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(x.Model->Params->Count(), 1);
  EXPECT_EQ(x.Model->Params->GetItem(0)->ParamCommand, "dc");
  EXPECT_TRUE(x.HasProperties());
  EXPECT_EQ(title->ParamType, ptAlternative);
  ASSERT_EQ(title->ArrayContent->Count(), 1) << "the value went into the default item";
  EXPECT_TRUE(title->ArrayContent->GetItem(0)->ParamContent == Variant("Harbour"));
  // Any prefix names the namespace's property; a second value replaces the first item's.
  EXPECT_EQ(x.SetPropertyValue(XMPNamespaceDC, "other:TITLE", Variant("Quay")), title);
  EXPECT_EQ(title->ArrayContent->Count(), 1);
  Variant v;
  x.GetPropertyValue(XMPNamespaceDC, "dc:title", v);
  EXPECT_TRUE(v == Variant("Quay"));

  // Without a namespace the name alone finds the definition.
  TMacroParam* created = x.SetPropertyValue(" ", "photoshop:DateCreated", Variant::FromDate(40000));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->DataType, dtDateTime);
  EXPECT_NE(x.FindProperty(XMPNamespacePhotoshop, "photoshop:DateCreated"), nullptr);
  EXPECT_EQ(x.SetPropertyValue("", "photoshop:DateCreated", Variant::FromDate(40001)), created);

  // Neither the packet nor the definitions know it: nothing changes.
  const int groups = x.Model->Params->Count();
  EXPECT_EQ(x.SetPropertyValue(XMPNamespaceDC, "dc:nothing", Variant("x")), nullptr);
  EXPECT_EQ(x.SetPropertyValue("", "dc:nothing", Variant("x")), nullptr);
  EXPECT_EQ(x.SetPropertyValue("", "dc", Variant("x")), nullptr) << "a namespace holds no value";
  EXPECT_EQ(x.SetPropertyValue("urn:none", "a:b", Variant("x")), nullptr);
  EXPECT_EQ(x.Model->Params->Count(), groups);
  EXPECT_THROW(x.SetPropertyValue(XMPNamespaceDC, "title", Variant("x")), EXMPError);
  Variant none;
  EXPECT_THROW(x.GetPropertyValue(XMPNamespaceDC, "title", none), EXMPError);
}

TEST(XMPAccess, GetPropertyValueReadsThePacketOnly) {
  Defined d;
  TXMP x(false);
  test::ReadPacketText(
      x, AccessPacket(std::string("<rdf:Description xmlns:dc='") + XMPNamespaceDC +
                "' dc:format='image/jpeg'><dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag>"
                "</dc:subject><dc:rights><rdf:Alt/></dc:rights></rdf:Description>"));
  struct Case {
    const char* name;
    Variant value;
  };
  const Case cases[] = {
      {"dc:format", Variant("image/jpeg")},
      {"dc:subject", Variant("one")},          // a bag: its first item
      {"dc:rights", Variant::Null()},          // an array without items
      {"dc:title", Variant::Null()},           // the definitions know it, the packet does not
  };
  for (const Case& c : cases) {
    Variant v = Variant("stale");
    x.GetPropertyValue(XMPNamespaceDC, c.name, v);
    EXPECT_TRUE(v.Type() == c.value.Type() && v == c.value) << c.name << " " << v.AsString();
  }
  Variant v = Variant("stale");
  x.GetPropertyValue("urn:none", "dc:format", v);
  EXPECT_TRUE(v.IsNull());
}

TEST(XMPAccess, AddDefinedPropertyMakesANamespaceOrAPropertyPresentWithoutValues) {
  Defined d;
  TXMP x(true);
  TMacroParam* dc = x.AddDefinedProperty("dc");
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->ParamType, ptGroup);
  EXPECT_TRUE(dc->ParamContent == Variant(XMPNamespaceDC)) << "a group keeps its namespace";
  EXPECT_EQ(dc->SubParams->Count(), 0);
  EXPECT_EQ(x.AddDefinedProperty("dc:nothing"), nullptr);
  EXPECT_EQ(x.AddDefinedProperty("nothing"), nullptr);

  // New: the definition's shape without its values (the definition of a
  // date holds the moment the definitions were built, its items a default).
  TMacroParam* dates = x.AddDefinedProperty("dc:date");
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->ArrayContent->Count(), 0);
  TMacroParam* created = x.AddDefinedProperty("photoshop:DateCreated");
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(created->ParamContent.IsNull());
  TMacroParam* history = x.AddDefinedProperty("xapMM:History");
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->ParamContent == Variant(XMPTypeResourceEvent)) << "the items' namespace stays";
  TMacroParam* contact = x.AddDefinedProperty("Iptc4xmpCore:CreatorContactInfo");
  ASSERT_NE(contact, nullptr);
  ASSERT_GT(contact->CustomParams->Count(), 0);
  for (int i = 0; i < contact->CustomParams->Count(); ++i)
    EXPECT_TRUE(contact->CustomParams->GetItem(i)->ParamContent.IsNull()) << i;
  // Present: the values stay.
  x.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Headline", Variant("kept"));
  TMacroParam* headline = x.AddDefinedProperty("photoshop:Headline");
  ASSERT_NE(headline, nullptr);
  EXPECT_TRUE(headline->ParamContent == Variant("kept"));
  EXPECT_EQ(x.AddDefinedProperty("dc"), dc);
}

TEST(XMPAccess, ResetValuesBringsBackTheDefinitionsDefaults) {
  Defined d;
  TMacroParam* label = XMPDefinitionModel->FindParam("xap", "xap:Label", true);
  ASSERT_NE(label, nullptr);
  label->ParamContent = Variant("Red");  // a definition with a default
  TXMP y(true);
  // Properties the definitions do not know, then ones they do.
  test::ReadPacketText(y, AccessPacket("<rdf:Description xmlns:a='urn:a' a:x='1'><a:s><rdf:Seq><rdf:li>i</rdf:li>"
                                 "</rdf:Seq></a:s></rdf:Description>"));
  y.SetPropertyValue(XMPNamespaceXap, "xap:Label", Variant("Blue"));
  y.SetPropertyValue(XMPNamespaceDC, "dc:subject", Variant("one"));
  y.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant("t"));
  TMacroParam* city = y.AddDefinedProperty("Iptc4xmpCore:CreatorContactInfo")
                          ->CustomParams->FindByCommand("Iptc4xmpCore:CiAdrCity", false);
  city->ParamContent = Variant("Paris");
  city->EditState = esReplace;
  y.ResetValues();

  Variant v;
  y.GetPropertyValue(XMPNamespaceXap, "xap:Label", v);
  EXPECT_TRUE(v == Variant("Red"));
  y.GetPropertyValue("urn:a", "a:x", v);
  EXPECT_TRUE(v.IsNull()) << "no definition: no value";
  for (const char* array : {"dc:subject", "dc:title"}) {
    TMacroParam* p = y.FindProperty(XMPNamespaceDC, array);
    ASSERT_NE(p, nullptr) << array;
    EXPECT_EQ(p->ArrayContent->Count(), 0) << array;
  }
  EXPECT_EQ(y.FindProperty("urn:a", "a:s")->ArrayContent->Count(), 0);
  TMacroParam* reset = y.FindProperty(XMPNamespaceIptcCore, "Iptc4xmpCore:CreatorContactInfo")
                           ->CustomParams->FindByCommand("Iptc4xmpCore:CiAdrCity", false);
  const TMacroParam* field = XMPDefinitionModel->FindParam("Iptc4xmpCore", "Iptc4xmpCore:CiAdrCity", true);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(reset->ParamContent.Type() == field->ParamContent.Type() && reset->ParamContent == field->ParamContent)
      << "a field is reset by the same rule";
  EXPECT_EQ(reset->EditState, esNone);
}

// A sidecar another program wrote declares the Basic namespace under its
// usual prefix "xmp": a value set under our "xap" goes into that namespace,
// reads back at once and after the packet is written, and is written once.
TEST(XMPAccess, AValueSetUnderOurPrefixJoinsTheNamespaceThePacketHoldsUnderAnother) {
  Defined d;
  test::TempDir dir;
  const fs::path sidecar = dir / "theirs.xmp";
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-XMP-xmp:CreatorTool=Darkroom", "-XMP-dc:Title=Harbour", "-o",
                        sidecar.string()})
                .exitCode,
            0);
  TXMP x(true);
  x.LoadFromFile(sidecar.string());
  ASSERT_NE(x.SetPropertyValue(XMPNamespaceXap, "xap:Rating", Variant("3")), nullptr);
  ASSERT_NE(x.AddDefinedProperty("xap:Label"), nullptr);
  x.SetPropertyValue(XMPNamespaceXap, "xap:Label", Variant("Red"));
  Variant v;
  x.GetPropertyValue(XMPNamespaceXap, "xap:Rating", v);
  EXPECT_TRUE(v == Variant("3")) << "read at once: " << v.AsString();
  int groups = 0;
  for (int i = 0; i < x.Model->Params->Count(); ++i)
    if (x.Model->Params->GetItem(i)->ParamContent == Variant(XMPNamespaceXap)) ++groups;
  EXPECT_EQ(groups, 1) << "one namespace, one group";

  const fs::path written = dir / "ours.xmp";
  test::WritePacketFile(x, written);
  TXMP y(true);
  y.LoadFromFile(written.string());
  for (const auto& [name, value] : {std::pair{"xap:Rating", "3"}, {"xap:Label", "Red"}, {"xap:CreatorTool", "Darkroom"}}) {
    y.GetPropertyValue(XMPNamespaceXap, name, v);
    EXPECT_TRUE(v == Variant(value)) << name << " read back: " << v.AsString();
  }
  const test::Reading reading = test::ExiftoolXmpReading(written);
  EXPECT_EQ(test::ReadValue(reading, "XMP-xmp:Rating"), "3");
  EXPECT_EQ(test::ReadValue(reading, "XMP-xmp:Label"), "Red");
  EXPECT_EQ(test::ReadValue(reading, "XMP-xmp:CreatorTool"), "Darkroom");
  EXPECT_EQ(reading.count("XMP-xmp:Rating#2"), 0u) << "written once";

  // A packet that holds the namespace under both prefixes (as written before
  // this was mended) reads both parts.
  TXMP z(true);
  test::ReadPacketText(z, AccessPacket(std::string("<rdf:Description xmlns:xmp='") + XMPNamespaceXap +
                                       "' xmp:CreatorTool='Darkroom'/><rdf:Description xmlns:xap='" +
                                       XMPNamespaceXap + "' xap:Rating='2'/>"));
  for (const auto& [name, value] : {std::pair{"xap:Rating", "2"}, {"xap:CreatorTool", "Darkroom"}}) {
    z.GetPropertyValue(XMPNamespaceXap, name, v);
    EXPECT_TRUE(v == Variant(value)) << name << " read from both parts: " << v.AsString();
  }
}

TEST(XMPAccess, MergesAddMissingPropertiesAndMergeTheValuesOfPresentOnes) {
  Defined d;
  TXMP x(true);
  x.SetPropertyValue(XMPNamespaceDC, "dc:subject", Variant("mine"));
  x.SetPropertyValue(XMPNamespaceXap, "xap:Rating", Variant("1"));
  // Another program's packet: the Basic namespace under its usual prefix
  // "xmp", an empty group, a property of a namespace no definition knows.
  TStringList lines = test::SplitLines(AccessPacket(
      std::string("<rdf:Description xmlns:xmp='") + XMPNamespaceXap + "' xmp:Rating='4' xmp:Label='Green'/>" +
      "<rdf:Description xmlns:dc='" + XMPNamespaceDC +
      "'><dc:subject><rdf:Bag><rdf:li>theirs</rdf:li></rdf:Bag></dc:subject></rdf:Description>"
      "<rdf:Description xmlns:u='urn:u'><u:v>1</u:v></rdf:Description>"));
  EXPECT_FALSE(x.MergeFromStrings(lines, false));

  Variant v;
  x.GetPropertyValue(XMPNamespaceXap, "xap:Rating", v);
  EXPECT_TRUE(v == Variant("4"));
  x.GetPropertyValue(XMPNamespaceXap, "xap:Label", v);
  EXPECT_TRUE(v == Variant("Green"));
  int groups = 0;
  for (int i = 0; i < x.Model->Params->Count(); ++i)
    if (x.Model->Params->GetItem(i)->ParamContent == Variant(XMPNamespaceXap)) ++groups;
  EXPECT_EQ(groups, 1) << "one namespace, one group: no property written twice";
  TMacroParam* rating = x.FindProperty(XMPNamespaceXap, "xap:Rating");
  EXPECT_EQ(rating->EditState, esReplace) << "marked edited";
  TMacroParam* subject = x.FindProperty(XMPNamespaceDC, "dc:subject");
  ASSERT_EQ(subject->ArrayContent->Count(), 1) << "replaced, not appended";
  EXPECT_TRUE(subject->ArrayContent->GetItem(0)->ParamContent == Variant("theirs"));
  x.GetPropertyValue("urn:u", "u:v", v);
  EXPECT_TRUE(v == Variant("1"));

  // An appended edit is appended where asked.
  TXMP source(true);
  source.SetPropertyValue(XMPNamespaceDC, "dc:subject", Variant("more"))->EditState = esAppend;
  EXPECT_FALSE(x.MergeFrom(&source, false, true));
  EXPECT_EQ(subject->ArrayContent->Count(), 2);
  EXPECT_FALSE(x.MergeFrom(nullptr, false, true));

  // SkipEmpty: an empty group is not added, an empty property not merged.
  TXMP empty(true);
  empty.AddDefinedProperty("pdf");
  empty.AddDefinedProperty("dc:subject");
  x.MergeFrom(&empty, true, false);
  EXPECT_EQ(x.Model->Params->FindByContent(Variant(XMPNamespacePDF), false), nullptr);
  EXPECT_EQ(subject->ArrayContent->Count(), 2);
  x.MergeFrom(&empty, false, false);
  EXPECT_NE(x.Model->Params->FindByContent(Variant(XMPNamespacePDF), false), nullptr);
  EXPECT_EQ(subject->ArrayContent->Count(), 0);

  // Rebuild writes the merged packet into the document.
  x.MergeParams(source.Model->Params.get(), true, true, false, false);
  EXPECT_NE(x.Document->SaveEmbeddedToString().find("<rdf:li>more</rdf:li>"), std::string::npos);
}

TEST(XMPAccess, SwitchingDefinitionsOffKeepsUnknownNamespaces) {
  TXMP x(true);
  x.KeepUnknownNamespaces = false;
  x.SetUseDefinitions(true);
  EXPECT_FALSE(x.KeepUnknownNamespaces);
  x.SetUseDefinitions(false);
  EXPECT_FALSE(x.UseDefinitions);
  EXPECT_TRUE(x.KeepUnknownNamespaces);
}

// Two packets made of copies: what they do to their properties never
// reaches the definitions they were made from (checked under
// AddressSanitizer too, which sees a copy that shares what it should own).
TEST(XMPAccess, PacketsLeaveTheDefinitionsAsBuilt) {
  Defined d;
  const std::string built = DefinitionsText();
  {
    TXMP a(true), b(false);
    for (TXMP* x : {&a, &b}) {
      for (const char* name : {"dc", "dc:title", "xapMM:History", "Iptc4xmpCore:CreatorContactInfo", "exif:Flash",
                               "xap:Identifier", "dc:date", "photoshop:DateCreated"})
        ASSERT_NE(x->AddDefinedProperty(name), nullptr) << name;
      x->SetPropertyValue(XMPNamespaceDC, "dc:title", Variant("t"));
      x->SetPropertyValue(XMPNamespaceXap, "xap:Identifier", Variant("id"))
          ->ArrayContent->GetItem(0)
          ->Qualifiers->GetItem(0)
          ->ParamContent = Variant("ISBN");
      x->SetPropertyValue("", "xap:Rating", Variant(int32_t{5}));
      x->FindProperty(XMPNamespaceXapMM, "xapMM:History")->AddArrayElement(Variant::Null());
      x->FindProperty(XMPNamespaceExif, "exif:Flash")->CustomParams->GetItem(0)->ParamContent = Variant("True");
      test::WrappedPacket(*x);
      x->ResetValues();
      test::WrappedPacket(*x);
    }
    b.MergeFrom(&a, false, true);
    a.ResetValues();
  }
  EXPECT_EQ(DefinitionsText(), built);
}

}  // namespace
}  // namespace trovisk
