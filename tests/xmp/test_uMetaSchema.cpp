// Display profiles: the default profile, profile files (good, damaged and
// missing), binding to packets with and without the definitions, the
// lookups the editors make through a bound profile, and leaving out what
// binding added and nobody filled in.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/omPublicText.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"
#include "xmp/uMetaSchema.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

using namespace test;

// Takes display profiles from file to packet and back. A TMetaSchemaModel gets its groups from
// BuildDefault or Load; BindToXMP ties its known items to properties of a packet, adding those the
// packet lacks and marking them MadePresent; FindBoundParam answers lookups; DropUnusedBindings
// unbinds and removes added properties that nobody filled in. The definitions must exist before a
// bind, so the binding tests create SchemaDefined first. Bound items point at the packet's own
// parameters, so a packet is read again only after ClearBindings. Helpers flatten a profile to
// text rows to compare profiles whole.
std::string SchemaPacket(const std::string& Body) {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
         Body + "</rdf:RDF></x:xmpmeta>";
}

struct SchemaDefined {
  // defs is constructed before this body runs, so the definitions are built into the scoped model.
  // A test keeps the struct as a local for as long as it binds, since binding looks the properties
  // up there.
  SchemaDefined() { BuildXmpDefinitionModel(false); }
  ScopedDefinitionModel defs;
};

TOwned<TMetaSchemaModel> DefaultProfile() {
  TOwned<TMetaSchemaModel> profile = Make<TMetaSchemaModel>();
  profile->BuildDefault();
  return profile;
}

// Every item of a profile as "group|property|caption|description|R|V".
std::vector<std::string> Rows(const TMetaSchemaModel& Profile) {
  std::vector<std::string> rows;
  for (int g = 0; g < Profile.Groups->Count(); ++g) {
    const TMetaSchemaGroup* group = Profile.Groups->GetItem(g);
    for (int i = 0; i < group->Items->Count(); ++i) {
      const TMetaSchemaItem* item = group->Items->GetItem(i);
      // The flags have fixed columns, so a read-only row without a vocabulary ends in "|R|" and a
      // plain one in "|||". Comparing two such lists also compares the order of groups and items.
      rows.push_back(group->GroupName + "|" + item->MetaProperty + "|" + item->Caption + "|" + item->Description +
                     "|" + (item->IsReadOnly ? "R" : "") + "|" + (item->ControlledVocabulary ? "V" : ""));
    }
  }
  return rows;
}

