// The property definitions against exiftool's and exiv2's knowledge of the
// same properties: every name of the public namespaces with its kind and
// value type, the TIFF/Exif tag numbers, the IPTC datasets exiftool pairs
// with XMP properties, the numbers of the vocabularies, and the kinds exiv2
// writes. Each difference is a row of the tables below; a row that no longer
// differs fails as well. Then the reader with the definitions on a sample.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPProperties.h"

namespace trovisk {
namespace {

// exiftool's family-1 group of each public namespace (zcs is the catalog's own).
const std::map<std::string, std::string> kExiftoolGroups = {
    {"dc", "XMP-dc"},     {"photoshop", "XMP-photoshop"}, {"xap", "XMP-xmp"},      {"xapRights", "XMP-xmpRights"},
    {"xapMM", "XMP-xmpMM"}, {"xapBJ", "XMP-xmpBJ"},       {"xapTPg", "XMP-xmpTPg"}, {"pdf", "XMP-pdf"},
    {"tiff", "XMP-tiff"}, {"exif", "XMP-exif"},           {"aux", "XMP-aux"},      {"Iptc4xmpCore", "XMP-iptcCore"},
    {"mediapro", "XMP-mediapro"}};
// exiv2's prefix of each.
const std::map<std::string, std::string> kExiv2Prefixes = {
    {"dc", "dc"},     {"photoshop", "photoshop"}, {"xap", "xmp"},   {"xapRights", "xmpRights"}, {"xapMM", "xmpMM"},
    {"xapBJ", "xmpBJ"}, {"xapTPg", "xmpTPg"},     {"pdf", "pdf"},   {"tiff", "tiff"},           {"exif", "exif"},
    {"aux", "aux"},   {"Iptc4xmpCore", "iptc"},   {"mediapro", "mediapro"}};

struct ExiftoolTag {
  std::string name;
  std::string type;
  std::string array;  // Bag, Seq, Alt or empty
  std::vector<std::string> values;
};
// Family-1 group -> tag id -> the tag; top-level tags only (no flattened fields).
using Tables = std::map<std::string, std::map<std::string, ExiftoolTag>>;

Tables ListX(const std::vector<std::string>& what, bool byTableName = false) {
  std::vector<std::string> argv = {"exiftool", "-f", "-listx"};
  argv.insert(argv.end(), what.begin(), what.end());
  const test::CommandResult r = test::RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  TXmlDocument doc;
  doc.LoadFromString(r.output);
  Tables tables;
  for (const TXmlNode& table : doc.DocumentElement().Children()) {
    auto& tags = tables[table.Attribute(byTableName ? "name" : "g1")];
    for (const TXmlNode& tag : table.Children()) {
      if (tag.Name() != "tag" || tag.HasAttribute("struct")) continue;
      ExiftoolTag t{tag.Attribute("name"), tag.Attribute("type"), "", {}};
      std::stringstream flags(tag.Attribute("flags"));
      for (std::string f; std::getline(flags, f, ',');)
        if (f == "Bag" || f == "Seq" || f == "Alt") t.array = f;
      if (TXmlNode values = tag.ChildNamed("values"))
        for (const TXmlNode& key : values.Children()) t.values.push_back(key.Attribute("id"));
      tags.emplace(tag.Attribute("id"), std::move(t));
    }
  }
  return tables;
}

const Tables& XMPTables() {
  static const Tables t = ListX({"-XMP:all"});
  return t;
}

std::string Local(const std::string& name) { return name.substr(name.find(':') + 1); }

// A built model kept for the suite.
class XMPPropertiesOracle : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::HaveTool("exiftool") && test::HaveTool("exiv2")); }
  void SetUp() override { BuildXmpDefinitionModel(false); }
  // Every property of the public namespaces with its group's prefix.
  std::vector<std::pair<std::string, TMacroParam*>> Public() {
    std::vector<std::pair<std::string, TMacroParam*>> r;
    for (int g = 0; g < defs_.model().Params->Count(); ++g) {
      TMacroParam* group = defs_.model().Params->GetItem(g);
      if (!kExiftoolGroups.count(group->ParamCommand)) continue;
      for (int i = 0; i < group->SubParams->Count(); ++i)
        r.emplace_back(group->ParamCommand, group->SubParams->GetItem(i));
    }
    return r;
  }
  TMacroParam* Find(const std::string& name) {
    return defs_.model().FindParam(name.substr(0, name.find(':')), name, false);
  }
  test::ScopedDefinitionModel defs_;
};

