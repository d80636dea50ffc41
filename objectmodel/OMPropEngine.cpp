/*
 * Keeps property metadata keyed by class and property name, and uses it to move values between
 * objects and their shown text. The first use builds a main registry and a base collection; after
 * that, classes are registered from instances, and single entries can be defined by name. Reading
 * goes from the published getter through the substitutes to display text; SetValue goes the other
 * way and then reports the change. Validation, defaults and summaries build on that display path.
 * The engine lock serialises registrations, and each collection's ListLock, taken after it, guards
 * one lookup or append.
 */
#include "objectmodel/OMPropEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/FormatSettings.h"
#include "objectmodel/XOM.h"

namespace trovisk {

// ---- process-wide objects ---------------------------------------------------

namespace {

TOMProps* g_props = nullptr;
TOMProps* g_base = nullptr;
TPropEngine* g_engine = nullptr;
std::once_flag g_started;

// Recursive, so a thread that already holds it through PropEngineLock can still call
// RegisterClassProps or DefineProp, which lock it again.
std::recursive_mutex& EngineLock() {
  static std::recursive_mutex m;
  return m;
}

// The steps inside use g_props and g_base directly, because a call to OMProperties from here would
// enter call_once again on the same flag and hang.
void StartEngine() {
  std::call_once(g_started, [] {
    EngineLock();
    g_props = Create<TOMProps>("Properties collection");
    g_base = Create<TOMProps>("OMProps");
    g_engine = new TPropEngine();
    // Register the base object class once and forget its entries: from now on
    // the registry counts it as registered, and its properties live in the
    // base collection.
    TXOMObject temp;
    g_props->RegisterClassProps(&temp, false);
    g_props->ClearEntries();
    // Needs the cleared registry: RegisterClassProps would otherwise find the entries in g_props
    // and copy them instead of building its own.
    g_base->RegisterClassProps(&temp, false);
  });
}

std::string NumberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  char dec = FormatSettings().DecimalSeparator;
  if (dec != '.')
    for (char& c : s)
      if (c == '.') c = dec;
  return s;
}

// Text of a value as the class library converts it; an object reference
// gives its address as a number (0 for none).
std::string ValueText(const Variant& v) {
  if (v.IsObject()) return std::to_string(reinterpret_cast<uintptr_t>(v.AsObject()));
  return v.AsString();
}

// Empty text and "0" mean no object, matching the number ValueText gives for none. Any other text
// raises, so an address printed by ValueText is never turned back into a pointer.
TObject* ObjectOf(const Variant& v) {
  if (v.IsObject()) return v.AsObject();
  if (v.IsEmptyOrNull()) return nullptr;
  std::string s = v.AsString();
  if (s.empty() || s == "0") return nullptr;
  throw EPropertyError("Invalid property value");
}

}  // namespace

TOMProps* OMProperties() { StartEngine(); return g_props; }
TOMProps* OMBaseProperties() { StartEngine(); return g_base; }
TPropEngine* PropEngine() { StartEngine(); return g_engine; }
std::recursive_mutex& PropEngineLock() { return EngineLock(); }

// ---- substitutes and options -------------------------------------------------

TROVISK_PUBLISHED(TSubstitute,
  Published("Value", &TSubstitute::Value),
  Published("Text", &TSubstitute::Text))

void TSubstitute::AssignObject(const TPersistent* Source) {
  TOMObject::AssignObject(Source);
  if (auto* s = dynamic_cast<const TSubstitute*>(Source)) {
    Value = s->Value;
    Text = s->Text;
  }
}

TROVISK_PUBLISHED(TSubstitutes)

TSubstitute* TSubstitutes::FindByValue(const Variant& Value) const {
  // Both sides are compared as text, so the number 1 finds a substitute stored under "1". Case
  // counts, and the first match wins.
  std::string want = ValueText(Value);
  for (int i = 0; i < Count(); ++i)
    if (ValueText(GetItem(i)->Value) == want) return GetItem(i);
  return nullptr;
}

