// Extended objects, extended collections, relations and models.
#include <gtest/gtest.h>

#include "objectmodel/XOM.h"

namespace trovisk {
namespace {

// The item combines a text, a number, an owned list and a plain pointer, because copying, counting
// and summaries treat these differently.
class TXTItem : public TXOMObject {
  TROVISK_CLASS(TXTItem, TXOMObject)
public:
  std::string Caption;
  int32_t Count = 0;
  std::string Comment;
  TOwned<TStrings> Lines = Make<TStrings>();
  TXOMObject* Friend = nullptr;
  // The settings go to the entry shared by all items. The default is what Add gives a new item
  // while notifications are on, and the summary flag makes the caption the item's display text.
  void DefineProps() override {
    TOMProp* p = DefineProp("Caption", dkText);
    p->DefaultValue = Variant("untitled");
    p->InSummary = true;
  }
};
TROVISK_PUBLISHED(TXTItem,
  Published("Caption", &TXTItem::Caption),
  Published("Count", &TXTItem::Count),
  Published("Comment", &TXTItem::Comment),
  Published("Lines", &TXTItem::Lines),
  Published("Friend", &TXTItem::Friend))

class TXTItems : public TXOMClassOf<TXTItem> {
  TROVISK_CLASS(TXTItems, TXOMClassOf<TXTItem>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TXTItems)

// An object holding a collection of its own.
class TXTHolder : public TXOMObject {
  TROVISK_CLASS(TXTHolder, TXOMObject)
public:
  // Created together with the holder, so a deep copy finds a collection to copy into.
  TOwned<TXTItems> Items = Make<TXTItems>("inner");
};
TROVISK_PUBLISHED(TXTHolder, Published("Items", &TXTHolder::Items))

class TXTModel : public TXOMModel {
  TROVISK_CLASS(TXTModel, TXOMModel)
public:
  TOwned<TXTItems> People;
  TOwned<TXTItems> Places;
  TOwned<TXOMRelation> Visits;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // The check keeps the existing collections if this method runs again; only the default item
    // below is added each time. NewModel relies on that result: the document ends up with the same
    // collections and one fresh "me".
    if (!People) {
      // Flag 2 gives the collection a relation list and flag 4 a notifier list. Passing the model
      // enters it in the model's registry, where FindClass finds it by name.
      People = Make<TXTItems>("People", 2 | 4, this);
      Places = Make<TXTItems>("Places", 2 | 4, this);
      Visits = Make<TXOMRelation>(TXOMObject::ClassInfo(), "Visits", "visits", "visited by", this);
      // Collections start with notifications off, and without this Add would not apply property
      // defaults.
      People->NotifyEnabled = Places->NotifyEnabled = true;
    }
    // default content of a new document
    People->Add()->Caption = "me";
  }
  // The relation goes before the collections it connects, and everything goes before the base
  // destructor runs, because a collection that is freed still has to leave the model's registry
  // and relation entries.
  ~TXTModel() override {
    Visits.reset();
    Places.reset();
    People.reset();
  }
};
TROVISK_PUBLISHED(TXTModel)

TEST(XOMObject, DefaultsFollowNotifications) {
  auto on = Make<TXTItems>("on");
  on->NotifyEnabled = true;
  EXPECT_EQ(on->Add()->Caption, "untitled");
  auto off = Make<TXTItems>("off");  // notifications off, as during a load
  EXPECT_EQ(off->Add()->Caption, "");
  auto lone = Make<TXTItem>();
  // An item made outside a collection gets no defaults by itself; they are filled in by the
  // explicit call below.
  EXPECT_EQ(lone->Caption, "");
  lone->ApplyDefaults();
  EXPECT_EQ(lone->Caption, "untitled");
  EXPECT_EQ(lone->GetTag(), -1);
  EXPECT_FALSE(lone->Marked);
}

TEST(XOMObject, AssignPropertiesShallowAndDeep) {
  auto a = Make<TXTHolder>();
  auto b = Make<TXTHolder>();
  a->Items->Add()->Caption = "x";
  a->Items->Add()->Caption = "y";
  // This item shows the difference between the two copies: the shallow one leaves it alone, the
  // deep one replaces it with copies of both source items.
  b->Items->Add()->Caption = "mine";
  b->AssignProperties(a.get(), false);
  ASSERT_EQ(b->Items->Count(), 1);
  EXPECT_EQ(b->Items->GetItem(0)->Caption, "mine");
  EXPECT_EQ(b->GUID, a->GUID);  // identity comes along
  b->AssignProperties(a.get(), true);
  ASSERT_EQ(b->Items->Count(), 2);
  EXPECT_EQ(b->Items->GetItem(1)->Caption, "y");
  // A deep copy creates new items, so the two holders do not share any.
  EXPECT_NE(b->Items->GetItem(1), a->Items->GetItem(1));

  auto i = Make<TXTItem>();
  i->Caption = "c";
  i->Count = 7;
  i->Lines->SetText("l1\nl2");
  auto j = Make<TXTItem>();
  std::string own = j->GUID;
  j->AssignKeepGUID(i.get());
  EXPECT_EQ(j->GUID, own);
  // The target keeps its own identity and remembers the source's in PreviousGUID.
  EXPECT_EQ(j->PreviousGUID, i->GUID);
  EXPECT_EQ(j->Count, 7);
  EXPECT_EQ(j->Lines->Lines, i->Lines->Lines);
  auto k = Make<TXTItem>();
  k->AssignValues(i.get());
  EXPECT_EQ(k->Count, 7);
  EXPECT_TRUE(k->Lines->Lines.empty());  // class-typed properties are skipped
}

TEST(XOMObject, MoveAndCopyToClass) {
  auto a = Make<TXTItems>("a");
  auto b = Make<TXTItems>("b");
  TXTItem* x = a->Add();
  TXTItem* twin = b->Add();
  // Gives both items the same identity, which is what moving and copying look for in the target
  // collection.
  twin->SetGUID(x->GUID);
  // With false, an item of the same GUID in the target wins: it is returned and x stays where it
  // is.
  EXPECT_EQ(x->MoveToClass(b.get(), false), twin);
  EXPECT_EQ(x->Collection(), a.get());
  x->Caption = "new";
  // Here the matching item is updated from x and returned, so the count stays at 1. With true a
  // further item is created despite the match.
  EXPECT_EQ(x->CopyToClass(b.get(), false), twin);
  EXPECT_EQ(twin->Caption, "new");
  EXPECT_EQ(b->Count(), 1);
  EXPECT_NE(x->CopyToClass(b.get(), true), twin);
  EXPECT_EQ(b->Count(), 2);
  EXPECT_EQ(x->CopyIdentityToClass(b.get(), false), twin);
  EXPECT_EQ(x->MoveToClass(b.get(), true), x);
  EXPECT_EQ(x->Collection(), b.get());
  EXPECT_EQ(a->Count(), 0);
  // Moving to no collection takes x out of b, whose count falls from 3 to 2, and returns null. The
  // old pointer is not used afterwards; x is pointed at another item first.
  EXPECT_EQ(x->MoveToClass(nullptr, true), nullptr);
  EXPECT_EQ(b->Count(), 2);
  x = b->GetItem(0);
  x->RenewGUID();
  // The usual text form: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(x->GUID.size(), 38u);
}

TEST(XOMObject, PropertyText) {
  auto i = Make<TXTItem>();
  EXPECT_EQ(i->GetPropertyText().find("Caption"), std::string::npos);
  i->Caption = "a, \"b\" c";
  i->Comment = "plain";
  std::string text = i->GetPropertyText();
  // The replacement has to be reversible, since reading the text back below restores the comma in
  // the caption.
  EXPECT_EQ(text.find(','), std::string::npos);  // commas are replaced everywhere
  // Name and value are joined by this marker. A hex escape takes in every hex digit that follows
  // it, so a value starting with a digit or with a to f would need the literal split after the
  // escape.
  EXPECT_NE(text.find("Comment\xFF==\xFFplain"), std::string::npos);
  auto j = Make<TXTItem>();
  j->SetPropertyText(text);
  EXPECT_EQ(j->Caption, "a, \"b\" c");
  EXPECT_EQ(j->Comment, "plain");
  EXPECT_EQ(j->GUID, i->GUID);
  EXPECT_EQ(j->Count, 0);
}

TEST(XOMObject, ValidationAndCounts) {
  auto items = Make<TXTItems>("v", 4);
  items->NotifyEnabled = true;
  std::vector<int> actions;
  auto cb = TXOMNotifyEvent::Bind(&actions, "v", [&](TObject*, TPersistent*, TXOMClass*, const std::string&, uint8_t a) {
    actions.push_back(a);
  });
  items->AddNotifier(cb);
  TXTItem* i = items->Add();
  TOMProp* count = i->FindProp("Count");
  // Sets a range on the shared entry. A new item has a count of 0, so it fails at once; the limits
  // are put back further down so that other tests are not affected.
  count->MinValue = Variant(int32_t{1});
  count->MaxValue = Variant(int32_t{3});
  std::string msg;
  EXPECT_FALSE(i->Validate(nullptr, msg, nullptr));
  EXPECT_EQ(msg, "Count does not comply to the defined minimum value.");
  i->Count = 2;
  int checked = 0;
  // The callback is asked in addition to the entry's own checks and can refuse with its own
  // message, even though the count of 2 is now within its range.
  i->OnValidateProp = [&](TOMProp* p, std::string& m) {
    ++checked;
    if (p->PropName == "Comment") { m = "no comment"; return false; }
    return true;
  };
  EXPECT_FALSE(i->Validate(nullptr, msg, nullptr));
  EXPECT_EQ(msg, "no comment");
  i->OnValidateProp = nullptr;
  EXPECT_TRUE(i->Validate(nullptr, msg, nullptr));
  EXPECT_TRUE(i->Validate(nullptr, msg, count));
  // Only the two successful checks are reported, the first for the whole object and the second for
  // the single property passed in. The failed ones send nothing.
  EXPECT_EQ(actions, (std::vector<int>{naObjectValidated, naPropValidated}));  // queued ones wait
  count->MinValue = Variant(int32_t{0});
  count->MaxValue = Variant(int32_t{-1});
  EXPECT_EQ(i->CountFlagProps(-1), 1);  // Friend; a string list is not counted
  EXPECT_EQ(i->CountFlagProps(1), 1);
  EXPECT_EQ(i->CountFlagProps(0), 0);
  EXPECT_TRUE(i->CheckRelations8(msg));
  EXPECT_EQ(msg, "");
  EXPECT_EQ(i->GetDisplayText(), "untitled");
  // The callback writes to a local vector that is destroyed before the collection, so it has to be
  // removed first.
  items->RemoveNotifier(cb);
}

TEST(XOMClass, MaxCountMarksAndExchange) {
  // A limit of 2 takes two items, 0 takes none, and a negative limit means no limit, so all five
  // get in.
  struct Case { int max, accepted; } cases[] = {{2, 2}, {0, 0}, {-1, 5}};
  for (auto c : cases) {
    auto items = Make<TXTItems>("Frames");
    items->MaxCount = c.max;
    int added = 0;
    try {
      // The counter is raised only after Add has returned, so when Add throws it holds the number
      // of items accepted.
      for (int n = 0; n < 5; ++n, ++added) items->Add();
    } catch (const EXOMError& e) {
      EXPECT_EQ(e.Code, 100);
      EXPECT_STREQ(e.what(), "Frames: Maximum number of objects reached.");
    }
    EXPECT_EQ(added, c.accepted);
    EXPECT_EQ(items->Count(), c.accepted);
    // With 0 allowed, an empty collection already counts as full; without a limit it does not.
    EXPECT_EQ(items->IsFull(), c.max >= 0);
  }
  auto items = Make<TXTItems>("m");
  for (const char* n : {"a", "b", "c", "d"}) items->Add()->Caption = n;
  EXPECT_TRUE(items->MarkAll());
  // Marking all also sets the state for items added later. Both calls return the new state, hence
  // false from UnmarkAll.
  EXPECT_TRUE(items->Add()->Marked);
  EXPECT_EQ(items->GetMarkedCount(), 5);
  items->GetItem(4)->Free();
  EXPECT_FALSE(items->UnmarkAll());
  EXPECT_EQ(items->GetUnmarkedCount(), 4);
  // Swaps the ends of a, b, c, d to give d, b, c, a. The three calls further down, with equal,
  // negative and too large indexes, leave that order as it is.
  items->Exchange(0, 3);
  std::string order;
  for (int n = 0; n < 4; ++n) order += items->GetItem(n)->Caption;
  EXPECT_EQ(order, "dbca");
  items->Exchange(2, 2);
  items->Exchange(-1, 2);
  items->Exchange(1, 9);
  order.clear();
  for (int n = 0; n < 4; ++n) order += items->GetItem(n)->Caption;
  EXPECT_EQ(order, "dbca");
  items->Insert(1)->Caption = "i";
  EXPECT_EQ(items->GetItem(1)->Caption, "i");
  EXPECT_EQ(items->IndexOf(items->GetItem(2)), 2);
  items->Delete(1);
  EXPECT_EQ(items->Count(), 4);
  auto copy = Make<TXTItems>("copy");
  copy->Assign(*items);
  EXPECT_EQ(copy->Name, "m");
  ASSERT_EQ(copy->Count(), 4);
  EXPECT_EQ(copy->GetItem(0)->Caption, "d");
  copy->DeleteByGUID(copy->GetItem(0)->GUID);
  // An unknown GUID is ignored, so only the first call removes an item.
  copy->DeleteByGUID("nothing");
  EXPECT_EQ(copy->Count(), 3);
}

TEST(XOMClass, FlagsAndLists) {
  auto plain = Make<TXTItems>("plain");
  EXPECT_EQ(plain->GetNotifiers(), nullptr);
  EXPECT_EQ(plain->GetRelations(), nullptr);
  auto flagged = Make<TXTItems>("flagged", 2 | 4);
  ASSERT_TRUE(flagged->RelationList());
  EXPECT_EQ(flagged->RelationList()->Name, "rels: flagged");
  ASSERT_TRUE(flagged->GetNotifiers());
  EXPECT_EQ(flagged->GetNotifiers()->Name, "Class Notifiers");
  // Having a notifier list does not turn notifications on; that is a separate step.
  EXPECT_FALSE(flagged->NotifyEnabled);
  EXPECT_EQ(flagged->GetTag(), -1);
  EXPECT_EQ(flagged->GetDisplayText(), "flagged");
  // without flag 4 a callback is ignored
  int calls = 0;
  auto cb = TXOMNotifyEvent::Bind(&calls, "c", [&](TObject*, TPersistent*, TXOMClass*, const std::string&, uint8_t) { ++calls; });
  plain->AddNotifier(cb);
  plain->NotifyEnabled = true;
  plain->Add()->Free();
  EXPECT_EQ(calls, 0);
  auto other = Make<TXTItems>("other", 4);
  flagged->AddNotifier(cb);
  other->CopyNotifiers(flagged.get());
  EXPECT_EQ(other->GetNotifiers()->Count(), 1);
}

TEST(XOMModel, RegistryFindClassAndNewModel) {
  auto m = Make<TXTModel>();
  EXPECT_EQ(m->FindClass("people"), m->People.get());
  EXPECT_EQ(m->FindClass("PLACES"), m->Places.get());
  EXPECT_EQ(m->FindClass("Visits"), m->Visits.get());
  EXPECT_EQ(m->FindClass("nobody"), nullptr);
  // The relation counts as a class of the model too, next to People and Places.
  EXPECT_EQ(m->ModelClasses()->Count(), 3);
  EXPECT_EQ(m->ModelClasses()->Name, "modelclasses");
  EXPECT_EQ(m->ModelRelations()->Name, "modelrelationships");
  EXPECT_EQ(m->GetTag(), -1);
  // the document's default content comes back after NewModel
  m->People->Add()->Caption = "you";
  m->Places->Add();
  m->NewModel();
  // People held "me" and "you"; both are gone, and the one "me" left is newly created.
  ASSERT_EQ(m->People->Count(), 1);
  EXPECT_EQ(m->People->GetItem(0)->Caption, "me");
  EXPECT_EQ(m->Places->Count(), 0);
  // a freed collection leaves the registry and the relation entries
  m->Visits->Connect(m->People.get(), m->Places.get(), nullptr, 2);
  EXPECT_TRUE(m->Visits->IsRegistered());
  // Kept so that the entry can be examined after Places is gone. It must not be used once the
  // relation is freed, because its entry then leaves the model.
  TModelRelation* entry = m->Visits->Relation;
  EXPECT_EQ(entry->RelationName, "Visits");
  EXPECT_EQ(entry->FirstText, "visits");
  auto byTarget = Make<TModelRelations>("t");
  m->GetClassRelations(m->Places.get(), byTarget.get(), 2);
  EXPECT_EQ(byTarget->Count(), 1);
  m->GetClassRelations(m->Places.get(), byTarget.get(), 1);
  EXPECT_EQ(byTarget->Count(), 1);
  m->Places.reset();
  EXPECT_EQ(m->ModelClasses()->Count(), 2);
  // Freeing a collection clears only its own end of the entry; the entry itself and the other end
  // remain.
  EXPECT_EQ(entry->TargetClass, nullptr);
  EXPECT_EQ(entry->SourceClass, m->People.get());
  m->Visits.reset();
  EXPECT_EQ(m->ModelRelations()->Count(), 0);
}

TEST(XOMRelation, ConnectWithoutModelFindAndUnlink) {
  auto people = Make<TXTItems>("people");
  auto loose = Make<TXOMRelation>(TXOMObject::ClassInfo(), "loose");
  // Without a model the relation still takes its ends and flags but is not registered anywhere.
  // Both ends may be the same collection.
  loose->Connect(people.get(), people.get(), nullptr, 4);
  EXPECT_FALSE(loose->IsRegistered());
  EXPECT_EQ(loose->RelationFlags, 4);
  EXPECT_EQ(loose->TargetClass, people.get());
  TXTItem* a = people->Add();
  TXTItem* b = people->Add();
  TXTItem* c = people->Add();
  auto link = [&](TXOMObject* s, TXOMObject* t) { loose->Add()->SetLinks(s, t, nullptr); };
  link(a, b);
  link(a, c);
  link(b, c);
  // A null argument matches anything, and the first match is returned: a to c at index 1 comes
  // before b to c at index 2. The item c is not the source of any link, so searching for it as a
  // source gives null.
  EXPECT_EQ(loose->FindRelated(nullptr, c, nullptr), loose->GetItem(1));
  EXPECT_EQ(loose->FindRelated(b, nullptr, nullptr), loose->GetItem(2));
  EXPECT_EQ(loose->FindRelated(c, nullptr, nullptr), nullptr);
  loose->Unlink(a, c, nullptr);
  ASSERT_EQ(loose->Count(), 2);
  // Only the link from a to c is removed, and the one from b to c moves up from index 2 to 1.
  EXPECT_EQ(loose->GetItem(1)->GetSource(), b);
}

class TRIModel : public TXOMModel {
  TROVISK_CLASS(TRIModel, TXOMModel)
public:
  TOwned<TXTItems> Albums, Photos;
  TOwned<TXOMRelation> Contains;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    // Creates the collections only once, even if the method runs again.
    if (Albums) return;
    Albums = Make<TXTItems>("Albums", 2, this);
    Photos = Make<TXTItems>("Photos", 2, this);
    Contains = Make<TXOMRelation>(TXOMObject::ClassInfo(), "Album contents", "", "", this);
  }
  ~TRIModel() override {
    Contains.reset();
    Photos.reset();
    Albums.reset();
  }
};
TROVISK_PUBLISHED(TRIModel)

TEST(XOMReferentialIntegrity, BlockAndCascade) {
  // With flag 2 a linked object cannot be deleted. With 4 it is deleted along with its links,
  // leaving one of two. With 0 it is deleted and the links are left as they are.
  struct Case { uint8_t flags; bool blocked; int linksLeft; } cases[] = {{2, true, 2}, {4, false, 1}, {0, false, 2}};
  for (auto c : cases) {
    SCOPED_TRACE(int(c.flags));
    auto m = Make<TRIModel>();
    m->Contains->Connect(m->Albums.get(), m->Photos.get(), nullptr, c.flags);
    TXTItem* album = m->Albums->Add();
    album->Caption = "Holiday";
    TXTItem* photo = m->Photos->Add();
    TXTItem* other = m->Photos->Add();
    m->Contains->Add()->SetLinks(album, photo, nullptr);
    // The second link belongs to another photo, so it shows that the cascade removes only the
    // links of the deleted object.
    m->Contains->Add()->SetLinks(album, other, nullptr);
    std::string msg;
    EXPECT_EQ(photo->CanDelete(msg), !c.blocked);
    if (c.blocked) {
      EXPECT_EQ(msg, "Album contents");
      try {
        photo->Free();
        // Reached only if Free did not throw.
        ADD_FAILURE() << "no ERIFailed";
      } catch (const ERIFailed& e) {
        EXPECT_STREQ(e.what(),
                     "...: \n\r\n\rReferential integrity violated.\n\r\n\rThere are still related objects "
                     "defined.\n\r\n\r\"Album contents\".");
      }
      EXPECT_EQ(m->Photos->Count(), 2);  // the object stays
      EXPECT_FALSE(album->CheckRelations10(msg));
      EXPECT_TRUE(album->CheckRelations8(msg));
      // Counts relations and not links: the album has two links, both in the same relation.
      EXPECT_EQ(album->GetRelationCount(), 1);
    } else {
      photo->Free();
      EXPECT_EQ(m->Photos->Count(), 1);
      EXPECT_EQ(m->Contains->Count(), c.linksLeft);
      EXPECT_EQ(m->Albums->Count(), 1);  // the other end is never deleted
    }
    // clearing frees everything without checks
    m->Photos->Clear();
    EXPECT_EQ(m->Photos->Count(), 0);
  }
}

}  // namespace
}  // namespace trovisk
