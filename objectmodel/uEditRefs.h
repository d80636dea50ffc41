#pragma once
// Values a user typed before into an edit field: a small model of entries
// (display text and the value behind it), newest first, at most RefCount.

#include <string>

#include "objectmodel/XOM.h"

namespace trovisk {

class TEditReference : public TXOMObject {
  TROVISK_CLASS(TEditReference, TXOMObject)
public:
  std::string DisplayValue;
  Variant DataValue = Variant::FromByte(1);
};

class TEditReferences : public TXOMClassOf<TEditReference> {
  TROVISK_CLASS(TEditReferences, TXOMClassOf<TEditReference>)
public:
  using TXOMClassOf::TXOMClassOf;
};

class TEditReferenceModel : public TXOMModel {
  TROVISK_CLASS(TEditReferenceModel, TXOMModel)
public:
  explicit TEditReferenceModel(TComponent* Owner = nullptr) : TXOMModel(Owner) {}
  ~TEditReferenceModel() override;
  void AfterConstruction() override;

  // A new first entry (none for an empty text); the oldest beyond RefCount go.
  TEditReference* AddReference(const std::string& DisplayText, const Variant& Value);
  TEditReference* FindReference(const std::string& DisplayText, bool Exact) const;

  int32_t RefCount = 100;
  TOwned<TEditReferences> References;
};

// Adds an entry through the list's Add and moves it to Index when Index >= 0.
TEditReference* AddEntry(TEditReferences* References, const std::string& DisplayText, const Variant& Value, int Index);

// "DefaultRefCount" of the settings store, read once (default 100).
int32_t DefaultRefCount();

}  // namespace trovisk
