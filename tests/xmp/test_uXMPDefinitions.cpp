// The definition model: its namespaces, the build from code and from the
// definition file, the structure routines, and the namespaces and structure
// fields checked against a packet exiftool writes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "foundation/omPublicDates.h"
#include "objectmodel/ModelFile.h"
#include "platform/XmlDocument.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uMapping.h"

namespace trovisk {
namespace {

using test::ScopedDefinitionModel;

struct NamespaceRow {
  const char* prefix;
  const char* title;
  const char* uri;
};

const NamespaceRow kNamespaceRows[] = {
    {"dc", "Dublin Core Schema", "http://purl.org/dc/elements/1.1/"},
    {"photoshop", "Photoshop Schema", "http://ns.adobe.com/photoshop/1.0/"},
    {"xap", "XMP Basic Schema", "http://ns.adobe.com/xap/1.0/"},
    {"xapRights", "XMP Right Management Schema", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xapMM", "XMP Media Management Schema", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xapBJ", "XMP Basic Job Ticket Schema", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xapTPg", "XMP Paged-Text Schema", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"pdf", "Adobe PDF Schema", "http://ns.adobe.com/pdf/1.3/"},
    {"tiff", "Tiff Properties Schema", "http://ns.adobe.com/tiff/1.0/"},
    {"exif", "EXIF-Specific Properties Schema", "http://ns.adobe.com/exif/1.0/"},
    {"aux", "EXIF-Additional Properties Schema", "http://ns.adobe.com/exif/1.0/aux/"},
    {"Iptc4xmpCore", "IPTC Core XMP Schema", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"zcs", "Zelto Core Schema", "http://ns.trovisk.org/zcs/1.0/"},
    {"mediapro", "iView MediaPro Schema", "http://ns.iview-multimedia.com/mediapro/1.0/"},
};

void ExpectBuiltGroups(const TMacroParamModel& model) {
  EXPECT_EQ(model.ModelName, "XMP - eXtensible Metadata Platform");
  ASSERT_EQ(model.Params->Count(), 14);
  EXPECT_EQ(model.Functions->Count(), 0);
  for (int i = 0; i < 14; ++i) {
    const TMacroParam* g = model.Params->GetItem(i);
    const NamespaceRow& row = kNamespaceRows[i];
    SCOPED_TRACE(row.prefix);
    EXPECT_EQ(g->ParamCommand, row.prefix);
    EXPECT_EQ(g->Id, row.prefix);
    EXPECT_EQ(g->ParamName, row.title);
    ASSERT_TRUE(g->ParamContent.IsString());
    EXPECT_EQ(g->ParamContent.StringRef(), row.uri);
    EXPECT_EQ(g->ParamType, ptGroup);
    EXPECT_EQ(g->DataType, dtString);
    EXPECT_EQ(g->EditType, etDefault);
    EXPECT_EQ(g->Tag, 0);
    EXPECT_EQ(g->Description, "");
  }
}

TEST(XMPDefinitionBuild, FourteenNamespaceGroupsInOrderOnceEach) {
  ScopedDefinitionModel defs;
  BuildXmpDefinitionModel(false);
  ExpectBuiltGroups(defs.model());
  BuildXmpDefinitionModel(false);
  ExpectBuiltGroups(defs.model());
  // Without a definition file UseFile builds in code as well.
  ASSERT_FALSE(test::fs::exists(XMPDefinitionFileName));
  defs.model().ModelName = "other";
  BuildXmpDefinitionModel(true);
  ExpectBuiltGroups(defs.model());
  // The table the build walks is the same one.
  ASSERT_EQ(XMPNamespaceDefinitions().size(), 14u);
  EXPECT_STREQ(XMPNamespaceDefinitions().front().Prefix, "dc");
  EXPECT_STREQ(XMPNamespaceDefinitions().back().Prefix, "mediapro");
}

TEST(XMPDefinitionBuild, NeedsTheModelToExist) {
  ScopedDefinitionModel defs;
  XMPDefinitionModel = nullptr;
  EXPECT_THROW(BuildXmpDefinitionModel(false), std::logic_error);
}

TEST(XMPDefinitionBuild, ADefinitionFileIsTheWholeModel) {
  ScopedDefinitionModel defs;
  TMacroParamModel& model = defs.model();
  BuildXmpDefinitionModel(false);
  model.ModelName = "Extended definitions";
  TMacroParam* extra = model.Params->GetItem(4)->SubParams->AddParam("Original", "xapMM:DerivedFrom", etDefault,
                                                                     dtUnknown, "xapMM", ptStructure, Variant(""));
  DefineResourceRef(extra);
  const std::string expected = model.SaveToText();

  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    model.SaveToFile(XMPDefinitionFileName, compressed);
    BuildXmpDefinitionModel(false);  // the file is ignored
    ExpectBuiltGroups(model);
    EXPECT_EQ(model.Params->GetItem(4)->SubParams->Count(), 14) << "the built xapMM properties only";
    BuildXmpDefinitionModel(true);
    EXPECT_EQ(model.SaveToText(), expected);
    EXPECT_EQ(model.ModelName, "Extended definitions");
    ASSERT_EQ(model.Params->Count(), 14);
    TMacroParam* loaded = model.FindParam("xapMM", "xapMM:DerivedFrom", true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->CustomParams->Count(), 9);
    EXPECT_EQ(loaded->CustomParams->GetItem(3)->ValidValues->Count(), 6);
    // Loading again over the loaded model gives one copy, not two.
    BuildXmpDefinitionModel(true);
    EXPECT_EQ(model.SaveToText(), expected);
  }
}

TEST(XMPDefinitionBuild, AnUnreadableFileRaisesAndLeavesTheModelEmpty) {
  ScopedDefinitionModel defs;
  TMacroParamModel& model = defs.model();
  BuildXmpDefinitionModel(false);
  TModelStream good;
  model.SaveToStream(good, false);
  auto foreign = Make<TImageMetaMappingModel>();
  foreign->Mappings->AddMapping("270", "", "dc:description");
  TModelStream other;
  foreign->SaveToStream(other, false);

  const std::pair<const char*, std::string> cases[] = {
      {"truncated", good.Data.substr(0, good.Data.size() / 2)},
      {"garbage", std::string("\x01\x02garbage\xFF\xFE not a model", 22)},
      {"empty", std::string()},
      {"foreign model", other.Data},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    BuildXmpDefinitionModel(false);
    test::WriteFileBytes(XMPDefinitionFileName, bytes);
    EXPECT_ANY_THROW(BuildXmpDefinitionModel(true));
    EXPECT_EQ(model.Params->Count(), 0);
    EXPECT_EQ(model.Functions->Count(), 0);
    // The caller's recovery starts from a clean model.
    BuildXmpDefinitionModel(false);
    ExpectBuiltGroups(model);
  }
}

// ---- structure routines ---------------------------------------------------------

struct FieldRow {
  const char* command;
  const char* caption;
  TMacroParamType kind;
  TMacroParamDataType type;
  TMacroParamEditType editor;
  Variant content;  // Empty: the time of the build
};

const Variant kNow;
const Variant kText{std::string()};
const Variant kZero{int32_t{0}};
const Variant kNo{false};
Variant TextValue(const char* s) { return Variant(std::string(s)); }

struct StructureCase {
  const char* name;
  std::function<void(TMacroParam*)> routine;
  TMacroParamType kind;  // of the property the routine is given
  const char* prefix;
  const char* content;
  std::vector<FieldRow> fields;
};

// The thumbnail property as the xap table makes it, before its fields.
void Thumbnails(TMacroParam* p) {
  p->Id = "xapGImg";
  p->ParamContent = TextValue(XMPTypeThumbnail);
  p->DataType = dtUnknown;
  p->ArrayElementParamType = ptStructure;
  AddThumbnailFields(p);
}

const std::vector<FieldRow> kColumnsRows = {
    {"exif:Columns", "Columns", ptVariable, dtInteger, etDefault, kZero},
    {"exif:Rows", "Rows", ptVariable, dtInteger, etDefault, kZero},
};

std::vector<FieldRow> ColumnsRowsAnd(std::vector<FieldRow> more) {
  std::vector<FieldRow> r = kColumnsRows;
  r.insert(r.end(), more.begin(), more.end());
  return r;
}

const std::vector<StructureCase>& StructureCases() {
  static const std::vector<StructureCase> cases = {
      {"DefineResourceRef", DefineResourceRef, ptStructure, "stRef", XMPTypeResourceRef,
       {{"stRef:instanceID", "Instance ID", ptVariable, dtString, etURI, TextValue("uuid:")},
        {"stRef:documentID", "Document ID", ptVariable, dtString, etURI, TextValue("uuid:")},
        {"stRef:versionID", "Version ID", ptVariable, dtString, etDefault, kText},
        {"stRef:renditionClass", "Rendition Class", ptVariable, dtString, etComboBoxText, TextValue("default")},
        {"stRef:renditionParams", "Rendition Params", ptVariable, dtString, etDefault, kText},
        {"stRef:manager", "Manager", ptVariable, dtString, etDefault, kText},
        {"stRef:managerVariant", "Manager Variant", ptVariable, dtString, etDefault, kText},
        {"stRef:manageTo", "Manage To", ptVariable, dtString, etURI, TextValue("uuid:")},
        {"stRef:manageUI", "Manage UI", ptVariable, dtString, etURI, TextValue("uuid:")}}},
      {"DefineResourceEvent", DefineResourceEvent, ptSequence, "stEvt", XMPTypeResourceEvent,
       {{"stEvt:action", "Action", ptVariable, dtString, etComboBoxText, kText},
        {"stEvt:instanceID", "Instance ID", ptVariable, dtString, etURI, TextValue("uuid:")},
        {"stEvt:parameters", "Parameters", ptVariable, dtString, etDefault, kText},
        {"stEvt:softwareAgent", "Software Agent", ptVariable, dtString, etDefault, kText},
        {"stEvt:when", "When", ptVariable, dtDateTime, etDefault, kNow}}},
      {"DefineVersion", DefineVersion, ptSequence, "stVer", XMPTypeVersion,
       {{"stVer:comments", "Comments", ptVariable, dtString, etDefault, kText},
        {"stVer:event", "Events", ptStructure, dtUnknown, etDefault, TextValue(XMPTypeResourceEvent)},
        {"stVer:modifyDate", "Modify Date", ptVariable, dtDateTime, etDefault, kNow},
        {"stVer:modifier", "Modifier", ptVariable, dtString, etDefault, kText},
        {"stVer:version", "Version", ptVariable, dtString, etDefault, kText}}},
      {"DefineJob", DefineJob, ptStructure, "stJob", XMPTypeJob,
       {{"stJob:name", "Name", ptVariable, dtString, etDefault, kText},
        {"stJob:id", "ID", ptVariable, dtString, etDefault, kText},
        {"stJob:url", "URL", ptVariable, dtString, etURL, TextValue("http://")}}},
      {"DefineDimensions", DefineDimensions, ptStructure, "stDim", XMPTypeDimensions,
       {{"stDim:w", "Width", ptVariable, dtFloat, etDefault, kZero},
        {"stDim:h", "Height", ptVariable, dtFloat, etDefault, kZero},
        {"stDim:unit", "Unit", ptVariable, dtString, etComboBoxText, TextValue("inch")}}},
      {"AddThumbnailFields", Thumbnails, ptAlternative, "xapGImg", XMPTypeThumbnail,
       {{"xapGImg:height", "Height", ptVariable, dtInteger, etDefault, kZero},
        {"xapGImg:width", "Width", ptVariable, dtInteger, etDefault, kZero},
        {"xapGImg:format", "Format", ptConstant, dtString, etDefault, TextValue("JPEG")},
        {"xapGImg:image", "Image Content", ptVariable, dtString, etDefault, kText}}},
      {"DefineOECF", DefineOECF, ptStructure, "exif", "",
       ColumnsRowsAnd({{"exif:Names", "Names", ptSequence, dtString, etDefault, kText},
                       {"exif:Values", "Values", ptSequence, dtString, etRational, TextValue("0/0")}})},
      {"DefineFlash", DefineFlash, ptStructure, "exif", "",
       {{"exif:Fired", "Flash Fired?", ptVariable, dtBoolean, etDefault, kNo},
        {"exif:Return", "Return", ptVariable, dtInteger, etComboBox, kZero},
        {"exif:Mode", "Mode", ptVariable, dtInteger, etComboBox, kZero},
        {"exif:Function", "No Flash Function?", ptVariable, dtBoolean, etDefault, kNo},
        {"exif:RedEyeMode", "Red Eye Mode supported?", ptVariable, dtBoolean, etDefault, kNo}}},
      {"DefineCFAPattern", DefineCFAPattern, ptStructure, "exif", "",
       ColumnsRowsAnd({{"exif:Values", "Values", ptSequence, dtInteger, etDefault, kZero}})},
      {"DefineDeviceSettings", DefineDeviceSettings, ptStructure, "exif", "",
       ColumnsRowsAnd({{"exif:Settings", "Settings", ptSequence, dtString, etDefault, kText}})},
      {"DefineContactInfo", DefineContactInfo, ptStructure, "Iptc4xmpCore", "",
       {{"Iptc4xmpCore:CiAdrCity", "City", ptVariable, dtString, etDefault, kText},
        {"Iptc4xmpCore:CiAdrCtry", "Country", ptVariable, dtString, etDefault, kText},
        {"Iptc4xmpCore:CiAdrExtadr", "Address", ptVariable, dtString, etMemo, kText},
        {"Iptc4xmpCore:CiAdrPcode", "Postal Code", ptVariable, dtString, etDefault, kText},
        {"Iptc4xmpCore:CiAdrRegion", "State/Province", ptVariable, dtString, etDefault, kText},
        {"Iptc4xmpCore:CiEmailWork", "EMail Address(es)", ptVariable, dtString, etCommaText, kText},
        {"Iptc4xmpCore:CiTelWork", "Phone Number(s)", ptVariable, dtString, etCommaText, kText},
        {"Iptc4xmpCore:CiUrlWork", "Web URL(s)", ptVariable, dtString, etCommaText, kText}}},
  };
  return cases;
}

// A property as a property table adds it, with an Id of its own namespace.
TMacroParam* FreshProperty(TMacroParam& group, TMacroParamType kind) {
  return group.SubParams->AddParam("Caption", group.Id + ":Property", etDefault, dtString, group.Id, kind, kText);
}

TEST(XMPStructureRoutines, FieldsOfEveryStructure) {
  for (const StructureCase& c : StructureCases()) {
    SCOPED_TRACE(c.name);
    auto group = Make<TMacroParam>();
    group->Id = "grp";
    TMacroParam* p = FreshProperty(*group, c.kind);
    const double before = NowLocalDateTime();
    c.routine(p);
    const double after = NowLocalDateTime();

    EXPECT_EQ(p->Id, c.prefix);
    ASSERT_TRUE(p->ParamContent.IsString());
    EXPECT_EQ(p->ParamContent.StringRef(), c.content);
    EXPECT_EQ(p->DataType, dtUnknown);
    EXPECT_EQ(p->ParamType, c.kind) << "the caller's kind stays";
    ASSERT_EQ(p->CustomParams->Count(), static_cast<int>(c.fields.size()));
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const FieldRow& want = c.fields[i];
      const TMacroParam* f = p->CustomParams->GetItem(static_cast<int>(i));
      SCOPED_TRACE(want.command);
      EXPECT_EQ(f->ParamCommand, want.command);
      EXPECT_EQ(f->ParamName, want.caption);
      EXPECT_EQ(f->ParamType, want.kind);
      EXPECT_EQ(f->DataType, want.type);
      EXPECT_EQ(f->EditType, want.editor);
      EXPECT_EQ(f->Tag, 0);
      // The field's prefix is its structure's; a nested structure has its own.
      EXPECT_EQ(f->Id, f->ParamType == ptStructure ? std::string("stEvt") : std::string(c.prefix));
      if (want.content.IsEmpty()) {
        ASSERT_TRUE(f->ParamContent.IsDate());
        EXPECT_GE(f->ParamContent.AsDouble(), before);
        EXPECT_LE(f->ParamContent.AsDouble(), after);
      } else {
        EXPECT_EQ(f->ParamContent.Type(), want.content.Type());
        EXPECT_TRUE(f->ParamContent == want.content) << f->ParamContent.AsString();
      }
      for (TMacroParams* list : {f->ValidValues.get(), f->CustomParams.get()})
        for (int k = 0; k < list->Count(); ++k) EXPECT_EQ(list->GetItem(k)->Id, f->Id);
      const bool hinted = std::string(c.name) == "DefineContactInfo" || want.command == std::string("exif:Settings");
      EXPECT_EQ(f->Description.empty(), !hinted);
    }
  }
  auto group = Make<TMacroParam>();
  TMacroParam* settings = FreshProperty(*group, ptStructure);
  DefineDeviceSettings(settings);
  EXPECT_EQ(settings->CustomParams->GetItem(2)->Description, "Camera settings, in order");
}

std::vector<std::string> Entries(const TMacroParam* p, std::vector<std::string>* commands = nullptr) {
  std::vector<std::string> names;
  for (int i = 0; i < p->ValidValues->Count(); ++i) {
    const TMacroParam* e = p->ValidValues->GetItem(i);
    EXPECT_EQ(e->ParamType, ptConstant);
    EXPECT_EQ(e->EditType, p->EditType);
    EXPECT_EQ(e->DataType, p->DataType);
    EXPECT_EQ(e->Id, p->Id);
    names.push_back(e->ParamName);
    if (commands) commands->push_back(e->ParamCommand);
    if (p->DataType == dtString) {
      EXPECT_TRUE(e->ParamContent == Variant(e->ParamName));
    }
  }
  return names;
}

TEST(XMPStructureRoutines, Vocabularies) {
  auto group = Make<TMacroParam>();
  group->Id = "xapMM";
  const std::vector<std::string> actions = {"converted", "copied",    "created",   "cropped",  "edited",
                                            "filtered",  "formatted", "version_updated", "printed", "published",
                                            "managed",   "produced",  "resized"};
  TMacroParam* history = FreshProperty(*group, ptSequence);
  DefineResourceEvent(history);
  TMacroParam* versions = FreshProperty(*group, ptSequence);
  DefineVersion(versions);
  TMacroParam* event = versions->CustomParams->FindByCommand("stVer:event", false);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Id, "stEvt");
  EXPECT_EQ(event->CustomParams->Count(), 5);
  for (TMacroParam* owner : {history, event}) {
    std::vector<std::string> commands;
    EXPECT_EQ(Entries(owner->CustomParams->GetItem(0), &commands), actions);
    EXPECT_EQ(commands, actions) << "event actions store their value as command";
  }