TSubstitute* TSubstitutes::FindByText(const Variant& Text) const {
  std::string want = ValueText(Text);
  for (int i = 0; i < Count(); ++i)
    if (ValueText(GetItem(i)->Text) == want) return GetItem(i);
  return nullptr;
}

// Each text found is looked up again as a value, so substitutes can be chained. The step limit
// ends loops: with A to B and B to A, a start at A stops at B after the fifth step. A value
// without a substitute comes back unchanged.
Variant TSubstitutes::ValueToText(const Variant& Value) const {
  Variant v = Value;
  for (int step = 0; step < 5; ++step) {
    TSubstitute* s = FindByValue(v);
    if (!s) break;
    v = s->Text;
  }
  return v;
}

Variant TSubstitutes::TextToValue(const Variant& Text) const {
  Variant v = Text;
  for (int step = 0; step < 5; ++step) {
    TSubstitute* s = FindByText(v);
    if (!s) break;
    v = s->Value;
  }
  return v;
}

TROVISK_PUBLISHED(TOptionList)

int TOptionList::Add(const std::string& S) {
  if (IndexOf(S) >= 0) return -1;
  return TStrings::Add(S);
}

// ---- TOMProp -----------------------------------------------------------------

TROVISK_PUBLISHED(TOMProp)

TOMProp::TOMProp() : Substitutes(Make<TSubstitutes>()), Options(Make<TOptionList>()) {}

// Sets both kinds, so a special DisplayKind has to be assigned after this call, as
// RegisterClassProps does for string lists.
void TOMProp::SetTypeKind(uint8_t Kind) {
  TypeKind = Kind;
  uint8_t d = dkNone;
  switch (Kind) {
    case 1: case 16: d = dkInteger; break;
    case 2: case 9: d = dkChar; break;
    case 3: d = dkEnumeration; break;
    case 4: d = dkFloat; break;
    case 6: d = dkSet; break;
    case 7: d = dkObject; break;
    case 8: d = dkMethod; break;
    case 12: d = dkVariant; break;
    case 13: case 17: d = dkArray; break;
    case 14: d = dkRecord; break;
    case 15: d = dkInterface; break;
    case 5: case 10: case 11: d = dkText; break;
    default: d = dkNone; break;
  }
  DeclaredKind = d;
  DisplayKind = d;
}

bool TOMProp::IsBaseProp() const {
  return OMBaseProperties()->FindProp(&TXOMObject::ClassInfo(), PropName) != nullptr;
}

// Only the name of this entry counts; the class searched is TXOMObject whatever OwnerClass says. A
// property found only in the main registry is copied over on demand, so this const call can add to
// the base collection.
TOMProp* TOMProp::GetBaseProp() const {
  TOMProps* base = OMBaseProperties();
  if (TOMProp* p = base->FindProp(&TXOMObject::ClassInfo(), PropName)) return p;
  if (TOMProp* p = OMProperties()->FindProp(&TXOMObject::ClassInfo(), PropName))
    return static_cast<TOMProp*>(p->CopyTo(base));
  return nullptr;
}

void TOMProp::AddOption(const std::string& Name) { Options->Add(Name); }

// A value keeps a single substitute: a second call with the same value replaces its text.
void TOMProp::AddSubstitute(const Variant& Value, const Variant& Text) {
  TSubstitute* s = Substitutes->FindByValue(Value);
  if (!s) {
    s = Substitutes->Add();
    s->Value = Value;
  }
  s->Text = Text;
}

void TOMProp::AssignObject(const TPersistent* Source) {
  TOMObject::AssignObject(Source);
  if (auto* s = dynamic_cast<const TOMProp*>(Source)) {
    OwnerClass = s->OwnerClass;
    PropName = s->PropName;
    TypeKind = s->TypeKind;
    NoSetter = s->NoSetter;
    AssignMetadata(s);
  }
}