std::string FileBytes(const fs::path& File) {
  // Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison of damaged
  // files relies on.
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TMetaSchemaItem* ItemOf(const TMetaSchemaModel& Profile, const std::string& MetaProperty) {
  for (int g = 0; g < Profile.Groups->Count(); ++g) {
    const TMetaSchemaItems* items = Profile.Groups->GetItem(g)->Items.get();
    // The comparison is exact, so an item is asked for in the profile's own spelling:
    // "photoshop:headline" is found, "photoshop:Headline" is not, although a bind accepts either
    // case.
    for (int i = 0; i < items->Count(); ++i)
      if (items->GetItem(i)->MetaProperty == MetaProperty) return items->GetItem(i);
  }
  // The failure is recorded here with the name, because callers use the returned item directly.
  ADD_FAILURE() << "no item " << MetaProperty;
  return nullptr;
}

TEST(MetaSchema, NoProfileFileGivesTheSixDefaultGroupsThatSaveAndLoadBackEqual) {
  TempDir dir;
  TOwned<TMetaSchemaModel> profile = Make<TMetaSchemaModel>();
  // The directory is new and empty, so this name has no file behind it and Load falls back to the
  // default groups.
  profile->SetFileName((dir / "default.ztxmpes").string());
  profile->Load();
  const std::vector<std::string> names = {"Descriptions", "Copyright", "Creator", "Image Content", "Additional",
                                          "Technical"};
  ASSERT_EQ(profile->Groups->Count(), 6);
  const int counts[] = {8, 2, 3, 7, 4, 12};
  int items = 0;
  for (int g = 0; g < 6; ++g) {
    EXPECT_EQ(profile->Groups->GetItem(g)->GroupName, names[g]);
    EXPECT_EQ(profile->Groups->GetItem(g)->Items->Count(), counts[g]) << names[g];
    EXPECT_EQ(profile->Groups->GetItem(g)->GetText(), "") << "never shown yet";
    items += profile->Groups->GetItem(g)->Items->Count();
  }
  EXPECT_EQ(items, 36);
  const std::vector<std::string> rows = Rows(*profile);
  // A few rows of each kind: a caption, none, read-only, a name the
  // definitions spell otherwise.
  EXPECT_EQ(rows.front(), "Descriptions|dc:title|Title|||");
  EXPECT_EQ(rows[1], "Descriptions|photoshop:headline||||");
  EXPECT_EQ(rows[7], "Descriptions|photoshop:DateCreated|Date Content Created|||");
  EXPECT_EQ(rows[9], "Copyright|photoshop:Source|Source / Original Copyrights|||");
  EXPECT_EQ(rows[12], "Creator|Iptc4xmpCore:CreatorContactInfo||||");
  EXPECT_EQ(rows[24], "Technical|tiff:Make|||R|");
  EXPECT_EQ(rows[26], "Technical|exif:DateTimeOriginal||||");
  EXPECT_EQ(rows[33], "Technical|tiff:Orientation||||");
  EXPECT_EQ(rows.back(), "Technical|exif:Flash|||R|");
  int readOnly = 0;
  // The comparison gives 0 or 1, so the sum counts the rows with the read-only column set.
  for (const std::string& row : rows) readOnly += row.find("|R|") != std::string::npos;
  EXPECT_EQ(readOnly, 9);
  EXPECT_FALSE(fs::exists(dir / "default.ztxmpes")) << "loading writes nothing";

  // Saved as a profile file and loaded by another profile: the same rows.
  ItemOf(*profile, "dc:rights")->Description = "Who owns it";
  // The default rows checked above have empty description and vocabulary columns. Filling both on
  // one item lets the comparison after loading show that these two fields are saved as well.
  ItemOf(*profile, "dc:rights")->ControlledVocabulary = true;
  // The second argument chooses compression: false here gives a plain file, true is used for
  // packed.ztxmpes below.
  profile->SaveToFile(profile->FileName, false);
  TOwned<TMetaSchemaModel> loaded = Make<TMetaSchemaModel>();
  loaded->SetFileName(profile->FileName);
  loaded->Load();
  EXPECT_EQ(Rows(*loaded), Rows(*profile));
  EXPECT_EQ(loaded->FileName, profile->FileName);
  // A new profile names the file fixed at start-up.
  const std::string before = XMPProfileFileName;
  XMPProfileFileName = profile->FileName;
  TOwned<TMetaSchemaModel> fresh = Make<TMetaSchemaModel>();
  // The global name is changed just around the construction and put back at once. The new profile
  // still has the other name, so it is taken when the object is made and not when Load runs.
  XMPProfileFileName = before;
  EXPECT_EQ(fresh->FileName, profile->FileName);
  fresh->Load();
  EXPECT_EQ(Rows(*fresh), Rows(*profile));
  // A compressed profile file loads as well.
  profile->SaveToFile((dir / "packed.ztxmpes").string(), true);
  loaded->SetFileName((dir / "packed.ztxmpes").string());
  // This model already holds the rows of the earlier load. Equal rows afterwards show that Load
  // replaces the groups; appending would give 72 rows in place of 36.
  loaded->Load();
  EXPECT_EQ(Rows(*loaded), Rows(*profile));
}

TEST(MetaSchema, ADamagedProfileGivesTheDefaultAndStaysOnDisk) {
  TempDir dir;
  TOwned<TMetaSchemaModel> edited = DefaultProfile();
  // One renamed group is enough to tell the edited profile from the default one in the comparisons
  // below.
  edited->Groups->GetItem(0)->GroupName = "Mine";
  const fs::path good = dir / "good.ztxmpes";
  edited->SaveToFile(good.string(), false);
  const std::string bytes = FileBytes(good);
  // The first flipped byte is at index 40, so a file of more than 100 bytes is sure to be damaged,
  // and its half is neither empty nor whole.
  ASSERT_GT(bytes.size(), 100u);
  std::string random(4096, '\0');
  // The bytes come from a formula and not from a random source, so the same content is tried at
  // each run.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"random", random},
      {"empty", ""},
      {"flipped", [&] {
         std::string s = bytes;
         // Changes bytes 40, 137, 234 and so on. XOR with a value other than zero alters the byte
         // each time, so none of these steps is without effect.
         for (size_t i = 40; i < s.size(); i += 97) s[i] = static_cast<char>(s[i] ^ 0x5A);
         return s;
       }()},
  };
  const std::vector<std::string> defaults = Rows(*DefaultProfile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / (std::string(c.name) + ".ztxmpes");
    WriteFileBytes(file, c.content);
    TOwned<TMetaSchemaModel> profile = Make<TMetaSchemaModel>();
    profile->SetFileName(file.string());
    profile->Load();
    // Whatever could be read before the damage is not kept half-read.
    const std::vector<std::string> rows = Rows(*profile);
    // Two outcomes are accepted, the default rows or the complete edited profile, since a damaged
    // copy may still be readable. A mix, such as the first groups of the file alone, fails.
    EXPECT_TRUE(rows == defaults || rows == Rows(*edited)) << rows.size();
    // Loading must not repair, replace or remove the damaged file.
    EXPECT_EQ(FileBytes(file), c.content);
  }
  // The good file itself still loads as it is.
  TOwned<TMetaSchemaModel> profile = Make<TMetaSchemaModel>();
  profile->SetFileName(good.string());
  profile->Load();
  EXPECT_EQ(profile->Groups->GetItem(0)->GroupName, "Mine");
}

