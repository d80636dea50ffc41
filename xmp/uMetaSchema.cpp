// Display profiles: the default profile, profile files and the binding of a
// profile to one packet.
#include "xmp/uMetaSchema.h"

#include <algorithm>

#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "macro/uMacroParser.h"
#include "macro/uMacroParserParams.h"
#include "platform/FileAccess.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {

TROVISK_PUBLISHED(TMetaSchemaItem,
  Published("Caption", &TMetaSchemaItem::Caption),
  Published("Description", &TMetaSchemaItem::Description),
  Published("MetaProperty", &TMetaSchemaItem::MetaProperty),
  Published("IsReadOnly", &TMetaSchemaItem::IsReadOnly),
  Published("ControlledVocabulary", &TMetaSchemaItem::ControlledVocabulary))

TROVISK_PUBLISHED(TMetaSchemaItems)

TROVISK_PUBLISHED(TMetaSchemaGroup,
  Published("GroupName", &TMetaSchemaGroup::GroupName),
  Published("Items", &TMetaSchemaGroup::Items))

TROVISK_PUBLISHED(TMetaSchemaGroups)

TROVISK_PUBLISHED(TMetaSchemaModel,
  Published("Groups", &TMetaSchemaModel::Groups),
  Published("FileName", &TMetaSchemaModel::FileName, &TMetaSchemaModel::SetFileName))

