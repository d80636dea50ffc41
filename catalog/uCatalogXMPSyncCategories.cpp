// An item's categories as keywords, category text and category structure,
// and keywords, texts and structures read back into categories.
#include <algorithm>

#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogXMPSync.h"
#include "catalog/ztDataModule.h"
#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicText.h"
#include "macro/uMacroParserParams.h"
#include "objectmodel/Persistent.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::catalog {

namespace {

// Turns the categories linked to a catalog item into keyword lists, path texts and the
// zcs:TagStructure property, and turns such data back into stored categories linked to an item.
// Writing loads the item's categories, leaves out private ones, and builds names or paths from the
// rest. Reading walks a path from its tree downwards, finds or stores one level below the other,
// and links the item to the level the path ends in. Structure data and dotted names go through
// MainOrCopy, and keywords of a version are redirected as well, so the links land on the main item
// of the file.
bool HasModule(TCatalogContext* Context) { return Context && Context->DataModule; }

// System categories carry the value "A".
bool IsSystemProp(const TCatalogItemProp* Prop) { return Prop->PropValue == "A"; }

// The main item of Item's file as a version, else a copy of Item.
TOwned<TCatalogItem> MainOrCopy(TCatalogContext* Context, const TCatalogItem* Item) {
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  GetMainItem(Context, Item, main.get());
  return main;
}

// The members of a list, in order.
std::vector<TCatalogItemProp*> Members(TCatalogItemProps* Props) {
  // The vector holds pointers to the list's own objects, not copies, so the list has to outlive
  // it. Callers can add to another list or erase from the vector without disturbing the walk.
  std::vector<TCatalogItemProp*> out;
  for (int i = 0; i < Props->GetViewCount(); ++i) out.push_back(Props->GetItem(i));
  return out;
}

bool HasGUID(TCatalogItemProps* Props, const std::string& GUID) {
  for (TCatalogItemProp* p : Members(Props))
    if (SameText(p->GUID, GUID)) return true;
  return false;
}

// The item's categories (full rows), each with its path text by Separator.
TOwned<TCatalogItemProps> CategoriesWithPaths(TCatalogContext* Context, const TCatalogItem* Item, bool IncludeAuto,
                                              const std::string& Separator) {
  TOwned<TCatalogItemProps> props = dm::NewPropList();
  LoadItemProps(Context, Item, props.get(), IncludeAuto, false);
  SetPropsDisplayText(Context, props.get(), Separator, false);
  return props;
}

// A new category of that name stored below ParentGUID; none when its row
// could not be stored.
TOwned<TCatalogItemProp> StoreNewCategory(TCatalogContext* Context, const std::string& Name,
                                          const std::string& ParentGUID) {
  // The GUID is made here rather than taken from the store, so a caller that gets the category
  // back can use it at once as the parent of the next level.
  TOwned<TCatalogItemProp> made = Make<TCatalogItemProp>();
  made->GUID = CreateGUIDText();
  made->PropName = Name;
  if (!StorePropTree(Context, made.get(), ParentGUID, true)) return nullptr;
  return made;
}

// The child of ParentGUID named Name (FindChild: by FindChildPropByName,
// else the first of FindProps' equal names), made when missing.
TOwned<TCatalogItemProp> ChildOrNew(TCatalogContext* Context, const std::string& ParentGUID, const std::string& Name,
                                    bool ByChildName) {
  // Null comes back only when the child was missing and its row could not be stored, so callers
  // test the result before they link to it or descend below it.
  TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
  if (ByChildName) {
    if (FindChildPropByName(Context, Name, prop.get(), false, ParentGUID)) return prop;
  } else {
    TOwned<TCatalogItemProps> found = dm::NewPropList();
    // Several children may bear the same name; the first one found is taken, so a repeated read
    // does not add another of that name.
    if (FindProps(Context, ParentGUID, Name, found.get(), false, fpoEqual, 0) && found->GetViewCount() > 0) {
      prop->AssignObject(found->GetItem(0));
      return prop;
    }
  }
  return StoreNewCategory(Context, Name, ParentGUID);
}

}  // namespace

// ---- writing ----