TEST(MetaSchema, BindingAnEmptyPacketMakesEveryKnownPropertyPresentAndTheEditorsFindThem) {
  SchemaDefined d;
  // The default profile is built in memory, so no profile file plays a part in the binding tests.
  TOwned<TMetaSchemaModel> profile = DefaultProfile();
  TXMP x(true);
  profile->BindToXMP(&x);
  int bound = 0;
  for (int g = 0; g < profile->Groups->Count(); ++g) {
    const TMetaSchemaItems* items = profile->Groups->GetItem(g)->Items.get();
    for (int i = 0; i < items->Count(); ++i) {
      const TMetaSchemaItem* item = items->GetItem(i);
      SCOPED_TRACE(item->MetaProperty);
      ASSERT_NE(item->BoundParam, nullptr) << "the definitions know every default item";
      EXPECT_TRUE(item->MadePresent);
      // SameText ignores letter case, as the bind does: the item photoshop:headline is bound to
      // the property photoshop:Headline.
      EXPECT_TRUE(SameText(item->BoundParam->ParamCommand, item->MetaProperty));
      // A property that was just added has no value. Structures are exempt here because they come
      // with their fields.
      EXPECT_TRUE(item->BoundParam->IsEmpty() || item->BoundParam->ParamType == ptStructure);
      // A caption in the profile takes the place of the name that the definition gives, but on the
      // bound parameter alone.
      if (!item->Caption.empty()) EXPECT_EQ(item->BoundParam->ParamName, item->Caption);
      ++bound;
    }
  }
  EXPECT_EQ(bound, 36);
  // The packet's spelling of the names the profile writes in lower case.
  EXPECT_EQ(ItemOf(*profile, "photoshop:headline")->BoundParam->ParamCommand, "photoshop:Headline");
  EXPECT_EQ(ItemOf(*profile, "xap:rating")->BoundParam->ParamCommand, "xap:Rating");
  EXPECT_EQ(ItemOf(*profile, "photoshop:instructions")->BoundParam->ParamCommand, "photoshop:Instructions");
  // The same pointer comes back from the packet, so editing a bound parameter edits the packet
  // itself and not a copy.
  EXPECT_EQ(x.FindProperty(XMPNamespacePhotoshop, "photoshop:Headline"),
            ItemOf(*profile, "photoshop:headline")->BoundParam);
  // An item without a caption keeps the definition's.
  EXPECT_FALSE(ItemOf(*profile, "photoshop:headline")->BoundParam->ParamName.empty());

  // The editors' lookups: a property by name in any case, a structure's field.
  EXPECT_EQ(profile->FindBoundParam("DC:TITLE"), ItemOf(*profile, "dc:title")->BoundParam);
  // CiAdrCity is no item of the profile. It is found as a field of the bound CreatorContactInfo
  // structure, which the parent check confirms.
  TMacroParam* city = profile->FindBoundParam("Iptc4xmpCore:CiAdrCity");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(city->ParamCommand, "Iptc4xmpCore:CiAdrCity");
  EXPECT_EQ(city->GetParentParam(), ItemOf(*profile, "Iptc4xmpCore:CreatorContactInfo")->BoundParam);
  // The item exif:Flash is bound all the same, as the label checks below use its BoundParam; the
  // lookup by name just does not hand out the structure.
  EXPECT_EQ(profile->FindBoundParam("exif:Flash"), nullptr) << "a structure answers for its fields only";
  ASSERT_NE(profile->FindBoundParam("exif:Fired"), nullptr);
  EXPECT_EQ(profile->FindBoundParam("dc:nothing"), nullptr);

  // Read-only items and every field of them are labels; the others are not.
  for (const char* name : {"tiff:Make", "exif:FNumber", "exif:ISOSpeedRatings", "aux:Lens", "exif:Flash"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ItemOf(*profile, name)->BoundParam->EditType, etLabel);
  }
  const TMacroParam* flash = ItemOf(*profile, "exif:Flash")->BoundParam;
  ASSERT_GT(flash->CustomParams->Count(), 0);
  // Being read-only has to reach the fields, because an editor is given the fields of a structure
  // and not the structure.
  for (int i = 0; i < flash->CustomParams->Count(); ++i)
    EXPECT_EQ(flash->CustomParams->GetItem(i)->EditType, etLabel) << flash->CustomParams->GetItem(i)->ParamCommand;
  EXPECT_NE(ItemOf(*profile, "tiff:Orientation")->BoundParam->EditType, etLabel);
  EXPECT_NE(ItemOf(*profile, "dc:title")->BoundParam->EditType, etLabel);
  // The shared definitions stay as they were built.
  EXPECT_NE(XMPDefinitionModel->FindParam("exif", "exif:Flash", true)->EditType, etLabel);

  // Unknown names stay unbound and lookups pass them by.
  TOwned<TMetaSchemaModel> odd = Make<TMetaSchemaModel>();
  // Three kinds of name: an unknown property of a known namespace, a name without a colon, and a
  // known property. The first two must not keep the third from being bound.
  TMetaSchemaGroup* g = odd->AddGroup("Odd");
  g->Items->AddItem("dc:nothing", "", false);
  g->Items->AddItem("nothing", "", false);
  g->Items->AddItem("dc:title", "Name", false);
  odd->BindToXMP(&x);
  EXPECT_EQ(g->Items->GetItem(0)->BoundParam, nullptr);
  EXPECT_EQ(g->Items->GetItem(1)->BoundParam, nullptr);
  EXPECT_EQ(odd->FindBoundParam("dc:title"), g->Items->GetItem(2)->BoundParam);
  EXPECT_FALSE(g->Items->GetItem(2)->MadePresent) << "the first profile made it present";
  // A null packet returns without unbinding, so the earlier binding is still there; ClearBindings
  // is the call that removes bindings.
  odd->BindToXMP(nullptr);
  EXPECT_EQ(odd->FindBoundParam("dc:title"), g->Items->GetItem(2)->BoundParam) << "no packet changes nothing";
}