namespace {

// The definition of a profile name: a namespace by its prefix, else the
// property inside the group of its prefix.
TMacroParam* DefinitionOf(const std::string& MetaProperty) {
  if (!XMPDefinitionModel || MetaProperty.empty()) return nullptr;
  const size_t colon = MetaProperty.find(':');
  if (colon == std::string::npos) return XMPDefinitionModel->FindByCommand(MetaProperty, true);
  // For "dc:title" the group is looked up as "dc" and the property as "dc:title": commands keep
  // their prefix.
  return XMPDefinitionModel->FindParam(MetaProperty.substr(0, colon), MetaProperty, true);
}

// Whether the packet holds the property of Definition where AddDefinedProperty
// looks for it: in the group of its Id, else anywhere.
bool PacketHolds(const TXMP& XMP, const TMacroParam* Definition) {
  // The answer is only useful before AddDefinedProperty runs, since that call itself makes the
  // property present.
  const TMacroParams* top = XMP.Model->Params.get();
  if (Definition->ParamType == ptGroup) return top->FindById(Definition->Id, false) != nullptr;
  const TMacroParam* group = top->FindById(Definition->Id, false);
  return (group && group->SubParams->FindByCommand(Definition->ParamCommand, true)) ||
         top->FindByCommand(Definition->ParamCommand, true);
}

// Goes down through structure fields only; the items of an array keep their own edit type.
void MakeLabel(TMacroParam* P) {
  P->EditType = etLabel;
  for (int i = 0; i < P->CustomParams->Count(); ++i) MakeLabel(P->CustomParams->GetItem(i));
}

// Values a packet read as texts before its properties took their
// definitions (numbers, dates) are read as their type, the text kept as read:
// the editors then show them without converting, and an unchanged value is
// written back exactly as it was.
void ReadAsTyped(TMacroParam* P) {
  // A string in ParamValue means ValueFromXMPText has already typed this property, so it is not
  // converted twice. That also holds for a text that is no number, such as "8.5in", which stays a
  // string in ParamContent.
  if (P->ParamType == ptVariable && (P->DataType == dtFloat || P->DataType == dtDateTime) &&
      P->ParamContent.IsString() && !P->ParamValue.IsString()) {
    const std::string text = P->ParamContent.StringRef();
    TXMP::ValueFromXMPText(P, text);
  }
  // Fields and array items carry data types of their own, so a date inside a structure inside an
  // array is reached too.
  for (TMacroParams* list : {P->CustomParams.get(), P->ArrayContent.get()})
    for (int i = 0; i < list->Count(); ++i) ReadAsTyped(list->GetItem(i));
}

// No value anywhere below: no content (or an empty text), no item or only
// such items, a structure of such fields.
bool IsBlank(const TMacroParam* P) {
  // A structure without fields counts as blank, as does an array without items below.
  if (P->ParamType == ptStructure) {
    for (int i = 0; i < P->CustomParams->Count(); ++i)
      if (!IsBlank(P->CustomParams->GetItem(i))) return false;
    return true;
  }
  // The number of items alone would not tell: a language alternative that binding made already
  // holds one default item without a value, so each item is asked.
  if (P->IsArray()) {
    for (int i = 0; i < P->ArrayContent->Count(); ++i)
      if (!IsBlank(P->ArrayContent->GetItem(i))) return false;
    return true;
  }
  if (P->ParamType == ptGroup) return P->SubParams->Count() == 0;
  const Variant& v = P->ParamContent;
  return v.IsEmptyOrNull() || (v.IsString() && v.StringRef().empty());
}

// True only when no EditState is set on the parameter or on anything in its four lists.
// DropUnusedBindings asks this beside IsBlank, so a blank property that carries an edit mark is
// kept.
bool IsUnedited(const TMacroParam* P) {
  if (P->EditState != esNone) return false;
  for (const TMacroParams* list : {P->ArrayContent.get(), P->CustomParams.get(), P->Qualifiers.get(),
                                   P->SubParams.get()})
    for (int i = 0; i < list->Count(); ++i)
      if (!IsUnedited(list->GetItem(i))) return false;
  return true;
}

// The default profile, in order: group, then its items.
struct TDefaultItem {
  const char* MetaProperty;
  const char* Caption;  // none: the definition's
  bool IsReadOnly;
};
// Name and the captions are kept untranslated here; BuildDefault translates them each time it
// runs.
struct TDefaultGroup {
  const char* Name;
  std::vector<TDefaultItem> Items;
};

// Built on the first call and kept for the life of the program. The order here is the order of
// groups and items in the profile, and the read-only items all stand in "Technical".
const std::vector<TDefaultGroup>& DefaultProfile() {
  static const std::vector<TDefaultGroup> groups{
      {"Descriptions",
       {{"dc:title", "Title", false},
        {"photoshop:headline", nullptr, false},
        {"dc:description", "Description", false},
        {"dc:subject", "Keywords", false},
        {"xap:rating", "Rating", false},
        {"xap:label", "Color Label", false},
        {"photoshop:CaptionWriter", "Description Writer", false},
        {"photoshop:DateCreated", "Date Content Created", false}}},
      {"Copyright",
       {{"dc:rights", "Copyright Notice", false}, {"photoshop:Source", "Source / Original Copyrights", false}}},
      {"Creator",
       {{"dc:creator", nullptr, false},
        {"photoshop:AuthorsPosition", "Creator Job Title", false},
        {"Iptc4xmpCore:CreatorContactInfo", nullptr, false}}},
      {"Image Content",
       {{"Iptc4xmpCore:Scene", nullptr, false},
        {"Iptc4xmpCore:SubjectCode", nullptr, false},
        {"Iptc4xmpCore:Location", nullptr, false},
        {"photoshop:City", nullptr, false},
        {"photoshop:State", nullptr, false},
        {"photoshop:Country", nullptr, false},
        {"photoshop:Credit", "Provider / Credits", false}}},
      {"Additional",
       {{"photoshop:instructions", nullptr, false},
        {"Iptc4xmpCore:IntellectualGenre", nullptr, false},
        {"xapRights:UsageTerms", nullptr, false},
        {"photoshop:TransmissionReference", "Job Identifier", false}}},
      {"Technical",
       {{"tiff:Make", nullptr, true},
        {"tiff:Model", nullptr, true},
        {"exif:DateTimeOriginal", nullptr, false},
        {"exif:DateTimeDigitized", nullptr, false},
        {"exif:FNumber", nullptr, true},
        {"exif:FocalLength", nullptr, true},
        {"exif:ExposureTime", nullptr, true},
        {"exif:ISOSpeedRatings", nullptr, true},
        {"exif:ColorSpace", nullptr, true},
        {"tiff:Orientation", nullptr, false},
        {"aux:Lens", nullptr, true},
        {"exif:Flash", nullptr, true}}},
  };
  return groups;
}

}  // namespace

// ---- items and groups -------------------------------------------------------------------

TMacroParam* TMetaSchemaItems::FindBoundParam(const std::string& PropertyName) const {
  for (int i = 0; i < Count(); ++i) {
    const TMetaSchemaItem* item = GetItem(i);
    TMacroParam* bound = item->BoundParam;
    if (!bound) continue;
    // A structure answers for its fields only. Its own command is not compared, so an item bound
    // to "Iptc4xmpCore:CreatorContactInfo" does not answer to that name, but does to the names of
    // the fields in it.
    if (bound->ParamType == ptStructure) {
      if (TMacroParam* field = bound->CustomParams->FindByCommand(PropertyName, true)) return field;
    } else if (SameText(bound->ParamCommand, PropertyName)) {
      return bound;
    }
  }
  return nullptr;
}

