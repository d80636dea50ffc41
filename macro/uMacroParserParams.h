#pragma once
// The parameter model of the macro unit: typed parameters that hold a scalar,
// a structure of named members, a list (sequence, bag, language
// alternatives) or a group, together with what an editor needs to edit them.
// Parameter trees live in TMacroParamModel documents; the XMP layer keeps its
// schema and every packet's properties in them, the macros read values
// through them and the parameter editors write edited values back.
//
// The identifiers of the enumerations below are stored by name in profile and
// definition files: they never change.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Variant.h"
#include "objectmodel/XOM.h"
#include "objectmodel/uEditRefs.h"

namespace trovisk {

enum TMacroParamType { ptNone, ptGroup, ptConstant, ptVariable, ptStructure, ptSequence, ptBag, ptAlternative, ptScript };
TROVISK_ENUM(TMacroParamType, "ptNone", "ptGroup", "ptConstant", "ptVariable", "ptStructure", "ptSequence", "ptBag",
             "ptAlternative", "ptScript")

enum TMacroParamDataType { dtUnknown, dtString, dtInteger, dtFloat, dtDate, dtDateTime, dtTime, dtBoolean };
TROVISK_ENUM(TMacroParamDataType, "dtUnknown", "dtString", "dtInteger", "dtFloat", "dtDate", "dtDateTime", "dtTime",
             "dtBoolean")

enum TMacroParamEditType {
  etDefault,
  etEdit,
  etLabel,
  etMemo,
  etCommaText,
  etSemiColonText,
  etLineSeparatedText,
  etURL,
  etURI,
  etComboBox,
  etComboBoxText,
  etSpin,
  etFloatSpin,
  etDate,
  etTime,
  etDateTime,
  etPassword,
  etRational,
  etCheckBox
};
TROVISK_ENUM(TMacroParamEditType, "etDefault", "etEdit", "etLabel", "etMemo", "etCommaText", "etSemiColonText",
             "etLineSeparatedText", "etURL", "etURI", "etComboBox", "etComboBoxText", "etSpin", "etFloatSpin", "etDate",
             "etTime", "etDateTime", "etPassword", "etRational", "etCheckBox")

enum TMacroParamConditionType { ctPositive, ctNegative };
TROVISK_ENUM(TMacroParamConditionType, "ctPositive", "ctNegative")

// esReplace: the edited value replaces the stored one; esAppend: it is added to it.
enum TMacroParamEditState { esNone, esReplace, esAppend };
TROVISK_ENUM(TMacroParamEditState, "esNone", "esReplace", "esAppend")

// The names the editors show for the values, in ordinal order.
inline constexpr std::array<const char*, 9> MacroParamTypeNames{
    "unknown", "group", "constant", "variable", "structure", "sequence", "bag", "alternatives", "script"};
inline constexpr std::array<const char*, 8> MacroParamDataTypeNames{
    "unknown", "string", "integer", "float", "date", "date/time", "time", "boolean"};
inline constexpr std::array<const char*, 19> MacroParamEditTypeNames{
    "default",    "edit",           "label",     "memo",          "comma text", "semi colon text", "line feed text",
    "URL",        "URI",            "combo box", "combo box text", "spin edit",  "float spin edit", "date picker",
    "time picker", "date time picker", "password", "rational",      "check box"};

// Sequence, bag and alternative.
bool IsArrayParamType(TMacroParamType Type);

class TMacroParam;
class TMacroParams;

// Hooks of the parameter editors: the lookups offered for a token typed into
// a parameter's editor, and a keyword typed that is not known yet.
using TMacroRequestLookups =
    std::function<void(TObject* Sender, TMacroParam* Param, const std::string& Token, TEditReferences* Result)>;
using TMacroNewKeyword =
    std::function<void(TObject* Sender, TMacroParam* Param, std::string& Token, bool& Validated)>;
// Called for each edited parameter while edit states are reset.
using TMacroParamCallback = std::function<void(void* Data, TMacroParam* Param)>;

// A named function of a parameter (a post-function run on its value).
class TMacroParamFunction : public TXOMObject {
  TROVISK_CLASS(TMacroParamFunction, TXOMObject)
public:
  std::string FunctionName;
  Variant Parameters = Variant::Null();
  TOwned<TStrings> Script = Make<TStrings>();
};

class TMacroParamFunctions : public TXOMClassOf<TMacroParamFunction> {
  TROVISK_CLASS(TMacroParamFunctions, TXOMClassOf<TMacroParamFunction>)
public:
  using TXOMClassOf::TXOMClassOf;
};

class TMacroParam : public TXOMObject {
  TROVISK_CLASS(TMacroParam, TXOMObject)
public:
  // A short GUID (a number below 10000) and five empty lists knowing this
  // parameter as their owner; all six lists have empty GUIDs.
  TMacroParam();
  ~TMacroParam() override;