void TOMProp::AssignMetadata(const TOMProp* Source) {
  if (!Source) return;
  Caption = Source->Caption;
  MaxLength = Source->MaxLength;
  MinLength = Source->MinLength;
  Visible = Source->Visible;
  InSummary = Source->InSummary;
  DefaultValue = Source->DefaultValue;
  Group = Source->Group;
  ReadOnly = Source->ReadOnly;
  Required = Source->Required;
  MinValue = Source->MinValue;
  MaxValue = Source->MaxValue;
  // A source without a declared kind leaves the present DisplayKind in place.
  if (Source->DeclaredKind != 0) DisplayKind = Source->DisplayKind;
  Substitutes->ClearItems();
  for (int i = 0; i < Source->Substitutes->Count(); ++i) Source->Substitutes->GetItem(i)->CopyTo(Substitutes.get());
  Options->Lines = Source->Options->Lines;
  Options->SetOptionFlag(Source->Options->GetOptionFlag());
}

TPublishedMethod TOMProp::GetMethodValue(const TPersistent* Instance) const {
  if (TypeKind != tkMethod || !Instance) return {};
  const TPropInfo& p = GetPropInfo(*Instance, PropName);
  return p.GetMethod ? p.GetMethod(*Instance) : TPublishedMethod{};
}

void TOMProp::SetMethodValue(TPersistent* Instance, const TPublishedMethod& Method) const {
  if (TypeKind != tkMethod || !Instance) return;
  const TPropInfo& p = GetPropInfo(*Instance, PropName);
  if (p.SetMethod) p.SetMethod(*Instance, Method);
}

bool TOMProp::IsBoolean() const {
  return TypeKind == tkEnumeration &&
         (DisplayKind == dkBoolean || (EnumNames.size() == 2 && EnumNames[0] == "True" && EnumNames[1] == "False"));
}

// Limits count only when the minimum is strictly below the maximum. The field defaults 0 and -1
// therefore mean no range, as do equal limits and limits that cannot be compared.
bool TOMProp::HasRange() const {
  try {
    return CompareVariants(MinValue, MaxValue) < 0;
  } catch (const std::exception&) {
    return false;
  }
}

Variant TOMProp::ToDisplayValue(const Variant& Value) const {
  switch (TypeKind) {
    case tkInteger: case tkFloat: case tkInt64:
      // A null number is shown as 0, or as the substitute for 0. A number that is present passes
      // without substitution; GetSubstitutedText applies it later.
      if (Value.IsNull()) return Substitutes->ValueToText(Variant(int32_t{0}));
      return Value;
    case tkEnumeration: {
      Variant v = Value;
      // A null enumeration takes its first name, but a boolean takes the second, which is "False"
      // in the registered pair.
      if (v.IsNull() && !EnumNames.empty()) v = Variant(IsBoolean() && EnumNames.size() > 1 ? EnumNames[1] : EnumNames[0]);
      return Substitutes->ValueToText(v);
    }
    case tkSet: {
      TStrings items;
      items.SetCommaText(Value.AsString());
      // Each element is substituted by itself, and GetCommaText quotes a text with blanks so that
      // it stays one element: with a shown as Big one, the set a,b becomes "Big one",b.
      for (std::string& s : items.Lines) s = ValueText(Substitutes->ValueToText(Variant(s)));
      std::string r = items.GetCommaText();
      // An empty set shows as "[]" rather than as empty text, so Validate does not count it as
      // missing. SetBitsFromVariant reads "[]" as no bits.
      if (r.empty()) r = "[]";
      return Variant(r);
    }
    case tkClass:
      if (DisplayKind == dkStringList && Value.IsNull()) return Variant(std::string());
      return Value;
    default:
      return Substitutes->ValueToText(Value);
  }
}

