#pragma once
// The forms in which a picture's categories travel in its XMP packet, and
// the few rules of the catalog's sync that need no catalog: the category
// text (names form and structure form) with its reader, the category
// structure ("zcs:TagStructure") built from paths and read back into paths,
// the rating as the packet gives it, and the dotted paths of flat keywords.
//
// Names form:     the category names joined by "," without spaces.
// Structure form: the rating, ":", then one entry per category joined by
//                 ", ". An entry is the category's path (tree name first),
//                 its levels separated by "\"\",\"\"" and the whole wrapped
//                 in three double quotes on each side:
//                   3:"""Places"",""Europe"",""Paris""", """Keywords"",""Red"""
//                 Read as comma text, each entry is a comma text of levels.
//
// Everything here works on texts and parameters only; the catalog's own
// routines (uCatalogXMPSync*.cpp) put it to use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Variant.h"

namespace trovisk {

class TMacroParam;

namespace catalog {

// The separator between the levels of a path in the structure form.
inline constexpr char TagPathSeparator[] = "\"\",\"\"";

// A text is the structure form when it has at least three characters, its
// first is a decimal digit and its second ":" (the digit is not used).
bool IsTagStructureText(std::string_view Text);

// The names form of Names.
std::string MakeCategoryNamesText(const std::vector<std::string>& Names);
// The structure form: Rating, ":", then the entries of PathTexts (each a
// path with TagPathSeparator between its levels) joined by ", ".
std::string MakeTagStructureText(int Rating, const std::vector<std::string>& PathTexts);
// The path text of Levels (tree name first) for MakeTagStructureText.
std::string MakeTagPathText(const std::vector<std::string>& Levels);

// The levels (tree name first) of each entry of a structure-form text, in
// order; an entry that reads as no level gives an empty list. Nothing for a
// text that is not in structure form. Any text is safe to read.
std::vector<std::vector<std::string>> ReadTagStructureText(std::string_view Text);

// ---- the category structure ----

// The member Command of Element, made when missing ("Reference" and "Label
// Name" as texts, "Sub Labels" as a recursive bag of structures).
TMacroParam* TagStructureMember(TMacroParam* Element, const std::string& Command);
// Adds one element for the path Levels (tree name first) to the bag Param:
// a chain of structures, one a level, each holding "zcs:Reference" (empty),
// "zcs:LabelName" and "zcs:SubLabels"; the last level's bag stays empty.
// Nothing for an empty path or a Param that is no array.
void AddTagStructurePath(TMacroParam* Param, const std::vector<std::string>& Levels);

// One structure met while reading a category structure: its path from the
// tree's name down, and whether it is a category to assign (its
// "zcs:SubLabels" holds no element). Levels above it come first.
struct TTagStructureNode {
  std::vector<std::string> Levels;
  bool Assign = false;
};
// The structures of the bag Param in the order they are met. A top element
// needs "zcs:LabelName" (Null read as empty: the tree's name) and
// "zcs:SubLabels"; an element below needs both and a non-empty name; one
// that lacks them is skipped with all below it. A top element gives no node
// of its own. At most MaxNodes nodes are given (a bound for outside packets).
std::vector<TTagStructureNode> ReadTagStructureParam(const TMacroParam* Param, size_t MaxNodes = 100000);

// ---- values ----

// The rating a packet's "xap:Rating" gives: Null reads as 0; a number (text
// read with "." as the decimal separator, whatever the locale) taken to the
// nearest whole number, halves to the even one, then limited to 0 to 5.
// None for a value that is no number.
std::optional<int> XMPRatingValue(const Variant& Value);

// The dotted path a flat keyword names (MapDottedCategory): PropName when it
// holds a ".", else DisplayPath (the category's path with "." between its
// levels); TreeName + Separator goes in front unless the path begins with it
// (ignoring case) or TreeName is empty.
std::string DottedCategoryPath(const std::string& PropName, const std::string& DisplayPath,
                               const std::string& TreeName, const std::string& Separator);
// The keyword a dotted category text gives when a Prefix ("Places.") is
// asked: the text without it when it begins with it (ignoring case); none
// otherwise. An empty Prefix gives the whole text.
std::optional<std::string> KeywordBelowPrefix(const std::string& Text, const std::string& Prefix);

}  // namespace catalog
}  // namespace trovisk
