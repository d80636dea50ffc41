// The category text forms, the category structure and the packet values of
// the catalog's sync, on texts and parameters alone.
#include "catalog/uCatalogXMPSyncText.h"

#include <charconv>
#include <cmath>

#include "foundation/omPublicText.h"
#include "macro/uMacroParserParams.h"
#include "objectmodel/Persistent.h"

namespace trovisk::catalog {

namespace {

constexpr char kReference[] = "zcs:Reference";
constexpr char kLabelName[] = "zcs:LabelName";
constexpr char kSubLabels[] = "zcs:SubLabels";

// The size test comes first, so a Text shorter than Prefix fails before any compare; an empty
// Prefix matches every Text.
bool StartsWithIgnoringCase(const std::string& Text, const std::string& Prefix) {
  return Text.size() >= Prefix.size() && SameText(std::string_view(Text).substr(0, Prefix.size()), Prefix);
}

TMacroParam* Member(const TMacroParam* Element, const char* Command) {
  return Element->CustomParams->FindByCommand(Command, false);
}

// A null Param and one that is no array both count as 0, so the reading loops below pass over them
// without a check of their own.
int ArrayCount(const TMacroParam* Param) { return Param && Param->IsArray() ? Param->ArrayContent->Count() : 0; }

}  // namespace

bool IsTagStructureText(std::string_view Text) {
  return Text.size() >= 3 && Text[0] >= '0' && Text[0] <= '9' && Text[1] == ':';
}

std::string MakeCategoryNamesText(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

std::string MakeTagPathText(const std::vector<std::string>& Levels) {
  std::string text;
  for (size_t i = 0; i < Levels.size(); ++i) {
    // The test is on the index, not on an empty text as in MakeCategoryNamesText: an empty first
    // level keeps its separator, and the levels below it stay at their depth.
    if (i) text += TagPathSeparator;
    text += Levels[i];
  }
  return text;
}

std::string MakeTagStructureText(int Rating, const std::vector<std::string>& PathTexts) {
  std::string text = std::to_string(Rating) + ":";
  for (size_t i = 0; i < PathTexts.size(); ++i) {
    if (i) text += ", ";
    // The levels Places and Europe give """Places"",""Europe""". The outermost quotes wrap the
    // entry and each doubled quote inside stands for one, so the outer reading yields
    // "Places","Europe", which is a comma text again.
    text += "\"\"\"" + PathTexts[i] + "\"\"\"";
  }
  return text;
}

std::vector<std::vector<std::string>> ReadTagStructureText(std::string_view Text) {
  std::vector<std::vector<std::string>> entries;
  if (!IsTagStructureText(Text)) return entries;
  TStrings outer;
  // Drops the digit and the colon, which the check above has shown to be there. The outer pass
  // splits the categories, the inner one the levels of each.
  outer.SetCommaText(Text.substr(2));
  entries.reserve(outer.Lines.size());
  TStrings levels;
  for (const std::string& entry : outer.Lines) {
    levels.SetCommaText(entry);
    entries.push_back(std::move(levels.Lines));
    // The lines were moved out, which leaves the vector in an unspecified state; clearing it makes
    // it fit for the next entry.
    levels.Lines.clear();
  }
  return entries;
}

// ---- the category structure ----

TMacroParam* TagStructureMember(TMacroParam* Element, const std::string& Command) {
  // A member that is already there is returned as it stands, whatever its type; the types set
  // below hold only for one made here.
  if (TMacroParam* found = Element->CustomParams->FindByCommand(Command, false)) return found;
  if (Command == kSubLabels) {
    TMacroParam* sub =
        Element->AddCustomParam("Sub Labels", kSubLabels, etDefault, dtUnknown, ptBag, Variant(std::string()));
    sub->ArrayElementParamType = ptStructure;
    sub->SetArrayRecursive(true);
    return sub;
  }
  const char* caption = Command == kReference ? "Reference" : "Label Name";
  return Element->AddCustomParam(caption, Command, etDefault, dtString, ptVariable, Variant(std::string()));
}

void AddTagStructurePath(TMacroParam* Param, const std::vector<std::string>& Levels) {
  if (!Param || !Param->IsArray() || Levels.empty()) return;
  // One call adds one top element, even when another path shares its upper levels: Places, Europe
  // and Places, Rome become two separate chains.
  TMacroParam* current = Param->AddArrayElement(Variant::Null());
  for (size_t i = 0; current && i < Levels.size(); ++i) {
    current->ParamType = ptStructure;
    TagStructureMember(current, kReference)->ParamContent = Variant(std::string());
    TagStructureMember(current, kLabelName)->ParamContent = Variant(Levels[i]);
    TMacroParam* sub = TagStructureMember(current, kSubLabels);
    // Emptied at each level, because an element count of 0 is what ReadBag later takes as the mark
    // of a category to assign.
    sub->ArrayContent->Clear();
    // Leaves before a child is added, so the last level keeps its empty bag. For Places, Europe
    // the bag of Places holds Europe, and that of Europe holds nothing.
    if (i + 1 == Levels.size()) break;
    if (!sub->IsArray()) sub->ParamType = ptBag;
    sub->ArrayElementParamType = ptStructure;
    current = sub->AddArrayElement(Variant::Null());
  }
}

namespace {

// Walks the bags depth first. Path is a stack shared by all depths of the recursion and Nodes is
// the caller's list, so the limit counts the nodes of the whole structure and not those of one
// bag.
struct TTagStructureReader {
  std::vector<TTagStructureNode>& Nodes;
  size_t MaxNodes;
  std::vector<std::string> Path;

  static std::string LabelOf(const TMacroParam* Element) {
    // The label is used without a null check: callers must have found the member first, as both
    // loops do.
    const TMacroParam* label = Member(Element, kLabelName);
    return label->ParamContent.IsEmptyOrNull() ? std::string() : label->ParamContent.AsString();
  }

  void ReadBag(const TMacroParam* Bag) {
    for (int i = 0; i < ArrayCount(Bag) && Nodes.size() < MaxNodes; ++i) {
      const TMacroParam* element = Bag->ArrayContent->GetItem(i);
      if (!Member(element, kLabelName) || !Member(element, kSubLabels)) continue;
      std::string name = LabelOf(element);
      if (name.empty()) continue;
      const TMacroParam* sub = Member(element, kSubLabels);
      Path.push_back(std::move(name));
      // Path is copied here, before the descent, which puts a parent ahead of its children in the
      // result.
      Nodes.push_back({Path, ArrayCount(sub) == 0});
      ReadBag(sub);
      // Undoes the push above, so that the next sibling starts from the parent's path again.
      Path.pop_back();
    }
  }
};

}  // namespace

std::vector<TTagStructureNode> ReadTagStructureParam(const TMacroParam* Param, size_t MaxNodes) {
  std::vector<TTagStructureNode> nodes;
  TTagStructureReader reader{nodes, MaxNodes, {}};
  for (int i = 0; i < ArrayCount(Param) && nodes.size() < MaxNodes; ++i) {
    const TMacroParam* top = Param->ArrayContent->GetItem(i);
    if (!Member(top, kLabelName) || !Member(top, kSubLabels)) continue;
    // Starts the path afresh with the tree's name, even an empty one. Places holding Europe
    // holding Paris gives Places, Europe with Assign false, then Places, Europe, Paris with Assign
    // true.
    reader.Path.assign(1, TTagStructureReader::LabelOf(top));
    reader.ReadBag(Member(top, kSubLabels));
  }
  return nodes;
}

// ---- values ----

std::optional<int> XMPRatingValue(const Variant& Value) {
  double number = 0;
  if (Value.IsEmptyOrNull()) {
    number = 0;
  } else if (Value.IsNumeric()) {
    number = Value.AsDouble();
  } else if (Value.IsString()) {
    const std::string text = Trim(Value.StringRef());
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus but no plus sign, so one plus is stepped over by hand; a text of
    // "+" alone then gives none.
    if (first != last && *first == '+') ++first;
    if (first == last || *first == '+' || *first == ' ') return std::nullopt;
    auto [ptr, ec] = std::from_chars(first, last, number, std::chars_format::fixed);
    // The whole text must be used up. The fixed format knows no exponent, so "1e3" stops at the
    // "e" and is refused, as is "4 stars".
    if (ec != std::errc() || ptr != last) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars also reads "inf" and "nan". A NaN would pass both limits below and reach the cast
  // to int, which is undefined for it.
  if (!std::isfinite(number)) return std::nullopt;
  // nearbyint rounds halves to the even neighbour in the default mode.
  const double rounded = std::nearbyint(number);
  // Limited while still a double, so a huge number never reaches the cast. 2.5 gives 2, 3.5 gives
  // 4, 7.2 gives 5 and -1 gives 0.
  if (rounded <= 0) return 0;
  if (rounded >= 5) return 5;
  return static_cast<int>(rounded);
}

std::string DottedCategoryPath(const std::string& PropName, const std::string& DisplayPath,
                               const std::string& TreeName, const std::string& Separator) {
  std::string path = PropName.find('.') != std::string::npos ? PropName : DisplayPath;
  // The separator is part of the test: with the tree Places and ".", "Places.Rome" stays as it is,
  // while "PlacesOld.Rome" becomes "Places.PlacesOld.Rome".
  if (!TreeName.empty() && !StartsWithIgnoringCase(path, TreeName + Separator)) path = TreeName + Separator + path;
  return path;
}

std::optional<std::string> KeywordBelowPrefix(const std::string& Text, const std::string& Prefix) {
  if (Prefix.empty()) return Text;
  // With the Prefix "Places.", "places.Rome" gives "Rome". A text equal to the Prefix gives an
  // empty keyword, which differs from none.
  if (!StartsWithIgnoringCase(Text, Prefix)) return std::nullopt;
  return Text.substr(Prefix.size());
}

}  // namespace trovisk::catalog