Variant TOMProp::GetDisplayValue(const TPersistent* Instance) const {
  if (!Instance) return Variant::Null();
  return ToDisplayValue(GetPropValue(*Instance, PropName));
}

std::string TOMProp::GetText(const TPersistent* Instance) const {
  Variant v = GetDisplayValue(Instance);
  switch (DisplayKind) {
    case dkDate: case dkDateTime: case dkTime: {
      // Zero and null both give empty text, so Validate counts such a date as missing when it is
      // Required.
      double d = v.IsEmptyOrNull() ? 0.0 : v.AsDouble();
      if (d == 0) return {};
      return DisplayKind == dkDate ? DateToStr(d) : DisplayKind == dkDateTime ? DateTimeToStr(d) : TimeToStr(d);
    }
    case dkStringList: {
      auto* list = dynamic_cast<TStrings*>(ObjectOf(v));
      return list ? list->GetText() : std::string();
    }
    default:
      return ValueText(v);
  }
}

std::string TOMProp::GetSubstitutedText(const TPersistent* Instance) const {
  return ValueText(Substitutes->ValueToText(Variant(GetText(Instance))));
}

// Keeps a cleared field from reaching the setter as null or unsuitable text: a boolean gets false,
// a number 0, a string "". Other kinds pass unchanged. IsObject is asked first, so a reference is
// not converted to text just to see whether it is empty.
Variant TOMProp::DefaultForEmpty(const Variant& Value) const {
  if (!Value.IsEmptyOrNull() && (Value.IsObject() || !Value.AsString().empty())) return Value;
  if (IsBoolean()) return Variant(false);
  if (IsNumeric()) return Variant(int32_t{0});
  if (IsString()) return Variant(std::string());
  return Value;
}

// Expects a display value and undoes the substitution before writing. A plain property goes
// through its setter; an object property is filled in place or given a new reference, depending on
// DisplayKind and on whether it already holds an object.
void TOMProp::SetValue(TObject* Sender, TPersistent* Instance, const Variant& Value) {
  if (!Instance) return;
  Variant v;
  if (TypeKind == tkSet) {
    TStrings items;
    items.SetCommaText(Value.AsString());
    // Set elements are mapped back one by one, since the substitutes are stored for single
    // elements and not for the joined text.
    for (std::string& s : items.Lines) s = ValueText(Substitutes->TextToValue(Variant(s)));
    v = Variant(items.GetCommaText());
  } else {
    v = Substitutes->TextToValue(Value);
  }
  if (TypeKind == tkClass) {
    const TPropInfo& info = GetPropInfo(*Instance, PropName);
    if (DisplayKind == dkStringList) {
      if (auto* list = dynamic_cast<TStrings*>(ObjectOf(GetDisplayValue(Instance)))) {
        // The list object itself stays and only its lines change, so other references to it remain
        // valid.
        list->Clear();
        list->SetText(ValueText(v));
      }
    } else if (DisplayKind == dkSubObject || DisplayKind == 24 || DisplayKind == 25) {
      if (info.Kind == tkClass) SetPropValue(*Instance, PropName, Variant(ObjectOf(v)));
    } else {
      auto* own = dynamic_cast<TPersistent*>(ObjectOf(GetPropValue(*Instance, PropName)));
      auto* other = dynamic_cast<TPersistent*>(ObjectOf(v));
      if (own) {
        // An existing object keeps its identity and takes over the content of the other one. A
        // null value leaves it as it is, and assigning it to itself is skipped.
        if (other && other != own) own->Assign(*other);
      } else {
        SetPropValue(*Instance, PropName, Variant(ObjectOf(v)));
      }
    }
  } else {
    SetPropValue(*Instance, PropName, DefaultForEmpty(v));
  }
  // Runs last, so a setter that raises reports no change. The qualified call picks TOMObject's
  // Modify even if the instance's class has its own.
  if (auto* x = dynamic_cast<TXOMObject*>(Instance)) x->TOMObject::Modify(Sender, this);
}

