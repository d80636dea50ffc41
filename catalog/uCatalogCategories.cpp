// The catalog engine on categories: the root trees, assigning and removing
// categories with their relatives, storing trees, finding categories by
// name and by path, and which of them are private; and the data module's
// operations the engine passes on.
#include <unordered_set>

#include "catalog/uCatalogEngine.h"
#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "model/uResources.h"

namespace trovisk::catalog {

using namespace dm;

namespace {

// Category requests become calls on the context's data module, which this helper fetches; it
// yields null for a missing context or one without a module, and then nothing is read or stored.
// The upper functions add logic of their own: walks over parents and children, paths whose missing
// levels can be made, last-use stamps and the private test. Removal groups its walk in one
// TZTOperation, while assigning, storing trees and making paths open none here. The lower
// functions mainly check arguments and forward. Categories hang together by GUID, and GUIDs
// compared here are compared with case folded.
TZTDM* ModuleOf(const TCatalogContext* Context) { return Context ? Context->DataModule : nullptr; }

// The order in which the trees' rows are made.
constexpr TCatalogItemType kRootOrder[8] = {citOther, citObject, citKeyWord, citPlaces,
                                            citEvent, citStyle,  citEntity,  citAuto};

// Each category once in one walk, so parents that form a ring end it.
struct TRemoval {
  TZTDM& Module;
  TCatalogItem* Item;
  // Folded GUIDs already taken. The set belongs to one walk, so each removal needs a fresh
  // TRemoval.
  std::unordered_set<std::string> seen;

  // Removes the children first, then Prop, then goes up. The parent gets both flags, so with both
  // set the siblings go too: if A holds B and C, Remove(B, true, true) takes B, then reaches A,
  // skips B as seen, takes C and last A.
  void Remove(TCatalogItemProp* Prop, bool WithParents, bool WithChildren) {
    // The first visit's flags hold: a later visit to the same GUID is skipped whole, even with
    // wider flags.
    if (!seen.insert(FoldCase(Prop->GUID)).second) return;
    if (WithChildren) {
      TOwned<TCatalogItemProps> children = NewPropList();
      // Children are read from the module by GUID, not from Prop->SubProps, so Prop need not have
      // its children loaded.
      Module.LoadSubProps(Prop->GUID, children.get());
      // No upward walk from a child: its parent is Prop, which is removed just below.
      for (int i = 0; i < children->GetViewCount(); ++i) Remove(children->GetItem(i), false, true);
    }
    Module.RemovePropFromItem(Item, Prop);
    if (WithParents) {
      // A top category's parent is its tree, which is no category: the walk stops there.
      TOwned<TCatalogItemProp> parent = Make<TCatalogItemProp>();
      if (Module.LoadParentProp(Prop, parent.get())) Remove(parent.get(), WithParents, WithChildren);
    }
  }
};

// The item the categories of Item's file hang on: its main item for a
// version, else a copy of Item.
TOwned<TCatalogItem> CategoryHolder(TZTDM& Module, const TCatalogItem& Item) {
  TOwned<TCatalogItem> holder = Make<TCatalogItem>();
  // A version whose main item is not found falls through to the copy, so callers get a filled
  // holder either way.
  if (Module.IsVersionFile(&Item) &&
      Module.FindMainVersionByFileName(Item.FileName, Item.MediumType, Item.MediumName, Item.MediumSerial,
                                       holder.get()))
    return holder;
  holder->AssignObject(&Item);
  return holder;
}

}  // namespace

// The trees get their GUIDs even without a data module; only reading or making their rows needs
// one.
void InitRootCategories(TCatalogContext* Context) {
  if (!Context) return;
  // RootTreeGUIDs is indexed by the type's numeric value, so the table and the enum must keep the
  // same order.
  for (int type = 0; type < 8; ++type)
    if (TCatalogItemProps* tree = Context->Tree(static_cast<TCatalogItemType>(type)))
      tree->GUID = RootTreeGUIDs[type];
  // Comes after the loop so that SystemCategoryTreeGUID wins over whatever the table gave this
  // tree.
  if (Context->SystemTree) GetSystemRootGUID(Context, Context->SystemTree->GUID);
  if (!ModuleOf(Context)) return;
  for (const TCatalogItemType type : kRootOrder) {
    // The try stands inside the loop so that the next type still gets its turn. Only exceptions
    // derived from std::exception are held back; others end the loop and reach the caller.
    try {
      EnsureCategory(Context, Context->Tree(type));
    } catch (const std::exception&) {
      // One tree that cannot be read or made leaves the others to be made.
    }
  }
}

void EnsureCategory(TCatalogContext* Context, TCatalogItemProps* Props) {
  if (TZTDM* module = ModuleOf(Context); module && Props) module->LoadCategory(Props, true);
}

// Context is not read, so a null one gets the constant too.
void GetSystemRootGUID(TCatalogContext* /*Context*/, std::string& GUID) { GUID = SystemCategoryTreeGUID; }

void GetUncatalogedGUID(TCatalogContext* /*Context*/, std::string& GUID) { GUID = UncatalogedPropGUID; }

// Searches the host's Trees list, not the context's own tree members, so a tree that was not added
// there is not found. The name is translated before it is compared, and the first match in list
// order wins.
TCatalogItemProps* FindTreeByName(TCatalogContext* Context, const std::string& Name, bool ExactCase) {
  if (!Context || !Context->Trees) return nullptr;
  const std::string wanted = TranslateText(Name);
  for (int i = 0; i < Context->Trees->Count(); ++i) {
    // An entry may point at no object or at one of another class; the cast then gives null and the
    // entry is passed over.
    auto* tree = dynamic_cast<TCatalogItemProps*>(Context->Trees->GetItem(i)->Object);
    if (!tree) continue;
    if (ExactCase ? tree->Name == wanted : FoldCase(tree->Name) == FoldCase(wanted)) return tree;
  }
  return nullptr;
}

// The result speaks only of the assignment; the last-use stamp that follows does not change it.
bool AssignCategory(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                    bool WithChildren) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item) return false;
  const bool assigned = module->AssignPropWithRelatives(Item, Prop, WithParents, WithChildren);
  // A null Prop has gone to the module all the same and its answer counts, but there is no
  // category to stamp.
  if (!Prop) return assigned;
  // The category's last use. Only a category's row is written: a GUID
  // without a row (or a tree's) has no parent, and gets no row here.
  if (!Prop->PropName.empty() || module->LoadPropByGUID(Prop->GUID, Prop)) {
    // A Prop that came with only its GUID has been filled from its row by now, so storing it does
    // not blank the other fields.
    std::string parent;
    module->GetParentGUID(Prop->GUID, parent);
    if (!parent.empty()) {
      Prop->LastUsed = NowLocalDateTime();
      // Storing under the parent just read keeps the category at its place in the tree.
      module->StoreProp(parent, Prop);
    }
  }
  return assigned;
}