// The kind and value type exiftool would give a definition.
bool IsLanguageAlternative(const TMacroParam* p) {
  return p->ParamType == ptAlternative && p->Qualifiers->FindByCommand("xml:lang", false);
}
std::string TypeOf(const TMacroParam* p) {
  if (p->ParamType == ptStructure || p->ArrayElementParamType == ptStructure) return "struct";
  if (IsLanguageAlternative(p)) return "lang-alt";
  if (p->EditType == etRational) return "rational";
  switch (p->DataType) {
    case dtInteger: return "integer";
    case dtFloat: return "real";
    case dtDateTime: return "date";
    case dtBoolean: return "boolean";
    default: return "string";
  }
}
std::string ArrayOf(const TMacroParam* p) {
  switch (p->ParamType) {
    case ptBag: return "Bag";
    case ptSequence: return "Seq";
    case ptAlternative: return IsLanguageAlternative(p) ? "" : "Alt";
    default: return "";
  }
}

// Where the definitions differ from exiftool's: name, "kind" or "type", ours, exiftool's.
struct Difference {
  const char* name;
  const char* what;
  const char* ours;
  const char* theirs;
};
const Difference kKindAndTypeDifferences[] = {
    // One job structure, as the definitions have it; exiftool and the XMP
    // specification have a bag of them (XMP.jpg of the samples holds one).
    {"xapBJ:JobRef", "kind", "", "Bag"},
    // Whole stars only in the definitions.
    {"xap:Rating", "type", "integer", "real"},
    // A coded number in the definitions, a text for exiftool.
    {"exif:LightSource", "type", "integer", "string"},
};

TEST_F(XMPPropertiesOracle, NamesKindsAndTypesAreExiftools) {
  std::set<std::string> differing;
  int compared = 0;
  for (const auto& [prefix, p] : Public()) {
    SCOPED_TRACE(p->ParamCommand);
    const auto& tags = XMPTables().at(kExiftoolGroups.at(prefix));
    const auto it = tags.find(Local(p->ParamCommand));
    ASSERT_NE(it, tags.end()) << "exiftool knows no " << Local(p->ParamCommand) << " in " << kExiftoolGroups.at(prefix);
    ++compared;
    const std::pair<std::string, std::string> ours[] = {{"kind", ArrayOf(p)}, {"type", TypeOf(p)}};
    const std::pair<std::string, std::string> theirs[] = {{"kind", it->second.array}, {"type", it->second.type}};
    for (int k = 0; k < 2; ++k) {
      if (ours[k].second == theirs[k].second) continue;
      const Difference* listed = nullptr;
      for (const Difference& d : kKindAndTypeDifferences)
        if (p->ParamCommand == d.name && ours[k].first == d.what) listed = &d;
      ASSERT_NE(listed, nullptr) << ours[k].first << ": ours " << ours[k].second << ", exiftool's " << theirs[k].second;
      EXPECT_EQ(ours[k].second, listed->ours);
      EXPECT_EQ(theirs[k].second, listed->theirs);
      differing.insert(std::string(listed->name) + " " + listed->what);
    }
  }
  EXPECT_EQ(compared, 185 - 6);
  EXPECT_EQ(differing.size(), std::size(kKindAndTypeDifferences)) << "a listed difference no longer differs";
}

// ---- tag numbers ------------------------------------------------------------------

// exiftool's Exif names for the tags whose XMP names differ from them.
const std::map<std::string, std::string> kExifNames = {
    {"tiff:DateTime", "ModifyDate"}, {"exif:DateTimeDigitized", "CreateDate"}};
// Properties of tiff and exif that carry no tag: the maker note and the CFA
// pattern as the definitions have them, and the GPS properties, whose
// numbers belong to another directory.
bool WithoutTag(const std::string& name) {
  return name == "exif:MakerNote" || name == "exif:CFAPattern" || name.rfind("exif:GPS", 0) == 0;
}