void TOMProp::ApplyDefault(TPersistent* Instance) {
  if (NoSetter || DefaultValue.IsNull() || !Instance) return;
  switch (TypeKind) {
    case 0: case 1: case 2: case 4: case 5: case 9: case 10: case 11: case 12: case 16:
      // For these kinds any text already there wins. The other kinds, enumerations and sets among
      // them, are set on each call.
      if (!GetText(Instance).empty()) return;
      break;
    default:
      break;
  }
  // SetValue expects the display form, so the default is converted first. For a text property with
  // the pair "0" and "False", a default of "0" becomes "False" here and SetValue turns it back
  // into "0".
  SetValue(nullptr, Instance, ToDisplayValue(DefaultValue));
}

// The checks go on after one has failed, so a later message replaces an earlier one. Msg is left
// untouched when all pass; ValidateText clears it beforehand.
bool TOMProp::Validate(const TPersistent* Instance, std::string& Msg) const {
  bool ok = true;
  if (Required) {
    bool missing;
    if (TypeKind == tkClass)
      missing = ObjectOf(GetDisplayValue(Instance)) == nullptr;
    else
      missing = GetText(Instance).empty();
    if (missing) {
      ok = false;
      Msg = Caption + " is a required field.";
    }
  }
  // A limit of 0 means none. The length is in bytes, so a character stored in several bytes counts
  // more than once.
  if (MaxLength != 0 && static_cast<double>(GetText(Instance).size()) > MaxLength) {
    ok = false;
    Msg = Caption + " exceeds the maximum length of " + NumberText(MaxLength) + ".";
  }
  if (MinLength != 0 && static_cast<double>(GetText(Instance).size()) < MinLength) {
    ok = false;
    Msg = Caption + " does not meet the minimum length of " + NumberText(MinLength) + ".";
  }
  if (HasRange()) {
    try {
      Variant v = GetDisplayValue(Instance);
      if (CompareVariants(v, MinValue) < 0) {
        ok = false;
        Msg = Caption + " does not comply to the defined minimum value.";
      }
      if (CompareVariants(v, MaxValue) > 0) {
        ok = false;
        Msg = Caption + " does not comply to the defined maximum value.";
      }
    } catch (const std::exception&) {
      // a value that cannot be compared with the limits passes
    }
  }
  return ok;
}

bool TOMProp::ValidateText(const TPersistent* Instance, std::string& Msg) const {
  Msg.clear();
  return Validate(Instance, Msg);
}

// ---- TOMProps ----------------------------------------------------------------

TROVISK_PUBLISHED(TOMProps)

TOMProp* TOMProps::GetItem(int Index) const {
  std::shared_lock lock(ListLock);
  return static_cast<TOMProp*>(TOMClass::GetItem(Index));
}

// The caller must hold ListLock exclusively. Add takes it first; RegisterClassProps already has
// it, and locking a shared_mutex twice on one thread is undefined.
TOMProp* TOMProps::AddUnlocked() { return static_cast<TOMProp*>(TOMClass::Add()); }

TOMProp* TOMProps::Add() {
  std::unique_lock lock(ListLock);
  return AddUnlocked();
}

int TOMProps::SafeCount() const {
  std::shared_lock lock(ListLock);
  return Count();
}

void TOMProps::ClearEntries() {
  std::unique_lock lock(ListLock);
  ClearItems();
}

int TOMProps::CountOfClass(const TClassInfo* Class) const {
  // The loop reads through TOMClass::GetItem, because this class's own GetItem would lock ListLock
  // a second time on the same thread.
  std::shared_lock lock(ListLock);
  int n = 0;
  for (int i = 0; i < Count(); ++i)
    if (static_cast<TOMProp*>(TOMClass::GetItem(i))->OwnerClass == Class) ++n;
  return n;
}