  std::string ParamName;     // caption
  std::string ParamCommand;  // command name; for XMP the qualified name "prefix:name"
  Variant ParamValue = Variant::Null();
  TMacroParamType ParamType = ptVariable;
  Variant ParamContent = Variant::Null();  // the value
  std::string Id;                          // for XMP the namespace prefix
  TMacroParamDataType DataType = dtString;
  TMacroParamEditType EditType = etDefault;  // etDefault: the default of the data type
  bool FixedCondition = false;
  TMacroParamConditionType ConditionType = ctPositive;
  std::string Description;
  bool AllowConditional = false;
  TMacroParamType ArrayElementParamType = ptVariable;
  TMacroParamEditType ArrayElementEditType = etDefault;
  bool ArrayRecursive = false;  // new elements take the element kinds of the parent array
  TMacroParamEditState EditState = esNone;
  Variant ValueBeforeEdit = Variant::Null();  // the editors' text before the first edit; not stored

  TOwned<TMacroParamFunctions> ParamPostFunctions;
  TOwned<TMacroParams> SubParams;     // children of a group
  TOwned<TMacroParams> CustomParams;  // members of a structure
  TOwned<TMacroParams> ArrayContent;  // elements of an array
  TOwned<TMacroParams> ValidValues;   // vocabulary: ParamContent stored, ParamName shown
  TOwned<TMacroParams> Qualifiers;    // for XMP the language of an alternative
  TOwned<TStrings> Script;
  // A copy of the parameter, owned while it is a condition.
  TOwned<TMacroParam> ConditionParam;

  void SetArrayRecursive(bool Value) { ArrayRecursive = Value; }
  bool IsArray() const { return IsArrayParamType(ParamType); }

  // Writing true makes ConditionParam (a copy of everything but the content),
  // writing false frees it; writing the present value changes nothing.
  bool IsCondition() const { return static_cast<bool>(ConditionParam); }
  void SetIsCondition(bool Value);
  // A structure with members all empty; a sequence or bag without elements;
  // an alternative without elements or with all empty; else a Null content.
  bool IsEmpty() const;

  TMacroParam* AddCustomParam(const std::string& Name, const std::string& Command, TMacroParamEditType EditType_,
                              TMacroParamDataType DataType_, TMacroParamType ParamType_, const Variant& Content);
  TMacroParam* AddQualifier(const std::string& Name, const std::string& Command, TMacroParamEditType EditType_,
                            TMacroParamDataType DataType_, TMacroParamType ParamType_, const Variant& Content);
  TMacroParam* AddValidValue(const std::string& Name, const std::string& Command, TMacroParamType ParamType_,
                             const Variant& Content);
  // "Language" ("xml:lang", default "x-default") with its nine languages.
  void AddLanguageQualifier();
  // A new element copying the array's element definition; for a parameter
  // that is no array the user is told so and nothing is added.
  TMacroParam* AddArrayElement(const Variant& Content);
  // The owner of the list this parameter is in (none at the top of a model).
  TMacroParam* GetParentParam() const;