TEST_F(XMPPropertiesOracle, TiffAndExifTagsAreExiftoolsNumbers) {
  const Tables exif = ListX({"-EXIF:all"}, true);
  std::map<std::string, std::set<int>> numbers;  // exiftool's Exif name -> its numbers
  for (const auto& [id, tag] : exif.at("Exif::Main")) numbers[tag.name].insert(std::stoi(id));
  std::set<std::string> renamed;
  for (const auto& [prefix, p] : Public()) {
    if (prefix != "tiff" && prefix != "exif") continue;
    SCOPED_TRACE(p->ParamCommand);
    const ExiftoolTag& xmp = XMPTables().at(kExiftoolGroups.at(prefix)).at(Local(p->ParamCommand));
    std::string name = xmp.name;
    if (kExifNames.count(p->ParamCommand)) {
      name = kExifNames.at(p->ParamCommand);
      renamed.insert(p->ParamCommand);
    }
    if (WithoutTag(p->ParamCommand)) {
      EXPECT_EQ(p->Tag, 0);
      continue;
    }
    ASSERT_TRUE(numbers.count(name)) << "no Exif tag " << name;
    EXPECT_TRUE(numbers.at(name).count(p->Tag)) << name << " is not " << p->Tag;
  }
  EXPECT_EQ(renamed.size(), kExifNames.size());
}

// The IPTC datasets of the definitions that exiftool's iptc2xmp.args does not
// pair with them, and the pairs it makes that the definitions do not.
const std::map<std::string, std::string> kUnpairedDatasets = {
    {"Iptc4xmpCore:IntellectualGenre", "ObjectAttributeReference"},
    {"Iptc4xmpCore:SubjectCode", "SubjectReference"},
    {"mediapro:People", "Contact"}};
const std::set<std::string> kPairsWithoutTag = {"xap:CreateDate"};

TEST_F(XMPPropertiesOracle, IptcTagsAreTheDatasetsExiftoolPairs) {
  std::string args;
  for (const char* f : {"/usr/share/libimage-exiftool-perl/iptc2xmp.args",
                        "/usr/share/doc/libimage-exiftool-perl/arg_files/iptc2xmp.args"})
    if (test::fs::exists(f)) {
      args = test::ReadFileBytes(f);
      break;
    }
  ASSERT_FALSE(args.empty()) << "iptc2xmp.args of exiftool";
  const Tables iptc = ListX({"-IPTC:all"}, true);
  std::map<std::string, int> datasets;
  for (const auto& [id, tag] : iptc.at("IPTC::ApplicationRecord")) datasets[tag.name] = std::stoi(id);

  // "-XMP-dc:Creator < IPTC:By-line": exiftool's XMP name back to ours.
  std::map<std::string, int> paired;
  std::istringstream lines(args);
  for (std::string line; std::getline(lines, line);) {
    const size_t lt = line.find(" < IPTC:");
    if (line.rfind("-XMP-", 0) != 0 || lt == std::string::npos) continue;
    const size_t colon = line.find(':');
    const std::string group = line.substr(1, colon - 1), xmpName = line.substr(colon + 1, lt - colon - 1);
    std::string ours;
    for (const auto& [prefix, g] : kExiftoolGroups)
      if (g == group)
        for (const auto& [id, tag] : XMPTables().at(g))
          if (tag.name == xmpName) ours = prefix + ":" + id;
    ASSERT_FALSE(ours.empty()) << line;
    paired[ours] = datasets.at(line.substr(lt + 8));
  }
  std::set<std::string> unpaired, withoutTag;
  for (const auto& [prefix, p] : Public()) {
    if (prefix == "tiff" || prefix == "exif") continue;
    SCOPED_TRACE(p->ParamCommand);
    const auto pair = paired.find(p->ParamCommand);
    if (pair == paired.end()) {
      if (p->Tag == 0) continue;
      ASSERT_TRUE(kUnpairedDatasets.count(p->ParamCommand)) << "dataset " << p->Tag << " not paired by exiftool";
      EXPECT_EQ(datasets.at(kUnpairedDatasets.at(p->ParamCommand)), p->Tag);
      unpaired.insert(p->ParamCommand);
    } else if (p->Tag == 0) {
      EXPECT_TRUE(kPairsWithoutTag.count(p->ParamCommand)) << "exiftool pairs dataset " << pair->second;
      withoutTag.insert(p->ParamCommand);
    } else {
      EXPECT_EQ(p->Tag, pair->second);
    }
  }
  EXPECT_EQ(unpaired.size(), kUnpairedDatasets.size());
  EXPECT_EQ(withoutTag, kPairsWithoutTag);
  EXPECT_GE(paired.size(), 20u);
}