// Index counts only the entries of Class: in a list with owners A, B, A, index 1 for A gives the
// third entry. An index past the last one gives null.
TOMProp* TOMProps::GetPropOfClass(const TClassInfo* Class, int Index) const {
  std::shared_lock lock(ListLock);
  int n = 0;
  for (int i = 0; i < Count(); ++i) {
    auto* p = static_cast<TOMProp*>(TOMClass::GetItem(i));
    if (p->OwnerClass == Class && n++ == Index) return p;
  }
  return nullptr;
}

// The pointers are gathered under the lock and used after its release, so callers can run getters
// or add entries while they walk the result.
std::vector<TOMProp*> TOMProps::PropsOfClass(const TClassInfo* Class) const {
  std::shared_lock lock(ListLock);
  std::vector<TOMProp*> r;
  for (int i = 0; i < Count(); ++i) {
    auto* p = static_cast<TOMProp*>(TOMClass::GetItem(i));
    if (p->OwnerClass == Class) r.push_back(p);
  }
  return r;
}

// The class must match exactly; inherited properties are found because each class registers its
// full property list. With five entries the order is 4, 3, 2, then 0, 1.
TOMProp* TOMProps::FindProp(const TClassInfo* Class, std::string_view Name) const {
  std::shared_lock lock(ListLock);
  int n = Count();
  auto at = [&](int i) { return static_cast<TOMProp*>(TOMClass::GetItem(i)); };
  // newer entries first
  for (int i = n - 1; i >= n / 2; --i)
    if (at(i)->OwnerClass == Class && SameText(at(i)->PropName, Name)) return at(i);
  for (int i = 0; i < n / 2; ++i)
    if (at(i)->OwnerClass == Class && SameText(at(i)->PropName, Name)) return at(i);
  return nullptr;
}

bool TOMProps::IsClassRegistered(const TClassInfo* Class) const {
  std::shared_lock lock(ListLock);
  return std::find(RegisteredClasses.begin(), RegisteredClasses.end(), Class) != RegisteredClasses.end();
}

bool TOMProps::RegisterClassProps(const TPersistent* Instance, bool StoredOnly) {
  if (!Instance) return false;
  const TClassInfo* cls = Instance->ClassType();
  if (IsClassRegistered(cls)) return false;
  // The test above runs without this lock, so two threads can both get here for one class. The
  // second then finds the first one's entries through FindProp and adds nothing.
  std::lock_guard engine(EngineLock());
  const auto& props = cls->Properties();
  if (props.empty()) return false;
  for (const TPropInfo* info : props) {
    bool stored = info->IsStored(*Instance);
    if (StoredOnly && !stored) continue;
    if (FindProp(cls, info->Name)) continue;
    // A collection other than the main registry takes a copy of the registry's entry, so a caption
    // or limit changed there comes along.
    if (this != g_props && g_props) {
      if (TOMProp* known = g_props->FindProp(cls, info->Name)) {
        known->CopyTo(this);
        continue;
      }
    }
    // Taken only now because FindProp above locks the same mutex, and held until the entry is
    // filled, so no lookup sees it half made.
    std::unique_lock lock(ListLock);
    if (std::find(RegisteredClasses.begin(), RegisteredClasses.end(), cls) == RegisteredClasses.end())
      RegisteredClasses.push_back(cls);
    TOMProp* p = AddUnlocked();
    p->OwnerClass = cls;
    p->PropName = info->Name;
    p->Caption = info->Name;
    p->Stored = stored;
    p->SetTypeKind(info->Kind);
    p->NoSetter = !info->HasSetter();
    if (info->Kind == tkClass) {
      p->PropClass = info->PropClass();
      if (p->PropClass && p->PropClass->InheritsFrom(&TStrings::ClassInfo())) p->DisplayKind = dkStringList;
    }
    // A method property without a setter is not marked ReadOnly; only NoSetter records it.
    if (info->Kind != tkMethod) p->ReadOnly = p->NoSetter;
    // "True" comes first here, unlike in BooleanNames, where the index is the ordinal. IsBoolean
    // and the null case of ToDisplayValue rely on this order.
    if (info->Kind == tkEnumeration) {
      if (info->IsBooleanType)
        p->EnumNames = {"True", "False"};
      else if (info->EnumNames)
        p->EnumNames = *info->EnumNames;
    } else if (info->Kind == tkSet && info->EnumNames) {
      p->EnumNames = *info->EnumNames;
    }
  }
  return true;
}