  const std::vector<std::string> renditions = {"default", "thumbnail", "screen", "proof", "draft", "low-res"};
  TMacroParam* rendition = group->SubParams->AddParam("Rendition Class", "xapMM:RenditionClass", etDefault, dtInteger,
                                                      "xapMM", ptVariable, kText);
  DefineRenditionClass(rendition);
  EXPECT_TRUE(rendition->ParamContent == TextValue("default"));
  EXPECT_EQ(rendition->EditType, etComboBoxText);
  EXPECT_EQ(rendition->DataType, dtString);
  EXPECT_EQ(rendition->Id, "xapMM");
  EXPECT_EQ(rendition->CustomParams->Count(), 0);
  TMacroParam* ref = FreshProperty(*group, ptStructure);
  DefineResourceRef(ref);
  for (TMacroParam* owner : {rendition, ref->CustomParams->GetItem(3)}) {
    std::vector<std::string> commands;
    EXPECT_EQ(Entries(owner, &commands), renditions);
    EXPECT_EQ(commands, renditions);
  }

  TMacroParam* size = FreshProperty(*group, ptStructure);
  DefineDimensions(size);
  std::vector<std::string> unitCommands;
  EXPECT_EQ(Entries(size->CustomParams->GetItem(2), &unitCommands),
            (std::vector<std::string>{"inch", "mm", "pixel", "pica", "point"}));
  EXPECT_EQ(unitCommands, (std::vector<std::string>{"inch", "mm", "pixel", "pica", "point"}));