// ---- vocabularies -----------------------------------------------------------------

// The stored value of an entry as the tools write it: a number, a letter, or
// a sequence's items joined by spaces.
std::string StoredText(const TMacroParam* e) {
  if (e->ParamType != ptSequence) return e->ParamContent.AsString();
  std::string s;
  for (int i = 0; i < e->ArrayContent->Count(); ++i)
    s += (i ? " " : "") + e->ArrayContent->GetItem(i)->ParamContent.AsString();
  return s;
}

// Entries a tool gives no meaning ("*": a list the tool has not at all).
using Unknown = std::map<std::string, std::set<std::string>>;
const std::string kUncalibrated = std::to_string(XMPColorSpaceUncalibrated);
const Unknown kUnknownToExiftool = {
    {"xap:Label", {"*"}},
    {"xap:Rating", {"*"}},
    {"xapMM:RenditionClass", {"*"}},
    {"Iptc4xmpCore:Scene", {"*"}},
    {"exif:ExifVersion", {"*"}},
    {"exif:FlashpixVersion", {"*"}},
    {"exif:ColorSpace", {kUncalibrated}},  // ours, meant to be unknown
    {"exif:MeteringMode", {"0"}},          // "Unknown"
    {"exif:SceneType", {"0"}},             // "unknown"
};
const Unknown kUnknownToExiv2 = {
    // Lists exiv2 shows no text for in XMP at all.
    {"exif:GPSStatus", {"*"}},
    {"exif:GPSMeasureMode", {"*"}},
    {"exif:GPSSpeedRef", {"*"}},
    {"exif:GPSTrackRef", {"*"}},
    {"exif:GPSImgDirectionRef", {"*"}},
    {"exif:GPSDestBearingRef", {"*"}},
    {"exif:GPSDestDistanceRef", {"*"}},
    {"exif:ColorSpace", {kUncalibrated}},
    {"exif:SceneType", {"0"}},
    {"exif:SensingMethod", {"6"}},  // "Monoschrome linear area sensor"
};

bool Listed(const Unknown& table, const std::string& name, const std::string& value) {
  const auto it = table.find(name);
  return it != table.end() && (it->second.count("*") || it->second.count(value));
}

TEST_F(XMPPropertiesOracle, VocabularyNumbersAreInExiftoolsLists) {
  std::set<std::string> shown;
  for (const auto& [prefix, p] : Public()) {
    if (p->ValidValues->Count() == 0) continue;
    const ExiftoolTag& tag = XMPTables().at(kExiftoolGroups.at(prefix)).at(Local(p->ParamCommand));
    const std::set<std::string> keys(tag.values.begin(), tag.values.end());
    for (int i = 0; i < p->ValidValues->Count(); ++i) {
      const TMacroParam* e = p->ValidValues->GetItem(i);
      const std::string value = StoredText(e);
      SCOPED_TRACE(p->ParamCommand + " " + e->ParamName + " " + value);
      bool known = keys.count(value) > 0;
      if (!known && e->ParamType == ptSequence && !keys.empty()) {
        known = true;  // components: each item a value of the list
        for (int k = 0; k < e->ArrayContent->Count(); ++k)
          known = known && keys.count(e->ArrayContent->GetItem(k)->ParamContent.AsString());
      }
      EXPECT_EQ(known, !Listed(kUnknownToExiftool, p->ParamCommand, keys.empty() ? "*" : value));
      if (!known) shown.insert(p->ParamCommand);
    }
  }
  EXPECT_EQ(shown.size(), kUnknownToExiftool.size());
}

