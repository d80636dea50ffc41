// Persistent objects, collections, relation queries.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/omPublicText.h"  // its names live beside the object model's
#include "objectmodel/XOM.h"

namespace trovisk {
namespace {

// Checks objects that carry a GUID and a State, the collections that hold them, and the queries
// that follow links between them. An object made by Add belongs to its collection, while one from
// Create is held in a TOwned. A link names its ends by GUID and looks them up in the collections
// passed to SetLinkClasses. State decides what CommitChanges and MergeChanges do with an object,
// and the Origin of a copy points back to the object it was made from.
class TOMTestClass : public TOMClass {
public:
  explicit TOMTestClass(std::string name = "test") : TOMClass(TOMObject::ClassInfo(), std::move(name)) {}
};

TEST(OMIdentity, GUIDForms) {
  auto o = TOwned<TOMObject>(Create<TOMObject>());
  EXPECT_TRUE(std::regex_match(o->GUID, std::regex("[0-9A-F]{32}"))) << o->GUID;
  EXPECT_EQ(o->PreviousGUID, o->GUID);
  EXPECT_EQ(o->Origin, o.get());
  EXPECT_EQ(o->State, omCreated);
  EXPECT_EQ(o->CreatedAt, 0.0);

  auto c = Make<TOMTestClass>();
  EXPECT_TRUE(std::regex_match(c->GUID, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")))
      << c->GUID;
  // 32 hex digits, 4 hyphens and 2 braces make 38; objects use the bare 32 digits instead.
  EXPECT_EQ(OMService().NewGUID().size(), 38u);
  // fresh identities differ
  EXPECT_NE(NewObjectGUID(), NewObjectGUID());
}

TEST(OMIdentity, SetGUIDAndLinkCache) {
  auto targets = Make<TOMTestClass>("targets");
  auto links = Make<TOMTestClass>("links");
  // The arguments are the source, target and second target collection, in that order.
  links->SetLinkClasses(nullptr, targets.get(), nullptr);
  TOMObject* t = targets->Add();
  TOMObject* l = links->Add();
  std::string first = l->GUID;
  l->SetGUID("ABC");
  EXPECT_EQ(l->PreviousGUID, first);
  EXPECT_EQ(l->GUID, "ABC");

  l->SetTargetGUID(t->GUID);
  EXPECT_EQ(l->GetTarget(), t);
  EXPECT_EQ(l->GetSource(), nullptr);  // no source GUID
  // the cache stays when the same GUID is set again, even after the target changed its GUID
  std::string tg = t->GUID;
  // No object in targets carries tg after this, so the next GetTarget can find t only through the
  // cached pointer.
  t->SetGUID("OTHER");
  l->SetTargetGUID(tg);
  EXPECT_EQ(l->GetTarget(), t);
  // a new GUID drops the cache
  l->SetTargetGUID("OTHER");
  EXPECT_EQ(l->GetTarget(), t);
  l->SetTargetGUID("MISSING");
  EXPECT_EQ(l->GetTarget(), nullptr);
  // outside a class nothing resolves
  auto lone = TOwned<TOMObject>(Create<TOMObject>());
  // OTHER does exist in targets, but an object without a collection has no link classes to search.
  lone->SetTargetGUID("OTHER");
  EXPECT_EQ(lone->GetTarget(), nullptr);
}

TEST(OMObject, StatesAndModify) {
  auto c = Make<TOMTestClass>();
  TOMObject* o = c->Add();
  EXPECT_EQ(o->State, omInserted);
  // Set to a nonzero value first so that the reset by Modify shows.
  o->ModifiedAt = 5;
  o->Modify(nullptr, nullptr);
  EXPECT_EQ(o->State, omInserted);
  EXPECT_EQ(o->ModifiedAt, 0.0);
  o->State = omCreated;
  // Modify turns omCreated into omUpdated but left omInserted alone above, so a new object stays
  // marked as new.
  o->Modify(nullptr, nullptr);
  EXPECT_EQ(o->State, omUpdated);
  o->MarkDeleted();
  EXPECT_EQ(o->State, omDeleted);
}

TEST(OMObject, AssignCopyAndMove) {
  auto a = Make<TOMTestClass>("a");
  auto b = Make<TOMTestClass>("b");
  TOMObject* o = a->Add();
  o->SetName("one");
  o->SetSourceGUID("S");
  o->CreatedAt = 3;
  TOMObject* copy = o->CopyTo(b.get());
  EXPECT_EQ(copy->GUID, o->GUID);
  EXPECT_EQ(copy->Name, "one");
  EXPECT_EQ(copy->SourceGUID, "S");
  EXPECT_EQ(copy->Origin, o);
  EXPECT_EQ(copy->CreatedAt, 0.0);  // time stamps are not copied
  // Gives b a second object with the same GUID; b takes it, so GUIDs need not be unique within a
  // collection.
  TOMObject* ident = o->CopyIdentityTo(b.get());
  EXPECT_EQ(ident->GUID, o->GUID);
  EXPECT_TRUE(ident->Name.empty());
  EXPECT_EQ(b->Count(), 2);

  // Moves the object itself, so o stays valid and b now holds copy, ident and o.
  o->MoveTo(b.get());
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(b->Count(), 3);
  EXPECT_EQ(o->Collection(), b.get());
  o->MoveTo(nullptr);  // destroyed
  EXPECT_EQ(b->Count(), 2);
  // The trash bin destroys what is moved into it instead of keeping it, so its count stays 0.
  b->GetItem(0)->MoveTo(TrashBin());
  EXPECT_EQ(b->Count(), 1);
  EXPECT_EQ(TrashBin()->Count(), 0);
  EXPECT_EQ(TrashBin()->Name, "Trashbin");
}

TEST(OMClass, FindByGUIDAssignAndSetItem) {
  auto a = Make<TOMTestClass>("a");
  TOMObject* x = a->Add();
  x->SetName("x");
  TOMObject* y = a->Add();
  EXPECT_EQ(a->FindByGUID(y->GUID), y);
  std::string lower = x->GUID;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  EXPECT_EQ(a->FindByGUID(lower), nullptr);  // exact comparison
  // Copies the values of x into the object at index 1, so pointers to y stay valid and a still
  // holds two distinct objects.
  a->SetItem(1, x);
  EXPECT_EQ(a->GetItem(1), y);  // the item object stays
  EXPECT_EQ(y->Name, "x");
  auto b = Make<TOMTestClass>("b");
  b->SetLinkClasses(a.get(), nullptr, a.get());
  auto c = Make<TOMTestClass>("c");
  c->Assign(*b);
  EXPECT_EQ(c->Name, "b");
  EXPECT_EQ(c->SourceClass, a.get());
  EXPECT_EQ(c->Target2Class, a.get());
  EXPECT_EQ(c->Count(), 0);
}

TEST(OMClass, CommitChanges) {
  auto c = Make<TOMTestClass>();
  auto target = Make<TOMTestClass>("target");
  TObjectState states[] = {omCreated, omInserted, omDeleted, omUpdated};
  std::vector<std::string> guids;
  for (TObjectState s : states) {
    TOMObject* o = c->Add();
    o->State = s;
    guids.push_back(o->GUID);
  }
  c->CommitChanges(target.get());
  ASSERT_EQ(c->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c->GetItem(i)->State, omCreated);
  // The deleted object left index 2, so the updated one moved down from 3 to 2.
  EXPECT_EQ(c->GetItem(2)->GUID, guids[3]);
  // inserted and updated copied, deleted moved over
  ASSERT_EQ(target->Count(), 3);
  // The omCreated object, guids[0], is not sent since it carries no change; the others keep their
  // order.
  EXPECT_EQ(target->GetItem(0)->GUID, guids[1]);
  EXPECT_EQ(target->GetItem(1)->GUID, guids[2]);
  EXPECT_EQ(target->GetItem(2)->GUID, guids[3]);
  // to the trash bin the deleted object is destroyed
  c->GetItem(0)->MarkDeleted();
  c->CommitChanges(nullptr);
  EXPECT_EQ(c->Count(), 2);
}

TEST(OMClass, MergeChanges) {
  auto local = Make<TOMTestClass>("local");
  auto changes = Make<TOMTestClass>("changes");
  TOMObject* same = local->Add();
  same->State = omCreated;
  TOMObject* busy = local->Add();
  busy->State = omUpdated;
  busy->SetName("mine");
  TOMObject* doomed = local->Add();
  doomed->State = omCreated;

  struct Rec { TObjectState state; TOMObject* local; const char* name; } recs[] = {
    {omUpdated, same, "theirs"},   // unchanged local takes the values
    {omUpdated, busy, "theirs"},   // a local change wins
    {omDeleted, doomed, ""},       // marks the local object deleted
    {omInserted, nullptr, "new"},  // moves in
    {omCreated, nullptr, "stays"},
  };
  for (auto& r : recs) {
    TOMObject* o = changes->Add();
    // Changes are matched to local objects by GUID; without this line the record keeps its own
    // fresh GUID and matches nothing.
    if (r.local) o->SetGUID(r.local->GUID);
    o->State = r.state;
    o->SetName(r.name);
  }
  local->MergeChanges(changes.get());
  EXPECT_EQ(same->Name, "theirs");
  EXPECT_EQ(same->State, omUpdated);
  EXPECT_EQ(busy->Name, "mine");
  EXPECT_EQ(doomed->State, omDeleted);
  // Three local objects plus the one moved in; doomed is only marked and still counts.
  ASSERT_EQ(local->Count(), 4);
  EXPECT_EQ(local->GetItem(3)->Name, "new");
  // Handled changes leave the list, even the one that lost to busy, so only the omCreated record
  // remains.
  ASSERT_EQ(changes->Count(), 1);
  EXPECT_EQ(changes->GetItem(0)->Name, "stays");
}

TEST(OMService, RelationQueries) {
  auto objs = Make<TOMTestClass>("objs");
  auto rel = Make<TOMTestClass>("rel");
  rel->SetLinkClasses(objs.get(), objs.get(), nullptr);
  TOMObject* a = objs->Add();
  TOMObject* b = objs->Add();
  TOMObject* c = objs->Add();
  a->SetName("a"); b->SetName("b"); c->SetName("c");
  auto link = [&](TOMObject* s, TOMObject* t) { rel->Add()->SetLinks(s, t, nullptr); };
  link(a, b);
  link(b, c);
  link(c, a);  // a cycle

  auto dest = Make<TOMTestClass>("dest");
  OMService().CollectTargets(rel.get(), a, false, dest.get());
  ASSERT_EQ(dest->Count(), 1);
  EXPECT_EQ(dest->GetItem(0)->Name, "b");
  EXPECT_EQ(dest->GetItem(0)->Origin, b);
  dest->ClearItems();
  OMService().CollectTargets(rel.get(), a, true, dest.get());  // ends in spite of the cycle
  // The walk goes a to b, b to c, c to a, so the start object is itself a result, and it comes
  // last.
  ASSERT_EQ(dest->Count(), 3);
  EXPECT_EQ(dest->GetItem(2)->Name, "a");
  dest->ClearItems();
  OMService().CollectSources(rel.get(), a, false, dest.get());
  ASSERT_EQ(dest->Count(), 1);
  EXPECT_EQ(dest->GetItem(0)->Name, "c");
  dest->ClearItems();
  TOMObject* none = dest->Add();  // no link has it as source
  OMService().CollectTargets(rel.get(), none, true, dest.get());
  EXPECT_EQ(dest->Count(), 1);
  dest->ClearItems();

  // Null arguments match anything, so only the target a selects, which gives the third link, c to
  // a.
  OMService().SelectRelations(rel.get(), nullptr, a, nullptr, dest.get());
  ASSERT_EQ(dest->Count(), 1);
  EXPECT_EQ(dest->GetItem(0)->Origin, rel->GetItem(2));
  EXPECT_EQ(dest->SourceClass, objs.get());
  dest->ClearItems();

  // The third argument is where copying starts: b and c are copied, so a is the one AddMissing
  // appends at index 2.
  OMService().CopyObjects(objs.get(), dest.get(), b);
  EXPECT_EQ(dest->Count(), 2);
  OMService().AddMissing(objs.get(), dest.get());
  ASSERT_EQ(dest->Count(), 3);
  EXPECT_EQ(dest->GetItem(2)->Name, "a");
  OMService().MoveAllObjects(dest.get(), nullptr);
  EXPECT_EQ(dest->Count(), 0);
}

TEST(OMModel, ConstructionAndTables) {
  auto m = Make<TOMModel>();
  EXPECT_TRUE(m->Description.empty());
  EXPECT_EQ(m->OMDataType, dtSystem);
  EXPECT_FALSE(m->Modified);
  // Passing the model ties the collection to it, so the Add below sets Modified on m.
  auto c = Make<TOMClass>(TOMObject::ClassInfo(), "c", 0, m.get());
  c->Add();
  EXPECT_TRUE(m->Modified);
  EXPECT_EQ(c->GetModel(), m.get());

  // the published tables, base class first
  std::vector<std::string> names;
  for (const TPropInfo* p : TOMModel::ClassInfo().Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Description", "OMDataType"}));
  names.clear();
  for (const TPropInfo* p : TOMObject::ClassInfo().Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"GUID", "Name", "SourceGUID", "TargetGUID", "Target2GUID", "State",
                                             "CreatedAt", "ModifiedAt"}));
  // Lookup ignores case, and an unknown class gives null, whereas an unknown property or
  // enumeration name below throws.
  EXPECT_EQ(FindClassInfo("tomobject"), &TOMObject::ClassInfo());
  EXPECT_EQ(FindClassInfo("TNoSuchClass"), nullptr);
  // reading and writing by name; enumerations as names
  auto o = TOwned<TOMObject>(Create<TOMObject>());
  // The property name ignores case too, and the text is converted to the enumeration value.
  SetPropValue(*o, "state", Variant("omUpdated"));
  EXPECT_EQ(o->State, omUpdated);
  EXPECT_EQ(GetPropValue(*o, "State").AsString(), "omUpdated");
  SetPropValue(*o, "GUID", Variant("G1"));
  EXPECT_EQ(o->PreviousGUID.size(), 32u);  // written through SetGUID
  EXPECT_TRUE(GetPropValue(*o, "CreatedAt").IsDate());
  EXPECT_THROW(GetPropValue(*o, "Nope"), EPropertyError);
  EXPECT_THROW(SetPropValue(*o, "State", Variant("omNothing")), EPropertyError);
}

}  // namespace
}  // namespace trovisk