// ---- TPropEngine ---------------------------------------------------------------

void TPropEngine::CollectProps(const TPersistent* Instance, TOMProps* Dest, bool StoredOnly, TPropDisplayKinds Kinds) {
  if (!Instance) return;
  TOMProps* reg = OMProperties();
  reg->RegisterClassProps(Instance, StoredOnly);
  if (!Dest) return;
  auto entries = reg->PropsOfClass(Instance->ClassType());
  // Walking backwards and moving each copy to the front restores registry order: entries a, b, c
  // arrive as c, then b c, then a b c, ahead of what Dest held before.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (Kinds.Has((*it)->DeclaredKind)) (*it)->CopyTo(Dest)->SetIndex(0);
}

TOMProp* TPropEngine::FindPropOf(const TPersistent* Instance, std::string_view Name) {
  return Instance ? FindProp(Instance->ClassType(), Name) : nullptr;
}

TOMProp* TPropEngine::FindProp(const TClassInfo* Class, std::string_view Name) {
  return OMProperties()->FindProp(Class, Name);
}

int TPropEngine::GetPropCount(const TClassInfo* Class) { return OMProperties()->CountOfClass(Class); }

TOMProp* TPropEngine::DefineProp(const TPersistent* Instance, const std::string& Name, uint8_t Kind) {
  if (!Instance) return nullptr;
  TOMProps* reg = OMProperties();
  TOMProp* p = reg->FindProp(Instance->ClassType(), Name);
  if (!p) {
    std::lock_guard engine(EngineLock());
    // Looked up again, since another thread may have added the entry between the first look and
    // the lock.
    p = reg->FindProp(Instance->ClassType(), Name);
    if (!p) {
      p = reg->Add();
      p->OwnerClass = Instance->ClassType();
      p->PropName = Name;
      p->Caption = Name;
      p->Stored = false;
      p->Visible = false;
    }
  }
  // Kind 0 leaves the entry's kinds alone, and repeating the declared kind does nothing, so a
  // DisplayKind or substitute changed since then survives.
  if (Kind != 0 && Kind != p->DeclaredKind) {
    std::lock_guard engine(EngineLock());
    p->DeclaredKind = Kind;
    p->DisplayKind = Kind;
    if (Kind == dkBooleanText) {
      p->DefaultValue = Variant("0");
      p->AddSubstitute(Variant("1"), Variant("True"));
      p->AddSubstitute(Variant("0"), Variant("False"));
      p->AddOption("True");
      p->AddOption("False");
    }
  }
  return p;
}

std::string TPropEngine::GetObjectSummary(const TClassInfo* Class, const TPersistent* Instance,
                                          const std::string& Default) {
  std::string result;
  for (TOMProp* p : OMProperties()->PropsOfClass(Class)) {
    if (!p->InSummary) continue;
    std::string text;
    if (p->TypeKind == tkClass) {
      auto* x = dynamic_cast<TXOMObject*>(ObjectOf(p->GetDisplayValue(Instance)));
      text = x ? x->GetDisplayText() : "(none)";
    } else {
      switch (p->DisplayKind) {
        case dkDate: text = DateToStr(p->GetDisplayValue(Instance).AsDouble()); break;
        case dkDateTime: text = DateTimeToStr(p->GetDisplayValue(Instance).AsDouble()); break;
        case dkTime: text = TimeToStr(p->GetDisplayValue(Instance).AsDouble()); break;
        // 60 is 4 + 8 + 16 + 32: days, hours, minutes and seconds. A value of 1.5 gives "1 day(s),
        // 12 hour(s)", and 0 gives "(none)".
        case dkDuration: text = FormatDuration(60, true, false, p->GetDisplayValue(Instance).AsDouble()); break;
        default: text = p->GetSubstitutedText(Instance); break;
      }
    }
    // empty texts are left out, so no summary starts or ends with "; "
    if (text.empty()) continue;
    if (!result.empty()) result += "; ";
    result += text;
  }
  if (result.empty()) result = Default;
  return result;
}