TEST(MetaSchema, ASaveLeavesOutWhatBindingAddedAndNobodyFilledIn) {
  SchemaDefined d;
  TXMP x(true);
  // The packet brings two properties of its own: dc:title with a value and photoshop:Credit with
  // an empty one. The empty one shows that origin, not content, decides whether MadePresent is
  // set.
  ReadPacketText(x, SchemaPacket(std::string("<rdf:Description xmlns:dc='") + XMPNamespaceDC + "' xmlns:photoshop='" +
                           XMPNamespacePhotoshop +
                           "' photoshop:Credit=''><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Quay</rdf:li>"
                           "</rdf:Alt></dc:title></rdf:Description>"));
  ASSERT_TRUE(x.ReadError.empty()) << x.ReadError;
  TOwned<TMetaSchemaModel> profile = DefaultProfile();
  profile->BindToXMP(&x);
  EXPECT_FALSE(ItemOf(*profile, "dc:title")->MadePresent);
  EXPECT_FALSE(ItemOf(*profile, "photoshop:Credit")->MadePresent);
  EXPECT_TRUE(ItemOf(*profile, "photoshop:City")->MadePresent);
  EXPECT_TRUE(ItemOf(*profile, "tiff:Make")->MadePresent);
  // Edited: a city typed, a contact field typed, a description typed and cleared again.
  TMacroParam* city = ItemOf(*profile, "photoshop:City")->BoundParam;
  city->ParamContent = Variant("Kingston");
  // Tests that act as an editor set both the content and the EditState; the state is what marks a
  // change even when the content ends up empty.
  city->EditState = esReplace;
  // Filling in one field has to keep the structure around it, so both CiTelWork and
  // CreatorContactInfo are expected in the written packet.
  TMacroParam* phone = profile->FindBoundParam("Iptc4xmpCore:CiTelWork");
  ASSERT_NE(phone, nullptr);
  phone->ParamContent = Variant("555");
  phone->EditState = esReplace;
  TMacroParam* description = ItemOf(*profile, "dc:description")->BoundParam;
  // Its editor gives the alternative its first item.
  if (description->ArrayContent->Count() == 0) description->AddArrayElement(Variant::Null());
  description->ArrayContent->GetItem(0)->ParamContent = Variant(std::string());
  // The text is empty but the state says it was edited, so dc:description stays in the packet,
  // unlike dc:subject, which nobody touched.
  description->ArrayContent->GetItem(0)->EditState = esReplace;
  // A value set without the editors counts as filled in.
  ItemOf(*profile, "tiff:Model")->BoundParam->ParamContent = Variant("X100");

  // The packet is passed in and cleaned before it is written. Every item is unbound as well, so a
  // further edit through the profile needs a new bind.
  profile->DropUnusedBindings(x);
  for (int g = 0; g < profile->Groups->Count(); ++g)
    for (int i = 0; i < profile->Groups->GetItem(g)->Items->Count(); ++i)
      EXPECT_EQ(profile->Groups->GetItem(g)->Items->GetItem(i)->BoundParam, nullptr) << "all unbound";
  // The text is searched for names, so a prefix such as "exif:" in the absent list covers the
  // whole namespace at once.
  const std::string written = WrappedPacket(x);
  const std::vector<std::string> present = {"dc:title", "photoshop:Credit", "photoshop:City",
                                            "Iptc4xmpCore:CreatorContactInfo", "Iptc4xmpCore:CiTelWork",
                                            "dc:description", "tiff:Model"};
  for (const std::string& name : present) EXPECT_NE(written.find(name), std::string::npos) << name << written;
  const std::vector<std::string> absent = {"dc:subject", "xap:Rating", "photoshop:Headline", "tiff:Make",
                                           "exif:", "aux:", "Iptc4xmpCore:Scene",
                                           "xapRights", "photoshop:DateCreated"};
  for (const std::string& name : absent) EXPECT_EQ(written.find(name), std::string::npos) << name << written;
  EXPECT_EQ(x.Model->Params->FindById("exif", false), nullptr) << "a namespace binding added and left empty goes";
  EXPECT_EQ(x.Model->Params->FindById("xap", false), nullptr);
  // tiff:Make was dropped from this group but tiff:Model has a value, so the group must stay.
  EXPECT_NE(x.Model->Params->FindById("tiff", false), nullptr);

  // Bound again, the packet's own and the kept properties are not counted as added.
  profile->BindToXMP(&x);
  EXPECT_FALSE(ItemOf(*profile, "photoshop:City")->MadePresent);
  // The headline was removed by the drop, so this bind adds it anew, while photoshop:City was kept
  // and now counts as the packet's own.
  EXPECT_TRUE(ItemOf(*profile, "photoshop:headline")->MadePresent);
}

