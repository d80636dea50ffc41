// The data module's operations on definitions, the links between catalog
// items and categories, with the rules of the system categories
// "Uncataloged" and "Version Stacks".
#include <unordered_map>
#include <unordered_set>

#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"

namespace trovisk {

using namespace dm;

namespace {

bool IsUncataloged(const TCatalogItemProp* Prop) { return Prop && SameFolded(Prop->GUID, UncatalogedPropGUID); }

// The system category of that GUID into Prop: made, or mended when its
// value (and, with CheckName, its name) is not the system's. False when
// that store failed.
bool LoadSystemProp(TZTDM& Module, const char* GUID, const std::string& Name, bool CheckName, TCatalogItemProp* Prop) {
  // A store is also needed when the category exists but was changed. With CheckName, a name that
  // differs in more than case is put back; without it only the value is tested.
  bool store = false;
  if (Module.LoadPropByGUID(GUID, Prop)) {
    if ((CheckName && !SameFolded(Prop->PropName, Name)) || !SameFolded(Prop->PropValue, "A")) store = true;
  } else {
    Prop->GUID = GUID;
    store = true;
  }
  if (!store) return true;
  // Both are set even when one alone was off, so mending the value brings the name back too, also
  // with CheckName false.
  Prop->PropName = Name;
  Prop->PropValue = "A";
  return Module.StoreProp(SystemCategoryTreeGUID, Prop);
}

}  // namespace

void TZTDM::LoadItemDefinition(TCatalogItem* Item) {
  if (!Item || !Item->Definition) return;
  Item->Definition->Clear();
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(*this, dsItemDefItem, {{"AItemGUID", Item->GUID}});
  Item->Definition->AttachDataSet(rows.get());
}

// Replaces the item's links by those in Definition. The delete queues no removal event, while each
// link that AssignPropToItem makes anew queues an assigned event, also for a category the item had
// before.
void TZTDM::SaveItemDefinition(TCatalogItem* Item) {
  if (!Item || !Item->Definition) return;
  TZTOperation op(*this);
  Execute(*this, "DELETE FROM ztCatalogItemDefinition WHERE CatalogItemGUID = :AItemGUID", {{"AItemGUID", Item->GUID}});
  for (int i = 0; i < Item->Definition->GetViewCount(); ++i) AssignPropToItem(Item, Item->Definition->GetItem(i));
  op.Commit();
}

void TZTDM::LoadItemProps(const TCatalogItem* Item, TCatalogItemProps* Props, bool IncludeAuto, bool GUIDOnly) {
  if (!Item || !Props) return;
  TZTReadOperation op(*this);
  // "A" is the value LoadSystemProp gives to system categories, to be left out when IncludeAuto is
  // false; "!" is passed when they are wanted too.
  std::unique_ptr<TZTIDataSet> rows = OpenQuery(
      *this, dsItemDefProps, {{"AItemGUID", Item->GUID}, {"ANoPropValue", TSqlValue(IncludeAuto ? "!" : "A")}});
  // Props may come with members, which stay as they are. The map serves as the set of GUIDs seen:
  // its pointers are not read, hence the nullptr below. With folded keys a row "{AB}" is skipped
  // when "{ab}" is there.
  std::unordered_map<std::string, TCatalogItemProp*> members = MembersByGUID(*Props);
  for (; !rows->Eof(); rows->Next()) {
    const std::string guid = FieldText(*rows, "GUID");
    if (!members.emplace(FoldCase(guid), nullptr).second) continue;
    TCatalogItemProp* prop = Props->Add();
    if (GUIDOnly) prop->GUID = guid;
    else prop->ReadFromDataSet(rows.get());
  }
}

void TZTDM::LoadItemPropsInParent(const TCatalogItem* Item, const std::string& ParentGUID, bool IncludeAuto,
                                  TCatalogItemProps* Props) {
  if (!Item || !Props) return;
  TZTReadOperation op(*this);
  std::unique_ptr<TZTIDataSet> rows =
      OpenQuery(*this, dsItemDefPropsInParent,
                {{"AItemGUID", Item->GUID}, {"ANoPropValue", TSqlValue(IncludeAuto ? "!" : "A")},
                 {"AParentGUID", ParentGUID}});
  Props->AttachDataSet(rows.get());
}

// True only when the link is new. For a link already there the in-sync flags and the event are
// left alone, but the "Uncataloged" rule at the end still runs. Prop must be loaded, not just
// carry a GUID: its PropValue decides whether it counts as a system category.
bool TZTDM::AssignPropToItem(TCatalogItem* Item, TCatalogItemProp* Prop) {
  if (!Item || !Prop) return false;
  TZTOperation op(*this);
  bool linked = false;
  {
    std::unique_ptr<TZTIDataSet> link = OpenQuery(
        *this, dsItemDefItemProp, {{"APropGUID", Prop->GUID}, {"AItemGUID", Item->GUID}}, ltOptimistic);
    if (link->Eof()) {
      link->Insert();
      link->SetFieldValue("GUID", Prop->GUID);
      link->SetFieldValue("CatalogItemGUID", Item->GUID);
      link->UpdateBatch();
      linked = true;
    }
  }
  if (linked) {
    SetItemInSync(Item, false, true);
    op.Queue(OnPropAssignedToItem, Item, Prop);
  }
  // Only lifts zero: a mark in memory that the item has categories, not an exact count.
  if (Item->PropCount == 0) Item->PropCount = 1;
  // A real category takes "Uncataloged" away; so does a system one on an
  // item that has a real category.
  if (!((IsUncataloged(Prop) || Prop->PropValue == "A") && !HasRealProps(Item)))
    RemovePropGUIDFromItem(Item, UncatalogedPropGUID);
  op.Commit();
  return linked;
}

void TZTDM::RemovePropFromItem(TCatalogItem* Item, TCatalogItemProp* Prop) {
  if (!Item || !Prop) return;
  TZTOperation op(*this);
  const int64_t removed =
      Execute(*this, "DELETE FROM ztCatalogItemDefinition WHERE GUID = :APropGUID AND CatalogItemGUID = :AItemGUID",
              {{"APropGUID", Prop->GUID}, {"AItemGUID", Item->GUID}});
  if (removed > 0) {
    SetItemInSync(Item, false, true);
    op.Queue(OnPropRemovedFromItem, Item, Prop);
  }
  // Runs even when no row was removed. Removing "Uncataloged" itself must not put it back:
  // AssignPropToItem removes it through here, and the two would undo each other. An item with
  // category X alone loses X, HasRealProps turns false, and "Uncataloged" is linked.
  if (!IsUncataloged(Prop) && !HasRealProps(Item)) {
    TOwned<TCatalogItemProp> uncataloged = Make<TCatalogItemProp>();
    if (LoadUncatalogedProp(uncataloged.get())) AssignPropToItem(Item, uncataloged.get());
  }
  op.Commit();
}

void TZTDM::RemovePropGUIDFromItem(TCatalogItem* Item, const std::string& PropGUID) {
  if (!Item) return;
  TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
  prop->GUID = PropGUID;
  RemovePropFromItem(Item, prop.get());
}

namespace {

// Each category once in one run: a catalog whose parents form a ring must
// not send the walk round it for ever.
struct TRelativesWalk {
  TZTDM& Module;
  TCatalogItem* Item;
  std::unordered_set<std::string> seen;

