#include "imaging/uResources.h"

namespace trovisk {

TROVISK_PUBLISHED(THTMLResource,
  Published("ResourceName", &THTMLResource::GetResourceName, &THTMLResource::SetResourceName),
  Published("DisplayHeight", &THTMLResource::DisplayHeight),
  Published("Extension", &THTMLResource::Extension),
  Published("StreamSize", &THTMLResource::GetStreamSize))

TROVISK_PUBLISHED(THTMLResources)

void THTMLResource::SetResourceName(const std::string& Value) {
  if (Value == ResourceName_) return;
  std::string old = std::move(ResourceName_);
  ResourceName_ = Value;
  if (auto* list = dynamic_cast<THTMLResources*>(Collection())) list->ResourceRenamed(this, old);
}

void THTMLResource::AssignObject(const TPersistent* Source) {
  inherited::AssignObject(Source);
  if (auto* other = dynamic_cast<const THTMLResource*>(Source); other && other != this) Data = other->Data;
}

THTMLResource* THTMLResources::FindByName(std::string_view Name) {
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (SameText(GetItem(i)->GetResourceName(), Name)) return GetItem(i);
  return nullptr;
}

}  // namespace trovisk