TEST(MetaSchema, APacketWithoutDefinitionsTakesTheDefinitionsShapeWithItsValuesAtEachNewRead) {
  SchemaDefined d;
  // The packet is made without definitions, so its parameters start in the generic form and the
  // vocabulary, data type and caption checked below can come only from the bind.
  TXMP x(false);
  const std::string text =
      SchemaPacket(std::string("<rdf:Description xmlns:exif='") + XMPNamespaceExif + "' xmlns:xap='" + XMPNamespaceXap +
             "' exif:FNumber='28/10' xap:Rating='3'/>");
  ReadPacketText(x, text);
  TOwned<TMetaSchemaModel> profile = DefaultProfile();
  profile->BindToXMP(&x);
  const TMacroParam* definition = XMPDefinitionModel->FindParam("xap", "xap:Rating", true);
  ASSERT_NE(definition, nullptr);
  // Run after each of the two reads. It looks the items up anew each time, because the parameters
  // bound after the first read are not those of the second.
  auto check = [&] {
    TMacroParam* rating = ItemOf(*profile, "xap:rating")->BoundParam;
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(ItemOf(*profile, "xap:rating")->Definition, definition);
    EXPECT_EQ(rating->ValidValues->Count(), definition->ValidValues->Count()) << "the definition's vocabulary";
    EXPECT_EQ(rating->DataType, definition->DataType);
    EXPECT_EQ(rating->ParamName, "Rating");
    std::string value;
    rating->GetValueText(value);
    // The text is searched for the digit and not compared whole, since the value may be shown with
    // other text around it.
    EXPECT_NE(value.find('3'), std::string::npos) << value;
    TMacroParam* fnumber = ItemOf(*profile, "exif:FNumber")->BoundParam;
    ASSERT_NE(fnumber, nullptr);
    EXPECT_EQ(fnumber->EditType, etLabel);
    fnumber->GetValueText(value);
    EXPECT_FALSE(value.empty());
  };
  check();
  // The packet read again: nothing of the first read is bound, and the new
  // properties take the definitions again.
  profile->ClearBindings();
  EXPECT_EQ(profile->FindBoundParam("xap:Rating"), nullptr);
  // The bindings were cleared before this read because they pointed at the properties of the first
  // one, which the read replaces.
  ReadPacketText(x, text);
  profile->BindToXMP(&x);
  check();
}