void CollectItemKeywords(TCatalogContext* Context, const TCatalogItem* Item, const TXMPSyncWriteSettings* Settings,
                         const std::string& Prefix, TStringList* List) {
  if (!HasModule(Context) || !Item || !Settings || !List) return;
  TOwned<TCatalogItemProps> props = dm::NewPropList();
  LoadItemCategories(Context, const_cast<TCatalogItem*>(Item), props.get(), false, false);
  if (Settings->StoreUpperLevels) {
    // Each category's ancestors below its tree, topmost first, right before
    // it; a tree gives its name, a GUID of neither is dropped.
    TOwned<TCatalogItemProps> withLevels = dm::NewPropList();
    for (TCatalogItemProp* prop : Members(props.get())) {
      // The chain runs from the nearest parent up to the tree. For Places > Italy > Rome, the
      // category Rome gives Italy, Places; dropping the last leaves Italy, and the reversed walk
      // below would put higher levels before lower ones.
      TStringList chain;
      CollectPropAncestors(Context, prop, &chain);
      if (!chain.empty()) chain.pop_back();  // the tree itself
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // An ancestor that is itself assigned to the item is skipped here and added at its own
        // turn in the outer loop, so it may come after its child. The second test keeps two
        // siblings from adding their shared parent twice.
        if (HasGUID(props.get(), *it) || HasGUID(withLevels.get(), *it)) continue;
        TOwned<TCatalogItemProp> ancestor = Make<TCatalogItemProp>();
        if (!LoadPropByGUID(Context, *it, ancestor.get())) {
          std::string treeName;
          if (!Context->DataModule->GetCategoryName(*it, treeName)) continue;
          ancestor->GUID = *it;
          ancestor->PropName = treeName;
        }
        withLevels->Add()->AssignObject(ancestor.get());
      }
      if (!HasGUID(withLevels.get(), prop->GUID)) withLevels->Add()->AssignObject(prop);
    }
    // This frees the loaded list. It can be done here because the loop over its members has ended
    // and withLevels was filled through AssignObject with objects of its own.
    props = std::move(withLevels);
  }
  // Runs after the upper levels were added, so that they get a dotted path too and pass the same
  // prefix test as the assigned categories.
  if (Settings->MapDotted) SetPropsDisplayText(Context, props.get(), ".", false);
  for (TCatalogItemProp* prop : Members(props.get())) {
    if (IsPrivateProp(Context, prop)) continue;
    if (!Settings->MapDotted) {
      List->push_back(prop->PropName);
    } else if (std::optional<std::string> keyword = KeywordBelowPrefix(prop->GetText(), Prefix)) {
      List->push_back(*keyword);
    }
  }
}

bool FillTagStructure(TCatalogContext* Context, const TCatalogItem* Item, TMacroParam* Param, bool IncludeAuto) {
  if (!HasModule(Context) || !Item || !Param || !Param->IsArray()) return false;
  Param->ClearValues();
  // The structure is built from the main item's categories, so a version is written with the paths
  // of its main item.
  TOwned<TCatalogItem> source = MainOrCopy(Context, Item);
  TOwned<TCatalogItemProps> props = CategoriesWithPaths(Context, source.get(), IncludeAuto, TagPathSeparator);
  std::string uncataloged;
  GetUncatalogedGUID(Context, uncataloged);
  for (TCatalogItemProp* prop : Members(props.get())) {
    if ((!IncludeAuto && IsSystemProp(prop)) || SameText(prop->GUID, uncataloged) || IsPrivateProp(Context, prop))
      continue;
    // The levels as the structure form's entry of the path reads them.
    const auto entries = ReadTagStructureText(MakeTagStructureText(0, {prop->GetText()}));
    // An entry is missing when the text made from the path reads back as nothing; the category is
    // then left out. The 0 given as rating above has no effect on the structure, as just the
    // levels of the entry are used.
    if (!entries.empty()) AddTagStructurePath(Param, entries[0]);
  }
  // The count is taken before the filters above, so true means that categories were loaded. An
  // item with nothing but private ones gives true and an empty Param.
  return props->GetViewCount() > 0;
}