// True means the walk ran to its end, not that the item had the category.
bool RemoveCategory(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                    bool WithChildren) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item || !Prop) return false;
  // Spans the whole walk: an exception from any step leaves before Commit is reached.
  TZTOperation op(*module);
  TRemoval removal{*module, Item, {}};
  removal.Remove(Prop, WithParents, WithChildren);
  op.Commit();
  return true;
}

// For a version this lists the main item's categories; LoadItemProps below passes the item on as
// it is.
void LoadItemCategories(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProps* Props, bool IncludeAuto,
                        bool GUIDOnly) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item) return;
  TOwned<TCatalogItem> holder = CategoryHolder(*module, *Item);
  module->LoadItemProps(holder.get(), Props, IncludeAuto, GUIDOnly);
}

bool RemoveItemCategory(TCatalogContext* Context, TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                        bool WithChildren) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item) return false;
  TOwned<TCatalogItem> holder = CategoryHolder(*module, *Item);
  // The holder takes the item's place, so removing a category from a version removes it from its
  // main item.
  return RemoveCategory(Context, holder.get(), Prop, WithParents, WithChildren);
}

void DeleteCategory(TCatalogContext* Context, TCatalogItemProp* Prop) {
  if (TZTDM* module = ModuleOf(Context); module && Prop) module->DeleteProp(Prop);
}

// Writes the parent's row before its children, which come from SubProps in memory. The first
// failure ends the walk with false; rows stored before it are not taken back here.
bool StorePropTree(TCatalogContext* Context, TCatalogItemProp* Prop, const std::string& ParentGUID, bool Recursive) {
  TZTDM* module = ModuleOf(Context);
  // Compared with case folded, because the same GUID in other letters would still make the
  // category its own parent.
  if (!module || !Prop || SameFolded(ParentGUID, Prop->GUID)) return false;
  if (!module->StoreProp(ParentGUID, Prop)) return false;
  if (!Recursive || !Prop->SubProps) return true;
  for (int i = 0; i < Prop->SubProps->GetViewCount(); ++i)
    if (!StorePropTree(Context, Prop->SubProps->GetItem(i), Prop->GUID, true)) return false;
  return true;
}

bool IsPropUnder(TCatalogContext* Context, const TCatalogItemProp* Prop, const std::string& ParentGUID,
                 bool Recursive) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Prop) return false;
  // A category counts as under itself, with Recursive off as well.
  if (SameFolded(Prop->GUID, ParentGUID)) return true;
  return module->IsPropInParent(Prop, ParentGUID, Recursive);
}

