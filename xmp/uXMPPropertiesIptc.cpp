// The tables of IPTC Core, of the catalog's own namespace zcs (its labels,
// the picture's catalog reference, versions and version placeholders) and of
// mediapro. Tags are IPTC record-2 dataset numbers.
#include "xmp/uXMPProperties.h"

#include <string>

#include "xmp/uXMPDefinitions.h"

namespace trovisk {

// Builds the rows of three namespaces and the steps that give some of them structure fields or a
// list of choices. The entry points at the end each hand one constant table to AddPropertyRows,
// which creates a property per row and calls the row's steps on it. The steps are plain functions
// that work on the parameter they are given and share no changing state. The scene codes are such
// a step, reachable from outside too: each code is counted up from the position of its name in the
// list and stored as six characters of text.
void DefineSceneCodes(TMacroParam* Param) {
  static constexpr const char* kScenes[] = {
      "headshot",     "half-length",   "full-length",   "profile",       "rear view",     "single",
      "couple",       "two",           "group",         "general view",  "panoramic view", "aerial view",
      "under-water",  "night scene",   "satellite",     "exterior view", "interior view", "close-up",
      "action",       "performing",    "posing",        "symbolic",      "off-beat",      "movie scene"};
  // The leading zero is left off here because 010100 would be an octal literal in C++, with the
  // value 4160.
  int code = 10100;
  for (const char* scene : kScenes) {
    // The zero comes back as text: 10100 is stored as "010100". The 19th name, "action", gets
    // 10100 + 18 * 100 = 11900, stored as "011900", which is the default of the Scene row.
    Param->AddValidValue(scene, "", ptConstant, Variant("0" + std::to_string(code)));
    // The step of 100 ties code to position, so a name inserted or removed in the middle would
    // renumber those after it.
    code += 100;
  }
}

namespace {

// ---- the catalog's structures ---------------------------------------------------------

TMacroParam* AddField(TMacroParam* Owner, const char* Caption, const char* Command, TMacroParamEditType Editor,
                      const char* Hint) {
  // The default is an empty text for each field made here; a field with another default has to
  // call AddCustomParam itself.
  TMacroParam* f = Owner->AddCustomParam(Caption, Command, Editor, dtString, ptVariable, Variant(std::string()));
  if (Hint) f->Description = Hint;
  return f;
}

// One text for both levels of the bag, so the hint reads the same at whatever depth it is shown.
constexpr char kSubLabelsHint[] = "Unsorted array of sub labels";

// Adds the bag without its fields and returns it, so that LabelTree can decide per level whether
// to add fields or to make the bag recursive.
TMacroParam* AddSubLabels(TMacroParam* Owner) {
  TMacroParam* sub = Owner->AddCustomParam("Sub Labels", "zcs:SubLabels", etDefault, dtUnknown, ptBag,
                                           Variant(std::string()));
  sub->Description = kSubLabelsHint;
  // Set before an item is added, since an item copies its owner as it is at that moment.
  sub->ArrayElementParamType = ptStructure;
  return sub;
}

// A catalog label: parent reference, reference, name and a bag of sub-labels,
// each with a reference, a name and sub-labels of its own. The innermost bag
// has no fields: new items take the fields of the level above it.
void LabelTree(TMacroParam* Property) {
  // The fields go on the bag itself, as the description of its items. The parent reference exists
  // on this level only; a nested label has no such field.
  AddField(Property, "Parent Reference", "zcs:ParentReference", etURI,
           "The unique reference to the parent catalog label; if no parent label, enter the category reference or "
           "keep empty");
  AddField(Property, "Reference", "zcs:Reference", etURI,
           "The unique reference for the catalog label; optionally keep empty");
  AddField(Property, "Label Name", "zcs:LabelName", etDefault, "The name of the catalog label");
  TMacroParam* sub = AddSubLabels(Property);
  AddField(sub, "Reference", "zcs:Reference", etURI, nullptr);
  AddField(sub, "Label Name", "zcs:LabelName", etDefault, nullptr);
  // The recursion ends the definition: without it the tree would need one more written-out level
  // for each depth of labels.
  AddSubLabels(sub)->SetArrayRecursive(true);
}

// zcs:FileName is also a field of the main version; the two are told apart by the structure that
// owns them.
void SubVersionFields(TMacroParam* Property) {
  AddField(Property, "Reference", "zcs:VersRef", etDefault, "Unique ZCS reference to the sub-version");
  AddField(Property, "FileName", "zcs:FileName", etDefault, "ZCS filename to the sub-version");
}

// Both fields default to the integer 0.
void MainVersionFields(TMacroParam* Property) {
  // One Variant serves as the default of both fields.
  const Variant zero(int32_t{0});
  Property->AddCustomParam("Reference", "zcs:MainRef", etDefault, dtString, ptVariable, zero)->Description =
      "Unique ZCS reference to the main version";
  Property->AddCustomParam("FileName", "zcs:FileName", etDefault, dtString, ptVariable, zero)->Description =
      "ZCS filename to the main version";
}

// Each word is also the stored value, so rewording an entry changes what is written, and pictures
// saved with the old word no longer match the list.
constexpr const char* kPlaceholders[] = {"none",     "album display", "web display", "slide shows",
                                         "e-mailing", "printing",      "custom 1",    "custom 2",
                                         "custom 3", "custom 4",      "custom 5"};

// ---- tables ---------------------------------------------------------------------------

constexpr TXMPPropertyRow kIptcCore[] = {
    // No vocabulary: the choice list is empty and the code free text.
    {"Iptc4xmpCore:CountryCode", "Country Code", ptVariable, dtString, etComboBoxText, XMPEmpty, 100,
     "The code of the country shown, as ISO 3166 gives it in two or three letters"},
    {"Iptc4xmpCore:CreatorContactInfo", "Creator Contact Info", ptStructure, dtUnknown, etDefault, XMPEmpty, 0,
     "How the creator of the picture can be reached", ptVariable, nullptr, nullptr, DefineContactInfo},
    {"Iptc4xmpCore:IntellectualGenre", "Intellectual Genre", ptVariable, dtString, etMemo, XMPEmpty, 4,
     "The intellectual or journalistic character of the content, such as a profile or an interview"},
    {"Iptc4xmpCore:Location", "Location", ptVariable, dtString, etDefault, XMPEmpty, 92,
     "The name of the place shown, within its city"},
    {"Iptc4xmpCore:Scene", "IPTC Scene(s)", ptBag, dtString, etComboBox, XMPText("011900"), 0,
     "Describes the scene of a photo content and specifies one or more terms from the IPTC Scene-NewsCodes",
     ptVariable, nullptr, nullptr, DefineSceneCodes},
    // No vocabulary.
    {"Iptc4xmpCore:SubjectCode", "IPTC Subject Code(s)", ptBag, dtString, etComboBoxText, XMPEmpty, 12,
     "The subjects of the content as codes of the IPTC Subject-NewsCodes"},
};

// Rows are filled by position: ptVariable, nullptr, nullptr stand for the item kind, the Id and
// the Before step, so that the last value lands in After.
constexpr TXMPPropertyRow kZCS[] = {
    {"zcs:TagStructure", "Tag Structure", ptBag, dtUnknown, etDefault, XMPEmpty, 0, "Unsorted array of catalog tags",
     ptStructure, nullptr, nullptr, LabelTree},
    {"zcs:ImageRef", "Image Reference", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "Unique ZCS reference to the image"},
    {"zcs:TagString", "Tag String", ptVariable, dtString, etDefault, XMPEmpty, 0,
     "A flattened string of assigned catalog label"},
    {"zcs:SubVersions", "Sub Versions", ptBag, dtString, etDefault, XMPEmpty, 0,
     "Unsorted array of sub versions for this document", ptStructure, nullptr, nullptr, SubVersionFields},
    {"zcs:MainVersionFile", "Main Version", ptStructure, dtString, etDefault, XMPEmpty, 0,
     "The physical file name of the main document that this document is assigned to", ptVariable, nullptr, nullptr,
     MainVersionFields},
    {"zcs:VersionPlaceHolders", "Version Place Holders", ptBag, dtString, etComboBoxText, XMPEmpty, 0,
     "Unsorted array of version place holders", ptVariable, nullptr, nullptr, XMPWords<kPlaceholders>},
};

// Both rows end at the hint, so no step runs and the items of the People bag are simple values.
constexpr TXMPPropertyRow kMediaPro[] = {
    {"mediapro:People", "People", ptBag, dtString, etDefault, XMPEmpty, 118, "The people category from iView"},
    {"mediapro:Status", "Status", ptVariable, dtString, etDefault, XMPEmpty, 0, "The iView image status"},
};

}  // namespace

// The three functions are the way to the tables from outside, as the tables themselves are local
// to this unit.
void AddIptcCoreProperties(TMacroParam& Group) { AddPropertyRows(Group, kIptcCore); }
void AddZCSProperties(TMacroParam& Group) { AddPropertyRows(Group, kZCS); }
void AddMediaProProperties(TMacroParam& Group) { AddPropertyRows(Group, kMediaPro); }

}  // namespace trovisk