void GetItemCategoryNames(TCatalogContext* Context, const TCatalogItem* Item, TStringList* Names, bool IncludeAuto) {
  if (!HasModule(Context) || !Item || !Names) return;
  TOwned<TCatalogItemProps> props = dm::NewPropList();
  // Automatic categories are loaded whatever IncludeAuto says; the flag decides below whether
  // those with the system value are dropped. FillTagStructure differs, as it hands the flag to the
  // load as well.
  LoadItemProps(Context, Item, props.get(), true, false);
  for (TCatalogItemProp* prop : Members(props.get()))
    if ((IncludeAuto || !IsSystemProp(prop)) && !IsPrivateProp(Context, prop)) Names->push_back(prop->PropName);
}

void GetItemCategoryText(TCatalogContext* Context, const TCatalogItem* Item, bool NamesOnly, std::string& Text,
                         bool IncludeAuto) {
  // Cleared ahead of the tests, so a caller gets an empty text, not its old one, when there is no
  // module or item.
  Text.clear();
  if (NamesOnly) InitRootCategories(Context);
  if (!HasModule(Context) || !Item) return;
  if (NamesOnly) {
    TStringList names;
    GetItemCategoryNames(Context, Item, &names, IncludeAuto);
    Text = MakeCategoryNamesText(names);
    return;
  }
  TOwned<TCatalogItemProps> props = CategoriesWithPaths(Context, Item, true, TagPathSeparator);
  std::vector<std::string> paths;
  for (TCatalogItemProp* prop : Members(props.get()))
    if ((IncludeAuto || !IsSystemProp(prop)) && !IsPrivateProp(Context, prop)) paths.push_back(prop->GetText());
  Text = MakeTagStructureText(Item->Rating, paths);
}

// The whole zcs group of the packet goes first, so stale members cannot survive. Other zcs
// properties, such as the zcs:SubVersions of WriteItemToXMP, therefore have to be added after this
// call or they would be lost.
void WriteZCSCore(TCatalogContext* Context, TXMP* XMP, const TCatalogItem* Item) {
  if (!HasModule(Context) || !XMP || !Item) return;
  while (TMacroParam* group = XMP->Model->Params->FindByCommand("zcs", false)) group->Free();
  XMP->SetPropertyValue(XMPNamespaceZCS, "zcs:ImageRef", Variant(Item->GUID));
  TMacroParam* definition = TXMP::FindParamInModel(XMPDefinitionModel, XMPNamespaceZCS, "zcs:TagStructure");
  // Without a definition for the structure the packet keeps the image reference written above and
  // gets no categories.
  if (!definition) return;
  TMacroParam* tags = XMP->AddProperty(definition, false);
  if (tags) FillTagStructure(Context, Item, tags, true);
}

// ---- reading ----

bool ApplyTagStructure(TCatalogContext* Context, const std::string& FileName, const std::string& Text) {
  if (!HasModule(Context) || Text.size() <= 1 || !IsTagStructureText(Text)) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  // A false result alone does not end the work: an entry that came back with a GUID can still take
  // the categories. Without a GUID there is no row to link to.
  if (!CatalogFile(Context, FileName, entry.get(), false) && entry->GUID.empty()) return false;
  // A version's categories belong to its main item.
  TOwned<TCatalogItem> target = MainOrCopy(Context, entry.get());
  bool assigned = false;
  for (const std::vector<std::string>& levels : ReadTagStructureText(Text)) {
    if (levels.empty()) continue;
    TCatalogItemProps* tree = FindTreeByName(Context, levels[0], false);
    if (!tree) continue;
    // With the levels Places, Italy, Rome, the search starts at the GUID of Places, finds or
    // stores Italy below it and Rome below Italy, and links Rome alone. A path of one level never
    // enters the loop, so a tree itself is not assigned.
    std::string current = tree->GUID;
    for (size_t i = 1; i < levels.size(); ++i) {
      TOwned<TCatalogItemProp> level = ChildOrNew(Context, current, levels[i], false);
      if (!level) break;  // no row: nothing is linked to it
      // The call stands left of the "or" on purpose: the other way round, it would be skipped for
      // later paths once one path had been assigned.
      if (i + 1 == levels.size()) assigned = AssignCategory(Context, target.get(), level.get(), false, false) || assigned;
      current = level->GUID;
    }
  }
  return assigned;
}

