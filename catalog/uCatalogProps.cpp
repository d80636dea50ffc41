// Category nodes and their lists, the rating and label value objects, and
// the version placeholder kinds with their definitions.
#include "catalog/uCatalog.h"

#include "foundation/omPublic.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"

namespace trovisk {

// Publishes the members of these classes by name to the object model, and sets up and loads their
// objects. A node list passes its catalog type to the nodes created in it, and a node passes its
// type on to its own sub-list. A node fills itself from a database record, with a default for what
// the row does not hold. The placeholder model completes its list with an entry for each kind,
// once when it is made and again after loading, so stored data that lacks a kind still ends up
// with a full set.
TROVISK_PUBLISHED(TCatalogItemProps,
  Published("IsPrivate", &TCatalogItemProps::IsPrivate))

TROVISK_PUBLISHED(TCatalogItemProp,
  Published("CatalogType", &TCatalogItemProp::GetCatalogType, &TCatalogItemProp::SetCatalogType),
  Published("PropName", &TCatalogItemProp::PropName),
  Published("PropValue", &TCatalogItemProp::PropValue),
  Published("Data", &TCatalogItemProp::Data).NotStored(),
  Published("SubProps", &TCatalogItemProp::SubProps),
  Published("Quick", &TCatalogItemProp::GetQuick, &TCatalogItemProp::SetQuick),
  Published("LastUsed", &TCatalogItemProp::LastUsed).AsDate())

TROVISK_PUBLISHED(TRatingObject,
  Published("Value", &TRatingObject::Value),
  Published("Caption", &TRatingObject::Caption),
  Published("PhotoCount", &TRatingObject::PhotoCount))

TROVISK_PUBLISHED(TLabelObject,
  Published("Value", &TLabelObject::Value),
  Published("Caption", &TLabelObject::Caption),
  Published("PhotoCount", &TLabelObject::PhotoCount))

TROVISK_PUBLISHED(TVersionPlaceHolder,
  Published("PlaceHolderType", &TVersionPlaceHolder::PlaceHolderType),
  Published("TrivialName", &TVersionPlaceHolder::TrivialName),
  Published("Visible", &TVersionPlaceHolder::Visible))

TROVISK_PUBLISHED(TVersionPlaceHolders)

TROVISK_PUBLISHED(TVersionPlaceHolderModel,
  Published("PlaceHolders", &TVersionPlaceHolderModel::PlaceHolders))

const char* PlaceHolderTypeName(TCatalogVersionPlaceHolderType Type) {
  // A name's position is the numeric value of its kind, so the order must follow the enum. If the
  // count grew without a new name, the last slot would be a null pointer, which the callers
  // turning the result into a std::string cannot take.
  static const char* const names[kPlaceHolderTypeCount] = {
      "none",     "album display", "web display", "slide shows", "e-mailing", "printing",
      "custom 1", "custom 2",      "custom 3",    "custom 4",    "custom 5"};
  const int i = static_cast<int>(Type);
  return i >= 0 && i < kPlaceHolderTypeCount ? names[i] : "";
}

// ---- TCatalogItemProps ----

TCatalogItemProps::TCatalogItemProps(std::string Name_, TXOMModel* Owner, TCatalogItemType Type, uint8_t Flags_)
    : TXOMClassOf(TCatalogItemProp::ClassInfo(), std::move(Name_), Flags_, Owner), CatalogType(Type) {}

void TCatalogItemProps::ObjectCreated(TObject* Sender, TOMObject* Obj) {
  TXOMClassOf::ObjectCreated(Sender, Obj);
  // Objects of another class are passed over; a node receives the list's type here, after the base
  // class has handled the new object.
  if (auto* prop = dynamic_cast<TCatalogItemProp*>(Obj)) prop->SetCatalogType(CatalogType);
}

TCatalogItemProp* TCatalogItemProps::GetItem(int Index) {
  auto* prop = dynamic_cast<TCatalogItemProp*>(FetchItem(Index));
  // A null object and one of another class both end here, so callers may use the result without
  // testing it.
  if (!prop) throw EInvalidCast();
  return prop;
}

void TCatalogItemProps::SetItem(int Index, TCatalogItemProp* Item) { SetViewItem(Index, Item); }

// ---- TCatalogItemProp ----

TCatalogItemProp::TCatalogItemProp() = default;
TCatalogItemProp::~TCatalogItemProp() = default;

void TCatalogItemProp::AfterConstruction() {
  // The sub-list belongs to the model of the node's list but is reached only
  // through the node: the registry entry the new list made goes again.
  TXOMModel* model = nullptr;
  // A node outside such a list has no model, and its sub-list is then made without one.
  if (auto* list = dynamic_cast<TXOMClass*>(Collection())) model = list->GetXOMModel();
  SubProps = Make<TCatalogItemProps>(TranslateText("Sub Items"), model, citOther, uint8_t{6});
  if (model && model->ModelClasses()->FindEntry(SubProps.get())) model->UnregisterClass(SubProps.get());
  Quick_ = false;
  LastUsed = NowLocalDateTime();
  TBaseCatalogItem::AfterConstruction();
}

void TCatalogItemProp::DefineProps() {
  TBaseCatalogItem::DefineProps();
  // The result is tested before use, so a property that yields no definition just goes without its
  // extra settings.
  if (TOMProp* p = DefineProp("PropName", dkText)) p->InSummary = true;
  if (TOMProp* p = DefineProp("SubProps", dkCollection)) p->Caption = TranslateText("Sub Items");
}

void TCatalogItemProp::SetCatalogType(TCatalogItemType Value) {
  CatalogType_ = Value;
  // Only the sub-list's own type changes here: nodes created in it later take the new type, those
  // already in it keep theirs. Before AfterConstruction there is no sub-list yet, hence the test.
  if (SubProps) SubProps->CatalogType = Value;
}

void TCatalogItemProp::ReadRecord(TDBXOMDataSet* Record) {
  TBaseCatalogItem::ReadRecord(Record);
  // The base class has had its turn even without a record; the node's own fields then keep their
  // values.
  if (!Record) return;
  // A column the query did not select reads as null, so the same code serves result sets with
  // differing columns.
  auto field = [Record](std::string_view Name) {
    return Record->HasField(Name) ? Record->FieldByName(Name) : Variant::Null();
  };
  auto text = [&](std::string_view Name) { return ValueOrDefault(field(Name), Variant(std::string())).AsString(); };
  // A missing, null or unconvertible date becomes the current time, so one bad value does not stop
  // the row from loading.
  auto date = [&](std::string_view Name) {
    const Variant v = field(Name);
    if (v.IsEmptyOrNull()) return NowLocalDateTime();
    try {
      return v.AsDouble();
    } catch (const std::exception&) {
      return NowLocalDateTime();
    }
  };
  GUID = text("GUID");
  PropName = text("PropName");
  PropValue = text("PropValue");
  {
    const Variant quick = field("Quick");
    double q = 0;
    try {
      // The column may hold a boolean or a number. True becomes 1 and a null becomes 0, while text
      // that is no number throws and is taken as 0.
      q = quick.IsEmptyOrNull() ? 0 : quick.IsBoolean() ? (quick.AsBoolean() ? 1 : 0) : quick.AsDouble();
    } catch (const std::exception&) {
      q = 0;
    }
    // Only exactly 1 counts as set: a stored 2 gives false.
    SetQuick(q == 1);
  }
  CreatedAt = date("ztCreated");
  LastUsed = date("ztLastAccess");
}

// ---- ratings and labels ----

TRatingObject::TRatingObject(int32_t Value_, std::string Caption_) : Value(Value_), Caption(std::move(Caption_)) {
  // The GUID follows from the value alone, so a rating of 3 is "{3}" in every run and can be
  // recognised by it.
  GUID = "{" + std::to_string(Value) + "}";
}

TLabelObject::TLabelObject(std::string Value_, std::string Caption_)
    : Value(std::move(Value_)), Caption(std::move(Caption_)) {
  // Value_ has been moved from by now, so the text is built from the member: "Red" gives
  // "{__Red__}".
  GUID = "{__" + Value + "__}";
}

// ---- version placeholders ----

void TVersionPlaceHolder::AfterConstruction() {
  TXOMObject::AfterConstruction();
  // These are the values of a blank entry; EnsureDefaults replaces them when it adds one for a
  // missing kind.
  PlaceHolderType = phtNone;
  Name = PlaceHolderTypeName(phtNone);
  TrivialName = Name;
  Visible = false;
}

// The search runs in list order, so of two entries of the same kind the first one wins. Null means
// the kind is absent, which EnsureDefaults takes as its cue to add it.
TVersionPlaceHolder* TVersionPlaceHolders::FindByType(TCatalogVersionPlaceHolderType Type) const {
  for (int i = 0; i < Count(); ++i)
    if (TVersionPlaceHolder* p = GetItem(i); p->PlaceHolderType == Type) return p;
  return nullptr;
}

// May be run repeatedly: a kind already present is not added again and keeps its names, and only
// missing kinds are appended.
void TVersionPlaceHolders::EnsureDefaults() {
  for (int i = 0; i < kPlaceHolderTypeCount; ++i) {
    const auto type = static_cast<TCatalogVersionPlaceHolderType>(i);
    TVersionPlaceHolder* p = FindByType(type);
    if (!p) {
      p = Add();
      p->PlaceHolderType = type;
      p->Name = PlaceHolderTypeName(type);
      p->TrivialName = p->Name;
      // The range test relies on the enum's order; kinds outside it start hidden.
      p->Visible = type >= phtAlbumDisplay && type <= phtPrint;
    }
    // This stands outside the branch above, so an album display entry loaded as hidden is made
    // visible again.
    if (type == phtAlbumDisplay) p->Visible = true;
  }
}

void TVersionPlaceHolderModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  PlaceHolders = Make<TVersionPlaceHolders>(std::string("PlaceHolders"), 0, this);
  PlaceHolders->EnsureDefaults();
}

void TVersionPlaceHolderModel::BeforeDestruction() {
  TXOMModel::BeforeDestruction();
  // The list was made with a pointer to this model, so it is released here, while the model still
  // exists.
  PlaceHolders.reset();
}

void TVersionPlaceHolderModel::Loaded() {
  TXOMModel::Loaded();
  // Loaded data may lack some kinds; the missing ones are added and the loaded ones stay.
  if (PlaceHolders) PlaceHolders->EnsureDefaults();
}

}  // namespace trovisk