// ---- durations -------------------------------------------------------------------

TDurationParts DecodeDuration(double Duration) {
  // Duration is in days, the fraction being the time of day: 1.75 gives one day and 64800000
  // milliseconds, which is 18 hours.
  TDurationParts r;
  double whole = std::trunc(Duration);
  r.Days = static_cast<uint16_t>(static_cast<int64_t>(whole));
  long long ms = std::llround(std::fabs(Duration - whole) * 86400000.0);
  // A fraction such as 0.999999999999 rounds up to a full day and would read as 24 hours; the cap
  // makes it 23:59:59.999.
  if (ms >= 86400000) ms = 86399999;
  r.Hours = static_cast<uint16_t>(ms / 3600000);
  r.Minutes = static_cast<uint16_t>(ms / 60000 % 60);
  r.Seconds = static_cast<uint16_t>(ms / 1000 % 60);
  r.Milliseconds = static_cast<uint16_t>(ms % 1000);
  return r;
}

// Bit u of Units picks labels[u + 1], since index 0 holds the text for an empty result. Units 12
// with NonZeroOnly and Short turns 1.75 into "1 d, 18 h". Years and months count as 0, because
// DecodeDuration yields nothing above days.
std::string FormatDuration(uint8_t Units, bool NonZeroOnly, bool Short, double Duration) {
  static const char* longLabels[] = {"(none)", "year(s)", "month(s)", "day(s)", "hour(s)", "min(s)", "sec(s)", "millisec(s)"};
  static const char* shortLabels[] = {"-", "y", "m", "d", "h", "mi", "s", "ms"};
  const char** labels = Short ? shortLabels : longLabels;
  TDurationParts d = DecodeDuration(Duration);
  const unsigned counts[] = {0, 0, d.Days, d.Hours, d.Minutes, d.Seconds, d.Milliseconds};
  std::string r;
  for (int u = 0; u < 7; ++u) {
    if (!(Units & (1u << u))) continue;
    if (NonZeroOnly && counts[u] == 0) continue;
    if (!r.empty()) r += ", ";
    r += std::to_string(counts[u]) + " " + labels[u + 1];
  }
  if (NonZeroOnly && r.empty()) r = labels[0];
  return r;
}

// ---- Variant ordering ------------------------------------------------------------

int CompareVariants(const Variant& A, const Variant& B) {
  if (A.IsEmptyOrNull() || B.IsEmptyOrNull() || A.IsArray() || B.IsArray() || A.IsObject() || B.IsObject())
    throw EVariantError("Invalid variant operation");
  auto numeric = [](const Variant& v) { return v.IsNumeric() || v.IsDate() || v.IsBoolean(); };
  if (A.IsString() && B.IsString()) {
    // Two texts compare byte by byte, so "10" is below "9".
    int c = A.StringRef().compare(B.StringRef());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // One number, date or boolean is enough to compare both sides as doubles, so the text "10" is
  // above the number 9.
  if (numeric(A) || numeric(B)) {
    double a = A.AsDouble(), b = B.AsDouble();  // a text that is no number raises
    return a < b ? -1 : a > b ? 1 : 0;
  }
  throw EVariantError("Invalid variant operation");
}

}  // namespace trovisk