void ApplyTagStructureParam(TCatalogContext* Context, const TCatalogItem* Item, const TMacroParam* Param) {
  if (!HasModule(Context) || !Item || !Param || !Param->IsArray() || Param->ArrayContent->Count() == 0) return;
  TOwned<TCatalogItem> target = MainOrCopy(Context, Item);
  // The GUID of each path met, so that a level is looked up once.
  std::vector<std::pair<std::vector<std::string>, std::string>> known;
  // The pointer leads into the vector known and is good until the next push_back, which may move
  // the entries. The loop below copies the GUID into parent before it adds to known.
  auto guidOf = [&](const std::vector<std::string>& levels) -> const std::string* {
    for (const auto& [path, guid] : known)
      if (path == levels) return &guid;
    return nullptr;
  };
  for (const TTagStructureNode& node : ReadTagStructureParam(Param)) {
    // Needs at least one level in the node, since end() - 1 is not valid for an empty list. A node
    // with one level has an empty parent path, which is never in known, so it is passed over.
    std::vector<std::string> parentPath(node.Levels.begin(), node.Levels.end() - 1);
    std::string parent;
    if (parentPath.size() == 1) {
      TCatalogItemProps* tree = FindTreeByName(Context, parentPath[0], true);
      if (!tree) continue;
      parent = tree->GUID;
    } else if (const std::string* guid = guidOf(parentPath)) {
      parent = *guid;
    } else {
      continue;  // the level above was not found nor made
    }
    TOwned<TCatalogItemProp> prop = ChildOrNew(Context, parent, node.Levels.back(), true);
    if (!prop) continue;
    // Recorded even when the node is not to be assigned, because deeper nodes find their parent
    // through this entry. This relies on a parent coming before its children in the node list.
    known.push_back({node.Levels, prop->GUID});
    if (node.Assign) AssignCategory(Context, target.get(), prop.get(), false, false);
  }
}

void SetItemKeywords(TCatalogContext* Context, TCatalogItem* Item, const std::string& ParentGUID,
                     TXMPSyncKeywordSetting Mode, const std::string& Keywords) {
  // An empty or blank text ends here under ksReplace too, so it does not remove the keywords the
  // item has.
  if (!HasModule(Context) || Mode == ksNone || Trim(Keywords).empty() || !Item) return;
  const std::string keywordTree = Context->KeywordTree->GUID;
  // Used just as the place for newly stored keywords. The removal under ksReplace works on the
  // keyword tree, whatever parent was given.
  const std::string parent = ParentGUID.empty() ? keywordTree : ParentGUID;
  TOwned<TCatalogItemProps> assigned = dm::NewPropList();
  LoadItemProps(Context, Item, assigned.get(), true, false);
  // These pointers lead into assigned, which has to stay alive to the end of the loop over the
  // keywords. Erasing from kept drops the pointer and leaves the category linked.
  std::vector<TCatalogItemProp*> kept = Members(assigned.get());
  TStrings list;
  list.SetCommaText(Keywords);
  auto listed = [&](const std::string& Name) {
    return std::any_of(list.Lines.begin(), list.Lines.end(),
                       [&](const std::string& k) { return SameText(Trim(k), Name); });
  };
  // With ksReplace the keyword tree's categories that are not listed go;
  // a listed one stays assigned (so no same-named one of another tree is
  // taken for it below).
  if (Mode == ksReplace) {
    TOwned<TCatalogItemProps> direct = dm::NewPropList();
    LoadItemPropsInParent(Context, Item, keywordTree, false, direct.get());
    for (TCatalogItemProp* prop : Members(direct.get())) {
      if (listed(prop->PropName)) continue;
      RemoveCategory(Context, Item, prop, false, false);
      // Compared by GUID because direct and assigned were loaded separately: the same category is
      // a different object in each list.
      kept.erase(std::remove_if(kept.begin(), kept.end(), [&](TCatalogItemProp* p) { return SameText(p->GUID, prop->GUID); }),
                 kept.end());
    }
  }
  for (const std::string& entry : list.Lines) {
    const std::string name = Trim(entry);
    if (name.empty()) continue;
    auto has = std::find_if(kept.begin(), kept.end(), [&](TCatalogItemProp* p) { return SameText(p->PropName, name); });
    if (has != kept.end()) {
      // A match is used up by one keyword. If the item has one category named sun and the list is
      // "sun,sun", the first is settled here and the second goes on to the lookup below.
      kept.erase(has);
      continue;
    }
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    // An existing category of that name is reused wherever the lookup finds it, so parent matters
    // only when a new one has to be stored. If storing fails, prop is null and the keyword is
    // passed over.
    if (!FindPropByName(Context, std::string(), name, prop.get())) prop = StoreNewCategory(Context, name, parent);
    if (prop) AssignCategory(Context, Item, prop.get(), false, false);
  }
  // The GUID is copied first because the reload fills the very object it would otherwise be read
  // from. The reload brings in what the changed links altered in the row, such as the category
  // count.
  const std::string guid = Item->GUID;
  LoadCatalogItemByGUID(Context, guid, Item);
}

