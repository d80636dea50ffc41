/*
 * Fills the shared XMPDefinitionModel, the model the property access consults for known names and
 * default values. BuildXmpDefinitionModel takes it whole from a definition file or builds it from
 * a table: each row becomes a namespace group, and the row's function then adds the properties
 * below it. The Define functions and MarkAsLabel work in place on a parameter that was already
 * added, overwriting its content and type and, for structures, appending the fields. They can
 * nest, as a version holds an event and a resource reference a rendition class. The model object
 * must exist before a build, and each build starts by clearing it.
 */
#include "xmp/uXMPDefinitions.h"

#include <filesystem>
#include <stdexcept>

#include "foundation/omPublicDates.h"
#include "xmp/uXMPProperties.h"

namespace trovisk {

// While this is empty or names no existing file, the tables in code are used even when a caller
// asks for the file.
std::string XMPDefinitionFileName;

namespace {

// A text of no characters, not Null: ResetParam copies a definition's content, so a property with
// this default goes back to an empty text, while one without a definition becomes Null.
const Variant kEmpty{std::string()};
const Variant kZero{int32_t{0}};
const Variant kFalse{false};

// Reads the local clock at each call. As a field's default it is therefore the moment the
// definitions were built, not the moment a packet gains the property.
Variant BuildTime() { return Variant::FromDate(NowLocalDateTime()); }

// A simple text field with the default editor and an empty default.
TMacroParam* AddTextField(TMacroParam* Param, const char* Caption, const char* Command) {
  return Param->AddCustomParam(Caption, Command, etDefault, dtString, ptVariable, kEmpty);
}

// Entries whose display text, command and stored value are one text.
void AddTextVocabulary(TMacroParam* Param, std::initializer_list<const char*> Values) {
  for (const char* value : Values) Param->AddValidValue(value, value, ptConstant, Variant(value));
}

// Entries storing a number, shown by their text; commands empty.
void AddNumberVocabulary(TMacroParam* Param, std::initializer_list<std::pair<int32_t, const char*>> Entries) {
  for (const auto& [number, text] : Entries) Param->AddValidValue(text, "", ptConstant, Variant(number));
}

// For a structure the content is the URI of its type's namespace and the Id its prefix, not a
// value. What the parameter was created with is overwritten, but ParamType is left alone, so the
// caller must have added it as the right kind.
void BeginStructure(TMacroParam* Param, const char* Namespace, const char* Prefix) {
  Param->ParamContent = Variant(std::string(Namespace));
  Param->Id = Prefix;
  Param->DataType = dtUnknown;
}

void AddColumnsAndRows(TMacroParam* Param) {
  Param->AddCustomParam("Columns", "exif:Columns", etDefault, dtInteger, ptVariable, kZero);
  Param->AddCustomParam("Rows", "exif:Rows", etDefault, dtInteger, ptVariable, kZero);
}

// The property tables live in uXMPProperties*.cpp.
const std::array<TXMPNamespaceDefinition, 14> kNamespaces{{
    {"dc", "Dublin Core Schema", XMPNamespaceDC, AddDublinCoreProperties},
    {"photoshop", "Photoshop Schema", XMPNamespacePhotoshop, AddPhotoshopProperties},
    {"xap", "XMP Basic Schema", XMPNamespaceXap, AddXapProperties},
    {"xapRights", "XMP Right Management Schema", XMPNamespaceXapRights, AddXapRightsProperties},
    {"xapMM", "XMP Media Management Schema", XMPNamespaceXapMM, AddXapMMProperties},
    {"xapBJ", "XMP Basic Job Ticket Schema", XMPNamespaceXapBJ, AddXapBJProperties},
    {"xapTPg", "XMP Paged-Text Schema", XMPNamespaceXapTPg, AddXapTPgProperties},
    {"pdf", "Adobe PDF Schema", XMPNamespacePDF, AddPDFProperties},
    {"tiff", "Tiff Properties Schema", XMPNamespaceTIFF, AddTIFFProperties},
    {"exif", "EXIF-Specific Properties Schema", XMPNamespaceExif, AddExifProperties},
    {"aux", "EXIF-Additional Properties Schema", XMPNamespaceAux, AddAuxProperties},
    {"Iptc4xmpCore", "IPTC Core XMP Schema", XMPNamespaceIptcCore, AddIptcCoreProperties},
    {"zcs", "Zelto Core Schema", XMPNamespaceZCS, AddZCSProperties},
    {"mediapro", "iView MediaPro Schema", XMPNamespaceMediaPro, AddMediaProProperties},
}};

}  // namespace

// The row order is the order in which the groups are added. The row count is part of the type: a
// new row needs the 14 changed here, at the table and in the declaration, and a count above the
// rows given would leave blank rows that the build loop still visits.
const std::array<TXMPNamespaceDefinition, 14>& XMPNamespaceDefinitions() { return kNamespaces; }

// The two sources exclude each other: a good file load returns before the tables are reached, and
// a failed one raises instead of falling back to them.
void BuildXmpDefinitionModel(bool UseFile) {
  TMacroParamModel* model = XMPDefinitionModel;
  if (!model) throw std::logic_error("The XMP definition model has not been created");
  std::error_code ec;
  // With an error code, exists does not throw: a path that cannot be examined counts as absent,
  // and the tables are used.
  if (UseFile && !XMPDefinitionFileName.empty() && std::filesystem::exists(XMPDefinitionFileName, ec)) {
    // The file is the whole model: nothing built in code is kept beside it,
    // and a file that fails leaves nothing half read for the caller's recovery.
    model->ClearClasses();
    try {
      model->LoadFromFile(XMPDefinitionFileName, false);
    } catch (...) {
      model->ClearClasses();
      throw;
    }
    // The model name is not set on this path; it stays as the load left it.
    return;
  }
  model->ClearClasses();
  model->ModelName = XMPDefinitionModelName;
  for (const TXMPNamespaceDefinition& ns : kNamespaces) {
    // The prefix goes in twice, as command and as Id. The URI as content is what ties a packet's
    // group to this one when the prefixes differ: a packet with "xmp" for the URI of the "xap" row
    // is matched by content, so a changed URI would break that match.
    TMacroParam* group =
        model->Params->AddParam(ns.Title, ns.Prefix, etDefault, dtString, ns.Prefix, ptGroup, Variant(ns.URI));
    // A row without a function still gives a group, so its namespace is known but has no
    // properties.
    if (ns.AddProperties) ns.AddProperties(*group);
  }
}

// Any default the parameter was created with is lost here; its name and kind stay.
void MarkAsLabel(TMacroParam* Param) {
  Param->ParamContent = kEmpty;
  Param->EditType = etLabel;
  Param->DataType = dtString;
}

// Unlike the structure functions, this shapes a simple value and leaves Id alone, so it serves for
// a field inside a structure as well.
void DefineRenditionClass(TMacroParam* Param) {
  Param->ParamContent = Variant("default");
  Param->EditType = etComboBoxText;
  Param->DataType = dtString;
  AddTextVocabulary(Param, {"default", "thumbnail", "screen", "proof", "draft", "low-res"});
}

void DefineResourceRef(TMacroParam* Param) {
  BeginStructure(Param, XMPTypeResourceRef, "stRef");
  // The default is the start of an identifier, not an empty text: a field left unfilled holds the
  // five characters "uuid:", so a test for no characters does not detect it.
  Param->AddCustomParam("Instance ID", "stRef:instanceID", etURI, dtString, ptVariable, Variant("uuid:"));
  Param->AddCustomParam("Document ID", "stRef:documentID", etURI, dtString, ptVariable, Variant("uuid:"));
  AddTextField(Param, "Version ID", "stRef:versionID");
  DefineRenditionClass(Param->AddCustomParam("Rendition Class", "stRef:renditionClass", etComboBoxText, dtString,
                                             ptVariable, Variant("default")));
  AddTextField(Param, "Rendition Params", "stRef:renditionParams");
  AddTextField(Param, "Manager", "stRef:manager");
  AddTextField(Param, "Manager Variant", "stRef:managerVariant");
  Param->AddCustomParam("Manage To", "stRef:manageTo", etURI, dtString, ptVariable, Variant("uuid:"));
  Param->AddCustomParam("Manage UI", "stRef:manageUI", etURI, dtString, ptVariable, Variant("uuid:"));
}

void DefineResourceEvent(TMacroParam* Param) {
  BeginStructure(Param, XMPTypeResourceEvent, "stEvt");
  TMacroParam* action = Param->AddCustomParam("Action", "stEvt:action", etComboBoxText, dtString, ptVariable, kEmpty);
  AddTextVocabulary(action, {"converted", "copied", "created", "cropped", "edited", "filtered", "formatted",
                             "version_updated", "printed", "published", "managed", "produced", "resized"});
  Param->AddCustomParam("Instance ID", "stEvt:instanceID", etURI, dtString, ptVariable, Variant("uuid:"));
  AddTextField(Param, "Parameters", "stEvt:parameters");
  AddTextField(Param, "Software Agent", "stEvt:softwareAgent");
  Param->AddCustomParam("When", "stEvt:when", etDefault, dtDateTime, ptVariable, BuildTime());
}

void DefineVersion(TMacroParam* Param) {
  BeginStructure(Param, XMPTypeVersion, "stVer");
  AddTextField(Param, "Comments", "stVer:comments");
  // The field's command belongs to the version (stVer), but DefineResourceEvent replaces its Id
  // with stEvt and its empty content with the event type's URI, so the nested fields carry their
  // own prefix.
  DefineResourceEvent(Param->AddCustomParam("Events", "stVer:event", etDefault, dtUnknown, ptStructure, kEmpty));
  Param->AddCustomParam("Modify Date", "stVer:modifyDate", etDefault, dtDateTime, ptVariable, BuildTime());
  AddTextField(Param, "Modifier", "stVer:modifier");
  AddTextField(Param, "Version", "stVer:version");
}

void DefineJob(TMacroParam* Param) {
  BeginStructure(Param, XMPTypeJob, "stJob");
  AddTextField(Param, "Name", "stJob:name");
  AddTextField(Param, "ID", "stJob:id");
  Param->AddCustomParam("URL", "stJob:url", etURL, dtString, ptVariable, Variant("http://"));
}

void DefineDimensions(TMacroParam* Param) {
  BeginStructure(Param, XMPTypeDimensions, "stDim");
  Param->AddCustomParam("Width", "stDim:w", etDefault, dtFloat, ptVariable, kZero);
  Param->AddCustomParam("Height", "stDim:h", etDefault, dtFloat, ptVariable, kZero);
  TMacroParam* unit = Param->AddCustomParam("Unit", "stDim:unit", etComboBoxText, dtString, ptVariable, Variant("inch"));
  AddTextVocabulary(unit, {"inch", "mm", "pixel", "pica", "point"});
}

// Adds fields only, without BeginStructure: the namespace URI, the Id and the data type are left
// to the caller.
void AddThumbnailFields(TMacroParam* Param) {
  Param->AddCustomParam("Height", "xapGImg:height", etDefault, dtInteger, ptVariable, kZero);
  Param->AddCustomParam("Width", "xapGImg:width", etDefault, dtInteger, ptVariable, kZero);
  // A constant, not a variable: ResetParam gives defaults back to ptVariable parameters only, so
  // it passes this one by.
  Param->AddCustomParam("Format", "xapGImg:format", etDefault, dtString, ptConstant, Variant("JPEG"));
  Param->AddCustomParam("Image Content", "xapGImg:image", etDefault, dtString, ptVariable, kEmpty);
}

void DefineOECF(TMacroParam* Param) {
  BeginStructure(Param, "", "exif");
  AddColumnsAndRows(Param);
  Param->AddCustomParam("Names", "exif:Names", etDefault, dtString, ptSequence, kEmpty);
  // Rationals are kept as text, numerator and denominator together, hence dtString with a rational
  // editor.
  Param->AddCustomParam("Values", "exif:Values", etRational, dtString, ptSequence, Variant("0/0"));
}

void DefineFlash(TMacroParam* Param) {
  BeginStructure(Param, "", "exif");
  Param->AddCustomParam("Flash Fired?", "exif:Fired", etDefault, dtBoolean, ptVariable, kFalse);
  TMacroParam* ret = Param->AddCustomParam("Return", "exif:Return", etComboBox, dtInteger, ptVariable, kZero);
  // The stored number is not the position in the list: 1 has no entry, so the second entry stores
  // 2 and the third 3.
  AddNumberVocabulary(ret, {{0, "no strobe return detection"},
                            {2, "strobe return light not detected"},
                            {3, "strobe return light detected"}});
  TMacroParam* mode = Param->AddCustomParam("Mode", "exif:Mode", etComboBox, dtInteger, ptVariable, kZero);
  AddNumberVocabulary(mode, {{0, "unknown"},
                             {1, "compulsory flash firing"},
                             {2, "compulsory flash suppression"},
                             {3, "auto mode"}});
  // Set when the camera has no flash function, as Exif and XMP have it.
  Param->AddCustomParam("No Flash Function?", "exif:Function", etDefault, dtBoolean, ptVariable, kFalse);
  Param->AddCustomParam("Red Eye Mode supported?", "exif:RedEyeMode", etDefault, dtBoolean, ptVariable, kFalse);
}

// Shares the commands exif:Columns, exif:Rows and exif:Values with DefineOECF, but Values holds
// integers here and rational texts there. A field's type therefore follows from the structure it
// is in, not from its command alone.
void DefineCFAPattern(TMacroParam* Param) {
  BeginStructure(Param, "", "exif");
  AddColumnsAndRows(Param);
  Param->AddCustomParam("Values", "exif:Values", etDefault, dtInteger, ptSequence, kZero);
}

void DefineDeviceSettings(TMacroParam* Param) {
  BeginStructure(Param, "", "exif");
  AddColumnsAndRows(Param);
  // AddCustomParam gives back the new field, which is how the description is set on it and not on
  // Param.
  Param->AddCustomParam("Settings", "exif:Settings", etDefault, dtString, ptSequence, kEmpty)->Description =
      "Camera settings, in order";
}

void DefineContactInfo(TMacroParam* Param) {
  BeginStructure(Param, "", "Iptc4xmpCore");
  struct Field {
    const char* Caption;
    const char* Command;
    TMacroParamEditType Editor;
    const char* Hint;
  };
  // The row order is the field order. Fields that take several entries are still single text
  // variables, not arrays, so all the addresses or numbers share one value.
  static const Field kFields[] = {
      {"City", "Iptc4xmpCore:CiAdrCity", etDefault, "The city of the creator's contact address"},
      {"Country", "Iptc4xmpCore:CiAdrCtry", etDefault, "The country of the creator's contact address"},
      {"Address", "Iptc4xmpCore:CiAdrExtadr", etMemo,
       "The street of the creator's contact address"},
      {"Postal Code", "Iptc4xmpCore:CiAdrPcode", etDefault, "The postal code of the creator's contact address"},
      {"State/Province", "Iptc4xmpCore:CiAdrRegion", etDefault,
       "The state or province of the creator's contact address"},
      {"EMail Address(es)", "Iptc4xmpCore:CiEmailWork", etCommaText,
       "The creator's work e-mail addresses; several can be given, one per line"},
      {"Phone Number(s)", "Iptc4xmpCore:CiTelWork", etCommaText,
       "The creator's work telephone numbers; several can be given, one per line"},
      {"Web URL(s)", "Iptc4xmpCore:CiUrlWork", etCommaText,
       "The creator's web addresses; several can be given, one per line"},
  };
  for (const Field& f : kFields)
    Param->AddCustomParam(f.Caption, f.Command, f.Editor, dtString, ptVariable, kEmpty)->Description = f.Hint;
}

}  // namespace trovisk