// One sidecar per entry index, each with that entry of every tiff and exif
// list as an attribute; exiv2 shows a value it knows no meaning of as "(v)".
TEST_F(XMPPropertiesOracle, VocabularyNumbersHaveExiv2sMeanings) {
  test::TempDir dir;
  std::vector<std::string> files;
  std::vector<std::map<std::string, std::string>> written;  // per file: exiv2 key -> value
  for (const auto& [prefix, p] : Public()) {
    if ((prefix != "tiff" && prefix != "exif") || p->ValidValues->Count() == 0) continue;
    if (p->ValidValues->GetItem(0)->ParamType == ptSequence) continue;
    for (int i = 0; i < p->ValidValues->Count(); ++i) {
      if (written.size() <= static_cast<size_t>(i)) written.resize(i + 1);
      written[i]["Xmp." + prefix + "." + Local(p->ParamCommand)] = StoredText(p->ValidValues->GetItem(i));
    }
  }
  for (size_t i = 0; i < written.size(); ++i) {
    std::string attributes;
    for (const auto& [key, value] : written[i]) {
      const std::string prefix = key.substr(4, key.find('.', 4) - 4), local = key.substr(key.rfind('.') + 1);
      attributes += " " + prefix + ":" + local + "=\"" + value + "\"";
    }
    files.push_back((dir / ("v" + std::to_string(i) + ".xmp")).string());
    test::WriteFileBytes(files.back(),
                         std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='") + XMPNamespaceRDF +
                             "'><rdf:Description rdf:about='' xmlns:tiff='" + XMPNamespaceTIFF + "' xmlns:exif='" +
                             XMPNamespaceExif + "'" + attributes + "/></rdf:RDF></x:xmpmeta>\n");
  }
  std::vector<std::string> argv = {"exiv2", "-PXkt"};
  argv.insert(argv.end(), files.begin(), files.end());
  const test::CommandResult r = test::RunCommand(argv);
  ASSERT_EQ(r.exitCode, 0);
  std::map<std::string, std::map<std::string, std::string>> shown;  // file -> key -> text
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string file, key, text;
    words >> file >> key;
    std::getline(words >> std::ws, text);
    shown[file][key] = text;
  }
  std::set<std::string> unknown;
  for (size_t i = 0; i < written.size(); ++i)
    for (const auto& [key, value] : written[i]) {
      const std::string name = key.substr(4, key.find('.', 4) - 4) + ":" + key.substr(key.rfind('.') + 1);
      SCOPED_TRACE(name + " " + value);
      ASSERT_TRUE(shown[files[i]].count(key));
      const bool meaningless = shown[files[i]][key] == "(" + value + ")";
      EXPECT_EQ(meaningless, Listed(kUnknownToExiv2, name, value)) << shown[files[i]][key];
      if (meaningless) unknown.insert(name);
    }
  EXPECT_EQ(unknown.size(), kUnknownToExiv2.size());
}

TEST_F(XMPPropertiesOracle, UncalibratedHasNoMeaningForEitherReader) {
  test::TempDir dir;
  const std::string file = (dir / "space.xmp").string();
  test::WriteFileBytes(file, std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='") +
                                 XMPNamespaceRDF + "'><rdf:Description rdf:about='' xmlns:exif='" + XMPNamespaceExif +
                                 "' exif:ColorSpace='" + kUncalibrated + "'/></rdf:RDF></x:xmpmeta>\n");
  EXPECT_EQ(test::RunCommand({"exiftool", "-s3", "-XMP-exif:ColorSpace", file}).output,
            "Unknown (" + kUncalibrated + ")\n");
  EXPECT_EQ(test::RunCommand({"exiv2", "-PXt", file}).output, "(" + kUncalibrated + ")\n");
  // 65535 is what the saved files write for Adobe RGB profiles.
  const TMacroParam* adobe = Find("exif:ColorSpace")->ValidValues->FindByContent(Variant(int32_t{65535}), false);
  ASSERT_NE(adobe, nullptr);
  EXPECT_EQ(adobe->ParamName, "AdobeRGB");
}

// ---- what exiv2 writes --------------------------------------------------------------

// Properties exiv2 writes as a simple text when given one value, where the
// definitions have an array of structures.
const std::set<std::string> kExiv2TextArrays = {"xap:Thumbnails", "xapMM:Versions"};

