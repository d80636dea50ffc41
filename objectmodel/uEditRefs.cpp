/*
 * Keeps a short history of values typed into an edit field. AddReference puts a new entry at the
 * front through AddEntry and trims the tail, so list order is age order, and FindReference
 * searches it from the newest on. Both use References unchecked, so AfterConstruction must have
 * made the list first.
 */
#include "objectmodel/uEditRefs.h"

#include <QString>

#include "foundation/omPublic.h"

namespace trovisk {

TROVISK_PUBLISHED(TEditReference,
  Published("DisplayValue", &TEditReference::DisplayValue),
  Published("DataValue", &TEditReference::DataValue))

TROVISK_PUBLISHED(TEditReferences)

TROVISK_PUBLISHED(TEditReferenceModel,
  Published("RefCount", &TEditReferenceModel::RefCount),
  Published("References", &TEditReferenceModel::References))

int32_t DefaultRefCount() {
  // A function-local static runs this once, so a later change of the setting goes unseen until
  // restart; a value that fails to convert gives 100.
  static const int32_t count = [] {
    try {
      return ReadStoreValue("", "DefaultRefCount", Variant(int32_t{100})).AsInteger();
    } catch (const std::exception&) {
      return int32_t{100};
    }
  }();
  return count;
}

TEditReferenceModel::~TEditReferenceModel() { References.reset(); }

void TEditReferenceModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  // Replaces whatever RefCount held, while an existing list is kept with its entries.
  RefCount = DefaultRefCount();
  if (!References) References = Make<TEditReferences>("", 0, this);
}

TEditReference* AddEntry(TEditReferences* References, const std::string& DisplayText, const Variant& Value,
                         int Index) {
  if (!References) return nullptr;
  TEditReference* e = References->Add();
  e->DisplayValue = DisplayText;
  e->DataValue = Value;
  // A negative Index leaves the entry where Add put it.
  if (Index >= 0) e->SetIndex(Index);
  return e;
}

TEditReference* TEditReferenceModel::AddReference(const std::string& DisplayText, const Variant& Value) {
  if (DisplayText.empty()) return nullptr;
  // With RefCount 3 and three entries held, the new one makes four and the entry at index 3 goes.
  // An equal text already present is not looked for, so it stays as a second entry.
  TEditReference* e = AddEntry(References.get(), DisplayText, Value, 0);
  while (References->Count() > std::max<int32_t>(RefCount, 0)) References->Delete(References->Count() - 1);
  return e->Collection() ? e : nullptr;
}

TEditReference* TEditReferenceModel::FindReference(const std::string& DisplayText, bool Exact) const {
  QString want = QString::fromStdString(DisplayText);
  for (int i = 0; i < References->Count(); ++i) {
    TEditReference* e = References->GetItem(i);
    if (Exact ? e->DisplayValue == DisplayText
              : QString::fromStdString(e->DisplayValue).compare(want, Qt::CaseInsensitive) == 0)
      return e;
  }
  return nullptr;
}

}  // namespace trovisk