  TMacroParam* flash = FreshProperty(*group, ptStructure);
  DefineFlash(flash);
  const std::pair<int, std::vector<std::pair<int, std::string>>> flashLists[] = {
      {1, {{0, "no strobe return detection"}, {2, "strobe return light not detected"}, {3, "strobe return light detected"}}},
      {2, {{0, "unknown"}, {1, "compulsory flash firing"}, {2, "compulsory flash suppression"}, {3, "auto mode"}}},
  };
  for (const auto& [index, list] : flashLists) {
    const TMacroParam* field = flash->CustomParams->GetItem(index);
    std::vector<std::string> commands;
    std::vector<std::string> names = Entries(field, &commands);
    ASSERT_EQ(names.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(names[i], list[i].second);
      EXPECT_EQ(commands[i], "");
      const Variant& stored = field->ValidValues->GetItem(static_cast<int>(i))->ParamContent;
      EXPECT_EQ(stored.Type(), VarType::Integer);
      EXPECT_EQ(stored.AsInteger(), list[i].first);
    }
  }
}

TEST(XMPStructureRoutines, EachPropertyOwnsItsFields) {
  auto group = Make<TMacroParam>();
  group->Id = "xapMM";
  TMacroParam* derived = FreshProperty(*group, ptStructure);
  TMacroParam* managed = FreshProperty(*group, ptStructure);
  DefineResourceRef(derived);
  DefineResourceRef(managed);
  ASSERT_EQ(derived->CustomParams->Count(), 9);
  ASSERT_EQ(managed->CustomParams->Count(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_NE(derived->CustomParams->GetItem(i), managed->CustomParams->GetItem(i));
  derived->CustomParams->GetItem(0)->ParamName = "changed";
  derived->CustomParams->GetItem(3)->ValidValues->Clear();
  EXPECT_EQ(managed->CustomParams->GetItem(0)->ParamName, "Instance ID");
  EXPECT_EQ(managed->CustomParams->GetItem(3)->ValidValues->Count(), 6);
}

TEST(XMPStructureRoutines, MarkAsLabelShowsTheValueOnly) {
  auto group = Make<TMacroParam>();
  TMacroParam* p =
      group->SubParams->AddParam("GPS Latitude", "exif:GPSLatitude", etSpin, dtInteger, "exif", ptVariable, kZero);
  MarkAsLabel(p);
  EXPECT_EQ(p->ParamContent.Type(), VarType::String);
  EXPECT_EQ(p->ParamContent.StringRef(), "");
  EXPECT_EQ(p->EditType, etLabel);
  EXPECT_EQ(p->DataType, dtString);
  EXPECT_EQ(p->ParamType, ptVariable);
}

// ---- against exiftool ---------------------------------------------------------------

using QName = std::pair<std::string, std::string>;  // namespace URI, local name

struct WrittenPacket {
  std::set<std::string> uris;                  // every namespace declared
  std::map<QName, std::set<QName>> contents;  // each element and the elements inside it
};

void Walk(const TXmlNode& n, std::map<std::string, std::string> scope, WrittenPacket& out,
          std::vector<QName>& ancestors) {
  for (const TXmlAttribute& a : n.Attributes())
    if (a.Name.rfind("xmlns:", 0) == 0) {
      scope[a.Name.substr(6)] = a.Value;
      out.uris.insert(a.Value);
    }
  const std::string name = n.Name();
  const size_t colon = name.find(':');
  const QName q{colon == std::string::npos ? "" : scope[name.substr(0, colon)], name.substr(colon + 1)};
  for (const QName& outer : ancestors) out.contents[outer].insert(q);
  out.contents[q];
  ancestors.push_back(q);
  for (const TXmlNode& c : n.Children()) Walk(c, scope, out, ancestors);
  ancestors.pop_back();
}

// The namespace of a prefix the definitions use.
std::string UriOfPrefix(const std::string& prefix) {
  for (const TXMPNamespaceDefinition& ns : XMPNamespaceDefinitions())
    if (prefix == ns.Prefix) return ns.URI;
  return {};
}

// Every field (and field of a field) of a structure is written inside Element.
void ExpectFieldsWritten(const TMacroParam* structure, const std::string& ownerPrefix, const std::set<QName>& inside) {
  const std::string uri =
      structure->ParamContent.AsString().empty() ? UriOfPrefix(ownerPrefix) : structure->ParamContent.AsString();
  for (int i = 0; i < structure->CustomParams->Count(); ++i) {
    const TMacroParam* f = structure->CustomParams->GetItem(i);
    const std::string local = f->ParamCommand.substr(f->ParamCommand.find(':') + 1);
    EXPECT_TRUE(inside.count({uri, local})) << f->ParamCommand << " in " << uri;
    if (f->ParamType == ptStructure) ExpectFieldsWritten(f, ownerPrefix, inside);
  }
}

TEST(XMPDefinitionOracle, NamespacesAndStructureFieldsAreTheOnesExiftoolWrites) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const std::string file = (dir / "all.xmp").string();
  test::CommandResult r = test::RunCommand({
      "exiftool", "-q", "-o", file, "-XMP-dc:Title=t", "-XMP-photoshop:City=c", "-XMP-xmp:Rating=3",
      "-XMP-xmpRights:Marked=True", "-XMP-pdf:Producer=p", "-XMP-tiff:Make=m", "-XMP-aux:Lens=l",
      "-XMP-mediapro:People=p", "-XMP-xmpTPg:NPages=2",
      // stRef, stEvt, stVer with its stEvt event
      "-DerivedFromInstanceID=i", "-DerivedFromDocumentID=d", "-DerivedFromVersionID=v",
      "-DerivedFromRenditionClass=r", "-DerivedFromRenditionParams=p", "-DerivedFromManager=m",
      "-DerivedFromManagerVariant=mv", "-DerivedFromManageTo=t", "-DerivedFromManageUI=u",
      "-XMP-xmpMM:HistoryAction=saved", "-XMP-xmpMM:HistoryInstanceID=x", "-XMP-xmpMM:HistoryParameters=p",
      "-XMP-xmpMM:HistorySoftwareAgent=s", "-XMP-xmpMM:HistoryWhen=2020:01:01 10:00:00",
      "-VersionsComments=c", "-VersionsEventAction=a", "-VersionsEventInstanceID=i", "-VersionsEventParameters=p",
      "-VersionsEventSoftwareAgent=s", "-VersionsEventWhen=2020:01:01", "-VersionsModifyDate=2020:01:01",
      "-VersionsModifier=m", "-VersionsVersion=1",
      // stJob, stDim, the thumbnail
      "-XMP-xmpBJ:JobRefName=n", "-XMP-xmpBJ:JobRefId=i", "-XMP-xmpBJ:JobRefUrl=u", "-XMP-xmpTPg:MaxPageSizeW=1",
      "-XMP-xmpTPg:MaxPageSizeH=2", "-XMP-xmpTPg:MaxPageSizeUnit=inch", "-XMP-xmp:ThumbnailHeight=1",
      "-XMP-xmp:ThumbnailWidth=1", "-XMP-xmp:ThumbnailFormat=JPEG", "-XMP-xmp:ThumbnailImage=abc",
      // the exif and IPTC Core structures
      "-XMP-exif:FlashFired=True", "-XMP-exif:FlashReturn#=0", "-XMP-exif:FlashMode#=1",
      "-XMP-exif:FlashFunction=False", "-XMP-exif:FlashRedEyeMode=False", "-XMP-exif:OECFColumns=1",
      "-XMP-exif:OECFRows=1", "-XMP-exif:OECFNames=a", "-XMP-exif:OECFValues=1", "-XMP-exif:CFAPatternColumns=1",
      "-XMP-exif:CFAPatternRows=1", "-XMP-exif:CFAPatternValues=1", "-XMP-exif:DeviceSettingDescriptionColumns=1",
      "-XMP-exif:DeviceSettingDescriptionRows=1", "-XMP-exif:DeviceSettingDescriptionSettings=s",
      "-XMP-iptcCore:CreatorCity=c", "-XMP-iptcCore:CreatorCountry=c", "-XMP-iptcCore:CreatorAddress=a",
      "-XMP-iptcCore:CreatorPostalCode=p", "-XMP-iptcCore:CreatorRegion=r", "-XMP-iptcCore:CreatorWorkEmail=e",
      "-XMP-iptcCore:CreatorWorkTelephone=t", "-XMP-iptcCore:CreatorWorkURL=u"});
  ASSERT_EQ(r.exitCode, 0);
  TXmlDocument doc;
  doc.LoadFromString(test::ReadFileBytes(file));
  WrittenPacket packet;
  std::vector<QName> ancestors;
  Walk(doc.DocumentElement(), {}, packet, ancestors);

  for (const TXMPNamespaceDefinition& ns : XMPNamespaceDefinitions()) {
    if (std::string(ns.Prefix) == "zcs") continue;
    EXPECT_TRUE(packet.uris.count(ns.URI)) << ns.Prefix << " " << ns.URI;
  }
  for (const char* uri : {XMPTypeResourceRef, XMPTypeResourceEvent, XMPTypeVersion, XMPTypeJob, XMPTypeDimensions,
                          XMPTypeThumbnail, XMPNamespaceRDF})
    EXPECT_TRUE(packet.uris.count(uri)) << uri;

  const std::map<std::string, QName> written = {
      {"DefineResourceRef", {XMPNamespaceXapMM, "DerivedFrom"}},
      {"DefineResourceEvent", {XMPNamespaceXapMM, "History"}},
      {"DefineVersion", {XMPNamespaceXapMM, "Versions"}},
      {"DefineJob", {XMPNamespaceXapBJ, "JobRef"}},
      {"DefineDimensions", {XMPNamespaceXapTPg, "MaxPageSize"}},
      {"AddThumbnailFields", {XMPNamespaceXap, "Thumbnails"}},
      {"DefineOECF", {XMPNamespaceExif, "OECF"}},
      {"DefineFlash", {XMPNamespaceExif, "Flash"}},
      {"DefineCFAPattern", {XMPNamespaceExif, "CFAPattern"}},
      {"DefineDeviceSettings", {XMPNamespaceExif, "DeviceSettingDescription"}},
      {"DefineContactInfo", {XMPNamespaceIptcCore, "CreatorContactInfo"}},
  };
  ASSERT_EQ(written.size(), StructureCases().size());
  for (const StructureCase& c : StructureCases()) {
    SCOPED_TRACE(c.name);
    const QName& where = written.at(c.name);
    ASSERT_TRUE(packet.contents.count(where)) << where.second;
    auto group = Make<TMacroParam>();
    group->Id = c.prefix;
    TMacroParam* p = FreshProperty(*group, c.kind);
    c.routine(p);
    ExpectFieldsWritten(p, c.prefix, packet.contents.at(where));
  }
}

}  // namespace
}  // namespace trovisk
