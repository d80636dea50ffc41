#pragma once
// The property definitions of the fourteen namespaces of the XMP definition
// model. They are data: each namespace has one table of plain rows (name,
// caption, kind, data type, editor, default, Tag, hint, item kind, the
// extra steps of the row) in the order the namespace's properties are built
// and shown, walked by one loop, with the vocabularies as arrays beside the
// tables. Only rows with extra parts run code, at two points of the loop:
//
//   AddParam (caption, name, editor, data type, Id, kind, default)
//   ArrayElementParamType := the row's item kind
//   Before: language qualifier, default array items, display-only coordinates
//   Description := hint, Tag := tag
//   After: structure fields, qualifiers, vocabulary entries
//
// The points matter: an array item copies its owner as it is when it is
// added (so default items are made before the hint and the Tag), and a field,
// qualifier or vocabulary entry takes the owner's Id when it is added (an
// entry also its editor and data type).

#include <cstdint>
#include <span>

#include "macro/uMacroParser.h"

namespace trovisk {

// The property tables of the namespace groups, in build order (each adds its
// properties to the group's SubParams).
void AddDublinCoreProperties(TMacroParam& Group);
void AddPhotoshopProperties(TMacroParam& Group);
void AddXapProperties(TMacroParam& Group);
void AddXapRightsProperties(TMacroParam& Group);
void AddXapMMProperties(TMacroParam& Group);
void AddXapBJProperties(TMacroParam& Group);
void AddXapTPgProperties(TMacroParam& Group);
void AddPDFProperties(TMacroParam& Group);
void AddTIFFProperties(TMacroParam& Group);
void AddExifProperties(TMacroParam& Group);
void AddAuxProperties(TMacroParam& Group);
void AddIptcCoreProperties(TMacroParam& Group);
void AddZCSProperties(TMacroParam& Group);
void AddMediaProProperties(TMacroParam& Group);

// The 24 scene codes of IPTC Core ("010100" "headshot" to "012400" "movie
// scene", in code order) as the vocabulary of Param; commands empty.
void DefineSceneCodes(TMacroParam* Param);

// The stored number of the colour space "Uncalibrated": one that no reader
// gives a meaning, since 65535 stands for Adobe RGB here as the saved files
// write it, and 2 is read as Adobe RGB elsewhere.
inline constexpr int32_t XMPColorSpaceUncalibrated = 0;

// ---- the rows ---------------------------------------------------------------------

// The default of a definition: a text, an integer, a boolean, the time of
// the build or Null.
struct TXMPDefault {
  enum TKind : uint8_t { dkText, dkInteger, dkBoolean, dkNow, dkNull };
  TKind Kind = dkText;
  const char* Text = "";
  int32_t Number = 0;
};
inline constexpr TXMPDefault XMPEmpty{};
inline constexpr TXMPDefault XMPNow{TXMPDefault::dkNow};
inline constexpr TXMPDefault XMPNull{TXMPDefault::dkNull};
inline constexpr TXMPDefault XMPFalse{TXMPDefault::dkBoolean};
inline constexpr TXMPDefault XMPRational{TXMPDefault::dkText, "0/0"};
constexpr TXMPDefault XMPText(const char* Text) { return {TXMPDefault::dkText, Text}; }
constexpr TXMPDefault XMPInteger(int32_t Number) { return {TXMPDefault::dkInteger, "", Number}; }
// The default as the Variant a definition holds.
Variant XMPDefaultValue(const TXMPDefault& Default);

// An extra step of a row.
using TXMPStep = void (*)(TMacroParam* Property);

struct TXMPPropertyRow {
  const char* Command;  // qualified name
  const char* Caption;
  TMacroParamType Kind;
  TMacroParamDataType DataType;
  TMacroParamEditType Editor;
  TXMPDefault Default;
  int32_t Tag;          // IPTC dataset or TIFF/Exif tag mirrored; 0 for none
  const char* Hint;
  TMacroParamType ItemKind = ptVariable;  // ArrayElementParamType
  const char* Id = nullptr;               // a structure type's prefix; none: the group's
  TXMPStep Before = nullptr;
  TXMPStep After = nullptr;
};

// Adds the rows to Group's SubParams in order, as the comment above says.
void AddPropertyRows(TMacroParam& Group, std::span<const TXMPPropertyRow> Rows);

// ---- vocabularies -----------------------------------------------------------------

struct TXMPNumberEntry {
  int32_t Value;
  const char* Text;  // shown
};
struct TXMPTextEntry {
  const char* Value;
  const char* Text;  // shown
};

// Entries storing numbers or texts, shown by their texts, commands empty.
void AddNumberEntries(TMacroParam* Param, std::span<const TXMPNumberEntry> Entries);
void AddTextEntries(TMacroParam* Param, std::span<const TXMPTextEntry> Entries);
// Entries whose display text, command and stored value are one text.
void AddWordEntries(TMacroParam* Param, std::span<const char* const> Words);

// A list as a step of a row: After = XMPNumbers<kList>.
template <const auto& Entries>
void XMPNumbers(TMacroParam* Param) {
  AddNumberEntries(Param, Entries);
}
template <const auto& Entries>
void XMPTexts(TMacroParam* Param) {
  AddTextEntries(Param, Entries);
}
template <const auto& Words>
void XMPWords(TMacroParam* Param) {
  AddWordEntries(Param, Words);
}

// Steps several tables share.
void AddLanguage(TMacroParam* Property);  // the "Language" qualifier on xml:lang
// Array items with integer contents, each made a simple value.
void AddIntegerItems(TMacroParam* Array, std::span<const int32_t> Items);
// An entry whose value is a sequence of integers (kind ptSequence, items
// simple values); its command is empty.
void AddSequenceEntry(TMacroParam* Param, const char* Text, const Variant& Content, std::span<const int32_t> Items);

}  // namespace trovisk