TEST_F(XMPPropertiesOracle, ArraysAreTheKindsExiv2Writes) {
  test::TempDir dir;
  const std::string file = (dir / "kinds.xmp").string(), commands = (dir / "commands.txt").string();
  test::WriteFileBytes(file, std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='") +
                                 XMPNamespaceRDF + "'/></x:xmpmeta>\n");
  std::string lines;
  std::map<std::string, const TMacroParam*> keys;
  for (const auto& [prefix, p] : Public()) {
    const std::string key = "Xmp." + kExiv2Prefixes.at(prefix) + "." + Local(p->ParamCommand);
    keys[key] = p;
    lines += "set " + key + " 1\n";
  }
  test::WriteFileBytes(commands, lines);
  ASSERT_EQ(test::RunCommand({"exiv2", "-q", "-m", commands, file}).exitCode, 0);
  const test::CommandResult r = test::RunCommand({"exiv2", "-PXky", file});
  std::map<std::string, std::string> types;
  std::istringstream in(r.output);
  for (std::string key, type; in >> key >> type;) {
    types[key] = type;
    std::getline(in, type);
  }
  std::set<std::string> texts;
  for (const auto& [key, p] : keys) {
    SCOPED_TRACE(p->ParamCommand);
    ASSERT_TRUE(types.count(key)) << key;
    std::string ours = "XmpText";
    if (p->ParamType == ptBag) ours = "XmpBag";
    if (p->ParamType == ptSequence) ours = "XmpSeq";
    if (p->ParamType == ptAlternative) ours = IsLanguageAlternative(p) ? "LangAlt" : "XmpAlt";
    if (kExiv2TextArrays.count(p->ParamCommand)) {
      EXPECT_EQ(types[key], "XmpText");
      texts.insert(p->ParamCommand);
    } else {
      EXPECT_EQ(types[key], ours);
    }
  }
  EXPECT_EQ(texts, kExiv2TextArrays);
}

// ---- the reader with the definitions ---------------------------------------------------

TEST_F(XMPPropertiesOracle, ASampleReadWithTheDefinitions) {
  TXMP x(true);
  x.LoadFromFile(test::TestData("exiftool/XMP.xmp").string());
  ASSERT_EQ(x.ReadError, "");
  // Every attribute of the sample's Description that has a definition takes its caption.
  TXmlDocument doc;
  doc.LoadFromString(test::ReadFileBytes(test::TestData("exiftool/XMP.xmp")));
  TXmlNode description = doc.DocumentElement().ChildNamed("rdf:RDF").ChildNamed("rdf:Description");
  ASSERT_FALSE(description.IsNull());
  std::map<std::string, std::string> uris;
  for (const TXmlAttribute& a : description.Attributes())
    if (a.Name.rfind("xmlns:", 0) == 0) uris[a.Name.substr(6)] = a.Value;
  int captioned = 0;
  for (const TXmlAttribute& a : description.Attributes()) {
    const size_t colon = a.Name.find(':');
    if (colon == std::string::npos || a.Name.rfind("xmlns:", 0) == 0 || a.Name.rfind("rdf:", 0) == 0) continue;
    const std::string& uri = uris.at(a.Name.substr(0, colon));
    const TMacroParam* definition = TXMP::FindParamInModel(&defs_.model(), uri, a.Name);
    const TMacroParam* read = x.FindProperty(uri, a.Name);
    SCOPED_TRACE(a.Name);
    ASSERT_NE(read, nullptr);
    if (!definition) continue;
    EXPECT_EQ(read->ParamName, definition->ParamName);
    EXPECT_EQ(read->DataType, definition->DataType);
    ++captioned;
  }
  EXPECT_GE(captioned, 40);
  const TMacroParam* taken = x.FindProperty(XMPNamespaceExif, "exif:DateTimeOriginal");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->ParamName, "Date Time Original");
  ASSERT_TRUE(taken->ParamContent.IsDate()) << taken->ParamContent.AsString();
  std::string text;
  ASSERT_TRUE(XMPTextAsRead(*taken, text));
  EXPECT_EQ(text, "2005-06-09T20:09:27+02:00");
  // The date-time of 2005-06-09 20:09:27 +02:00, whatever the local zone.
  EXPECT_NEAR(taken->ParamContent.AsDouble(), 38512.84, 1.0);
}

}  // namespace
}  // namespace trovisk