// The mark "P" on the category is enough without a data module. Otherwise it must lie at some
// depth in a host tree marked private, which cannot be found without a module.
bool IsPrivateProp(TCatalogContext* Context, const TCatalogItemProp* Prop) {
  if (!Context || !Prop) return false;
  if (Prop->PropValue == "P") return true;
  if (!Context->Trees) return false;
  for (int i = 0; i < Context->Trees->Count(); ++i) {
    const auto* tree = dynamic_cast<const TCatalogItemProps*>(Context->Trees->GetItem(i)->Object);
    // A tree with no GUID is passed over, since an empty GUID would match a Prop that has none
    // either.
    if (tree && tree->IsPrivate && !tree->GUID.empty() && IsPropUnder(Context, Prop, tree->GUID, true)) return true;
  }
  return false;
}

void GetRootGUID(TCatalogContext* Context, const TCatalogItemProp* Prop, std::string& GUID) {
  GUID.clear();
  TZTDM* module = ModuleOf(Context);
  if (!module || !Prop) return;
  TStringList ancestors;
  module->CollectPropAncestors(Prop, &ancestors);
  // Takes the last ancestor as the root, so the module's list must run from the nearest parent
  // upwards. With no ancestors GUID stays empty.
  if (!ancestors.empty()) GUID = ancestors.back();
}

// Prop is written only on a match, which lets FindPropByPath keep its place when a level is
// missing.
bool FindChildPropByName(TCatalogContext* Context, const std::string& Name, TCatalogItemProp* Prop, bool InSubtree,
                         const std::string& ParentGUID) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Prop) return false;
  TOwned<TCatalogItemProps> found = NewPropList();
  if (!module->FindProps(ParentGUID, Name, found.get(), InSubtree, fpoEqual, 1) || found->GetViewCount() == 0)
    return false;
  Prop->AssignObject(found->GetItem(0));
  return true;
}

// Prop is the cursor of the walk. With "/" as separator, "Places/Europe/Paris" finds the tree
// Places, then Europe under it, then Paris under Europe; CreateMissing makes the levels not found.
// On failure Prop keeps the last level reached, and levels already made stay.
bool FindPropByPath(TCatalogContext* Context, const std::string& Path, TCatalogItemProp* Prop, bool CreateMissing,
                    const std::string& Separator) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Prop) return false;
  const std::string path = Trim(Path);
  if (path.empty()) return false;
  TStringList parts;
  SplitText(path, Separator, parts);
  if (parts.empty()) return false;
  TOwned<TCatalogItemProps> tree = NewPropList();
  if (!module->FindCategoryByName(parts[0], tree.get())) return false;
  // Only the GUID is taken from the tree; it serves as the parent for the first level.
  Prop->GUID = tree->GUID;
  for (size_t level = 1; level < parts.size(); ++level) {
    const std::string& name = parts[level];
    // A nameless level names no category, and none is made for it.
    if (Trim(name).empty()) return false;
    // Kept apart from Prop, which is overwritten as soon as a level is found or made.
    const std::string current = Prop->GUID;
    if (FindChildPropByName(Context, name, Prop, false, current)) continue;
    if (!CreateMissing) return false;
    TOwned<TCatalogItemProp> made = Make<TCatalogItemProp>();
    made->GUID = CreateGUIDText();
    made->PropName = name;
    // The type passes down from the level above. At level 1 only Prop's GUID has been set, so the
    // type is read from the Prop the caller passed.
    made->SetCatalogType(Prop->GetCatalogType());
    // A level whose row is not there is no place for the next one.
    if (!StorePropTree(Context, made.get(), current, false)) return false;
    Prop->AssignObject(made.get());
  }
  // A path that names just a tree, such as "Places", gives false although Prop->GUID now holds the
  // tree's GUID, because no category was found.
  return parts.size() > 1;
}

// ---- passed on ----

bool FindProps(TCatalogContext* Context, const std::string& ParentGUID, const std::string& Name,
               TCatalogItemProps* Props, bool InSubtree, int32_t Operator, int32_t Top) {
  TZTDM* module = ModuleOf(Context);
  return module && module->FindProps(ParentGUID, Name, Props, InSubtree, Operator, Top);
}

bool LoadPropByGUID(TCatalogContext* Context, const std::string& GUID, TCatalogItemProp* Prop) {
  TZTDM* module = ModuleOf(Context);
  return module && Prop && module->LoadPropByGUID(GUID, Prop);
}

bool FindPropByName(TCatalogContext* Context, const std::string& ParentGUID, const std::string& Name,
                    TCatalogItemProp* Prop) {
  TZTDM* module = ModuleOf(Context);
  return module && module->FindPropByName(ParentGUID, Name, Prop);
}

