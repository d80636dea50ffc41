/*
 * Keeps collections of named object references and of script method descriptions. Adding an object
 * goes through a lookup by name and reuses the entry found, whereas copying from another
 * collection goes item by item without that lookup.
 */
#include "objectmodel/uCustomScripting.h"

namespace trovisk {

TROVISK_PUBLISHED(TCustomScriptObject,
  Published("ObjectName", &TCustomScriptObject::ObjectName),
  // A live reference: copied by AssignObject, never written to a file.
  Published("ObjectRef", &TCustomScriptObject::ObjectRef).NotStored())

void TCustomScriptObject::AssignObject(const TPersistent* Source) {
  TXOMObject::AssignObject(Source);
  if (auto* s = dynamic_cast<const TCustomScriptObject*>(Source)) {
    ObjectName = s->ObjectName;
    // The reference is copied, not the object, so both entries point to the same one.
    ObjectRef = s->ObjectRef;
  }
}

TROVISK_PUBLISHED(TCustomScriptObjects)

TCustomScriptObject* TCustomScriptObjects::FindObject(const std::string& Name) const {
  // Searches in collection order, so the first of several matching entries wins.
  for (int i = 0; i < Count(); ++i)
    if (SameText(GetItem(i)->ObjectName, Name)) return GetItem(i);
  return nullptr;
}

TCustomScriptObject* TCustomScriptObjects::AddObject(const std::string& Name, TPersistent* Ref) {
  TCustomScriptObject* o = FindObject(Name);
  if (!o) {
    o = Add();
    o->ObjectName = Name;
  }
  // An existing entry is pointed at the new object and keeps its ObjectName as first written; a
  // null Ref replaces the old reference too.
  o->ObjectRef = Ref;
  return o;
}

namespace {

void CopyAll(const TXOMClass* Source, TXOMClass* Dest) {
  // A null source adds nothing.
  if (!Source) return;
  for (int i = 0; i < Source->Count(); ++i) Source->GetItem(i)->CopyToClass(Dest, true);
}

}  // namespace

void TCustomScriptObjects::AddCopiesOf(const TCustomScriptObjects* Source) { CopyAll(Source, this); }

TROVISK_PUBLISHED(TCustomScriptMethod,
  Published("MethodName", &TCustomScriptMethod::MethodName),
  Published("ParameterCount", &TCustomScriptMethod::ParameterCount),
  Published("ResultDataKind", &TCustomScriptMethod::ResultDataKind))

TROVISK_PUBLISHED(TCustomScriptMethods)

void TCustomScriptMethods::AddCopiesOf(const TCustomScriptMethods* Source) { CopyAll(Source, this); }

}  // namespace trovisk