void ReadKeywordsFromXMP(TCatalogContext* Context, TCatalogItem* Item, const TXMP* XMP,
                         const TXMPSyncReadSettings* Settings) {
  if (!HasModule(Context) || !Item || !XMP || !Settings) return;
  TXMPSyncKeywordSetting mode = Settings->ReplaceLabels;
  TOwned<TCatalogItem> target = Make<TCatalogItem>();
  // Works on a copy, since SetItemKeywords reloads the item it is given and would overwrite fields
  // the caller has set on Item.
  target->AssignObject(Item);
  if (IsVersion(Context, Item)) {
    if (!FindMainOfVersionFile(Context, Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial,
                               target.get()))
      return;
    // A version adds its keywords to those of the main item. With ksReplace kept, its packet would
    // remove keywords that the main item's own packet gave.
    mode = ksMerge;
  }
  TStrings keywords;
  if (const TMacroParam* subject = XMP->FindProperty(XMPNamespaceDC, "dc:subject"); subject && subject->IsArray())
    for (int i = 0; i < subject->ArrayContent->Count(); ++i) {
      std::string text;
      subject->ArrayContent->GetItem(i)->GetValueText(text);
      keywords.Add(text);
    }
  // The keywords travel as one comma text that SetItemKeywords splits again, so GetCommaText and
  // SetCommaText must stay each other's inverse.
  const std::string commaText = keywords.Count() ? keywords.GetCommaText() : std::string();
  if (Trim(commaText).empty()) return;
  // Both "none" and an empty setting arrive as an empty parent, for which SetItemKeywords takes
  // the keyword tree.
  const std::string parent = Settings->StoreCategoryGUID == "none" ? std::string() : Settings->StoreCategoryGUID;
  SetItemKeywords(Context, target.get(), parent, mode, commaText);
  Item->PropCount = target->PropCount;
}

void MapDottedCategory(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItemProp* Prop,
                       const std::string& TreeName, const TXMPSyncReadSettings* Settings) {
  if (!HasModule(Context) || !Item || !Prop || !Settings) return;
  TOwned<TCatalogItem> target = MainOrCopy(Context, Item);
  const std::string separator = Settings->MapDotted ? "." : " :: ";
  std::string display;
  // A name with a dot, such as Italy.Rome, already spells out its path. For a plain name the path
  // is taken from where the category stands, and display stays empty otherwise.
  if (Prop->PropName.find('.') == std::string::npos) GetPropDisplayPath(Context, Prop, ".", display, false);
  const std::string path = DottedCategoryPath(Prop->PropName, display, TreeName, separator);
  TOwned<TCatalogItemProp> found = Make<TCatalogItemProp>();
  // A path that names nothing (no tree, an empty level, a level that could
  // not be stored) leaves the keyword as it is.
  if (!FindPropByPath(Context, path, found.get(), true, separator) &&
      !FindPropByPath(Context, Context->KeywordTree->Name + separator + path, found.get(), true, separator))
    return;
  // Stops when the path leads back to the keyword itself; going on would assign the category and
  // then remove that same link.
  if (SameText(found->GUID, Prop->GUID)) return;
  // The new link is made before the old one is removed, so a failed assignment leaves the item
  // with its keyword.
  if (!AssignCategory(Context, target.get(), found.get(), false, false)) return;
  RemoveCategory(Context, target.get(), Prop, false, false);
  // The keyword may still be linked to other items, so it is deleted only when no assignment is
  // left.
  if (!IsPropAssigned(Context, Prop)) DeleteCategory(Context, Prop);
}

}  // namespace trovisk::catalog
