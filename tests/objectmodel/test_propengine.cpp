// The property metadata registry: entries, registration, lookup, values,
// validation and summary texts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/FormatSettings.h"
#include "objectmodel/OMPropEngine.h"
#include "objectmodel/XOM.h"

namespace trovisk {

enum TPETestColour { pcRed, pcGreen, pcBlue };
// The names are listed in enumerator order, and EnumNames, the text of a set and the text shown
// for Null all depend on that order: Null shows as pcRed, the first name.
TROVISK_ENUM(TPETestColour, "pcRed", "pcGreen", "pcBlue")

namespace {

// The fields cover the different storage kinds, so one class can exercise each conversion. The
// registry keeps one set of entries per class, not per object: a caption, limit or summary flag
// changed through one widget is seen by widgets in later tests. Tests therefore have to undo
// changes that others depend on.
class TPEWidget : public TXOMObject {
  TROVISK_CLASS(TPEWidget, TXOMObject)
public:
  std::string Title;
  int32_t Size = 0;
  double Ratio = 0;
  double Taken = 0;
  double Span = 0;
  bool Active = false;
  TPETestColour Colour = pcRed;
  TSet<TPETestColour> Colours;
  TOwned<TStrings> Keywords = Make<TStrings>();
  // A plain pointer that the widget does not own; the tests keep the target alive while they read
  // it.
  TXOMObject* Link = nullptr;
  int64_t Big = 0;
  std::string Flag;  // "0"/"1" shown as False/True
  std::string Computed() const { return "c" + Title; }
  // Runs when the class is registered, not for each object. Naming a published property refines
  // the entry built from the table, so the double Span becomes a duration and the string Flag a
  // boolean text. A name missing from the table gets an entry without type or storage.
  void DefineProps() override {
    DefineProp("Taken", dkDate);
    DefineProp("Span", dkDuration);
    DefineProp("Flag", dkBooleanText);
    DefineProp("Extra", dkText);  // a name that is no published property
    ++defineCalls;
  }
  static inline std::atomic<int> defineCalls{0};
};
// The order here is the order in which own entries follow the inherited ones. Taken gets its date
// kind here as well as in DefineProps, while Span gets its kind from DefineProps alone. Computed
// is bound to a const method, so it has no setter and its entry is read-only. Scratch reads the
// same field as Title but is marked not stored, so a stored-only copy leaves it out.
TROVISK_PUBLISHED(TPEWidget,
  Published("Title", &TPEWidget::Title),
  Published("Size", &TPEWidget::Size),
  Published("Ratio", &TPEWidget::Ratio),
  Published("Taken", &TPEWidget::Taken).AsDate(),
  Published("Span", &TPEWidget::Span),
  Published("Active", &TPEWidget::Active),
  Published("Colour", &TPEWidget::Colour),
  Published("Colours", &TPEWidget::Colours),
  Published("Keywords", &TPEWidget::Keywords),
  Published("Link", &TPEWidget::Link),
  Published("Big", &TPEWidget::Big),
  Published("Flag", &TPEWidget::Flag),
  Published("Computed", &TPEWidget::Computed),
  Published("Scratch", &TPEWidget::Title).NotStored())

// Another class with a property of the same name.
class TPEGadget : public TXOMObject {
  TROVISK_CLASS(TPEGadget, TXOMObject)
public:
  std::string Title;
};
TROVISK_PUBLISHED(TPEGadget, Published("Title", &TPEGadget::Title))

class TPEGadgetPlus : public TPEGadget {
  TROVISK_CLASS(TPEGadgetPlus, TPEGadget)
public:
  int32_t More = 0;
};
// Only the new property is listed. Title comes from the base class, but registration still creates
// a separate entry for it under TPEGadgetPlus.
TROVISK_PUBLISHED(TPEGadgetPlus, Published("More", &TPEGadgetPlus::More))

template <class T>
TOwned<T> New() {
  return Make<T>();
}

// Looks up by class alone, without an object. An unknown name gives null, so callers have to check
// the result before using it.
TOMProp* Entry(const TClassInfo& c, const char* name) { return PropEngine()->FindProp(&c, name); }

TEST(PropRegistry, StartUpState) {
  PropEngine();
  EXPECT_EQ(OMProperties()->Name, "Properties collection");
  EXPECT_EQ(OMBaseProperties()->Name, "OMProps");
  EXPECT_TRUE(OMProperties()->IsClassRegistered(&TXOMObject::ClassInfo()));
  // the base properties live in the base collection, one per published property
  std::vector<std::string> names;
  for (TOMProp* p : OMBaseProperties()->PropsOfClass(&TXOMObject::ClassInfo())) names.push_back(p->PropName);
  EXPECT_EQ(names, (std::vector<std::string>{"GUID", "Name", "SourceGUID", "TargetGUID", "Target2GUID", "State",
                                             "CreatedAt", "ModifiedAt", "Marked"}));
  // The lower-case name finds "Marked": property names are matched without regard to case.
  TOMProp* marked = OMBaseProperties()->FindProp(&TXOMObject::ClassInfo(), "marked");
  ASSERT_TRUE(marked);
  EXPECT_FALSE(marked->Stored);
  // True is listed before False, so a position in this list is not the numeric value of the
  // boolean.
  EXPECT_EQ(marked->EnumNames, (std::vector<std::string>{"True", "False"}));
  // the exact base class gets entries only by name
  auto o = New<TXOMObject>();
  // This entry exists because the base class names Marked explicitly. It has no type of its own
  // (kind 0) and leads to the full entry in the base collection through GetBaseProp. GUID is not
  // named that way, so the lookup below finds nothing here even though the base collection has it.
  TOMProp* m = Entry(TXOMObject::ClassInfo(), "Marked");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->TypeKind, 0);
  EXPECT_EQ(m->DeclaredKind, dkBoolean);
  EXPECT_FALSE(m->Visible);
  EXPECT_EQ(Entry(TXOMObject::ClassInfo(), "GUID"), nullptr);
  EXPECT_TRUE(m->IsBaseProp());
  EXPECT_EQ(m->GetBaseProp(), marked);
}

TEST(PropRegistry, EntriesFromTheTable) {
  auto w = New<TPEWidget>();
  auto w2 = New<TPEWidget>();
  EXPECT_EQ(TPEWidget::defineCalls.load(), 1);  // once per class
  // TypeKind follows the C++ storage, DeclaredKind the meaning given to it, and DisplayKind the
  // way it is shown. The last two differ for Keywords alone: declared as an object, shown as a
  // string list. Active and Marked are both stored as type 3, but Active is declared an
  // enumeration and Marked a boolean.
  struct Case { const char* name; uint8_t type, declared, display; bool stored, readOnly; } cases[] = {
    {"GUID", 10, dkText, dkText, true, false},
    {"State", 3, dkEnumeration, dkEnumeration, true, false},
    {"CreatedAt", 4, dkFloat, dkFloat, true, false},
    {"Marked", 3, dkBoolean, dkBoolean, false, false},
    {"Title", 10, dkText, dkText, true, false},
    {"Size", 1, dkInteger, dkInteger, true, false},
    {"Ratio", 4, dkFloat, dkFloat, true, false},
    {"Taken", 4, dkDate, dkDate, true, false},
    {"Span", 4, dkDuration, dkDuration, true, false},
    {"Active", 3, dkEnumeration, dkEnumeration, true, false},
    {"Colour", 3, dkEnumeration, dkEnumeration, true, false},
    {"Colours", 6, dkSet, dkSet, true, false},
    {"Keywords", 7, dkObject, dkStringList, true, false},
    {"Link", 7, dkObject, dkObject, true, false},
    {"Big", 16, dkInteger, dkInteger, true, false},
    {"Flag", 10, dkBooleanText, dkBooleanText, true, false},
    {"Computed", 10, dkText, dkText, true, true},
    {"Scratch", 10, dkText, dkText, false, false},
    {"Extra", 0, dkText, dkText, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOMProp* p = w->FindProp(c.name);
    ASSERT_TRUE(p);
    // Holds for inherited properties too: the owner is the class the entry was registered for, not
    // the class that declares the property.
    EXPECT_EQ(p->OwnerClass, &TPEWidget::ClassInfo());
    EXPECT_EQ(p->TypeKind, c.type);
    EXPECT_EQ(p->DeclaredKind, c.declared);
    EXPECT_EQ(p->DisplayKind, c.display);
    EXPECT_EQ(p->Stored, c.stored);
    EXPECT_EQ(p->ReadOnly, c.readOnly);
    // A new entry takes its name as caption. This needs the captions untouched, so the test has to
    // run before the one that renames the caption of Size.
    EXPECT_EQ(p->Caption, c.name);
  }
  EXPECT_EQ(w->FindProp("Active")->EnumNames, (std::vector<std::string>{"True", "False"}));
  EXPECT_EQ(w->FindProp("Colour")->EnumNames, (std::vector<std::string>{"pcRed", "pcGreen", "pcBlue"}));
  EXPECT_EQ(w->FindProp("Colours")->EnumNames, (std::vector<std::string>{"pcRed", "pcGreen", "pcBlue"}));
  EXPECT_EQ(w->FindProp("Keywords")->PropClass, &TStrings::ClassInfo());
  EXPECT_TRUE(w->FindProp("Computed")->NoSetter);
  EXPECT_FALSE(w->FindProp("Extra")->Visible);
  EXPECT_EQ(w->GetPropCount(), 24);  // 9 inherited, 14 own, one by name
}

TEST(PropRegistry, SameNameInTwoClassesAndSubclasses) {
  auto g = New<TPEGadget>();
  auto w = New<TPEWidget>();
  auto gp = New<TPEGadgetPlus>();
  TOMProp* a = g->FindProp("title");
  TOMProp* b = w->FindProp("TITLE");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  a->Caption = "Gadget title";
  EXPECT_EQ(b->Caption, "Title");
  // the subclass has its own entries, the base class's captions are not shared
  TOMProp* c = gp->FindProp("Title");
  ASSERT_TRUE(c);
  EXPECT_NE(c, a);
  EXPECT_EQ(gp->FindProp("More")->OwnerClass, &TPEGadgetPlus::ClassInfo());
  EXPECT_EQ(g->FindProp("More"), nullptr);
  EXPECT_EQ(PropEngine()->FindProp(&TPEGadget::ClassInfo(), "Nope"), nullptr);
  // Inherited properties come first, so index 0 is GUID and not Title. An index past the end gives
  // null instead of throwing.
  EXPECT_EQ(OMProperties()->GetPropOfClass(&TPEGadget::ClassInfo(), 0)->PropName, "GUID");
  EXPECT_EQ(OMProperties()->GetPropOfClass(&TPEGadget::ClassInfo(), 99), nullptr);
}

TEST(PropRegistry, DefinePropKinds) {
  auto w = New<TPEWidget>();
  TOMProp* flag = w->FindProp("Flag");
  // Declaring dkBooleanText fills in a pair of substitutes that turn "1" into "True" and back, the
  // two options, and the default "0".
  EXPECT_EQ(flag->Substitutes->Count(), 2);
  EXPECT_EQ(flag->Options->Lines, (std::vector<std::string>{"True", "False"}));
  EXPECT_EQ(flag->DefaultValue.AsString(), "0");
  // the same kind again, or kind 0, changes nothing
  EXPECT_EQ(w->DefineProp("Flag", dkBooleanText), flag);
  EXPECT_EQ(w->DefineProp("Flag", dkNone), flag);
  // Had the repeated call set the kind up again, there would be four substitutes here.
  EXPECT_EQ(flag->Substitutes->Count(), 2);
  EXPECT_EQ(flag->DeclaredKind, dkBooleanText);
  // SetReadOnly keeps a property without setter read-only
  TOMProp* computed = w->FindProp("Computed");
  computed->SetReadOnly(false);
  EXPECT_TRUE(computed->ReadOnly);
  EXPECT_EQ(computed->GetTypeKind(), 10);
  TOMProp fake;
  // A kind outside the accepted range can sit in the field, but GetTypeKind reports it as 0, and
  // SetTypeKind derives no declared kind from it.
  fake.TypeKind = 40;
  EXPECT_EQ(fake.GetTypeKind(), 0);
  fake.SetTypeKind(40);
  EXPECT_EQ(fake.DeclaredKind, 0);
}

TEST(PropRegistry, CollectPropsAndTemporaryRegistries) {
  auto w = New<TPEWidget>();
  // Changes the shared registry entry. The copy made further down has to carry this caption, which
  // shows that it is taken from the registry and not rebuilt from the published table.
  w->FindProp("Size")->Caption = "Size in pixels";
  auto temp = Make<TOMProps>("tempprops");
  // Keywords is shown as a string list but declared as an object, so this filter finds nothing and
  // the next one finds it together with Link.
  PropEngine()->CollectProps(w.get(), temp.get(), false, {dkStringList});
  EXPECT_EQ(temp->Count(), 0);  // the filter is the declared kind
  PropEngine()->CollectProps(w.get(), temp.get(), false, {dkObject});
  ASSERT_EQ(temp->Count(), 2);
  EXPECT_EQ(temp->GetItem(0)->PropName, "Keywords");
  EXPECT_EQ(temp->GetItem(1)->PropName, "Link");
  // registering into another collection copies the registry's entries
  auto other = Make<TOMProps>("target props");
  // The registration is the left operand, so it runs in any case, and it is what fills the
  // collection used below. The check fails only if the call returns true and the class also counts
  // as registered there.
  EXPECT_FALSE(other->RegisterClassProps(w.get(), true) && other->IsClassRegistered(&TPEWidget::ClassInfo()));
  TOMProp* size = other->FindProp(&TPEWidget::ClassInfo(), "Size");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->Caption, "Size in pixels");
  EXPECT_EQ(other->FindProp(&TPEWidget::ClassInfo(), "Scratch"), nullptr);  // stored only
  // all kinds, in registry order
  auto all = Make<TOMProps>();
  w->CollectProps(all.get(), TPropDisplayKinds::All());
  // With all kinds allowed, even Extra is collected, the entry that exists by name only.
  EXPECT_EQ(all->Count(), w->GetPropCount());
  EXPECT_EQ(all->GetItem(0)->PropName, "GUID");
}

TEST(PropValues, DisplayValuesAndTexts) {
  auto w = New<TPEWidget>();
  TOMProp* size = w->FindProp("Size");
  // The substitute stays on the shared entry for later tests. It does not disturb them, because a
  // stored 0 is still shown as "0".
  size->AddSubstitute(Variant(int32_t{0}), Variant("none"));
  // a substitute of 0 shows only for Null; the value 0 stays 0
  EXPECT_EQ(size->ToDisplayValue(Variant::Null()).AsString(), "none");
  EXPECT_EQ(size->GetText(w.get()), "0");
  TOMProp* active = w->FindProp("Active");
  EXPECT_TRUE(active->IsBoolean());
  EXPECT_EQ(active->ToDisplayValue(Variant::Null()).AsString(), "False");
  TOMProp* colour = w->FindProp("Colour");
  EXPECT_FALSE(colour->IsBoolean());
  EXPECT_EQ(colour->ToDisplayValue(Variant::Null()).AsString(), "pcRed");
  EXPECT_EQ(w->FindProp("Colours")->GetText(w.get()), "[]");
  w->Colours.Include(pcBlue);
  w->Colours.Include(pcRed);
  // Names come out in enumerator order, not in the order of inclusion: pcBlue was included first
  // but is written last. The brackets appear for the empty set only.
  EXPECT_EQ(w->FindProp("Colours")->GetText(w.get()), "pcRed,pcBlue");
  EXPECT_EQ(w->FindProp("Flag")->GetSubstitutedText(w.get()), "");
  w->Flag = "1";
  EXPECT_EQ(w->FindProp("Flag")->GetSubstitutedText(w.get()), "True");
  // dates: 0 is empty
  TOMProp* taken = w->FindProp("Taken");
  EXPECT_EQ(taken->GetText(w.get()), "");
  // Date texts are built from these shared settings, so both are set before the text is read;
  // otherwise the result would depend on whatever was set earlier.
  FormatSettings().ShortDateFormat = "M/d/yyyy";
  FormatSettings().DateSeparator = '/';
  // Dates count days from 30 December 1899, with the time of day as the fraction. The half day
  // does not show up because the format has only date parts.
  w->Taken = 45000.5;  // 2023-03-15 noon
  EXPECT_EQ(taken->GetText(w.get()), "3/15/2023");
  w->Keywords->SetText("one\ntwo");
  EXPECT_EQ(w->FindProp("Keywords")->GetText(w.get()), "one\ntwo");
  // A null object pointer reads as "0", unlike the missing object on the next line, which gives
  // Null.
  EXPECT_EQ(w->FindProp("Link")->GetText(w.get()), "0");
  EXPECT_TRUE(w->FindProp("Title")->GetDisplayValue(nullptr).IsNull());
  // Extra has an entry but nothing to read from, so asking for its text throws.
  EXPECT_THROW(w->FindProp("Extra")->GetText(w.get()), EPropertyError);
}

TEST(PropValues, SubstituteChains) {
  TSubstitutes subs;
  auto add = [&](const char* v, const char* t) {
    TSubstitute* s = subs.Add();
    s->Value = Variant(v);
    s->Text = Variant(t);
  };
  add("A", "B");
  add("B", "A");  // a cycle: five steps end on B
  EXPECT_EQ(subs.ValueToText(Variant("A")).AsString(), "B");
  // The reverse lookup runs through the same cycle: text A belongs to value B, text B to value A,
  // and the fifth step ends on B. Without the step limit neither direction would end.
  EXPECT_EQ(subs.TextToValue(Variant("A")).AsString(), "B");
  add("C", "D");
  add("D", "E");
  // Follows the chain C to D to E and stops there, as E has no entry. The reverse lookup walks
  // back from E to C, and a value without an entry, such as Z, comes back unchanged.
  EXPECT_EQ(subs.ValueToText(Variant("C")).AsString(), "E");
  EXPECT_EQ(subs.TextToValue(Variant("E")).AsString(), "C");
  EXPECT_EQ(subs.ValueToText(Variant("Z")).AsString(), "Z");
  EXPECT_EQ(subs.FindByValue(Variant("c")), nullptr);  // case-sensitive
  TOptionList options;
  EXPECT_EQ(options.Add("One"), 0);
  // Options ignore case, unlike substitutes, so "ONE" is a duplicate of "One" and is refused with
  // -1 instead of an index.
  EXPECT_EQ(options.Add("ONE"), -1);
  EXPECT_TRUE(options.GetOptionFlag());
}

TEST(PropValues, SetValueConvertsAndModifies) {
  auto c = Make<TXOMClass>(TPEWidget::ClassInfo(), "widgets");
  auto* w = static_cast<TPEWidget*>(c->Add());
  // Starts from a known state so that the change to omUpdated can be put down to SetValue.
  w->State = omCreated;
  // The shown text is translated back through the substitutes before it is stored, so the field
  // receives "1" and not "True".
  w->FindProp("Flag")->SetValue(nullptr, w, Variant("True"));
  EXPECT_EQ(w->Flag, "1");
  EXPECT_EQ(w->State, omUpdated);
  // Accepts the same comma-separated form that GetText writes for a set.
  w->FindProp("Colours")->SetValue(nullptr, w, Variant("pcGreen,pcBlue"));
  EXPECT_TRUE(w->Colours.Has(pcGreen) && w->Colours.Has(pcBlue) && !w->Colours.Has(pcRed));
  w->FindProp("Colour")->SetValue(nullptr, w, Variant("pcblue"));
  EXPECT_EQ(w->Colour, pcBlue);
  w->FindProp("Size")->SetValue(nullptr, w, Variant(""));  // empty becomes 0
  EXPECT_EQ(w->Size, 0);
  w->FindProp("Active")->SetValue(nullptr, w, Variant::Null());
  EXPECT_FALSE(w->Active);
  // The text is split into lines and put into the list the widget already owns.
  w->FindProp("Keywords")->SetValue(nullptr, w, Variant("a\nb"));
  EXPECT_EQ(w->Keywords->Lines, (std::vector<std::string>{"a", "b"}));
  auto other = New<TXOMObject>();
  w->FindProp("Link")->SetValue(nullptr, w, Variant(static_cast<TObject*>(other.get())));
  EXPECT_EQ(w->Link, other.get());
  EXPECT_THROW(w->FindProp("Size")->SetValue(nullptr, w, Variant("abc")), EVariantError);
  // defaults: integers keep their value, an empty text takes the default
  TOMProp* title = w->FindProp("Title");
  title->DefaultValue = Variant("untitled");
  title->ApplyDefault(w);
  EXPECT_EQ(w->Title, "untitled");
  w->Title = "kept";
  title->ApplyDefault(w);
  EXPECT_EQ(w->Title, "kept");
  // The entry outlives this test, so the default is taken away again; otherwise later widgets
  // could start out as "untitled".
  title->DefaultValue = Variant::Null();
}

TEST(PropValues, Validation) {
  auto w = New<TPEWidget>();
  // This entry stands outside the registry, so its limits need no undoing. In return the owner
  // class, name, caption and type have to be filled in by hand before it can read the field.
  TOwned<TOMProp> p(Create<TOMProp>());
  p->OwnerClass = &TPEWidget::ClassInfo();
  p->PropName = "Title";
  p->Caption = "Title";
  p->SetTypeKind(tkLString);
  std::string msg;
  w->Title = "abcd";
  EXPECT_FALSE(p->HasRange());  // the default limits make no range
  EXPECT_TRUE(p->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "");
  p->MaxLength = 3;
  // Four characters break both limits, at least 10 and at most 3; the message reported is the one
  // for the minimum.
  p->MinLength = 10;
  EXPECT_FALSE(p->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "Title does not meet the minimum length of 10.");
  p->MinLength = 0;
  // Length limits may be fractional: 4 is more than 2.5, and the message prints the limit as it
  // is.
  p->MaxLength = 2.5;
  EXPECT_FALSE(p->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "Title exceeds the maximum length of 2.5.");
  // A maximum of 0 means no limit: the one-character title further down passes with it still in
  // place.
  p->MaxLength = 0;
  w->Title.clear();
  p->Required = true;
  EXPECT_FALSE(p->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "Title is a required field.");
  // a text against numeric limits is not compared
  w->Title = "x";
  p->MinValue = Variant(int32_t{1});
  p->MaxValue = Variant(int32_t{5});
  EXPECT_TRUE(p->HasRange());
  EXPECT_TRUE(p->ValidateText(w.get(), msg));
  // numbers against the limits
  TOMProp* size = w->FindProp("Size");
  size->MinValue = Variant(int32_t{1});
  size->MaxValue = Variant(int32_t{5});
  // Messages use the caption, and an earlier test renamed it on this shared entry.
  size->Caption = "Size";
  w->Size = 0;
  EXPECT_FALSE(size->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "Size does not comply to the defined minimum value.");
  w->Size = 9;
  EXPECT_FALSE(size->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "Size does not comply to the defined maximum value.");
  w->Size = 3;
  EXPECT_TRUE(size->ValidateText(w.get(), msg));
  // Puts back limits that form no range, so that 1 to 5 does not stay on the shared entry.
  size->MinValue = Variant(int32_t{0});
  size->MaxValue = Variant(int32_t{-1});
  // a required object property
  TOMProp* link = w->FindProp("Link");
  link->Required = true;
  EXPECT_FALSE(link->ValidateText(w.get(), msg));
  EXPECT_EQ(msg, "Link is a required field.");
  // Any non-null pointer satisfies the requirement, so the widget can simply point to itself.
  w->Link = w.get();
  EXPECT_TRUE(link->ValidateText(w.get(), msg));
  link->Required = false;
}

TEST(PropValues, SummaryTexts) {
  auto g = New<TPEGadgetPlus>();
  EXPECT_EQ(g->GetDisplayText(), "...");  // no summary properties
  auto w = New<TPEWidget>();
  FormatSettings().ShortDateFormat = "M/d/yyyy";
  w->Title = "Pic";
  w->Span = 1.5;
  // The summary flags also live on the shared entries, which is why each one is cleared again
  // before the test ends.
  w->FindProp("Title")->InSummary = true;
  w->FindProp("Span")->InSummary = true;
  w->FindProp("Taken")->InSummary = true;
  // The parts follow registry order, not the order in which the flags were set: Taken was flagged
  // last but comes before Span.
  EXPECT_EQ(w->GetDisplayText(), "Pic; 12/30/1899; 1 day(s), 12 hour(s)");  // the zero date has a summary text
  w->FindProp("Span")->InSummary = false;
  w->FindProp("Taken")->InSummary = false;
  w->FindProp("Link")->InSummary = true;
  EXPECT_EQ(w->GetDisplayText(), "Pic; (none)");
  auto target = New<TPEWidget>();
  target->Title = "Inner";
  w->Link = target.get();
  // The flags belong to the class, so they hold for the target as well: it contributes its title
  // and then its own empty link, which is the "(none)" at the end.
  EXPECT_EQ(w->GetDisplayText(), "Pic; Inner; (none)");  // the linked object's own summary
  w->FindProp("Link")->InSummary = false;
  w->Title.clear();
  EXPECT_EQ(w->GetDisplayText(), "...");  // empty texts are skipped
  w->FindProp("Span")->InSummary = true;
  EXPECT_EQ(w->GetDisplayText(), "1 day(s), 12 hour(s)");
  w->FindProp("Span")->InSummary = false;
  w->FindProp("Title")->InSummary = false;
}

TEST(PropValues, Durations) {
  // The units are bits: 1 alone gives years, 2 alone months, and 127 all seven units down to
  // milliseconds. With nonZero set, zero parts are dropped, and if nothing is left a placeholder
  // appears. Units that are not selected are not carried over, so two days asked for in years give
  // "0 year(s)". In the 127 case half a day is 12 hours, and 61.25 seconds make 1 minute, 1 second
  // and 250 milliseconds.
  struct Case { uint8_t units; bool nonZero, shortLabels; double d; const char* text; } cases[] = {
    {60, true, false, 1.5, "1 day(s), 12 hour(s)"},
    {60, true, true, 1.5, "1 d, 12 h"},
    {60, true, false, 0, "(none)"},
    {60, true, true, 0, "-"},
    {1, false, false, 2, "0 year(s)"},
    {2, false, false, 2, "0 month(s)"},
    {127, false, true, 0.5 + 1.0 / 86400 * 61.25, "0 y, 0 m, 0 d, 12 h, 1 mi, 1 s, 250 ms"},
    {48, true, false, 30.0 / 86400, "30 sec(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.units, c.nonZero, c.shortLabels, c.d), c.text) << c.d;
  TDurationParts p = DecodeDuration(2.75);
  EXPECT_EQ(p.Days, 2);
  // The fraction 0.75 of a day times 24 hours is 18.
  EXPECT_EQ(p.Hours, 18);
}

// Four threads create instances of classes that register as they go while
// looking entries up.
class TPEThreadA : public TXOMObject { TROVISK_CLASS(TPEThreadA, TXOMObject) public: int32_t A = 0; };
class TPEThreadB : public TXOMObject { TROVISK_CLASS(TPEThreadB, TXOMObject) public: std::string B; };
// Deriving C from A and D from B lets a subclass be registered while another thread is still
// registering its base class.
class TPEThreadC : public TPEThreadA { TROVISK_CLASS(TPEThreadC, TPEThreadA) public: double C = 0; };
class TPEThreadD : public TPEThreadB { TROVISK_CLASS(TPEThreadD, TPEThreadB) public: bool D = false; };
TROVISK_PUBLISHED(TPEThreadA, Published("A", &TPEThreadA::A))
TROVISK_PUBLISHED(TPEThreadB, Published("B", &TPEThreadB::B))
TROVISK_PUBLISHED(TPEThreadC, Published("C", &TPEThreadC::C))
TROVISK_PUBLISHED(TPEThreadD, Published("D", &TPEThreadD::D))

TEST(PropRegistry, FourThreadsRegisterAndLookUp) {
  // The threads only count failures, and the single expectation is checked after they have ended.
  // The counter is atomic because all four may raise it at once.
  std::atomic<int> failures{0};
  auto work = [&](auto make, const char* own) {
    for (int i = 0; i < 200; ++i) {
      auto o = make();
      TOMProp* p = PropEngine()->FindPropOf(o.get(), own);
      // The entry must belong to the exact class of the object, so one left over from a base class
      // counts as a failure.
      if (!p || p->OwnerClass != o->ClassType()) ++failures;
      if (!PropEngine()->FindProp(o->ClassType(), "GUID")) ++failures;
      // Nine inherited properties and at least one own. Fewer would mean that a thread saw a class
      // whose registration was only partly done.
      if (o->GetPropCount() < 10) ++failures;
      std::string msg;
      if (!o->Validate(nullptr, msg, nullptr)) ++failures;
    }
  };
  std::thread t1([&] { work([] { return Make<TPEThreadA>(); }, "A"); });
  std::thread t2([&] { work([] { return Make<TPEThreadB>(); }, "B"); });
  std::thread t3([&] { work([] { return Make<TPEThreadC>(); }, "C"); });
  std::thread t4([&] { work([] { return Make<TPEThreadD>(); }, "D"); });
  // All joins have to come before the count is read, and before the lambdas and the counter that
  // the threads hold by reference go out of scope.
  t1.join(); t2.join(); t3.join(); t4.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(PropEngine()->GetPropCount(&TPEThreadC::ClassInfo()), 11);  // 9 base, A and C
}

}  // namespace
}  // namespace trovisk