TMetaSchemaItem* TMetaSchemaItems::AddItem(const std::string& MetaProperty, const std::string& Caption,
                                           bool IsReadOnly) {
  TMetaSchemaItem* item = Add();
  item->MetaProperty = MetaProperty;
  item->Caption = Caption;
  item->IsReadOnly = IsReadOnly;
  return item;
}

void TMetaSchemaGroup::AfterConstruction() {
  TXOMObject::AfterConstruction();
  Items = Make<TMetaSchemaItems>();
}

void TMetaSchemaGroup::BeforeDestruction() {
  TXOMObject::BeforeDestruction();
  Items.reset();
}

TMacroParam* TMetaSchemaGroups::FindBoundParam(const std::string& PropertyName) const {
  for (int i = 0; i < Count(); ++i)
    if (TMacroParam* found = GetItem(i)->Items->FindBoundParam(PropertyName)) return found;
  return nullptr;
}

// ---- the model --------------------------------------------------------------------------

void TMetaSchemaModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  Groups = Make<TMetaSchemaGroups>("Groups", 0, this);
  FileName = XMPProfileFileName;
}

void TMetaSchemaModel::BeforeDestruction() {
  TXOMModel::BeforeDestruction();
  Groups.reset();
}

TMetaSchemaGroup* TMetaSchemaModel::AddGroup(const std::string& Name) {
  TMetaSchemaGroup* group = Groups->Add();
  group->GroupName = Name;
  return group;
}

void TMetaSchemaModel::Load() {
  ClearClasses();
  // The list describes bindings of the items just removed. It is no published member, so it is
  // emptied by hand.
  groupsMadePresent_.clear();
  // Kept aside because FileName is itself a published property: reading the profile can replace it
  // with the name stored inside the file.
  const std::string file = FileName;
  if (!IsRegularFile(file)) {
    BuildDefault();
    return;
  }
  try {
    LoadFromFile(file, false);
  } catch (const std::exception&) {
    // A damaged profile is replaced in memory only; the file stays as it is.
    BuildDefault();
  }
  // The profile is the file it was read from, whatever name it stored.
  FileName = file;
}

void TMetaSchemaModel::BuildDefault() {
  // Clearing again matters when Load comes here after an exception, as part of the damaged file
  // may already have become groups.
  ClearClasses();
  groupsMadePresent_.clear();
  for (const TDefaultGroup& g : DefaultProfile()) {
    // The translated text is what gets stored, so a later change of language does not reach groups
    // already built. An item without a caption stores an empty one, and BindToXMP then leaves the
    // definition's name in place.
    TMetaSchemaGroup* group = AddGroup(TranslateText(g.Name));
    for (const TDefaultItem& i : g.Items)
      group->Items->AddItem(i.MetaProperty, i.Caption ? TranslateText(i.Caption) : std::string(), i.IsReadOnly);
  }
}

void TMetaSchemaModel::ClearBindings() {
  for (int g = 0; g < Groups->Count(); ++g) {
    TMetaSchemaItems* items = Groups->GetItem(g)->Items.get();
    for (int i = 0; i < items->Count(); ++i) {
      TMetaSchemaItem* item = items->GetItem(i);
      // Only references are reset and nothing is freed, so this may run after the packet's
      // properties are gone. Definition is kept, as it points into XMPDefinitionModel and not into
      // the packet.
      item->BoundParam = nullptr;
      item->MadePresent = false;
    }
  }
  groupsMadePresent_.clear();
}