  // The definition (identity, names, kinds, types, editors, description,
  // Tag, element kinds; members, vocabulary and qualifiers merged; SubParams
  // emptied; script copied) without the values.
  void AssignDefinition(const TMacroParam* Source);
  // The definition, then ParamValue, ParamContent and the elements.
  void AssignAll(const TMacroParam* Source);
  void MergeValues(const TMacroParam* Source, bool HonourAppend, bool MarkEdited);
  void MergeDefinition(const TMacroParam* Source);
  // Merges the first parameter of a compressed model file by definition; a
  // file without parameters changes nothing, read errors are those of the load.
  void MergeFromFile(const std::string& FileName);
  void ClearValues();
  // Clears the edit states below and of this parameter; true when one was set.
  bool ResetEditStates(const TMacroParamCallback& Callback = nullptr, void* Data = nullptr);

  // The texts of the value. None of them changes the parameter.
  void GetValueText(std::string& Text) const;     // shown by editors and macros; empty on failure
  void GetSortableText(std::string& Text) const;  // compared and stored as text; empty on failure
  void GetXMPText(std::string& Text) const;       // written into XMP packets
  void GetDisplayName(std::string& Text) const;   // caption in lists; a password stays hidden
};

// A list of parameters that knows the parameter it belongs to.
class TMacroParams : public TXOMClassOf<TMacroParam> {
  TROVISK_CLASS(TMacroParams, TXOMClassOf<TMacroParam>)
public:
  explicit TMacroParams(std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr,
                        TMacroParam* OwnerParam_ = nullptr);
  TMacroParams(const TClassInfo& ItemClass, TXOMModel* Owner, uint8_t Flags, TMacroParam* OwnerParam_,
               std::string Name);

  TMacroParam* OwnerParam = nullptr;  // not owned; none for a model's top list

  TMacroParam* AddParam(const std::string& Name, const std::string& Command, TMacroParamEditType EditType,
                        TMacroParamDataType DataType, const std::string& Id, TMacroParamType ParamType,
                        const Variant& Content);
  // Texts compare without regard to case, values by variant equality (Null
  // only equals Null); empty commands and ids and a Null value find nothing.
  TMacroParam* FindByCommand(const std::string& Command, bool Recursive) const;
  TMacroParam* FindById(const std::string& Id, bool Recursive) const;
  TMacroParam* FindByContent(const Variant& Value, bool Recursive) const;
  // The item with a qualifier holding Value (an alternative's element of a language).
  TMacroParam* FindByQualifier(const Variant& Value, bool Recursive) const;

  // Display texts joined; a lone line feed or carriage return as separator
  // stands for a line break.
  void GetValuesText(const std::string& Separator, std::string& Text) const;
  void GetMacroText(std::string& Text) const;
};

class TMacroParamModel : public TXOMModel {
  TROVISK_CLASS(TMacroParamModel, TXOMModel)
public:
  explicit TMacroParamModel(TComponent* Owner = nullptr) : TXOMModel(Owner) {}
  ~TMacroParamModel() override;
  void AfterConstruction() override;

  std::string ModelName;
  TOwned<TMacroParams> Params;  // the top level
  TOwned<TMacroParamFunctions> Functions;

  TMacroParam* FindByCommand(const std::string& Command, bool Recursive) const;
  TMacroParam* FindById(const std::string& Id, bool Recursive) const;
  TMacroParam* FindByContent(const Variant& Value, bool Recursive) const;
  // The top-level group of Id, then Command among its SubParams; the group
  // itself when its command is Command. FindParam("dc", "dc:title").
  TMacroParam* FindParam(const std::string& Id, const std::string& Command, bool Recursive) const;
  // Resets every top-level parameter (with the callback); always false.
  bool ResetEditStates(const TMacroParamCallback& Callback = nullptr, void* Data = nullptr);
  // Params' GUID := RootGUID; every parameter a short number followed by its
  // index, and the GUIDs of its lists cleared.
  void RenumberGUIDs(const std::string& RootGUID);
  // True when every parameter here (through SubParams) has a counterpart in
  // Other by Id and command with the same XMP text. One way only.
  bool HasSameValues(const TMacroParamModel* Other) const;
};

TMacroParamEditType GetDefaultEditType(TMacroParamDataType DataType);

}  // namespace trovisk