TEST(MetaSchema, DatesReadAsTextsAreBoundAsDatesAndWrittenAsRead) {
  SchemaDefined d;
  TXMP x(true);
  ReadPacketText(x, SchemaPacket(std::string("<rdf:Description xmlns:photoshop='") + XMPNamespacePhotoshop +
                           "' xmlns:exif='" + XMPNamespaceExif +
                           "'><photoshop:DateCreated>2004-02-26</photoshop:DateCreated>"
                           "<exif:FocalLength>6.0</exif:FocalLength></rdf:Description>"));
  TOwned<TMetaSchemaModel> profile = DefaultProfile();
  profile->BindToXMP(&x);
  TMacroParam* date = ItemOf(*profile, "photoshop:DateCreated")->BoundParam;
  ASSERT_NE(date, nullptr);
  // The bind turns the text into a date value while XMPTextAsRead still returns the text that was
  // read, so both forms are at hand.
  EXPECT_TRUE(date->ParamContent.IsDate()) << "a date the editors show without converting it";
  std::string text;
  EXPECT_TRUE(XMPTextAsRead(*date, text));
  EXPECT_EQ(text, "2004-02-26");
  profile->DropUnusedBindings(x);
  const std::string written = WrappedPacket(x);
  // The quotes are part of the search, so a date written with a time added, or 6.0 shortened to 6,
  // would not be found.
  EXPECT_NE(written.find("\"2004-02-26\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"6.0\""), std::string::npos) << written;
}

}  // namespace
}  // namespace trovisk