  void Assign(TCatalogItemProp* Prop, bool WithParents, bool WithChildren) {
    if (!seen.insert(FoldCase(Prop->GUID)).second) return;
    if (IsUncataloged(Prop)) {
      Module.MarkItemUncataloged(Item);
      return;
    }
    Module.AssignPropToItem(Item, Prop);
    if (WithChildren) {
      TOwned<TCatalogItemProps> children = NewPropList();
      Module.LoadSubProps(Prop->GUID, children.get());
      // Downwards only: the parent is where the walk came from or goes next.
      for (int i = 0; i < children->GetViewCount(); ++i) Assign(children->GetItem(i), false, true);
    }
    if (WithParents) {
      TOwned<TCatalogItemProp> parent = Make<TCatalogItemProp>();
      // The parent keeps both flags, so with both set siblings are reached as well: from B under
      // A, beside C, the walk links B, then A, then C, and skips B as seen.
      if (Module.LoadParentProp(Prop, parent.get())) Assign(parent.get(), WithParents, WithChildren);
    }
  }
};

}  // namespace

// True tells that the walk ran, not that a link was new. "Uncataloged" gives false even when the
// item was marked; its check can precede the one on Item because MarkItemUncataloged refuses null
// itself.
bool TZTDM::AssignPropWithRelatives(TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents,
                                    bool WithChildren) {
  if (!Prop) return false;
  if (IsUncataloged(Prop)) {
    MarkItemUncataloged(Item);
    return false;
  }
  if (!Item) return false;
  TZTOperation op(*this);
  TRelativesWalk walk{*this, Item, {}};
  walk.Assign(Prop, WithParents, WithChildren);
  op.Commit();
  return true;
}

// To keeps its categories, unless From's list holds "Uncataloged", which sends To through
// MarkItemUncataloged. The list needs full rows, as AssignPropToItem reads PropValue. The result
// tells whether From had categories, not whether To gained one.
bool TZTDM::CopyPropsToItem(const TCatalogItem* From, TCatalogItem* To) {
  if (!From || !To) return false;
  TZTOperation op(*this);
  TOwned<TCatalogItemProps> props = NewPropList();
  LoadItemProps(From, props.get(), true, false);
  for (int i = 0; i < props->GetViewCount(); ++i) AssignPropWithRelatives(To, props->GetItem(i), false, false);
  op.Commit();
  return props->GetViewCount() > 0;
}

bool TZTDM::HasRealProps(const TCatalogItem* Item) {
  if (!Item) return false;
  TZTReadOperation op(*this);
  // A version has the categories of its main item.
  std::string guid = Item->GUID;
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  if (FindMainVersionByFileName(Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial, main.get()))
    guid = main->GUID;
  std::unique_ptr<TZTIDataSet> count = OpenQuery(*this, dsFileIsPropped, {{"AItemGUID", guid}});
  return !count->Eof() && FieldNumber(*count, "NrCount") > 0;
}

bool TZTDM::IsPropAssigned(const std::string& PropGUID) {
  TZTReadOperation op(*this);
  return !OpenSql(*this, "SELECT 1 FROM ztCatalogItemDefinition WHERE GUID = :APropGUID LIMIT 1",
                  {{"APropGUID", PropGUID}})
              ->Eof();
}

bool TZTDM::MarkItemUncataloged(TCatalogItem* Item) {
  if (!Item) return false;
  TZTOperation op(*this);
  TOwned<TCatalogItemProp> uncataloged = Make<TCatalogItemProp>();
  // Loaded before anything is removed: when this fails the item keeps its categories.
  if (!LoadUncatalogedProp(uncataloged.get())) {
    op.Commit();
    return false;
  }
  // A version's categories are its main item's.
  TOwned<TCatalogItem> target = Make<TCatalogItem>();
  if (!FindMainVersionByFileName(Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial,
                                 target.get()))
    target->AssignObject(Item);
  // IncludeAuto false keeps system categories such as "Version Stacks" out of the removal; a GUID
  // is all that RemovePropFromItem needs.
  TOwned<TCatalogItemProps> real = NewPropList();
  LoadItemProps(target.get(), real.get(), false, true);
  for (int i = 0; i < real->GetViewCount(); ++i) RemovePropFromItem(target.get(), real->GetItem(i));
  // When the loop took the last real category, RemovePropFromItem has already linked
  // "Uncataloged", so this finds the link and returns false. It makes the link itself for an item
  // that had no real category.
  const bool assigned = AssignPropToItem(target.get(), uncataloged.get());
  op.Commit();
  return assigned;
}

bool TZTDM::LoadUncatalogedProp(TCatalogItemProp* Prop) {
  if (!Prop) return false;
  // A write operation, since the load may store. The name is checked, so after a change of
  // language the stored one follows the translation.
  TZTOperation op(*this);
  const bool ok = LoadSystemProp(*this, UncatalogedPropGUID, TranslateText("Uncataloged"), true, Prop);
  op.Commit();
  return ok;
}

void TZTDM::AssignVersionStacksProp(TCatalogItem* Item) {
  if (!Item) return;
  TZTOperation op(*this);
  TOwned<TCatalogItemProp> stacks = Make<TCatalogItemProp>();
  // The name goes unchecked, so a renamed category keeps its name. Its value "A" makes it a system
  // one, so an item with no real category keeps "Uncataloged" beside it.
  if (LoadSystemProp(*this, VersionStacksPropGUID, TranslateText("Version Stacks"), false, stacks.get()))
    AssignPropToItem(Item, stacks.get());
  op.Commit();
}

}  // namespace trovisk