void LoadItemProps(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItemProps* Props, bool IncludeAuto,
                   bool GUIDOnly) {
  if (TZTDM* module = ModuleOf(Context)) module->LoadItemProps(Item, Props, IncludeAuto, GUIDOnly);
}

// Asks the data module, whereas FindTreeByName looks through the host's trees in memory.
bool FindCategoryByName(TCatalogContext* Context, const std::string& Name, TCatalogItemProps* Props) {
  TZTDM* module = ModuleOf(Context);
  return module && module->FindCategoryByName(Name, Props);
}

bool IsInAutoCatalogFolders(TCatalogContext* Context, const std::string& FileName) {
  TZTDM* module = ModuleOf(Context);
  return module && module->IsInAutoCatalogFolders(FileName);
}

bool LoadCatalogItemByGUID(TCatalogContext* Context, const std::string& GUID, TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  return module && module->LoadCatalogItemByGUID(GUID, Item);
}

void GetPropDisplayPath(TCatalogContext* Context, const TCatalogItemProp* Prop, const std::string& Separator,
                        std::string& Text, bool InParentheses) {
  // Cleared first, so without a module the caller does not go on showing an old path.
  Text.clear();
  if (TZTDM* module = ModuleOf(Context)) module->GetPropDisplayPath(Prop, Separator, Text, InParentheses);
}

void CollectPropAncestors(TCatalogContext* Context, const TCatalogItemProp* Prop, TStringList* List) {
  if (TZTDM* module = ModuleOf(Context)) module->CollectPropAncestors(Prop, List);
}

void LoadItemPropsInParent(TCatalogContext* Context, const TCatalogItem* Item, const std::string& ParentGUID,
                           bool IncludeAuto, TCatalogItemProps* Props) {
  if (TZTDM* module = ModuleOf(Context)) module->LoadItemPropsInParent(Item, ParentGUID, IncludeAuto, Props);
}

void SetPropsDisplayText(TCatalogContext* Context, TCatalogItemProps* Props, const std::string& Separator,
                         bool InParentheses) {
  if (TZTDM* module = ModuleOf(Context)) module->SetPropsDisplayText(Props, Separator, InParentheses);
}

// Asked by GUID alone, so Prop's other fields need not be loaded.
bool IsPropAssigned(TCatalogContext* Context, const TCatalogItemProp* Prop) {
  TZTDM* module = ModuleOf(Context);
  return module && Prop && module->IsPropAssigned(Prop->GUID);
}

bool CopyPropsToItem(TCatalogContext* Context, const TCatalogItem* From, TCatalogItem* To) {
  TZTDM* module = ModuleOf(Context);
  return module && module->CopyPropsToItem(From, To);
}

void SetItemInSync(TCatalogContext* Context, TCatalogItem* Item, bool InSync, bool AllVersions) {
  if (TZTDM* module = ModuleOf(Context)) module->SetItemInSync(Item, InSync, AllVersions);
}

bool CopyCollectionsToItem(TCatalogContext* Context, const TCatalogItem* From, TCatalogItem* To) {
  TZTDM* module = ModuleOf(Context);
  return module && module->CopyCollectionsToItem(From, To);
}

bool HasItemData(TCatalogContext* Context, const TCatalogItem* Item, const std::string& DataName) {
  TZTDM* module = ModuleOf(Context);
  return module && Item && module->HasItemData(Item, DataName);
}

bool LoadItemData(TCatalogContext* Context, const TCatalogItem* Item, const std::string& DataName,
                  THTMLResource* Resource) {
  TZTDM* module = ModuleOf(Context);
  return module && Item && Resource && module->LoadItemData(Item, DataName, Resource);
}

bool StoreItemData(TCatalogContext* Context, const TCatalogItem* Item, const std::string& DataName,
                   THTMLResource* Resource) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item || !Resource) return false;
  // StoreItemData takes no separate name, so the resource must carry it; the caller's resource
  // keeps that name afterwards.
  Resource->SetResourceName(DataName);
  return module->StoreItemData(Item, Resource);
}

bool StoreXMPIndexValue(TCatalogContext* Context, const TCatalogItem* Item, const TObject* Param) {
  TZTDM* module = ModuleOf(Context);
  return module && module->StoreXMPIndexValue(Item, Param);
}

void GetItemXMPValue(TCatalogContext* Context, const TCatalogItem* Item, const TMacroParam* Param,
                     std::string& Value) {
  Value.clear();
  if (TZTDM* module = ModuleOf(Context)) module->GetItemXMPValue(Item, Param, Value);
}

}  // namespace trovisk::catalog