void TMetaSchemaModel::BindToXMP(TXMP* XMP) {
  if (!XMP) return;
  // One scratch parameter serves all items; it is cleared before each use.
  TOwned<TMacroParam> buffer = Make<TMacroParam>();
  for (int g = 0; g < Groups->Count(); ++g) {
    TMetaSchemaItems* items = Groups->GetItem(g)->Items.get();
    for (int i = 0; i < items->Count(); ++i) {
      TMetaSchemaItem* item = items->GetItem(i);
      // Binding the same packet again normally yields the same pointer. Comparing with it tells a
      // new binding from a repeated one, for which MadePresent and the shape below are left as
      // they are.
      TMacroParam* before = item->BoundParam;
      // What the packet holds before binding makes it present.
      const TMacroParam* definition = DefinitionOf(item->MetaProperty);
      // The defaults suit a name without a definition: its group counts as held, so it is never
      // noted as made by binding.
      bool held = false, groupHeld = true;
      if (definition) {
        held = PacketHolds(*XMP, definition);
        groupHeld = XMP->Model->Params->FindById(definition->Id, false) != nullptr;
      }
      try {
        item->BoundParam = XMP->AddDefinedProperty(item->MetaProperty);
      } catch (const std::exception&) {
        // A name the packet cannot hold stays unbound.
        item->BoundParam = nullptr;
      }
      TMacroParam* bound = item->BoundParam;
      if (!bound) {
        item->MadePresent = false;
        continue;
      }
      // On a first binding of an absent property held is false and MadePresent becomes true. A
      // second binding finds the property held, but only because the first one made it, so the
      // flag must not be worked out again. When two items name one property, only the earlier gets
      // the flag.
      if (bound != before) item->MadePresent = !held;
      // Noted once per Id: after "dc:title" has made the group "dc", the next "dc" item already
      // finds it held.
      if (!groupHeld && definition &&
          std::find(groupsMadePresent_.begin(), groupsMadePresent_.end(), definition->Id) == groupsMadePresent_.end())
        groupsMadePresent_.push_back(definition->Id);

      // Looked up once and then kept on the item, also across packets.
      if (!XMP->UseDefinitions && !item->Definition) item->Definition = DefinitionOf(item->MetaProperty);
      if (item->Definition && bound != before) {
        // The definition's shape, the values kept.
        buffer->ParamType = item->Definition->ParamType;
        buffer->DataType = item->Definition->DataType;
        // The order is essential: the values go into the buffer before AssignAll puts the
        // definition over the property, and are merged back afterwards. Swapping these steps would
        // lose what the packet held.
        buffer->ClearValues();
        buffer->MergeValues(bound, false, false);
        bound->AssignAll(item->Definition);
        bound->MergeValues(buffer.get(), false, false);
      }
      // Comes after the definition is assigned, because the conversion goes by DataType, which an
      // undefined property has only from there.
      ReadAsTyped(bound);
      if (!item->Caption.empty()) bound->ParamName = item->Caption;
      if (!item->Description.empty()) bound->Description = item->Description;
      if (item->IsReadOnly) MakeLabel(bound);
    }
  }
}

void TMetaSchemaModel::DropUnusedBindings(TXMP& XMP) {
  for (int g = 0; g < Groups->Count(); ++g) {
    TMetaSchemaItems* items = Groups->GetItem(g)->Items.get();
    for (int i = 0; i < items->Count(); ++i) {
      TMetaSchemaItem* item = items->GetItem(i);
      TMacroParam* bound = item->BoundParam;
      // An item that stands for a whole namespace is left to the second loop, which frees its
      // group if binding made it and it ends up empty.
      if (!bound || !item->MadePresent || bound->ParamType == ptGroup) continue;
      // Both tests are needed: a value typed by the user makes the property not blank, and an edit
      // mark keeps even a blank one.
      if (!IsBlank(bound) || !IsUnedited(bound)) continue;
      // Two items may name one property: it goes once.
      for (int k = 0; k < Groups->Count(); ++k) {
        // The walk includes the current item. All references must be gone before Free, and a later
        // item that named the same property is then skipped by the null test above.
        TMetaSchemaItems* others = Groups->GetItem(k)->Items.get();
        for (int j = 0; j < others->Count(); ++j)
          if (others->GetItem(j)->BoundParam == bound) others->GetItem(j)->BoundParam = nullptr;
      }
      bound->Free();
    }
  }
  // Runs after the properties are freed, since a group made by binding can only be empty then.
  // Groups are remembered by Id and not by pointer, so one that has gone meanwhile is simply not
  // found.
  for (const std::string& id : groupsMadePresent_) {
    TMacroParam* group = XMP.Model->Params->FindById(id, false);
    if (group && group->ParamType == ptGroup && group->SubParams->Count() == 0) group->Free();
  }
  // Properties that were kept lose their MadePresent mark as well; the next binding finds them
  // held and treats them as the packet's own.
  ClearBindings();
}

TMacroParam* TMetaSchemaModel::FindBoundParam(const std::string& PropertyName) const {
  // Groups is null before AfterConstruction and after BeforeDestruction; a look-up then finds
  // nothing.
  return Groups ? Groups->FindBoundParam(PropertyName) : nullptr;
}

}  // namespace trovisk
